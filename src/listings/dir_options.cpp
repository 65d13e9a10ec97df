/*
 * Turns the ~DIR command line into a DirOptions: the parameter text becomes the path and the
 * switches fill the rest. Letters come back from the switch reader as positions in the two strings
 * below, with a negative value for a '-' prefix, so the strings, merge_filter and SortKey depend
 * on one another's order. The country and date order are handed to the reader for dates given with
 * /A.
 */
#include "common/command_line.h"
#include "common/switches.h"
#include "listings/dir.h"

namespace listings {

namespace {

// Positions 0, 1 and 2 are values[0], [1] and [2] in merge_filter; values[3], one past the
// letters, is the date.
constexpr std::string_view FILTER_LETTERS = "ASD";
// A position is cast straight to SortKey, so each letter and its enumerator must keep the same
// place.
constexpr std::string_view SORT_LETTERS = "AEGNSW";

// Letters given by a later /A replace those of an earlier one; the others stay.
void merge_filter(DirFilter& filter, const common::AttributeSwitches& read) {
  if (read.values[0] != 0) filter.accessed = read.values[0];
  if (read.values[1] != 0) filter.zolved = read.values[1];
  if (read.values[2] != 0) filter.kind = read.values[2];
  if (read.values[3] != 0) {
    filter.date_sign = read.values[3];
    filter.date = read.date;
  }
}

}  // namespace

DirOptions read_dir_options(const platform::Process& process, const common::CountryInfo& country,
                            std::string_view order) {
  const common::CommandLine line = common::parse_command_line(process);
  DirOptions options;
  options.path = line.parameters;
  const common::Switch table[] = {
      {.letter = 'A',
       .takes = common::Takes::attributes,
       .letters = FILTER_LETTERS,
       .action =
           [&](const common::SwitchValue& value) {
             merge_filter(options.filter, value.attributes);
             return true;
           }},
      // Each /O starts the key list again; a date among the letters is read and then ignored.
      {.letter = 'O',
       .takes = common::Takes::attributes,
       .letters = SORT_LETTERS,
       .action =
           [&](const common::SwitchValue& value) {
             options.order.clear();
             for (const std::uint8_t position : value.attributes.order)
               options.order.push_back(
                   {static_cast<SortKey>(position), value.attributes.values[position] < 0});
             return true;
           }},
      common::flag('D', options.dos_info),
      common::flag('P', options.pause),
      common::flag('S', options.subdirectories),
      common::final_flag('L', options.legend),
      common::final_flag('?', options.help),
  };
  common::read_switches(process, line.switches, table, {.country = &country, .order = order});
  return options;
}

}  // namespace listings
