// The run's command line: a path, then switches each introduced by "/". A character after "/" that is no
// switch letter starts a date. The target of /T must fit a signed 32-bit number once multiplied out: a
// value that wraps would stop the run at once or never, and neither is what was asked for.

#include <cctype>
#include <limits>

#include "common/command_line.h"
#include "common/messages.h"
#include "common/switches.h"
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
  auto in_mode = [](bool allowed, bool& value) {
    return [allowed, &value](const common::SwitchValue&) {
      if (allowed) value = true;
      return allowed;
    };
  };
  const common::Switch table[] = {
      {.letter = 'A', .action = in_mode(zolve_out, options.already_backed_up)},
      {.letter = 'F', .action = in_mode(!zolve_out, options.force)},
      common::choice('B', "SD",
                     [&](char kind) {
                       (kind == 'S' ? options.force_simplex : options.force_duplex) = true;
                       return true;
                     }),
      common::flag('L', options.legend),
      common::flag('M', options.simulate),
      common::flag('P', options.pause),
      common::flag('S', options.subdirectories),
      common::flag('?', options.help),
      {.letter = 'U',
       .action =
           [&](const common::SwitchValue&) {
             options.cutoff = 1;
             return true;
           }},
      {.letter = 'T',
       .takes = common::Takes::word,
       .action =
           [&](const common::SwitchValue& value) {
             if (!zolve_out) return false;
             options.target = read_target(process, value.word);
             return true;
           }},
      // Any other character after a slash starts a date.
      {.letter = '\0',
       .takes = common::Takes::own,
       .action =
           [&](const common::SwitchValue& value) {
             std::size_t& at = value.scanner->position();
             --at;
             options.cutoff = common::parse_date(process, value.scanner->text(), at, country, order);
             return true;
           }},
  };
  common::read_switches(process, line.switches, table);
  if (options.force_simplex && options.force_duplex) common::invalid_parameter(process);
  return options;
}

}  // namespace evict
