/*
 * Builds a typed line one key at a time, echoing each change by hand, and layers two helpers on
 * that loop. ask_yes_no writes its prompt and takes the answer from read_line, which wraps
 * edit_line in two colour changes. The screen's teletype attribute is the one state here that
 * outlasts a call.
 */
#include "common/line_input.h"

#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace common {

namespace {

constexpr std::uint8_t SCAN_F1 = 0x3B;
constexpr std::uint8_t SCAN_LEFT = 0x4B;
constexpr std::uint8_t BRIGHT_WHITE = 15;
constexpr std::uint8_t LIGHT_GREEN = 10;

// Replaces the low four bits, the foreground, and keeps the high four: attribute 0x1F with colour
// 10 becomes 0x1A.
void set_colour(const platform::Process& process, std::uint8_t colour) {
  std::uint8_t& attribute = process.pc().screen.teletype_attribute;
  attribute = static_cast<std::uint8_t>((attribute & 0xF0) | colour);
}

}  // namespace

std::string edit_line(const platform::Process& process) {
  platform::Dos& dos = process.dos();
  std::string line;
  for (;;) {
    const platform::Key key = dos.read_key();
    if (key.character == platform::KEY_ENTER) {
      dos.console_output("\r\n");
      return line;
    }
    if (key.character == platform::KEY_CTRL_C) {
      dos.console_output("^C\r\n");
      throw platform::ProgramExit{1};
    }
    if (key.character == '\b' || (key.character == 0 && key.scan == SCAN_LEFT)) {
      // With nothing typed there is no echo, so the cursor cannot back up into the prompt.
      if (!line.empty()) {
        line.pop_back();
        dos.console_output("\b \b");
      }
      continue;
    }
    // Keys without a character arrive as 0 and are told apart by scan code; F1 discards whatever
    // was typed so far.
    if (key.character == 0) {
      if (key.scan == SCAN_F1) {
        dos.console_output("\r\n");
        return "?";
      }
      continue;
    }
    line += static_cast<char>(key.character);
    dos.console_output(std::string(1, static_cast<char>(key.character)));
  }
}

std::string read_line(const platform::Process& process, bool plain) {
  if (!plain) set_colour(process, BRIGHT_WHITE);
  std::string line = edit_line(process);
  if (!plain) set_colour(process, LIGHT_GREEN);
  return line;
}

char ask_yes_no(const platform::Process& process, std::string_view prompt, bool plain) {
  for (;;) {
    process.write(std::string(prompt) + " (Y,N)? ");
    const std::string answer = read_line(process, plain);
    if (answer.empty()) continue;
    const char first = platform::upper_case(answer[0]);
    if (first == 'Y' || first == 'N' || first == '?') return first;
  }
}

}  // namespace common
