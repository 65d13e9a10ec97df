// The shell's start: what the command tail asks for, the boot's AUTOEXEC.BAT, and the prompt, which
// ends at EXIT or when the input has ended, so that a shell fed from a pipe never waits for ever.

#include "platform/shell/shell.h"

#include "platform/dos/dos.h"
#include "platform/shell/interpreter.h"
#include "platform/shell/shell_text.h"

namespace platform {

namespace {

constexpr std::size_t LINE_CAPACITY = 127;

struct ShellOptions {
  bool permanent = false;
  std::optional<std::string> line;
};

ShellOptions read_options(std::string_view tail) {
  ShellOptions options;
  for (;;) {
    tail = shell::trim(tail);
    if (tail.size() < 2 || tail[0] != '/') break;
    const char letter = shell::upper(tail.substr(1, 1))[0];
    if (letter == 'C') {
      std::string_view line = tail.substr(2);
      if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      options.line = std::string(line);
      break;
    }
    if (letter == 'P') options.permanent = true;
    const std::size_t end = tail.find_first_of(" \t", 1);
    tail = end == std::string_view::npos ? std::string_view{} : tail.substr(end);
  }
  return options;
}

int prompt_loop(Process& process, shell::Shell& shell) {
  shell.set_interactive();
  while (!shell.exit_requested() && !process.pc().keyboard.ended()) {
    try {
      if (shell.echo()) process.write("\r\n" + shell.prompt());
      const std::string line = process.dos().buffered_input(LINE_CAPACITY, KeyContext::prompt);
      shell.run_line(line);
    } catch (const ProgramExit& stop) {
      // Ctrl-C at the prompt, or in one of the shell's own questions, ends the line and any batch file.
      if (stop.kind != ProgramExit::Kind::ctrl_c) throw;
      shell.end_batch();
    }
  }
  return shell.errorlevel();
}

}  // namespace

int shell_main(Process& process, const ShellHooks& hooks) {
  const ShellOptions options = read_options(process.command_tail());
  shell::Shell shell(process);
  if (options.permanent) {
    try {
      shell.run_autoexec();
    } catch (const ProgramExit& stop) {
      if (stop.kind != ProgramExit::Kind::ctrl_c) throw;
      shell.end_batch();
    }
    if (hooks.after_startup) hooks.after_startup(shell.errorlevel());
  }
  if (options.line) {
    if (!shell.exit_requested()) shell.run_line(*options.line);
    return shell.status();
  }
  return prompt_loop(process, shell);
}

}  // namespace platform
