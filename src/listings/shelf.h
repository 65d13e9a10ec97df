#pragma once
// ~SHELF: the pool disks of ~DISKS.CTL in slot order, chosen by a range of label numbers: label, free
// bytes, number of files, mount drive, duplex partner and whether the disk takes output. With /F also the
// pieces each disk holds, from ~BACKUPS.CTL, marking those whose generations were released but which still
// lie on the disk. It works through the monitor's open control files, or with /E opens copies in the
// current directory itself, for when the monitor is absent or disagrees.
//
// Records on the free chain are never listed, and a piece on its disk's delete chain shows "(Deleted)",
// whatever their record and file numbers: both are noted in tables as large as the numbers can be.

#include <cstdint>

#include "platform/dos/process.h"

namespace listings {

inline constexpr std::int32_t LAST_LABEL = 999'999'999;

struct ShelfOptions {
  std::int32_t first = 1;  // label numbers, before they are limited to the pool
  std::int32_t last = LAST_LABEL;
  bool files = false;  // /F
  bool pause = false;
  bool force = false;  // /E
  bool legend = false;
  bool help = false;
};

// A bad switch, a number that does not parse or a start above the end ends the program with "Invalid
// Parameter", exit code 9.
ShelfOptions read_shelf_options(const platform::Process& process);

int shelf_main(platform::Process& process);

}  // namespace listings
