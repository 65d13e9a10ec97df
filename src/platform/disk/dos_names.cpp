/*
 * Names go from text to directory form through one splitter, which cuts at the dot and has each
 * side checked, upper-cased and padded on its own; a flag decides whether wildcards are accepted
 * or refused. The way back trims the padding, and matching compares two directory forms position
 * by position. Date-times go through the host's local time in both directions, so a result depends
 * on the time zone in force. Nothing is kept between calls.
 */
#include "platform/disk/dos_names.h"

#include <ctime>
#include <string_view>

namespace platform {

bool is_name_character(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (static_cast<unsigned char>(c) >= 128) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

char upper_case(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper_case(c);
  return result;
}

namespace {

// Fills one part (name or extension) of an 11-character name; wildcards only when allowed.
bool fill_part(std::string_view part, char* out, std::size_t width, bool wildcards) {
  // An overlong part passes only if a star comes within the width, since nothing after the star
  // counts: with width 8, "ABC*EFGHIJ" passes and "ABCDEFGH*" fails.
  if (part.size() > width &&
      !(wildcards && part.find('*') != std::string_view::npos && part.find('*') < width))
    return false;
  for (std::size_t i = 0; i < part.size() && i < width; ++i) {
    const char c = part[i];
    if (wildcards && c == '*') {
      for (std::size_t j = i; j < width; ++j) out[j] = '?';
      return true;
    }
    if (wildcards && c == '?') {
      out[i] = '?';
      continue;
    }
    // Without wildcards this also turns away '*' and '?', which are not name characters.
    if (!is_name_character(c)) return false;
    out[i] = upper_case(c);
  }
  return true;
}

std::optional<FcbName> split_name(std::string_view name, bool wildcards) {
  FcbName result;
  result.fill(' ');
  // Taken before the split, which would find an empty base in both and refuse them as plain names.
  if (name == "." || name == "..") {
    for (std::size_t i = 0; i < name.size(); ++i) result[i] = '.';
    return result;
  }
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return std::nullopt;
  // A pattern may start with its dot, leaving the base blank; an empty text has no dot and fails
  // either way.
  if (base.empty() && !(wildcards && dot == 0)) return std::nullopt;
  if (!fill_part(base, result.data(), 8, wildcards)) return std::nullopt;
  if (!fill_part(extension, result.data() + 8, 3, wildcards)) return std::nullopt;
  return result;
}

}  // namespace

std::optional<FcbName> to_fcb_name(std::string_view name) {
  return split_name(name, false);
}

bool names_dos_device(std::string_view name) {
  const std::string base = upper_case(name.substr(0, name.find('.')));
  for (const std::string_view device : {"CON", "AUX", "PRN", "NUL", "CLOCK$", "COM1", "LPT1"})
    if (base == device) return true;
  return false;
}

std::optional<FcbName> to_fcb_pattern(std::string_view pattern) {
  return split_name(pattern, true);
}

std::string from_fcb_name(const FcbName& name) {
  std::string text(name.data(), 8);
  // For an all-blank part the search gives npos, and npos + 1 wraps to 0, so the whole part is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  std::string extension(name.data() + 8, 3);
  extension.erase(extension.find_last_not_of(' ') + 1);
  if (!extension.empty()) text += "." + extension;
  return text;
}

bool fcb_matches(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && upper_case(pattern[i]) != upper_case(name[i])) return false;
  }
  return true;
}

DosDateTime DosDateTime::from_parts(int year, int month, int day, int hour, int minute, int second) {
  // The year has seven bits, so it must lie in 1980 to 2107; nothing is masked here. 1980-01-01
  // packs to 0021h. Seconds are stored halved, so 59 reads back as 58.
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return {(date << 16) | time};
}

DosDateTime dos_datetime_from_unix(std::int64_t seconds) {
  if (seconds == 0) return DosDateTime{0};
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&when, &local);
  // tm_year counts from 1900: 80 is 1980 and 207 is 2107. The test is on local time, the form that
  // gets packed.
  if (local.tm_year < 80) return DosDateTime::from_parts(1980, 1, 1, 0, 0, 0);
  if (local.tm_year > 207) return DosDateTime::from_parts(2107, 12, 31, 23, 59, 58);
  return DosDateTime::from_parts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                 local.tm_min, local.tm_sec);
}

std::int64_t unix_from_dos_datetime(DosDateTime datetime) {
  if (datetime.packed == 0) return 0;
  std::tm local{};
  local.tm_year = datetime.year() - 1900;
  local.tm_mon = datetime.month() - 1;
  local.tm_mday = datetime.day();
  local.tm_hour = datetime.hour();
  local.tm_min = datetime.minute();
  local.tm_sec = datetime.second();
  // A packed time does not say whether summer time applied, so mktime works it out from the date.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace platform
