#pragma once
// A drive's first catalogue is built by walking the whole drive once: a record for every file and every
// directory, then the control record. Directories are numbered in the order the walk meets them, depth
// first, the root being 0, so the control record's NEXTKEY is the number the monitor gives the next new
// directory. The system's own files and DOS's start-up files are marked not Zolveable, and the
// catalogue and control files are not backed up either. The same walk without a catalogue (search mode)
// only looks for the programs that the parameter file may propose to ignore.
//
// The walk runs while the monitor does not track the drive, so nothing else touches the catalogue.
// Every engine error ends the installation; what was built so far stays on the drive.

#include <cstdint>
#include <string_view>

#include "formats/catalogue.h"
#include "install/installer_state.h"

namespace install {

enum class ScanMode : std::uint8_t { build, search };

// Walks drive letter's whole tree; in build mode into letter + ":\~ZOLVE", which must be empty.
void build_drive_catalogue(Installer& installer, char letter, ScanMode mode);

// A file that the installation made in the root of drive letter after its walk, recorded as the walk
// would have recorded it; a file that the walk already met keeps its record.
void catalogue_made_file(Installer& installer, char letter, std::string_view name);

// A file that an upgrade or a tailoring made under /F, when no monitor watched it, gets the record the
// monitor would have given it, through the system's own catalogue block: the old parameter file that an
// update keeps as ~ZOLVE.BAK in the installation directory. Nothing for a file that the catalogue has,
// or that lies on no monitored drive.
void catalogue_file_made_unwatched(Installer& installer, std::string_view path);

}  // namespace install
