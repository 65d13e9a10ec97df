#pragma once
// What machine.ini says: the country and the hard disks, with the folder that each one is. Read and
// checked by the machine folder, used by the boot.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace host {

struct HardDiskConfig {
  char letter = 'C';
  std::filesystem::path folder;  // absolute
  std::uint32_t cluster = 8192;
  std::optional<std::uint64_t> size;
};

struct MachineConfig {
  std::filesystem::path root;  // the machine folder, absolute
  int country = 1;             // 1, 44 or 46
  std::vector<HardDiskConfig> hard_disks;

  std::filesystem::path drive_link(char letter) const { return root / std::string(1, letter); }
  std::filesystem::path shelf() const { return root / "shelf"; }
  // Windows' print, when the host has no printer.
  std::filesystem::path print_folder() const { return root / "print"; }
};

}  // namespace host
