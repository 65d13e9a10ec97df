#pragma once
// ~REN: renames files (and, on one drive, directories) with DOS wildcards, or moves them to another
// drive, and carries each file's catalogue identity along: its backup chain is re-keyed to the new name
// and drive, and its policy and moved-out state pass to the new record. The monitor catalogues the DOS
// operations themselves (the old name as deleted, the new one as created); this program then moves the
// backups and settings from the one record to the other.
//
// A Zolved-Out file is never opened, which would bring it back: a move across drives leaves an empty
// stub at the destination. An entry is never replaced by itself, the backups a new name already had
// follow the moved ones as older generations, and a rename never releases the generation that holds a
// Zolved-Out file's data.

#include "platform/dos/process.h"

namespace admin {

int ren_main(platform::Process& process);

}  // namespace admin
