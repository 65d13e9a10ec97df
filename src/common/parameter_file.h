#pragma once
// ~ZOLVE.PRM names the programs whose accesses the monitor must not act on: scanners, archivers and
// setup programs that open every file would otherwise stamp every file as just used and bring back every
// Zolved-Out file they touch. The activator reads it once at start-up into the bytes of the monitor's
// ignore list. The file is required; every bad line is reported before the activation fails. A recovery
// reads a parameter file by the same rules before it puts one in place, so that the activator will take it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/process.h"

namespace common {

struct IgnoreEntry {
  std::string name;  // upper case, 1 to 8 characters
  std::uint8_t flag = 0;
};

struct ParameterFile {
  platform::DosError open_error = platform::DosError::none;
  bool in_error = false;  // a bad line was reported
  std::vector<IgnoreEntry> entries;
  std::vector<std::string> messages;  // the lines that report the bad ones, in file order
};

// Statement lines of the text: upper case, comments and blank lines left out.
std::vector<std::string> statement_lines(std::string_view text);
// Reads the lines into the entries, with the messages for each bad one.
void read_statements(const std::vector<std::string>& lines, ParameterFile& file);
// The file's statements; the messages are written as they are met.
ParameterFile read_parameter_file(const platform::Process& process, std::string_view path,
                                  bool quiet = false);

// The ignore list as the monitor matches it, without its closing zero byte.
std::vector<std::uint8_t> ignore_list_bytes(const std::vector<IgnoreEntry>& entries);

}  // namespace common
