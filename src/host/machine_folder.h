#pragma once
// The machine folder: machine.ini, drive C:'s folder, the shelf of diskette images and the links A and
// B that say which diskette is in which drive. Everything here runs before DOS exists, so a fault is a
// HostFault with one line that tells the user what to do.
//
// A hard disk's folder may not hold the machine, a diskette in a drive or another hard disk, nor lie
// inside another hard disk: the system moves files out of a hard disk onto diskettes, and would
// otherwise move its own backups, or count one disk's files twice. Paths are compared after symbolic
// links are resolved, so a link cannot hide the overlap.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "host/machine_config.h"

namespace host {

// Reads the text of machine.ini; relative folders are taken from `root`, the machine folder.
// Throws HostFault naming the line at fault.
MachineConfig parse_machine_ini(std::string_view text, const std::filesystem::path& root);

// Reads and checks the machine at `root`: its machine.ini, that each hard disk's folder exists, and
// that none of them is refused. A machine booted from a diskette may lack hard disks' folders: FDISK
// makes them.
MachineConfig load_machine(const std::filesystem::path& root, bool hard_disks_may_be_missing = false);

// A folder given by `zolve new --disk D=FOLDER`.
struct ExtraDisk {
  char letter = 'D';
  std::filesystem::path folder;
};
ExtraDisk parse_disk_option(std::string_view option);

// Makes a new machine at `root`, which must not exist or be an empty folder. The extra disks' folders
// must exist; nothing is written into them.
MachineConfig make_machine(const std::filesystem::path& root, const std::vector<ExtraDisk>& extra_disks);

// The image in drive A or B, followed through the drive's link; nothing when the drive is empty.
std::optional<std::filesystem::path> diskette_in(const MachineConfig& config, char drive);

// Throws HostFault for the first hard disk's folder that holds the machine, a diskette in a drive or
// another hard disk, or that lies inside another hard disk.
void check_hard_disk_folders(const MachineConfig& config);

// Whether `path` is `folder` or lies under it; both resolved through symbolic links.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace host
