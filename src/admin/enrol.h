#pragma once
// ~ENROL: new, empty, formatted diskettes join the pool of backup disks. Each disk gets the pool's volume
// label and serial, a directory \~ZOLVE for its pieces, and a record in ~DISKS.CTL that says how much it
// holds; with /D the disks come in duplex pairs of equal free space whose records name each other. The
// move-out and backup runs start it with "PROMPT" when no pool disk is usable.
//
// A disk is known only by its label and the pool serial, so a disk that already carries a pool label is
// never written to. A disk's records reach ~DISKS.CTL before the header that counts them: after a power
// cut the header never counts a record that is not there. A run goes on until Ctrl-C and never ends with
// exit code 0, except for its usage text.

#include <cstdint>
#include <string>

#include "platform/dos/process.h"

namespace admin {

// "~ZOLVE" and the label number right-aligned in 5 places: 1 gives "~ZOLVE    1".
std::string pool_label(std::uint16_t number);

int enrol_main(platform::Process& process);

}  // namespace admin
