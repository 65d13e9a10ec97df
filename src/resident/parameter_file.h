#pragma once
// ~ZOLVE.PRM names the programs whose accesses the monitor must not act on: scanners, archivers and
// setup programs that open every file would otherwise stamp every file as just used and bring back every
// Zolved-Out file they touch. The activator reads it once at start-up into the bytes of the monitor's
// ignore list. The file is required; every bad line is reported before the activation fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/process.h"

namespace resident {

struct IgnoreEntry {
  std::string name;  // upper case, 1 to 8 characters
  std::uint8_t flag = 0;
};

struct ParameterFile {
  platform::DosError open_error = platform::DosError::none;
  bool in_error = false;  // a bad line was reported
  std::vector<IgnoreEntry> entries;
};

// Statement lines of the text: upper case, comments and blank lines left out.
std::vector<std::string> statement_lines(std::string_view text);
// Reads the lines, writing a message for each bad one.
void read_statements(const platform::Process& process, const std::vector<std::string>& lines,
                     ParameterFile& file);
ParameterFile read_parameter_file(const platform::Process& process, std::string_view path);

// The ignore list as the monitor matches it, without its closing zero byte.
std::vector<std::uint8_t> ignore_list_bytes(const std::vector<IgnoreEntry>& entries);

}  // namespace resident
