#pragma once
// DOS names: 8.3 names held as 11 blank-padded upper-case characters, wildcard patterns in the same
// form, attribute bits and packed date-times.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum : std::uint8_t {
  ATTR_READ_ONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_VOLUME = 0x08,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
};

// A name in directory-entry form: 8 characters of name and 3 of extension, blank-padded.
using FcbName = std::array<char, 11>;

// The characters DOS allows in a name besides letters and digits.
bool is_name_character(char c);

// DOS upper-cases a to z only; every other character, those above 127 too, stays as it is.
char upper_case(char c);
std::string upper_case(std::string_view text);

// "README.TXT" -> "README  TXT". Upper-cases a to z. Fails on a name that is not a valid 8.3 name
// (too long, a bad character, more than one dot, empty); "." and ".." are accepted as themselves.
std::optional<FcbName> to_fcb_name(std::string_view name);

// Whether DOS takes the name for one of its character devices: CON, AUX, PRN, NUL, CLOCK$, COM1 or
// LPT1, with any extension, in any case. CON.TXT is the console, never a file.
bool names_dos_device(std::string_view name);

// "README  TXT" -> "README.TXT"; the extension's dot only when there is an extension.
std::string from_fcb_name(const FcbName& name);

// "*.TXT" -> "????????TXT": a star fills the rest of its part with '?'. Returns nothing for a pattern
// that no name could match (a bad character, too many parts).
std::optional<FcbName> to_fcb_pattern(std::string_view pattern);

// '?' matches any character, the blank included, as DOS's search does.
bool fcb_matches(const FcbName& pattern, const FcbName& name);

// A packed DOS date-time: the time in the low word, the date in the high word; 0 means none.
struct DosDateTime {
  std::uint32_t packed = 0;

  static DosDateTime from_parts(int year, int month, int day, int hour, int minute, int second);
  std::uint16_t time() const { return static_cast<std::uint16_t>(packed & 0xFFFF); }
  std::uint16_t date() const { return static_cast<std::uint16_t>(packed >> 16); }
  int year() const { return 1980 + (date() >> 9); }
  int month() const { return (date() >> 5) & 15; }
  int day() const { return date() & 31; }
  int hour() const { return time() >> 11; }
  int minute() const { return (time() >> 5) & 63; }
  int second() const { return (time() & 31) * 2; }
  // Packed values compare as unsigned numbers, so that 2044 comes after 1980.
  auto operator<=>(const DosDateTime&) const = default;
};

// Seconds since 1970 in local time to a packed date-time and back: the one converter between the host's
// times and DOS's, for the folders and the mount alike. Time 0 is date-time 0, which marks a stub. A
// time that DOS cannot hold becomes the nearest that it can: one before 1980 (0 excepted) is 1980-01-01
// 00:00:00, one after 2107 is 2107-12-31 23:59:58. Never 0, which would make a file look like a stub.
DosDateTime dos_datetime_from_unix(std::int64_t seconds);
std::int64_t unix_from_dos_datetime(DosDateTime datetime);

}  // namespace platform
