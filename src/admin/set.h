#pragma once
// ~SET: the per-file policy kept in the catalogue: whether a file may be moved out (Zolveable), whether
// its backups go to simplex disks or duplex pairs, and how many generations to keep. It walks the
// catalogue of a monitored drive for a path with wildcards, optionally through all subdirectories, prints
// a line per matching record with what it did, and writes each changed record under the monitor's lock.
//
// A Zolved-Out file keeps its Zolveable setting: the move-out decided on it, and its data now lies in a
// backup. Generations are kept in one byte, so a number outside 0-255 is refused rather than cut.

#include "platform/dos/process.h"

namespace admin {

int set_main(platform::Process& process);

}  // namespace admin
