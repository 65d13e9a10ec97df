#pragma once
// What the command line asks of ~RESTORE, read once by a function that changes nothing, as a value. The
// new name is kept as patterns: a position that is a wildcard in the path keeps the file's own character,
// one that is a wildcard only in the new name takes the path's.

#include <cstdint>
#include <optional>
#include <string>

#include "common/dates.h"
#include "platform/dos/process.h"

namespace restore {

enum class Filter : std::uint8_t { any, yes, no };
enum class Replace : std::uint8_t { no, yes, prompt };

// A name padded for the new-name rule: 8 characters of name, 4 of extension with its dot.
struct NamePattern {
  std::string name;       // 8
  std::string extension;  // 4, position 0 the dot
};

struct RestoreOptions {
  std::string path;  // as typed; the walker completes it
  std::optional<std::uint32_t> as_at;
  std::optional<std::uint32_t> generation;
  Filter zolved = Filter::any;   // /C
  Filter deleted = Filter::any;  // /D
  Replace replace = Replace::no;
  bool simulate = false;
  bool pause = false;
  bool subdirectories = false;
  bool help = false;
  // With a new name.
  bool renamed = false;
  std::string new_directory;  // full, without a trailing backslash unless a root
  NamePattern path_pattern;
  NamePattern new_pattern;
};

// "README.*" -> "README  " and ".???"; a "*" makes its position and all after it "?".
std::string pad_name_pattern(std::string_view part, std::size_t width);

// Bad switches end the program: "Invalid Parameter", exit code 9.
RestoreOptions read_options(const platform::Process& process, const common::CountryInfo& country,
                            std::string_view order);

}  // namespace restore
