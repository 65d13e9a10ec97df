#pragma once
// Small pieces of text work that the commands share: words, upper case, numbers as DOS prints them,
// and paths taken apart the way COMMAND.COM takes them apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_calls.h"

namespace platform::shell {

std::string upper(std::string_view text);
std::string_view trim(std::string_view text);
bool is_separator(char c);  // blank, tab, comma, semicolon, equals sign: what ends a word
// The words of an argument text, split at separators.
std::vector<std::string> split_words(std::string_view text);

// 1234567 -> "1,234,567" with the country's separator.
std::string with_thousands(std::uint64_t value, char separator);
std::string pad_left(std::string_view text, std::size_t width);
std::string pad_right(std::string_view text, std::size_t width);

// "C:\DIR\*.TXT" -> {"C:\DIR\", "*.TXT"}; "A:X" -> {"A:", "X"}; "X" -> {"", "X"}.
struct SplitPath {
  std::string directory;  // with its trailing backslash or colon, as typed
  std::string name;
};
SplitPath split_path(std::string_view path);

// The drive a path names, 0 = A; the current one when it names none.
std::uint8_t drive_of(const DosCalls& calls, std::string_view path);

// The full upper-case path, "C:\DIR\FILE.EXT", from the current drive and directory; nothing for a
// path that climbs above the root or names no drive that answers.
std::optional<std::string> full_path(const DosCalls& calls, std::string_view path);

// True for a path that ends where a directory's contents begin: "", "C:", "\", "DIR\".
bool names_directory_contents(std::string_view path);

// A name put through a wildcard template, as COPY and REN do: "A.TXT" through "*.BAK" is "A.BAK".
std::string through_template(std::string_view name, std::string_view pattern);

// The line DOS prints for an error of a file command.
std::string_view error_text(DosError error);

}  // namespace platform::shell
