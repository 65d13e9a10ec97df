// The run's command line: a path, then switches each introduced by "/". A character after "/" that is no
// switch letter starts a date. The target of /T must fit a signed 32-bit number once multiplied out: a
// value that wraps would stop the run at once or never, and neither is what was asked for.

#include <cctype>
#include <limits>

#include "common/command_line.h"
#include "common/messages.h"
#include "evict/run.h"

namespace evict {

namespace {

std::int32_t read_target(const platform::Process& process, std::string_view text) {
  std::int64_t multiplier = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'M')) {
    multiplier = text.back() == 'K' ? 1024 : 1048576;
    text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 10) common::invalid_parameter(process);
  std::int64_t number = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) common::invalid_parameter(process);
    number = number * 10 + (c - '0');
  }
  const std::int64_t target = number * multiplier;
  if (target > std::numeric_limits<std::int32_t>::max()) common::invalid_parameter(process);
  return static_cast<std::int32_t>(target);
}

}  // namespace

RunOptions read_options(const platform::Process& process, Mode mode, const common::CountryInfo& country,
                        std::string_view order) {
  const common::CommandLine line = common::parse_command_line(process);
  RunOptions options;
  options.mode = mode;
  options.path = line.parameters;
  const bool zolve_out = mode == Mode::zolve_out;
  common::SwitchScanner scan(line.switches);
  while (const std::optional<char> letter = scan.next(process)) {
    switch (*letter) {
      case 'A':
        if (!zolve_out) common::invalid_parameter(process);
        options.already_backed_up = true;
        break;
      case 'F':
        if (zolve_out) common::invalid_parameter(process);
        options.force = true;
        break;
      case 'B': {
        const char kind = scan.take();
        if (kind == 'S') {
          options.force_simplex = true;
        } else if (kind == 'D') {
          options.force_duplex = true;
        } else {
          common::invalid_parameter(process);
        }
        break;
      }
      case 'L':
        options.legend = true;
        break;
      case 'M':
        options.simulate = true;
        break;
      case 'P':
        options.pause = true;
        break;
      case 'S':
        options.subdirectories = true;
        break;
      case '?':
        options.help = true;
        break;
      case 'U':
        options.cutoff = 1;
        break;
      case 'T': {
        if (!zolve_out) common::invalid_parameter(process);
        options.target = read_target(process, scan.take_word());
        break;
      }
      default:
        --scan.position();  // the date starts at the character after the slash
        options.cutoff = common::parse_date(process, scan.text(), scan.position(), country, order);
        break;
    }
  }
  if (options.force_simplex && options.force_duplex) common::invalid_parameter(process);
  return options;
}

}  // namespace evict
