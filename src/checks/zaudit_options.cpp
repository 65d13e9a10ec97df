/*
 * Turns the program's command line into a ZauditOptions, through a table that ties each switch
 * letter to the variable it sets.
 */
#include "checks/zaudit.h"

#include <string_view>

#include "common/command_line.h"
#include "common/messages.h"
#include "common/switches.h"

namespace checks {

ZauditOptions read_zaudit_options(const platform::Process& process) {
  ZauditOptions options;
  bool quick = false;
  const common::Switch table[] = {
      common::choice('L', "IWEF",
                     [&](char level) {
                       options.threshold = threshold_letter(process, level, true);
                       return true;
                     }),
      common::flag('P', options.pause),
      common::flag('Q', quick),
      common::flag('R', options.repair),
      common::flag('S', options.statistics),
      common::flag('?', options.help),
  };
  common::read_switches(process, common::parse_command_line(process).switches, table);
  // The field has the opposite sense of /Q, so the switch lands in a local and is applied once
  // parsing is done; without /Q the default true stands.
  if (quick) options.dos_check = false;
  return options;
}

}  // namespace checks
