#include "host/windows_start.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/windows_module.h"
#include "platform/dos/dos.h"
#include "platform/windows/session.h"

namespace host {

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::windows;

namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The module lies next to the zolve that runs. It stays loaded: Qt is not made to be unloaded.
const WindowsModule* load_module(std::string& why) {
  std::error_code error;
  const fs::path place = fs::read_symlink("/proc/self/exe", error).parent_path() / WINDOWS_MODULE_FILE;
  void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    why = ::dlerror();
    return nullptr;
  }
  using Entry = const WindowsModule* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, WINDOWS_MODULE_ENTRY));
  if (!entry) {
    why = std::string(WINDOWS_MODULE_FILE) + " has no entry";
    return nullptr;
  }
  return entry();
}

}  // namespace

int run_windows(Process& caller, std::string_view program, bool dos_box, Turn& turn,
                const fs::path& print_folder) {
  if (!has_display()) {
    caller.write_line("Windows needs a display: set DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM");
    return 1;
  }
  std::string why;
  const WindowsModule* module = load_module(why);
  if (!module) {
    caller.write_line("Windows is not built into this zolve (" + why + ")");
    return 1;
  }
  Dos& dos = caller.dos();
  const std::unique_ptr<Desktop> desktop = module->make_desktop();
  Session session(dos, turn, *desktop, module->find_program, {}, print_folder);
  {
    // This thread is the desktop's from here on, and waits for events without the turn.
    const Turn::GivenUp given_up(turn);
    std::thread box;
    if (dos_box) {
      session.start(program);
      box = std::thread([&] {
        session.enter_dos_box();
        {
          std::lock_guard held(turn);
          // The DOS box's COMMAND.COM is a child of the shell that ran WIN, with its environment.
          (void)dos.calls().exec(caller.program_path(), "");
          session.leave_dos_box();
        }
        desktop->post([&] { session.end(); });
      });
    } else {
      session.start(program, [&] { session.end(); });
    }
    desktop->run();
    if (box.joinable()) box.join();
  }
  return 0;
}

}  // namespace host
