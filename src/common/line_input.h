#pragma once
// A line typed at the keyboard with simple editing, and yes/no questions: what the installer's text
// screens read. Backspace and Left remove the last character; F1 gives "?" at once (a request for help);
// Ctrl-C prints "^C" and ends the program with exit code 1.

#include <string>
#include <string_view>

#include "platform/dos/process.h"

namespace common {

std::string edit_line(const platform::Process& process);
// edit_line in bright white, the text after it in light green; plain keeps the colours.
std::string read_line(const platform::Process& process, bool plain);
// 'Y', 'N' or '?': asks again until the answer begins with one of them.
char ask_yes_no(const platform::Process& process, std::string_view prompt, bool plain);

}  // namespace common
