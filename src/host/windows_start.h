#pragma once
// WIN: loads the desktop's module, runs Windows over the machine until it ends, and gives the caller
// the machine back. Without a display or without the module it says so in one line.

#include <string_view>

#include "platform/dos/process.h"
#include "platform/windows/turn.h"

namespace host {

int run_windows(platform::Process& caller, std::string_view program, bool dos_box,
                platform::windows::Turn& turn);

}  // namespace host
