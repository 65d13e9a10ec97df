/*
 * Ties each switch letter to a field of one options struct, which the shared switch reader fills
 * from the command line.
 */
#include "checks/vaudit_options.h"

#include <string_view>

#include "common/command_line.h"
#include "common/messages.h"
#include "common/switches.h"

namespace checks {

ControlCheckOptions read_control_check_options(const platform::Process& process) {
  ControlCheckOptions options;
  // The entries refer to options itself, so a switch that is not typed leaves its default: without
  // /L the threshold stays at warning.
  const common::Switch table[] = {
      common::flag('E', options.force),
      common::flag('F', options.full),
      common::flag('P', options.pause),
      common::flag('R', options.repair),
      common::flag('?', options.help),
      common::choice('L', "IWE",
                     [&](char level) {
                       options.threshold = threshold_letter(process, level, false);
                       return true;
                     }),
  };
  common::read_switches(process, common::parse_command_line(process).switches, table);
  return options;
}

}  // namespace checks
