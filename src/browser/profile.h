#pragma once
// A Windows profile file: [sections] of key = value lines, as "~zbrowse.ini" in the Windows directory
// is kept. It is read and written through the program's DOS calls, so the file is an ordinary file of
// the machine's C: drive. Sections and keys compare without regard to case; lines that are neither
// keep their place.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_calls.h"

namespace browser {

class ProfileFile {
 public:
  // Reads the file; a file that is not there is an empty profile.
  ProfileFile(const platform::DosCalls& dos, std::string path);

  std::string read_string(std::string_view section, std::string_view key, std::string_view fallback) const;
  int read_integer(std::string_view section, std::string_view key, int fallback) const;
  bool read_bool(std::string_view section, std::string_view key, bool fallback) const;
  // Each write goes to the file at once, as the Windows profile calls do.
  void write_string(std::string_view section, std::string_view key, std::string_view value);
  void write_integer(std::string_view section, std::string_view key, long long value);
  void write_bool(std::string_view section, std::string_view key, bool value);
  void erase_section(std::string_view section);

  const std::string& path() const { return path_; }

 private:
  struct Line {
    std::string text;
  };
  std::optional<std::size_t> find_section(std::string_view section) const;
  std::optional<std::size_t> find_key(std::size_t section_line, std::string_view key) const;
  void save() const;

  const platform::DosCalls& dos_;
  std::string path_;
  std::vector<std::string> lines_;
};

// A bounds value "Left,Top,Width,Height". success is false when the key is empty, a comma is missing or
// a part is not a number; the parts that did convert are still given.
struct BoundsSetting {
  bool success = false;
  int Left = 0, Top = 0, Width = 0, Height = 0;
};
BoundsSetting ReadBoundsSetting(const ProfileFile& file, std::string_view section, std::string_view key);

}  // namespace browser
