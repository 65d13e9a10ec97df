// DIR in DOS's own look: the volume, the directory, one line per entry with its size or <DIR> and its
// date and time in the country's order, then the count of files and the bytes free.

#include <array>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/shell/interpreter.h"
#include "platform/shell/shell_text.h"

namespace platform::shell {

namespace {

std::string two_digits(int value) {
  std::array<char, 8> text{};
  // The remainder keeps the field at two digits: a year of 1995 gives "95", a day of 7 gives "07".
  std::snprintf(text.data(), text.size(), "%02d", value % 100);
  return text.data();
}

std::string date_text(DosDateTime when, const CountryInfo& country) {
  const std::string day = two_digits(when.day());
  const std::string month = two_digits(when.month());
  const std::string year = two_digits(when.year());
  const std::string s(1, country.date_separator);
  switch (country.date_format) {
    case 1:
      return day + s + month + s + year;
    case 2:
      return year + s + month + s + day;
    default:
      return month + s + day + s + year;
  }
}

// The twelve-hour form is one character wider for its "a" or "p". Hour 0 shows as 12 with "a",
// hour 12 as 12 with "p", and 13:05 becomes " 1:05p".
std::string time_text(DosDateTime when, const CountryInfo& country) {
  const std::string minutes = country.time_separator + two_digits(when.minute());
  if (!country.twelve_hours) return pad_left(std::to_string(when.hour()) + minutes, 5);
  const int hour = when.hour() % 12 == 0 ? 12 : when.hour() % 12;
  return pad_left(std::to_string(hour) + minutes + (when.hour() < 12 ? "a" : "p"), 6);
}

// A label as the search gives it, "MY.DISK" for "MY     DISK", back in its eleven characters.
std::string label_text(std::string_view found) {
  const std::size_t dot = found.find('.');
  if (dot == std::string_view::npos) return std::string(found);
  return std::string(trim(pad_right(found.substr(0, dot), 8) + std::string(found.substr(dot + 1))));
}

// The name takes 8 characters, a blank, the extension 3, the size or <DIR> 14 and another blank,
// so the date starts after 27 characters on file and directory lines alike.
std::string entry_line(const FindData& entry, const CountryInfo& country) {
  const std::string_view name = entry.name_view();
  const std::size_t dot = name.find('.');
  // These two names are kept whole; cut at the first dot, both would lose their base name.
  const bool dots = name == "." || name == "..";
  const std::string base(dots || dot == std::string_view::npos ? name : name.substr(0, dot));
  const std::string extension(dots || dot == std::string_view::npos ? std::string_view{}
                                                                    : name.substr(dot + 1));
  const std::string size = (entry.attributes & ATTR_DIRECTORY)
                               ? pad_right(" <DIR>", 14)
                               : pad_left(with_thousands(entry.size.get(), country.thousands_separator), 14);
  return pad_right(base, 8) + " " + pad_right(extension, 3) + size + " " +
         date_text(entry.datetime(), country) + "  " + time_text(entry.datetime(), country);
}

}  // namespace

// Completes the argument to a search pattern, checks the drive and directory, prints the heading
// and then one line per entry found. Totals are gathered while the entries are printed.
void Shell::dir(std::string_view args) {
  const auto words = split_words(args);
  for (const std::string& word : words) {
    if (word.starts_with('/')) {
      complain("Invalid switch - " + word);
      return;
    }
  }
  std::string pattern = words.empty() ? "" : words[0];
  if (!names_directory_contents(pattern) && is_directory(pattern)) pattern += "\\";
  if (names_directory_contents(pattern))
    pattern += "*.*";
  else if (split_path(pattern).name.find('.') == std::string::npos)
    pattern += ".*";
  const SplitPath parts = split_path(pattern);
  // Drives count from 0 for A here, but the calls below take 1 for A, hence the drive + 1 in them.
  const std::uint8_t drive = drive_of(calls(), pattern);
  const char letter = static_cast<char>('A' + drive);

  auto free = calls().disk_free(static_cast<std::uint8_t>(drive + 1));
  const auto directory = full_path(calls(), parts.directory);
  // Both results are tested before anything is printed, so a bad drive or directory gives only the
  // message and no heading.
  if (!free || !directory) {
    complain(free ? "Invalid directory" : error_text(free.error()));
    return;
  }

  say();
  // The label is an entry of the root directory, so the search goes there whatever directory is
  // being listed.
  const auto labels = find_all(std::string(1, letter) + ":\\*.*", ATTR_VOLUME);
  if (labels.empty())
    say(std::string(" Volume in drive ") + letter + " has no label");
  else
    say(std::string(" Volume in drive ") + letter + " is " + label_text(labels.front().name_view()));
  std::array<std::uint8_t, 25> media{};
  // A disk that gives no media information just goes without the serial number line.
  if (calls().get_media_id(static_cast<std::uint8_t>(drive + 1), media)) {
    // The serial number lies low byte first from byte 2 on: 34 12 CD AB makes ABCD1234, shown as
    // ABCD-1234.
    const std::uint32_t serial = std::uint32_t(media[2]) | std::uint32_t(media[3]) << 8 |
                                 std::uint32_t(media[4]) << 16 | std::uint32_t(media[5]) << 24;
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%04X-%04X", serial >> 16, serial & 0xFFFF);
    say(std::string(" Volume Serial Number is ") + text.data());
  }
  say(" Directory of " + *directory);
  say();

  // In a DOS search this attribute adds directories to the ordinary files; it does not limit the
  // search to directories.
  const auto entries = find_all(pattern, ATTR_DIRECTORY);
  if (entries.empty()) {
    say("File not found");
    return;
  }
  const CountryInfo country = process_.dos().country();
  // The sum is 64 bits wide because file sizes of 32 bits each can add up to more than 32 bits
  // hold.
  std::uint64_t bytes = 0;
  for (const FindData& entry : entries) {
    say(entry_line(entry, country));
    if (!(entry.attributes & ATTR_DIRECTORY)) bytes += entry.size.get();
  }
  // The count includes directories, but the bytes are those of files alone.
  say(pad_left(std::to_string(entries.size()), 9) + " file(s)" +
      pad_left(with_thousands(bytes, country.thousands_separator), 15) + " bytes");
  say(pad_left(with_thousands(free->free_bytes(), country.thousands_separator), 32) + " bytes free");
}

}  // namespace platform::shell
