#include "common/command_line.h"
#include "common/messages.h"
#include "listings/dir.h"

namespace listings {

namespace {

constexpr std::string_view FILTER_LETTERS = "ASD";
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
  common::SwitchScanner scan(line.switches);
  while (const std::optional<char> letter = scan.next(process)) {
    switch (*letter) {
      case 'A':
        merge_filter(options.filter, common::parse_attribute_switches(process, FILTER_LETTERS, scan.text(),
                                                                      scan.position(), country, order));
        break;
      case 'O': {
        // Each /O starts the key list again; a date among the letters is read and then ignored.
        const common::AttributeSwitches keys = common::parse_attribute_switches(
            process, SORT_LETTERS, scan.text(), scan.position(), country, order);
        options.order.clear();
        for (const std::uint8_t position : keys.order)
          options.order.push_back({static_cast<SortKey>(position), keys.values[position] < 0});
        break;
      }
      case 'D':
        options.dos_info = true;
        break;
      case 'P':
        options.pause = true;
        break;
      case 'S':
        options.subdirectories = true;
        break;
      case 'L':
        options.legend = true;
        return options;
      case '?':
        options.help = true;
        return options;
      default:
        common::invalid_parameter(process);
    }
    if (!scan.at_switch_end()) common::invalid_parameter(process);
  }
  return options;
}

int dir_usage(const platform::Process& process, const common::CountryInfo& country, std::string_view order) {
  std::string pattern;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) pattern += country.date_separator;
    pattern += std::string(2, order[i]);
  }
  for (const std::string& line : {
           std::string("Displays a list of ~ZOLVE stats for files and subdirectories."),
           std::string(),
           std::string("~DIR [drive:][path][filename] [/A[[:]attributes]] [/D]"),
           std::string("     [/O[[:]sortorder]] [/P] [/S]"),
           std::string(),
           std::string("  [drive:][path][filename]"),
           std::string("              Specifies drive, directory, and/or files to list."),
           std::string("  /A          Displays files with specified attributes."),
           std::string("  attributes   A  Accessed files               D  Directories"),
           "               S  Zolved-out files             " + pattern + " Accessed on or after",
           std::string("               -  Prefix meaning \"not\""),
           std::string("  /D          Includes DOS info in list."),
           std::string("  /L          Displays a Legend describing each field in the listing"),
           std::string("  /O          List by files in sorted order."),
           std::string("  sortorder    A  Access date(earliest first)   E  By extension(alphabetic)"),
           std::string("               G  Group directories first       N  By name (alphabetic)"),
           std::string("               S  Zolved-Out date(oldest first) W  By Accwho(alphabetic)"),
           std::string("               -  Prefix to reverse order"),
           std::string("  /P          Pauses after each screenful of information."),
           std::string("  /S          Displays files in specified directory and all subdirectories."),
           std::string(),
       })
    process.write_line(line);
  return 0;
}

int dir_legend(const platform::Process& process) {
  for (const std::string_view line : {
           "",
           " AccDate   - The date and time this file was last accessed",
           " Accwho    - The program that last accessed this file",
           " DosDate   - The date and time of last update, as shown by Dos",
           " Ext       - The extension of this file",
           " Filename  - The filename of this file",
           " Size      - The size of this file if it is zolved-in",
           " ZolveDate - The date and time this file was Zolved-out",
           "",
       })
    process.write_line(line);
  return 0;
}

}  // namespace listings
