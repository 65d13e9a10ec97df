/*
 * Does text work for the DOS commands and keeps no state between calls. Paths go through
 * drive_of() for the drive and then full_path(), which asks DOS for that drive's current directory
 * only when the path does not start at the root. Wildcard names are merged in the fixed-width FCB
 * form, where name and template can be compared place by place. Case folding touches the ASCII
 * letters only, so other bytes pass through unchanged.
 */
#include "platform/shell/shell_text.h"

#include <algorithm>

#include "platform/disk/dos_names.h"

namespace platform::shell {

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// The result is a view into the caller's text and must not outlive it. Text of nothing but blanks
// and tabs gives an empty view.
std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=';
}

// A run of separators counts as one, and none at either end makes an empty word: "A:,, B:" gives
// "A:" and "B:". Callers may therefore rely on each word having at least one character.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_separator(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_separator(text[at])) ++at;
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

std::string with_thousands(std::uint64_t value, char separator) {
  std::string digits = std::to_string(value);
  // Works from the right, so an insertion never moves the digits still to be grouped: 1234567 gets
  // separators at 4 and then at 1. The test at > 3 keeps one from landing in front of the first
  // digit, so 999 stays as it is.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, separator);
  return digits;
}

// Text wider than the column comes back whole; the comparison keeps the unsigned subtraction from
// wrapping round.
std::string pad_left(std::string_view text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

std::string pad_right(std::string_view text, std::size_t width) {
  return std::string(text) + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

SplitPath split_path(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\:");
  if (cut == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, cut + 1)), std::string(path.substr(cut + 1))};
}

std::uint8_t drive_of(const DosCalls& calls, std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = upper(path.substr(0, 1))[0];
    if (letter >= 'A' && letter <= 'Z') return static_cast<std::uint8_t>(letter - 'A');
  }
  return calls.current_disk();
}

std::optional<std::string> full_path(const DosCalls& calls, std::string_view path) {
  const std::uint8_t drive = drive_of(calls, path);
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  std::vector<std::string> parts;
  auto add = [&](std::string_view text) {
    std::size_t at = 0;
    // With "<=" the loop also visits the empty part after a final backslash, which is then skipped
    // like any other empty part.
    while (at <= text.size()) {
      const std::size_t slash = std::min(text.find('\\', at), text.size());
      const std::string_view part = text.substr(at, slash - at);
      if (part == "..") {
        // There is no part left to climb out of, so the path would go above the root.
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(upper(part));
      }
      at = slash + 1;
    }
    return true;
  };
  if (path.empty() || path.front() != '\\') {
    // DOS counts drives from 1 here, since 0 means the current one. With C:\A\B current, "..\X"
    // starts from A and B, drops B, adds X and becomes "C:\A\X".
    auto current = calls.current_directory(static_cast<std::uint8_t>(drive + 1));
    if (!current) return std::nullopt;
    add(*current);
  }
  if (!add(path)) return std::nullopt;
  std::string full = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) full += (i ? "\\" : "") + parts[i];
  return full;
}

bool names_directory_contents(std::string_view path) {
  return path.empty() || path.back() == '\\' || (path.size() == 2 && path[1] == ':');
}

std::string through_template(std::string_view name, std::string_view pattern) {
  const auto source = to_fcb_name(name);
  const auto shape = to_fcb_pattern(pattern);
  if (!source || !shape) return std::string(pattern);
  FcbName result = *source;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if ((*shape)[i] != '?') result[i] = (*shape)[i];
  }
  return from_fcb_name(result);
}

std::string_view error_text(DosError error) {
  switch (error) {
    case DosError::file_not_found:
    case DosError::no_more_files:
      return "File not found";
    case DosError::path_not_found:
      return "Path not found";
    case DosError::access_denied:
      return "Access denied";
    case DosError::invalid_drive:
      return "Invalid drive specification";
    case DosError::write_protected:
      return "Write protect error";
    case DosError::drive_not_ready:
      return "Drive not ready";
    case DosError::sharing_violation:
      return "Sharing violation";
    case DosError::too_many_open_files:
      return "Too many open files";
    default:
      return "General failure";
  }
}

}  // namespace platform::shell
