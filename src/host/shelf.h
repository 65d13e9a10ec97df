#pragma once
// The diskette drives and the shelf. A drive is the symbolic link A or B in the machine folder, to the
// image that is in it, and no link when it is empty; the running machine reads the link at the drive's
// next use, so `zolve insert` and `zolve eject` work while it runs. The link is replaced in one rename,
// so the machine never finds a drive half changed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/machine_config.h"

namespace host {

struct ShelfDiskette {
  std::string name;   // the image's file name on the shelf
  std::string label;  // the volume label, without trailing blanks; empty when it has none
  std::optional<char> drive;
};

// The images on the shelf, by name.
std::vector<ShelfDiskette> shelf_diskettes(const MachineConfig& config);
// The same as lines for a person: name, label and the drive it is in.
std::string shelf_listing(const MachineConfig& config);

// "A", "b" or "A:"; throws HostFault for anything else.
char drive_letter(std::string_view text);

// The image that the user means: a path, the name of a diskette on the shelf with or without ".img",
// or its volume label in any case, with blanks typed as one or many. Throws HostFault when there is none, or
// the label is on several diskettes.
std::filesystem::path find_diskette(const MachineConfig& config, std::string_view image);

// Puts the image in the drive, taking out what was there. Refuses an image that lies in a hard disk's
// folder, that is in the other drive, or that another running machine has in a drive. Both wait the
// moment it takes this machine, when it runs, to let go of the diskette taken out. The insert says
// what went in where: "blank02.img (~ZOLVE    2) is in A:".
std::string insert_diskette(const MachineConfig& config, char drive, std::string_view image);
void eject_diskette(const MachineConfig& config, char drive);

}  // namespace host
