#pragma once
// What `zolve new` takes from the table of programs: DOS on C: and the installation diskette. Both
// grow with the programs the table holds, so the machine folder only says where they go.

#include <filesystem>

#include "host/machine_config.h"

namespace host {

// COMMAND.COM and the DOS programs, written into the machine's C: folder (and its DOS\).
// Throws HostFault when a file cannot be written.
void write_system_files(const MachineConfig& config);

// The files of the installation diskette, written onto `image`, a blank formatted 1.44 MB image.
// Throws HostFault when the diskette cannot be written.
void write_install_diskette(const std::filesystem::path& image);

}  // namespace host
