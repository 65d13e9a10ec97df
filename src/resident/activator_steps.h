#pragma once
// The activator's smaller steps: its switches, the multiplex scan that finds a running monitor or a
// free id, its own directory, and the diagnostic dump of "/D".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace resident {

struct ActivatorSwitches {
  bool help = false;         // "/?"
  bool diagnostics = false;  // "/D"
  bool pause = false;        // "/P"
};
// A "/" and the one character after it, anywhere in the command tail, in either case.
ActivatorSwitches read_switches(std::string_view tail);

// The first multiplex id from C0h whose installation check answers with the monitor's signature.
std::optional<platform::FarPtr> find_monitor(platform::Dos& dos);
// The first multiplex id from C0h that nobody answers.
std::optional<std::uint8_t> spare_multiplex_id(platform::Dos& dos);

// "C:\ZOLVE\~ZOLVE.EXE" -> "C:\ZOLVE\".
std::string program_directory(std::string_view program_path);

struct DumpFacts {
  std::uint16_t monitor_segment = 0;
  std::uint16_t monitor_paragraphs = 0;
  std::uint16_t written_end = 0;  // just past the last byte written into the monitor block
  std::uint16_t ignore_bytes = 0;
  std::uint16_t buffer_segment = 0;
  std::uint16_t buffer_paragraphs = 0;
};
// Where the blocks went and the chain of memory blocks as it stands.
void diagnostic_dump(const platform::Process& process, const DumpFacts& facts);

}  // namespace resident
