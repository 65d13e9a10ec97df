#pragma once
// ~ZAUDIT: checks every monitored drive's catalogue and its references into ~BACKUPS.CTL. It first walks
// the free chain and every disk's delete chain, noting which backup records lie on them; then, per drive,
// one pass builds the directory tables (names, parents, which numbers have a record) and checks the key
// order, and a second pass checks each record field by field, against those tables, against the DOS tree
// and along its chain of backups. With /R (until the first fatal finding) an unusable record is deleted
// and a record whose deleted flag disagrees with the disk is rewritten. The exit code is the highest level
// found, for batch files.
//
// Record numbers of any size are checked alike. A chain that loops, or a directory number beyond the
// tables (0 to 5000), makes the rest of the catalogue unreadable in any useful way: it is reported and
// the run ends there, with exit code 5.

#include "checks/check_report.h"
#include "platform/dos/process.h"

namespace checks {

struct ZauditOptions {
  Level threshold = Level::warning;
  bool pause = false;
  bool dos_check = true;  // off with /Q
  bool repair = false;
  bool statistics = false;
  bool help = false;
};

// Any switch but /Lx, /P, /Q, /R, /S and /? ends the program with "Invalid Parameter", exit code 9.
ZauditOptions read_zaudit_options(const platform::Process& process);

int zaudit_main(platform::Process& process);

}  // namespace checks
