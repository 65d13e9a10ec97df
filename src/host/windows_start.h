#pragma once
// WIN: loads the desktop's module, runs Windows over the machine until it ends, and gives the caller
// the machine back. Without a display or without the module it says so in one line.

#include <filesystem>
#include <string_view>

#include "platform/dos/process.h"
#include "platform/windows/turn.h"

namespace host {

// What Windows prints goes to the host's printer, or without one to a file in `print_folder`.
int run_windows(platform::Process& caller, std::string_view program, bool dos_box,
                platform::windows::Turn& turn, const std::filesystem::path& print_folder);

}  // namespace host
