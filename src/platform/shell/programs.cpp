// Running a program: the name is looked for as .COM, .EXE and .BAT in the current directory and then
// along PATH; a program runs through EXEC and leaves its exit code as the errorlevel.

#include "platform/dos/dos.h"
#include "platform/shell/interpreter.h"
#include "platform/shell/shell_text.h"

namespace platform::shell {

namespace {

constexpr std::string_view EXTENSIONS[] = {".COM", ".EXE", ".BAT"};

std::string joined(std::string_view directory, std::string_view name) {
  if (directory.empty() || directory.back() == '\\' || directory.back() == ':')
    return std::string(directory) + std::string(name);
  return std::string(directory) + "\\" + std::string(name);
}

// The program file a command word names, or nothing.
std::optional<std::string> find_program(const Process& process, std::string_view word) {
  if (word.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  const SplitPath parts = split_path(word);
  if (parts.name.empty()) return std::nullopt;
  std::vector<std::string> names;
  if (const std::size_t dot = parts.name.find('.'); dot != std::string::npos) {
    const std::string extension = upper(parts.name.substr(dot));
    for (const std::string_view known : EXTENSIONS) {
      if (extension == known) names.push_back(parts.name);
    }
  } else {
    for (const std::string_view known : EXTENSIONS) names.push_back(parts.name + std::string(known));
  }

  std::vector<std::string> directories{parts.directory};
  if (parts.directory.empty()) {
    for (const std::string& entry : split_words(process.environment("PATH").value_or(""))) {
      directories.push_back(entry);
    }
  }
  for (const std::string& directory : directories) {
    for (const std::string& name : names) {
      const std::string candidate = joined(directory, name);
      auto attributes = process.calls().get_attributes(candidate);
      if (attributes && !(*attributes & ATTR_DIRECTORY)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

// WIN [PROGRAM]: Windows, until its DOS box exits or, without a prompt, until PROGRAM ends.
void Shell::win(std::string_view args) {
  const std::vector<std::string> words = split_words(args);
  std::string program;
  if (!words.empty()) {
    const auto found = find_program(process_, words.front());
    if (!found) {
      complain("Bad command or file name");
      status_ = UNKNOWN_COMMAND;
      return;
    }
    program = *found;
  }
  const auto& windows = process_.dos().settings().windows;
  if (!windows) {
    complain("Windows is not installed on this machine");
    status_ = CANNOT_RUN;
    return;
  }
  errorlevel_ = windows(process_, program, interactive_);
  status_ = errorlevel_;
}

void Shell::run_external(std::string_view word, std::string_view tail) {
  const auto program = find_program(process_, word);
  if (!program) {
    complain("Bad command or file name");
    status_ = UNKNOWN_COMMAND;
    return;
  }
  if (upper(*program).ends_with(".BAT")) {
    start_batch(*program, word, tail);
    return;
  }
  auto ran = calls().exec(*program, tail);
  if (!ran) {
    switch (ran.error()) {
      case DosError::file_not_found:
      case DosError::path_not_found:
        complain("Bad command or file name");
        status_ = UNKNOWN_COMMAND;
        return;
      case DosError::invalid_format:
        complain("Error in EXE file");
        break;
      case DosError::insufficient_memory:
        complain("Program too big to fit in memory");
        break;
      default:
        complain("EXEC failure");
        break;
    }
    status_ = CANNOT_RUN;
    return;
  }
  errorlevel_ = process_.dos().last_exit_code();
  status_ = errorlevel_;
  if (batch_ && process_.dos().last_exit_kind() == ProgramExit::Kind::ctrl_c) ask_terminate_batch();
}

}  // namespace platform::shell
