#include "checks/vaudit_options.h"

#include <string_view>

#include "common/command_line.h"
#include "common/messages.h"

namespace checks {

ControlCheckOptions read_control_check_options(const platform::Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  common::SwitchScanner scan(line.switches);
  ControlCheckOptions options;
  while (const std::optional<char> letter = scan.next(process)) {
    switch (*letter) {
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
        if (scan.at_end()) common::invalid_parameter(process);
        options.threshold = threshold_letter(process, scan.take(), false);
        break;
      default:
        common::invalid_parameter(process);
    }
    if (!scan.at_switch_end()) common::invalid_parameter(process);
  }
  return options;
}

}  // namespace checks
