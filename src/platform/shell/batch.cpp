// Batch files: read a line at a time from an offset, with the file closed in between; parameters and
// environment names put into each line; GOTO; the end of a batch, by its last line or by Ctrl-C.

#include <array>

#include "platform/dos/dos.h"
#include "platform/shell/interpreter.h"
#include "platform/shell/shell_text.h"

namespace platform::shell {

namespace {

constexpr char END_OF_FILE = 0x1A;
constexpr std::size_t LONGEST_LINE = 1024;  // what a line keeps; the rest of a longer one is passed over

struct BatchLine {
  std::string text;
  std::uint32_t next = 0;  // where the line after it begins
};

// The line that begins at an offset; nothing at the end of the file or at a Ctrl-Z.
std::optional<BatchLine> read_line_at(const DosCalls& calls, const std::string& path, std::uint32_t offset,
                                      DosError& error) {
  auto handle = calls.open(path, OPEN_READ);
  if (!handle) {
    error = handle.error();
    return std::nullopt;
  }
  BatchLine line{{}, offset};
  bool any = false;
  bool ended = false;
  std::array<std::uint8_t, 128> chunk{};
  if (calls.seek(*handle, static_cast<std::int32_t>(offset), SeekFrom::start)) {
    while (!ended) {
      auto count = calls.read(*handle, chunk);
      if (!count || *count == 0) break;
      for (std::size_t i = 0; i < *count; ++i) {
        const char c = static_cast<char>(chunk[i]);
        if (c == END_OF_FILE) {
          ended = true;
          break;
        }
        any = true;
        ++line.next;
        if (c == '\n') {
          ended = true;
          break;
        }
        if (line.text.size() < LONGEST_LINE) line.text += c;
      }
    }
  }
  (void)calls.close(*handle);
  if (!any) return std::nullopt;
  while (!line.text.empty() && (line.text.back() == '\r' || line.text.back() == '\n')) line.text.pop_back();
  return line;
}

// A label's name as DOS compares it: upper case, its first eight characters.
std::string label_name(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !is_separator(text[end])) ++end;
  return upper(text.substr(0, std::min<std::size_t>(end, 8)));
}

}  // namespace

void Shell::start_batch(std::string path, std::string_view typed_name, std::string_view tail) {
  BatchFile next;
  next.path = std::move(path);
  next.parameters.emplace_back(typed_name);
  for (std::string& word : split_words(tail)) next.parameters.push_back(std::move(word));
  // A batch file named by another takes its place; the echo to come back to stays the first one's.
  next.echo_before = batch_ ? batch_->echo_before : echo_;
  batch_ = std::move(next);
}

void Shell::run_batch() {
  while (batch_ && !exit_) {
    auto line = next_batch_line();
    if (!line) {
      end_batch();
      break;
    }
    execute_line(*line, true);
  }
}

void Shell::end_batch() {
  if (!batch_) return;
  echo_ = batch_->echo_before;
  batch_.reset();
}

std::optional<std::string> Shell::next_batch_line() {
  DosError error = DosError::none;
  auto line = read_line_at(calls(), batch_->path, batch_->offset, error);
  if (!line) {
    if (error != DosError::none) complain("Batch file missing");
    return std::nullopt;
  }
  batch_->offset = line->next;
  return line->text;
}

std::string Shell::expand(std::string_view line) const {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%' || i + 1 == line.size()) {
      text += line[i];
      continue;
    }
    const char next = line[i + 1];
    if (next == '%') {
      text += '%';
      ++i;
    } else if (next >= '0' && next <= '9') {
      const auto index = static_cast<std::size_t>(next - '0');
      if (batch_ && index < batch_->parameters.size()) text += batch_->parameters[index];
      ++i;
    } else if (const std::size_t close = line.find('%', i + 1); close != std::string_view::npos) {
      const std::string name = upper(line.substr(i + 1, close - i - 1));
      text += process_.environment(name).value_or("");
      i = close;
    } else {
      text += '%';
    }
  }
  return text;
}

void Shell::go_to(std::string_view label) {
  const std::string wanted = label_name(label.starts_with(':') ? label.substr(1) : label);
  DosError error = DosError::none;
  for (std::uint32_t offset = 0;;) {
    auto line = read_line_at(calls(), batch_->path, offset, error);
    if (!line) break;
    offset = line->next;
    const std::string_view text = trim(line->text);
    if (text.starts_with(':') && !wanted.empty() && label_name(text.substr(1)) == wanted) {
      batch_->offset = offset;
      return;
    }
  }
  complain("Label not found");
  end_batch();
}

void Shell::ask_terminate_batch() {
  for (;;) {
    process_.write("Terminate batch job (Y/N)? ");
    const Key key = process_.dos().read_key();
    const char answer = upper(std::string(1, static_cast<char>(key.character)))[0];
    // After the end of input every key is Ctrl-C, which answers yes: nothing runs on unattended.
    if (answer == 'Y' || key.character == KEY_CTRL_C) {
      process_.write("Y\r\n");
      end_batch();
      return;
    }
    if (answer == 'N') {
      process_.write("N\r\n");
      return;
    }
  }
}

void Shell::run_autoexec() {
  const std::string path =
      std::string(1, static_cast<char>('A' + process_.dos().boot_drive() - 1)) + ":\\AUTOEXEC.BAT";
  if (!calls().get_attributes(path)) return;
  start_batch(path, path, "");
  run_batch();
}

}  // namespace platform::shell
