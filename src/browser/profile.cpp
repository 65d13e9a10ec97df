/*
 * Loads a profile into a list of lines and answers later reads from that list, without going back
 * to the file. A lookup first finds the section's header line and then scans down to the next
 * header for the key. A write changes the list and then saves all of it, so lines it doesn't
 * understand survive in their place. The bounds reader is built on the string lookup and does its
 * own, stricter number parsing.
 */
#include "browser/profile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace browser {

namespace {

std::string_view trim(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Blanks around the brackets are allowed, and "[]" counts as a header with an empty name.
bool is_section(std::string_view line) {
  line = trim(line);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// A whole number at the start of the text, as the profile calls read one; nothing when none is there.
std::optional<int> leading_integer(std::string_view text) {
  text = trim(text);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text after the number is ignored, so "12abc" gives 12. A number too large for int sets error
  // and gives nothing.
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

ProfileFile::ProfileFile(const platform::DosCalls& dos, std::string path)
    : dos_(dos), path_(std::move(path)) {
  const auto handle = dos_.open(path_, 0x40);
  // lines_ stays empty but path_ is kept, so a later write creates the file.
  if (!handle) return;
  std::string text;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    const auto got = dos_.read(*handle, buffer);
    if (!got || *got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  (void)dos_.close(*handle);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Line ends are stripped here because save() puts "\r\n" after each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    at = end + 1;
  }
}

std::optional<std::size_t> ProfileFile::find_section(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string_view line = trim(lines_[i]);
    // Blanks inside the brackets don't count: "[ Main ]" matches "main". With duplicate sections
    // the first one is used.
    if (is_section(line) && same(trim(line.substr(1, line.size() - 2)), section)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> ProfileFile::find_key(std::size_t section_line, std::string_view key) const {
  // The next header ends the search, so a key of the same name in a later section isn't found.
  for (std::size_t i = section_line + 1; i < lines_.size() && !is_section(lines_[i]); ++i) {
    const std::size_t equals = lines_[i].find('=');
    if (equals != std::string::npos && same(trim(std::string_view(lines_[i]).substr(0, equals)), key))
      return i;
  }
  return std::nullopt;
}

std::string ProfileFile::read_string(std::string_view section, std::string_view key,
                                     std::string_view fallback) const {
  const auto at = find_section(section);
  if (!at) return std::string(fallback);
  const auto line = find_key(*at, key);
  if (!line) return std::string(fallback);
  // The split is at the first '=', so the value may hold others: "a = b=c" reads as "b=c".
  return std::string(trim(std::string_view(lines_[*line]).substr(lines_[*line].find('=') + 1)));
}

int ProfileFile::read_integer(std::string_view section, std::string_view key, int fallback) const {
  const auto at = find_section(section);
  if (!at || !find_key(*at, key)) return fallback;
  // A value that is not a number reads as if it were not there.
  return leading_integer(read_string(section, key, "")).value_or(fallback);
}

bool ProfileFile::read_bool(std::string_view section, std::string_view key, bool fallback) const {
  return read_integer(section, key, fallback ? 1 : 0) != 0;
}

void ProfileFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
  const std::string line = std::string(key) + "=" + std::string(value);
  auto at = find_section(section);
  if (!at) {
    if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(line);
  } else if (const auto existing = find_key(*at, key)) {
    // The whole line is replaced, so blanks around the old '=' are lost.
    lines_[*existing] = line;
  } else {
    // A new key goes after the section's last non-blank line, leaving the blank lines before the
    // next header where they were. With "[A]", "x=1", "", "[B]", end runs to 3, steps back to 2,
    // and the key is inserted there.
    std::size_t end = *at + 1;
    while (end < lines_.size() && !is_section(lines_[end])) ++end;
    while (end > *at + 1 && trim(lines_[end - 1]).empty()) --end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), line);
  }
  save();
}

void ProfileFile::write_integer(std::string_view section, std::string_view key, long long value) {
  write_string(section, key, std::to_string(value));
}

void ProfileFile::write_bool(std::string_view section, std::string_view key, bool value) {
  write_string(section, key, value ? "1" : "0");
}

void ProfileFile::erase_section(std::string_view section) {
  const auto at = find_section(section);
  if (!at) return;
  // The section ends at the next header or at the end of the list, so its blank lines go too.
  std::size_t end = *at + 1;
  while (end < lines_.size() && !is_section(lines_[end])) ++end;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at),
               lines_.begin() + static_cast<std::ptrdiff_t>(end));
  save();
}

void ProfileFile::save() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\r\n";
  const auto handle = dos_.create(path_);
  // If the file can't be created, the change remains in lines_ only.
  if (!handle) return;
  (void)dos_.write(*handle, text);
  (void)dos_.close(*handle);
}

BoundsSetting ReadBoundsSetting(const ProfileFile& file, std::string_view section, std::string_view key) {
  BoundsSetting result;
  const std::string text = file.read_string(section, key, "");
  if (text.empty()) return result;
  // The first three commas split the four parts; each part that is a whole number is kept.
  int* parts[] = {&result.Left, &result.Top, &result.Width, &result.Height};
  bool success = true;
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // The fourth part takes the rest of the text, so in "1,2,3,4,5" it is "4,5", which fails and
    // leaves Height at 0.
    const std::size_t comma = i < 3 ? text.find(',', at) : std::string::npos;
    if (i < 3 && comma == std::string::npos) success = false;
    const std::string_view part =
        trim(std::string_view(text).substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must be a number, unlike in leading_integer. "10,20,,40" gives Left 10, Top
    // 20, Width 0, Height 40 and success false.
    if (part.empty() || error != std::errc{} || end != part.data() + part.size())
      success = false;
    else
      *parts[i] = value;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  result.success = success;
  return result;
}

}  // namespace browser
