#pragma once
// Opening the system without the monitor: the installer, the recovery and rebuild programs and the
// checkers working on copies open both control files and the catalogues themselves and build a substitute
// of the monitor's block in their own memory, with their own handles, their own process as the monitor's
// and free busy bytes. From then on the monitor link's routines serve them unchanged. Also the making of
// an empty catalogue.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/monitor_link.h"

namespace common {

struct InstallPath {
  std::string path;
  bool will_be_created = false;
};
// Asks until it has a fully qualified path that exists (or, when allowed, may be created).
InstallPath prompt_install_path(const platform::Process& process, std::string_view prompt, char drive,
                                bool allow_create);

// The build stamps met in tolerant mode, as "YYYY/MM/DD".
struct StampsSeen {
  std::string oldest_older = "9999/99/99";
  std::string newest_newer = "0000/00/00";
  bool same_seen = false;
};

// Asks for the installation path and opens the system there. Strict mode stops at the first stamp that
// differs from the program's; tolerant mode notes it and goes on, and also goes on past a catalogue that
// cannot be opened. Nothing when it failed, after the line that says why. Given unreadable, a catalogue
// that cannot be opened or whose control record cannot be read is left closed, and the line that says
// why is kept there instead of written (drive index 1..DRVCOUNT; empty for a catalogue that opened): the
// rebuild reads such a catalogue's data file without its index, and tells why when it begins.
std::optional<System> open_system_by_path(platform::Process& process, char default_drive, StampsSeen& stamps,
                                          bool tolerant, std::vector<std::string>* unreadable = nullptr);
// Opens the copies in the current directory: "~BACKUPS.CTL", "~DISKS.CTL" and "~zolve" + drive letter.
// Any failure ends the program (exit code 5, or 7 when the stamps differ among the files).
System force_open(platform::Process& process);

// Makes an empty catalogue pair "<base>.IDX" and "<base>.DAT"; false after the line that says why.
bool create_catalogue(const platform::Process& process, std::string_view base_name);

// ~COMPACT swaps a new catalogue in by renames: the live pair to "<base>.SVI" and "<base>.SVD", then the
// new data file "<base>Z.DAT" to the live name, and the new index last, so that a live index always has
// its own data file beside it. A live index missing beside a saved one is a swap that stopped part way;
// this puts the old pair back under its names, and a new data file that had moved in back under its own,
// so that whoever opens the catalogue next opens the one the backup records were written for. Called
// before a catalogue is opened; it stops at a rename that fails, which leaves the index missing.
void put_back_interrupted_swap(const platform::Process& process, std::string_view base_name);

}  // namespace common
