// One line: echo, redirection of standard output, and the command it names.

#include "platform/shell/interpreter.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/shell/environment.h"
#include "platform/shell/shell_text.h"

namespace platform::shell {

namespace {

// Where a line's standard output goes, and the line without the redirection.
struct SplitRedirection {
  std::string command;
  std::string target;  // empty: the console, as before
  bool append = false;
};

SplitRedirection split_redirection(std::string_view line) {
  SplitRedirection split;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] != '>') {
      split.command += line[at++];
      continue;
    }
    split.append = at + 1 < line.size() && line[at + 1] == '>';
    at += split.append ? 2 : 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '>' && line[at] != '<' &&
           line[at] != '|')
      ++at;
    split.target = std::string(line.substr(start, at - start));
  }
  return split;
}

// Handle 1 points at the file for the length of one command, and at what it pointed at before after.
class OutputRedirection {
 public:
  OutputRedirection(const DosCalls& calls, const std::string& target, bool append) : calls_(calls) {
    auto file = append ? calls.open(target, OPEN_WRITE) : calls.create(target);
    if (append && !file && file.error() == DosError::file_not_found) file = calls.create(target);
    if (!file) return;
    if (append) (void)calls.seek(*file, 0, SeekFrom::end);
    auto saved = calls.duplicate(1);
    if (saved && calls.force_duplicate(*file, 1))
      saved_ = *saved;
    else if (saved)
      (void)calls.close(*saved);
    (void)calls.close(*file);
  }
  ~OutputRedirection() {
    if (!saved_) return;
    (void)calls_.force_duplicate(*saved_, 1);
    (void)calls_.close(*saved_);
  }
  OutputRedirection(const OutputRedirection&) = delete;
  OutputRedirection& operator=(const OutputRedirection&) = delete;
  bool active() const { return saved_.has_value(); }

 private:
  const DosCalls& calls_;
  std::optional<std::uint16_t> saved_;
};

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The next word of a command's arguments, and what follows it.
std::string_view take_word(std::string_view& text) {
  while (!text.empty() && is_separator(text.front())) text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !is_separator(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

using Handler = void (Shell::*)(std::string_view);
struct Builtin {
  std::string_view name;
  Handler handler;
};

}  // namespace

Shell::Shell(Process& process) : process_(process) {
  (void)calls().set_dta(dta_);
}

void Shell::run_line(std::string_view line) {
  execute_line(line, false);
  run_batch();
}

std::string Shell::prompt() const {
  const std::string shape = process_.environment("PROMPT").value_or("$P$G");
  std::string text;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] != '$' || i + 1 == shape.size()) {
      text += shape[i];
      continue;
    }
    switch (upper(shape.substr(++i, 1))[0]) {
      case 'P': {
        const char letter = static_cast<char>('A' + calls().current_disk());
        auto directory = calls().current_directory(0);
        text += directory ? std::string(1, letter) + ":\\" + *directory : "Current drive is no longer valid";
        break;
      }
      case 'N':
        text += static_cast<char>('A' + calls().current_disk());
        break;
      case 'G':
        text += '>';
        break;
      case 'L':
        text += '<';
        break;
      case 'B':
        text += '|';
        break;
      case 'Q':
        text += '=';
        break;
      case '$':
        text += '$';
        break;
      case '_':
        text += "\r\n";
        break;
      default:
        break;
    }
  }
  return text;
}

void Shell::execute_line(std::string_view line, bool from_batch) {
  const std::string expanded = from_batch ? expand(line) : std::string(line);
  std::string_view body = skip_blanks(expanded);
  if (from_batch && !body.empty() && body.front() == ':') return;  // a label
  bool quiet = false;
  while (!body.empty() && body.front() == '@') {
    quiet = true;
    body = skip_blanks(body.substr(1));
  }
  if (trim(body).empty()) return;
  if (from_batch && echo_ && !quiet) process_.write("\r\n" + prompt() + std::string(body) + "\r\n");

  const SplitRedirection split = split_redirection(body);
  if (split.target.empty()) {
    execute_command(split.command);
    return;
  }
  const OutputRedirection redirection(calls(), split.target, split.append);
  if (!redirection.active()) {
    complain("File creation error");
    return;
  }
  execute_command(split.command);
}

void Shell::execute_command(std::string_view text) {
  status_ = errorlevel_;
  const std::string_view body = skip_blanks(text);
  if (body.empty()) return;
  const std::size_t end = std::min(body.find_first_of(" \t/,;=+<>|"), body.size());
  const std::string_view word = body.substr(0, end);
  const std::string_view rest = body.substr(end);
  const std::string name = upper(word);
  if (name.size() == 2 && name[1] == ':' && name[0] >= 'A' && name[0] <= 'Z') {
    change_drive(name[0]);
    return;
  }
  if (run_builtin(name, rest)) return;
  run_external(word, rest);
}

bool Shell::run_builtin(std::string_view name, std::string_view rest) {
  static constexpr Builtin BUILTINS[] = {
      {"CD", &Shell::cd},
      {"CHDIR", &Shell::cd},
      {"MD", &Shell::md},
      {"MKDIR", &Shell::md},
      {"RD", &Shell::rd},
      {"RMDIR", &Shell::rd},
      {"DIR", &Shell::dir},
      {"TYPE", &Shell::type},
      {"COPY", &Shell::copy},
      {"DEL", &Shell::del},
      {"ERASE", &Shell::del},
      {"REN", &Shell::ren},
      {"RENAME", &Shell::ren},
      {"ECHO", &Shell::echo_command},
      {"REM", &Shell::rem},
      {"SET", &Shell::set},
      {"PATH", &Shell::path},
      {"LH", &Shell::lh},
      {"LOADHIGH", &Shell::lh},
      {"IF", &Shell::if_command},
      {"GOTO", &Shell::goto_command},
      {"EXIT", &Shell::exit_command},
      {"WIN", &Shell::win},
  };
  for (const Builtin& builtin : BUILTINS) {
    if (name == builtin.name) {
      (this->*builtin.handler)(rest);
      return true;
    }
  }
  // "CD\DOS", "CD..", "ECHO.": the name runs straight into a path or a dot.
  for (const Builtin& builtin : BUILTINS) {
    if (name.size() > builtin.name.size() && name.starts_with(builtin.name) &&
        (name[builtin.name.size()] == '.' || name[builtin.name.size()] == '\\')) {
      const std::string joined = std::string(name.substr(builtin.name.size())) + std::string(rest);
      (this->*builtin.handler)(joined);
      return true;
    }
  }
  return false;
}

void Shell::echo_command(std::string_view args) {
  if (args.empty()) {
    say(echo_ ? "ECHO is on" : "ECHO is off");
    return;
  }
  const char separator = args.front();
  const std::string_view text = args.substr(1);
  if (separator == '.') {
    say(text);
    return;
  }
  const std::string word = upper(trim(text));
  if (word.empty())
    say(echo_ ? "ECHO is on" : "ECHO is off");
  else if (word == "ON")
    echo_ = true;
  else if (word == "OFF")
    echo_ = false;
  else
    say(text);
}

void Shell::rem(std::string_view) {}

void Shell::set(std::string_view args) {
  const std::string_view text = skip_blanks(args);
  if (text.empty()) {
    for (const std::string& entry : environment_strings(process_)) say(entry);
    return;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    complain("Syntax error");
    return;
  }
  if (!set_environment(process_, upper(text.substr(0, equals)), text.substr(equals + 1)))
    complain("Out of environment space");
}

void Shell::path(std::string_view args) {
  std::string_view text = skip_blanks(args);
  if (!text.empty() && text.front() == '=') text = skip_blanks(text.substr(1));
  text = trim(text);
  if (text.empty()) {
    const auto current = process_.environment("PATH");
    say(current ? "PATH=" + *current : "No Path");
    return;
  }
  if (!set_environment(process_, "PATH", text == ";" ? "" : upper(text)))
    complain("Out of environment space");
}

void Shell::if_command(std::string_view args) {
  std::string_view text = args;
  std::string word = upper(take_word(text));
  const bool negate = word == "NOT";
  if (negate) word = upper(take_word(text));
  const std::string number = std::string(take_word(text));
  const std::string_view command = skip_blanks(text);
  if (word != "ERRORLEVEL" || number.empty() || number.size() > 5 ||
      number.find_first_not_of("0123456789") != std::string::npos || command.empty()) {
    complain("Syntax error");
    return;
  }
  if ((errorlevel_ >= std::stoi(number)) != negate) execute_command(command);
}

void Shell::lh(std::string_view args) {
  std::string_view text = skip_blanks(args);
  // Upper memory is DOS's to give: the region switches are taken and the program runs as it is.
  while (!text.empty() && text.front() == '/') {
    const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    text = skip_blanks(text.substr(end));
  }
  execute_command(text);
}

void Shell::goto_command(std::string_view args) {
  std::string_view text = args;
  if (batch_) go_to(take_word(text));
}

void Shell::exit_command(std::string_view) {
  exit_ = true;
  end_batch();
}

std::vector<FindData> Shell::find_all(std::string_view pattern, std::uint8_t attributes) {
  std::vector<FindData> found;
  (void)calls().set_dta(dta_);
  for (auto step = calls().find_first(pattern, attributes); step; step = calls().find_next()) {
    FindData entry;
    std::memcpy(&entry, dta_.data(), sizeof entry);
    found.push_back(entry);
  }
  return found;
}

bool Shell::is_directory(std::string_view path) const {
  if (path.find_first_of("*?") != std::string_view::npos) return false;
  auto attributes = calls().get_attributes(path);
  return attributes && (*attributes & ATTR_DIRECTORY);
}

}  // namespace platform::shell
