// FDISK: the machine's hard disks are folders, so partitioning one is making its folder. Disks that are
// there already are left alone.

#include "platform/dos/dos.h"
#include "platform/shell/disk_programs.h"

namespace platform {

int fdisk_main(Process& process) {
  const MachineDisks& disks = process.dos().settings().disks;
  if (!disks.partition) {
    process.write_line("This machine's hard disks cannot be partitioned");
    return 1;
  }
  const std::string made = disks.partition();
  if (made.empty()) {
    process.write_line("All hard disks are partitioned");
    return 0;
  }
  for (const char letter : made) process.write_line(std::string("Drive ") + letter + ": partitioned");
  process.write_line("Format the new drives before you use them");
  return 0;
}

}  // namespace platform
