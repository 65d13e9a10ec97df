#pragma once
// The Windows programs of the desktop, by the name their program file carries. It is the module's
// table: only the module that WIN loads links their code, and with it Qt.

#include <span>
#include <string_view>

#include "platform/windows/task.h"

namespace host {

struct WindowsProgram {
  std::string_view name;
  platform::windows::WindowsMain main;
};

std::span<const WindowsProgram> windows_programs();

}  // namespace host
