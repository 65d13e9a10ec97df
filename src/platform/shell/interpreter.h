#pragma once
// The shell's state between lines, and the running of one line: its echo, its redirection, and the
// command it names. A batch file is read a line at a time from where the last line ended, and closed
// while the line runs, as DOS does: a batch file that replaces itself (the recovery's second start-up
// copies the old AUTOEXEC.BAT back over the running one) goes on at the same offset in the new file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/dos/process.h"

namespace platform::shell {

struct BatchFile {
  std::string path;                     // as found, "C:\DOS\GO.BAT"
  std::vector<std::string> parameters;  // %0 to %9; %0 is the name as typed
  std::uint32_t offset = 0;             // where the next line begins
  bool echo_before = true;              // ECHO as it stood when the batch file began
};

// What a bad command leaves for "/C": a command that could not be found is 127, as a Unix shell has it.
constexpr int UNKNOWN_COMMAND = 127;
// A program file that is there but cannot be run (not a program, no memory).
constexpr int CANNOT_RUN = 126;

class Shell {
 public:
  explicit Shell(Process& process);

  // One line, typed or given with /C; a batch file it names runs to its end.
  void run_line(std::string_view line);
  // The boot drive's AUTOEXEC.BAT, if there is one.
  void run_autoexec();

  std::string prompt() const;
  bool echo() const { return echo_; }
  bool exit_requested() const { return exit_; }
  // Someone types at this shell's prompt: WIN then goes on with the console as a DOS box.
  void set_interactive() { interactive_ = true; }
  int errorlevel() const { return errorlevel_; }
  // What "/C" gives back: the errorlevel, or 127 or 126 when the last command could not run.
  int status() const { return status_; }
  void end_batch();

 private:
  void run_batch();
  void execute_line(std::string_view line, bool from_batch);
  void execute_command(std::string_view text);
  bool run_builtin(std::string_view word, std::string_view rest);
  void run_external(std::string_view word, std::string_view tail);
  void start_batch(std::string path, std::string_view typed_name, std::string_view tail);
  std::optional<std::string> next_batch_line();
  std::string expand(std::string_view line) const;
  void go_to(std::string_view label);
  void ask_terminate_batch();

  const DosCalls& calls() const { return process_.calls(); }
  void say(std::string_view line = {}) const { process_.write_line(line); }
  void complain(std::string_view line) const { process_.write_error(std::string(line) + "\r\n"); }

  // The commands.
  void cd(std::string_view args);
  void md(std::string_view args);
  void rd(std::string_view args);
  void dir(std::string_view args);
  void type(std::string_view args);
  void copy(std::string_view args);
  void del(std::string_view args);
  void ren(std::string_view args);
  void echo_command(std::string_view args);
  void set(std::string_view args);
  void path(std::string_view args);
  void if_command(std::string_view args);
  void lh(std::string_view args);
  void goto_command(std::string_view args);
  void exit_command(std::string_view args);
  void rem(std::string_view args);
  void win(std::string_view args);
  void change_drive(char letter);

  // COPY in two steps: what goes where (nothing when the command cannot be carried out), then the copies.
  struct CopyPlan {
    std::vector<std::pair<std::string, std::string>> files;  // source, destination
    bool wildcards = false;                                  // each source's name is shown as it is copied
    bool joining = false;                                    // every source goes into the one destination
  };
  std::optional<CopyPlan> plan_copy(std::string_view args);
  int carry_out(const CopyPlan& plan);

  // Searches through the shell's own transfer area; the matches are gathered before any is acted on.
  std::vector<FindData> find_all(std::string_view pattern, std::uint8_t attributes);
  bool is_directory(std::string_view path) const;

  Process& process_;
  bool echo_ = true;
  bool exit_ = false;
  bool interactive_ = false;
  int errorlevel_ = 0;
  int status_ = 0;
  std::optional<BatchFile> batch_;
  std::array<std::uint8_t, 128> dta_{};
};

}  // namespace platform::shell
