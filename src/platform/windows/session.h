#pragma once
// Windows while it runs: the virtual machines, the services of INT 2Fh that DOS programs ask of
// Windows, the start-up that lets resident programs name what Windows must start, and the tasks on the
// desktop. The System VM holds the desktop and the mount's calls; each DOS box is a VM of its own.
//
// A VM is threads that take the machine's turn. Whatever DOS keeps for one caller (current process, DTA,
// current drive) is saved when the turn leaves a thread and put back when it returns, so no caller sees
// another's. INT 2Fh 1600h says enhanced mode 3.10 runs, 1683h gives the caller's VM (System VM = 1),
// 1680h gives the turn up for a time slice, 168Bh succeeds for a VM that exists.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/windows/desktop.h"
#include "platform/windows/task.h"
#include "platform/windows/turn.h"

namespace platform::windows {

using VmId = std::uint16_t;
inline constexpr VmId SYSTEM_VM = 1;

// The Windows programs the desktop can run, by the name their program file carries.
using WindowsPrograms = std::function<const WindowsMain*(std::string_view name)>;

// What a DOS program sees of a Windows program run without Windows.
int requires_windows(Process& process);

struct SessionTiming {
  // What a released time slice lasts: the monitor's wait of 8000h slices then takes some seconds.
  std::chrono::microseconds time_slice{200};
};

class Session {
 public:
  // Hooks INT 2Fh. The caller holds the turn; it and every thread without a VM of its own are in the
  // System VM.
  // `print_folder` is the host folder that the machine's print goes to when the host has no printer.
  Session(Dos& dos, Turn& turn, Desktop& desktop, WindowsPrograms programs, SessionTiming timing = {},
          std::filesystem::path print_folder = {});
  // Unhooks; the caller holds the turn and every task has ended.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The calling thread is a new DOS box from now on (it holds no turn yet); the id it has.
  VmId enter_dos_box();
  // With the turn held, as the DOS box's thread ends.
  void leave_dos_box();
  VmId vm_of_this_thread() const;

  // On the desktop's thread, without the turn: the 160Bh broadcast, each program it names started as a
  // task, then `program` (a program file's path; empty for none). `program_ended` runs when that task's
  // WinMain has returned.
  void start(std::string_view program, std::function<void()> program_ended = {});
  // Starts one program file as a task, on the desktop's thread; false when it is no Windows program.
  bool start_task(std::string_view path, std::string_view tail, int show_command,
                  std::function<void()> ended = {});
  // On the desktop's thread: WM_ENDSESSION (true) to every task, their loops end, then the desktop's.
  void end();
  // WM_ENDSESSION to every task; `ending` false says Windows goes on after all.
  void end_session(bool ending);

  Dos& dos() { return dos_; }
  Turn& turn() { return turn_; }
  Desktop& desktop() { return desktop_; }
  std::uint32_t milliseconds() const;
  std::string_view windows_directory() const { return "C:\\WINDOWS"; }
  const std::filesystem::path& print_folder() const { return print_folder_; }
  // Whether a task of that program name runs now.
  bool running(std::string_view name) const;

  struct LiveTask;

 private:
  struct Context {
    std::uint16_t psp = 0;
    std::span<std::uint8_t> dta;
    std::uint8_t drive = 0;
  };
  Context capture() const;
  void restore(const Context& context);
  void switch_thread(std::thread::id from, std::thread::id to);
  void int2f(Registers& registers);

  Dos& dos_;
  Turn& turn_;
  Desktop& desktop_;
  WindowsPrograms programs_;
  SessionTiming timing_;
  std::filesystem::path print_folder_;
  std::uint32_t previous_int2f_ = 0;
  std::uint32_t own_int2f_ = 0;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();

  // Guarded by the turn: only its holder switches contexts.
  std::map<std::thread::id, Context> contexts_;
  Context base_;
  std::thread::id left_;

  mutable std::mutex vms_mutex_;
  std::map<std::thread::id, VmId> vms_;
  VmId next_vm_ = SYSTEM_VM + 1;

  // The desktop's thread alone touches these.
  std::vector<LiveTask*> tasks_;
  bool ending_ = false;
};

}  // namespace platform::windows
