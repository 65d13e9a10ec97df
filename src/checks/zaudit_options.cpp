#include "checks/zaudit.h"

#include <string_view>

#include "common/command_line.h"
#include "common/messages.h"

namespace checks {

ZauditOptions read_zaudit_options(const platform::Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  common::SwitchScanner scan(line.switches);
  ZauditOptions options;
  while (const std::optional<char> letter = scan.next(process)) {
    switch (*letter) {
      case 'L':
        if (scan.at_end()) common::invalid_parameter(process);
        options.threshold = threshold_letter(process, scan.take(), true);
        break;
      case 'P':
        options.pause = true;
        break;
      case 'Q':
        options.dos_check = false;
        break;
      case 'R':
        options.repair = true;
        break;
      case 'S':
        options.statistics = true;
        break;
      case '?':
        options.help = true;
        break;
      default:
        common::invalid_parameter(process);
    }
  }
  return options;
}

// The usage line shows what a user may type; the repair switch stays out of it, as in every checker.
int zaudit_usage(const platform::Process& process, bool repair) {
  for (const std::string_view line : {
           " ~ZAUDIT does an integrity check of the ~ZOLVE database",
           "",
           " ~ZAUDIT [/Lx] [/P] [/Q] [/S] ",
           "",
           " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)",
           " /Q     Skips Checking the existence of the file, and the DOS bit",
           " /P     Pauses after each screen of data",
           " /S     Produces statistics",
       })
    process.write_line(line);
  if (!repair) return 0;
  for (const std::string_view line : {
           "",
           "Repair mode can currently fix -",
           "",
           "Dos file not found, when ~ZOLVE record exists",
           "Dos file found, when ~ZOLVE record says file deleted",
           "DATKEY Invalid",
           "DATKEY for Missing directory record",
           "DATKEY Directory >= CTL nextkey",
           "Record exists, should not exist",
           "Dos Directory not found, or found when ~ZOLVE record says deleted",
           "ZolvedOut and DosSize <> 0",
       })
    process.write_line(line);
  return 0;
}

}  // namespace checks
