// The console: DOS's character calls over the text screen and the keyboard. A Ctrl-C typed at a line
// input, or noticed while a program runs, ends the program as DOS's break does.

#include "platform/dos/dos_impl.h"

namespace platform {

namespace {

[[noreturn]] void break_program(Dos& dos) {
  dos.console_output("^C\r\n");
  throw ProgramExit{0, ProgramExit::Kind::ctrl_c};
}

}  // namespace

void Dos::check_break() {
  if (pc_.keyboard.take_break()) break_program(*this);
}

void Dos::console_output(std::string_view text) {
  pc_.screen.teletype(text);
}

Key Dos::read_key(KeyContext context) {
  pc_.screen.before_key_wait();
  return pc_.keyboard.wait(context);
}

std::optional<std::uint8_t> Dos::direct_console_input() {
  auto key = pc_.keyboard.take_pending();
  if (!key) return std::nullopt;
  return key->character;
}

std::uint8_t Dos::console_input_no_echo() {
  return read_key().character;
}

std::uint8_t Dos::console_input_checked() {
  const std::uint8_t character = read_key().character;
  if (character == KEY_CTRL_C) break_program(*this);
  return character;
}

std::string Dos::buffered_input(std::size_t capacity, KeyContext context) {
  std::string line;
  for (;;) {
    const Key key = read_key(context);
    if (key.character == KEY_CTRL_C) break_program(*this);
    if (key.character == KEY_ENTER) {
      console_output("\r\n");
      return line;
    }
    if (key.character == '\b') {
      if (!line.empty()) {
        line.pop_back();
        console_output("\b \b");
      }
      continue;
    }
    if (key.character == 0 || key.character == KEY_ESC) continue;
    if (line.size() < capacity) {
      line += static_cast<char>(key.character);
      console_output(std::string(1, static_cast<char>(key.character)));
    }
  }
}

}  // namespace platform
