#pragma once
// The face of the module that WIN loads: Qt and every Windows program live there, so that no other
// command loads them. WIN finds the one C entry point by name.

#include <memory>
#include <string_view>

#include "platform/windows/desktop.h"
#include "platform/windows/task.h"

namespace host {

struct WindowsModule {
  std::unique_ptr<platform::windows::Desktop> (*make_desktop)();
  const platform::windows::WindowsMain* (*find_program)(std::string_view name);
};

inline constexpr const char* WINDOWS_MODULE_FILE = "zolve-windows.so";
inline constexpr const char* WINDOWS_MODULE_ENTRY = "zolve_windows_module";

}  // namespace host
