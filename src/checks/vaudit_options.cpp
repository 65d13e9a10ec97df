#include "checks/vaudit_options.h"

#include <string_view>

#include "common/command_line.h"
#include "common/messages.h"

namespace checks {

ControlCheckOptions read_control_check_options(const platform::Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  const std::string_view switches = line.switches;
  ControlCheckOptions options;
  std::size_t at = 0;
  while (at < switches.size()) {
    if (switches[at] == ' ') {
      ++at;
      continue;
    }
    if (switches[at] != '/' || at + 1 >= switches.size()) common::invalid_parameter(process);
    const char letter = switches[at + 1];
    at += 2;
    switch (letter) {
      case 'E':
        options.force = true;
        break;
      case 'F':
        options.full = true;
        break;
      case 'P':
        options.pause = true;
        break;
      case 'R':
        options.repair = true;
        break;
      case '?':
        options.help = true;
        break;
      case 'L':
        if (at >= switches.size()) common::invalid_parameter(process);
        options.threshold = threshold_letter(process, switches[at++], false);
        break;
      default:
        common::invalid_parameter(process);
    }
    if (at < switches.size() && switches[at] != ' ' && switches[at] != '/')
      common::invalid_parameter(process);
  }
  return options;
}

}  // namespace checks
