#pragma once
// ~XAUDIT: each monitored drive's catalogue seen from the disk. It walks the DOS directory tree of every
// drive and looks up each file and directory in the catalogue; what the disk has and the catalogue lacks
// is one "*Error* " line. With /R each such file is opened once, read-only, so that the monitor, which
// catalogues every file a program opens, adds its record; directories are reported only.
//
// It only reads the catalogues, through private copies of the monitor's control blocks, and takes no
// utility flag, so it runs beside another utility. It has no message levels: the exit code is 3 when
// anything was missing and 0 when nothing was.

#include "platform/dos/process.h"

namespace checks {

struct XauditOptions {
  bool pause = false;       // /P
  bool repair = false;      // /R
  bool statistics = false;  // /S
  bool help = false;        // /?
};

// Any switch but these ends the program through invalid_parameter.
XauditOptions read_xaudit_options(const platform::Process& process);

int xaudit_main(platform::Process& process);

}  // namespace checks
