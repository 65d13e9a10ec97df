#pragma once
// What ~SYS and ~RECOVER share: their switches, starting a DOS program by its name as .COM or .EXE,
// waiting for a key, and the codec's input cut at the size noted for it.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos_helpers.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/process.h"

namespace rescue {

// The switches both programs take: /M (no colours) and /?. Anything else is "Invalid Parameter".
struct RescueSwitches {
  bool usage = false;
  bool monochrome = false;
};
RescueSwitches read_rescue_switches(const platform::Process& process, std::string_view switches);

// Runs name + ".COM", and on a DOS error name + ".EXE". After a clean run of a name that holds a
// directory, `found_in` is its text before the last "\" or ":".
common::ProgramRun run_system_program(const platform::Process& process, std::string_view name,
                                      std::string_view command_line, std::string* found_in = nullptr);

// Waits for a key; false for Ctrl-C, after "^C".
bool wait_for_key(const platform::Process& process);

// The program's calls, with reads on one handle held to `left` bytes in all: the encoder then
// compresses exactly the bytes noted, however the file grows meanwhile.
platform::DosCalls reads_held_to(const platform::DosCalls& calls, std::uint16_t handle, std::uint32_t& left);

}  // namespace rescue
