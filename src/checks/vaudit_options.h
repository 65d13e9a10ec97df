#pragma once
// The switches of the two control-file checkers, ~VAUDIT and ~MAUDIT, which take the same ones: /E to open
// copies of the files in the current directory instead of going through the monitor, /F to dump every
// record, /L and a letter for the level threshold (I, W or E; these checkers have no fatal threshold),
// /P to pause, /R to repair and /? for help. A switch is "/" and one letter, blanks between switches are
// skipped, and anything else ends the program with "Invalid Parameter" (exit code 9). Help is shown only
// after the whole line was read, so "/R" anywhere adds the repair list.

#include "checks/check_report.h"
#include "platform/dos/process.h"

namespace checks {

struct ControlCheckOptions {
  bool force = false;   // /E
  bool full = false;    // /F
  bool pause = false;   // /P
  bool repair = false;  // /R
  bool help = false;    // /?
  Level threshold = Level::warning;
};

ControlCheckOptions read_control_check_options(const platform::Process& process);

}  // namespace checks
