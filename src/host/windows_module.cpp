/*
 * Hands the loader one static record with two function pointers: one makes the Qt desktop, the
 * other finds a program by exact name, case included.
 */
#include "host/windows_module.h"

#include "host/windows_programs.h"
#include "platform/windows/qt_desktop.h"

namespace {

const platform::windows::WindowsMain* find_windows_program(std::string_view name) {
  for (const host::WindowsProgram& program : host::windows_programs()) {
    if (program.name == name) return &program.main;
  }
  // A null result means no such program.
  return nullptr;
}

}  // namespace

extern "C" const host::WindowsModule* zolve_windows_module() {
  static const host::WindowsModule module{platform::windows::make_qt_desktop, find_windows_program};
  return &module;
}
