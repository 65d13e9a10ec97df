#pragma once
// A Windows program as the desktop runs it: in the System VM, on the desktop's thread. This is all a
// Windows program of the table sees of Windows; the windows themselves it makes with the class library.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/dos/process.h"
#include "platform/windows/desktop.h"
#include "platform/windows/dpmi.h"

namespace platform::windows {

class Task {
 public:
  virtual ~Task() = default;

  // The program's DOS process in the System VM. The task holds nothing between calls: each DOS call,
  // and each use of the DPMI host, takes the machine's turn for itself.
  virtual Process& process() = 0;
  virtual Dpmi& dpmi() = 0;

  // hPrevInstance: another instance of the same program runs.
  virtual bool previous_instance() const = 0;
  // The show command Windows passes to WinMain (4: show without activating).
  virtual int show_command() const = 0;
  // The Windows directory, "C:\WINDOWS", where profile files and help files are found.
  virtual std::string windows_directory() const = 0;
  // GetCurrentTime: milliseconds since Windows started.
  virtual std::uint32_t current_time() const = 0;
  // Where the machine's print goes when the host has no printer: a host folder, for one file a print.
  virtual std::filesystem::path print_folder() const = 0;

  // The task's message loop: returns when the task quits, or when Windows ends.
  virtual void run_message_loop() = 0;
  virtual void quit() = 0;
  // WM_ENDSESSION: `ending` is true when Windows really ends.
  virtual void on_end_session(std::function<void(bool ending)> handler) = 0;

  // MessageBox, system-modal. Callable from any thread, the monitor's callback included: a caller
  // that holds the machine's turn gives it up while the box is up and has it again after.
  virtual Answer message_box(std::string_view text, std::string_view caption, Buttons buttons) = 0;
};

// WinMain: what a Windows program of the table runs. Its value is the task's exit code.
using WindowsMain = std::function<int(Task&)>;

}  // namespace platform::windows
