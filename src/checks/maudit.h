#pragma once
// ~MAUDIT: the check of ~DISKS.CTL, the file of pool disks. For every disk record it checks the free
// space, the duplex partner link, the volume label and the cluster size and drive; for a disk that holds
// data also its file numbering, its delete chain and its count of live files against the pieces of
// ~BACKUPS.CTL that name it. With /R it clears flag bits that are not assigned, the one finding it mends.
//
// Findings follow the checkers' convention (check_report.h) with two levels, informatory and error (exit
// codes 1 and 2). A partner slot beyond the file is reported and the run goes on; a chain that comes
// back on itself is reported and ends the run, since the counts it feeds cannot be had.
//
// The pieces are counted for every disk in one pass over ~BACKUPS.CTL, not one pass per disk: the
// counts are the same, as a run changes no piece.

#include "platform/dos/process.h"

namespace checks {

int maudit_main(platform::Process& process);

}  // namespace checks
