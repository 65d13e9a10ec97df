#pragma once
// Boots a machine: builds the PC and DOS over the machine's disks, runs AUTOEXEC.BAT and then either
// gives the prompt or runs one command line. A hard disk whose folder is missing is a drive that is
// not ready until FDISK makes the folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/machine_config.h"

namespace host {

class Console;

struct BootOptions {
  char from = 'C';
  std::optional<std::filesystem::path> mount;
  std::optional<std::string> command_line;  // zolve run: the one line to run
  // Called when a drive finds another diskette in it, before the diskette is used; it may refuse the
  // diskette (one held by another running machine) by throwing HostFault, and the drive is then empty.
  std::function<void()> diskette_changed;
  // Called when FDISK has made hard disks' folders that were missing.
  std::function<void()> hard_disks_made;
};

// The exit code of `zolve boot` or `zolve run`.
int boot_machine(const MachineConfig& config, const BootOptions& options, Console& console);

}  // namespace host
