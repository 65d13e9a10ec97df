#pragma once
// ~VAUDIT: the check of ~BACKUPS.CTL, the file of backup pieces. It checks the header, walks the free
// chain and every disk's delete chain for a record met twice, checks every record's fields against
// ~DISKS.CTL, and for every record in use looks in the catalogue for the file it belongs to, whose backup
// chain must reach it. With /R it mends the catalogue side of an orphaned piece: it adds the missing file
// record, or attaches the chain to a record that has none, always at the first piece of the orphaned chain.
// ~BACKUPS.CTL itself is never changed.
//
// Findings follow the checkers' convention (check_report.h) with informatory, warning and error levels;
// a fatal finding ends the run at once with exit code 4. Every record number is checked, however large,
// and a chain that comes back on itself is reported instead of being walked for ever. A record that names
// a disk the pool does not have is reported and the run goes on.

#include "platform/dos/process.h"

namespace checks {

int vaudit_main(platform::Process& process);

}  // namespace checks
