#pragma once
// The system's own files among the user's. While the monitor runs it holds every monitored drive's
// catalogue and both control files open: a run that took one of them for a user's file would copy a
// catalogue in the middle of its changes, and a restore would write over what the monitor is using.
// The files that the installer catalogues as never moved out keep that, whatever a user sets over them.

#include <optional>
#include <string_view>

#include "formats/catalogue.h"

namespace common {

class System;

// Whether a full DOS path names a catalogue of a monitored drive or a control file.
bool held_by_monitor(const System& system, std::string_view path);

// What the installer gives a file of the directory (a full DOS path) when it is one of the system's own:
// the files DOS starts from, the catalogues, the control files and the parameter file. None for any
// other file.
std::optional<formats::FilePolicy> installed_policy(const System& system, std::string_view directory,
                                                    const formats::TCatKey& key);

}  // namespace common
