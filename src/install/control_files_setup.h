#pragma once
// The files of a new system in its installation directory: the two control files, each holding only its
// header (an empty pool of backup disks and no backup pieces), and the activator's parameter file, which
// proposes to ignore the accesses of the programs a scan of the fixed disks found. Refreshing an existing
// parameter file keeps its lines and proposes only programs it does not name yet.

#include <string>
#include <string_view>
#include <vector>

#include "formats/control_files.h"
#include "install/installer_state.h"

namespace install {

formats::TBackupsHeader new_backups_header();
formats::TDisksHeader new_disks_header(std::string_view drives);

void create_backups_ctl(Installer& installer, std::string_view directory);
void create_disks_ctl(Installer& installer, std::string_view directory, std::string_view drives);

// The lines written after those of an existing file (fresh = false) or as a new file.
std::vector<std::string> parameter_file_lines(const Installer& installer, bool fresh);
void write_parameter_file(Installer& installer, std::string_view directory, bool fresh);
// Marks the candidates that the install directory's parameter file names already. A line it cannot read
// is shown with "Error in PRM file" and ends the program with exit code 1.
void read_parameter_file(Installer& installer);

}  // namespace install
