#include "host/windows_programs.h"

#include <array>

#include "browser/widgets/zbrowse.h"
#include "wininterface/bridge.h"

namespace host {

// A program joins with its row here and its library in the module's link (src/host/CMakeLists.txt).
std::span<const WindowsProgram> windows_programs() {
  static const std::array programs = {
      WindowsProgram{"~BRIDGE", wininterface::bridge_main},
      WindowsProgram{"ZBROWSE", browser::widgets::zbrowse_main},
  };
  return programs;
}

}  // namespace host
