#include "rescue/rescue_steps.h"

#include <algorithm>

#include "common/command_line.h"
#include "common/messages.h"
#include "common/switches.h"
#include "platform/dos/dos.h"

namespace rescue {

RescueSwitches read_rescue_switches(const platform::Process& process, std::string_view switches) {
  RescueSwitches read;
  const common::Switch table[] = {
      common::flag('M', read.monochrome),
      common::flag('?', read.usage),
  };
  common::read_switches(process, switches, table, {.blanks_after_slash = true});
  return read;
}

common::ProgramRun run_system_program(const platform::Process& process, std::string_view name,
                                      std::string_view command_line, std::string* found_in) {
  common::ProgramRun run = common::run_program(process, std::string(name) + ".COM", command_line);
  if (run.error != platform::DosError::none)
    run = common::run_program(process, std::string(name) + ".EXE", command_line);
  if (run.error == platform::DosError::none && run.exit_code == 0 && found_in) {
    const std::size_t last = name.find_last_of("\\:");
    if (last != std::string_view::npos) *found_in = std::string(name.substr(0, last));
  }
  return run;
}

bool wait_for_key(const platform::Process& process) {
  const platform::Key key = process.dos().read_key();
  if (key.character != platform::KEY_CTRL_C) return true;
  process.write_line("^C");
  return false;
}

platform::DosCalls reads_held_to(const platform::DosCalls& calls, std::uint16_t handle, std::uint32_t& left) {
  return platform::DosCalls([&calls, handle, &left](platform::DosCall& request) {
    if (request.function != platform::DosFunction::read || request.handle != handle)
      return calls.call(request);
    if (request.buffer.size() > left) request.buffer = request.buffer.first(left);
    const platform::DosReply reply = calls.call(request);
    if (!reply.carry()) left -= std::min<std::uint32_t>(left, reply.value);
    return reply;
  });
}

}  // namespace rescue
