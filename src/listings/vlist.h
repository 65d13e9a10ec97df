#pragma once
// ~VLIST: the backups of files. For each file of the catalogue that matches a path with wildcards, one
// line per backup generation, newest first: when it was taken, the file's DOS date and size then, the
// generation's number, whether it is compressed and on which pool disks its pieces lie; then the file's
// policy (generations to keep, compression ratio, simplex or duplex). It reads the catalogue through a
// private copy and the control files through the monitor's handles, changes nothing and takes no utility
// flag.

#include <string>

#include "platform/dos/process.h"

namespace listings {

struct VlistOptions {
  std::string path;
  bool no_backups = false;  // /N: also files that have none
  bool pause = false;
  bool subdirectories = false;
  bool legend = false;
  bool help = false;
};

// Any switch but these ends the program with "Invalid Parameter", exit code 9.
VlistOptions read_vlist_options(const platform::Process& process);

int vlist_main(platform::Process& process);

}  // namespace listings
