#pragma once
// What DOS's disk set-up programs ask of the machine around it. DOS knows its drives and nothing more;
// the machine knows which hard disks it is meant to have, which of their folders are its own, and which
// diskette image lies in a drive. FDISK and FORMAT reach those through this seam and nothing else. A hook
// left empty is a machine that does not offer it.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/disk/dos_error.h"

namespace platform {

struct MachineDisks {
  // FDISK: makes the folders of the hard disks the machine is meant to have and lacks; the letters made.
  std::function<std::string()> partition;
  // FORMAT on a hard disk: whether its folder may be emptied: one of the machine's own, or empty already.
  std::function<bool(char letter)> may_empty;
  // FORMAT on a diskette: a new file system on the image in the drive, of the same size; its new serial.
  std::function<DosResult<std::uint32_t>(char letter)> format_diskette;
};

}  // namespace platform
