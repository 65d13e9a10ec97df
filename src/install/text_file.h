#pragma once
// Text files as the installer reads and rewrites them: CONFIG.SYS, AUTOEXEC.BAT, the parameter file and
// the list of program files. A line ends at LF, a CR before it is dropped, and Ctrl-Z ends the file as
// it does for DOS; lines are kept whole, however long, so a rewritten file loses nothing. Lines are
// written with CR LF. Words are runs of characters other than the blank, compared in upper case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/process.h"

namespace install {

using platform::DosError;

class TextReader {
 public:
  TextReader(const platform::Process& process, std::uint16_t handle) : process_(process), handle_(handle) {}
  // The next line, or nothing at the end of the file (or at a read error, which ends it too).
  std::optional<std::string> read_line();

 private:
  bool fill();

  const platform::Process& process_;
  std::uint16_t handle_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(4096);
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

class TextWriter {
 public:
  TextWriter(const platform::Process& process, std::uint16_t handle) : process_(process), handle_(handle) {}
  // The first error wins; a write that takes fewer bytes than given is a write fault (29).
  void write_line(std::string_view line);
  DosError flush();
  DosError error() const { return error_; }

 private:
  const platform::Process& process_;
  std::uint16_t handle_;
  std::string pending_;
  DosError error_ = DosError::none;
};

// Every line of a file, or the DOS error of its opening.
platform::DosResult<std::vector<std::string>> read_text_file(const platform::Process& process,
                                                             std::string_view path);

// Position (from 1) of the first character that is not a blank; 0 when there is none.
std::size_t first_non_blank(std::string_view text);
// The next word at or after position (from 1), upper case; empty when only blanks remain, and then the
// position stays. Otherwise the position ends on the blank after the word, or past the line's end.
std::string next_word(std::string_view line, std::size_t& position);

}  // namespace install
