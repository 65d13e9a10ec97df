/*
 * Turns the command line into a RestoreOptions value. The parameters are cut at the first blank
 * into the path and an optional new name, which is completed against the path and kept, like the
 * path's own name, as a padded pattern. The switches are then read through a table whose actions
 * fill in the same value. Input that is refused ends in invalid_parameter and is not reported back
 * to the caller.
 */
#include "restore/restore_options.h"

#include <cctype>

#include "common/command_line.h"
#include "common/messages.h"
#include "common/path_walker.h"
#include "common/switches.h"

namespace restore {

namespace {

struct SplitName {
  std::string directory;  // up to the last backslash, without it unless a root
  std::string name;
  std::string extension;  // with its dot, or empty
};

// Only a drive's root keeps its backslash, because "C:" alone would mean the current directory of
// that drive. "C:\NOTES.TXT" gives "C:\", "NOTES" and ".TXT"; "C:\A\B.C" gives the directory
// "C:\A". Without a backslash, or with a single leading one, the directory is empty.
SplitName split_name(std::string_view full) {
  SplitName split;
  const std::size_t slash = full.rfind('\\');
  const std::string_view file = slash == std::string_view::npos ? full : full.substr(slash + 1);
  if (slash != std::string_view::npos) split.directory = std::string(full.substr(0, slash == 2 ? 3 : slash));
  const std::size_t dot = file.find('.');
  split.name = std::string(file.substr(0, dot));
  if (dot != std::string_view::npos) split.extension = std::string(file.substr(dot));
  return split;
}

bool has_wildcard(std::string_view text) {
  return text.find_first_of("?*") != std::string_view::npos;
}

// The walker would take the first directory a wildcard matches and restore from there alone.
void refuse_wildcard_directory(const platform::Process& process, const SplitName& name) {
  if (!has_wildcard(name.directory)) return;
  process.write_line("Wildcards not permitted in path name");
  common::invalid_parameter(process);
}

// A second parameter names what the files become: a directory, a name pattern, or both.
void read_new_name(const platform::Process& process, const std::string& new_name, RestoreOptions& options) {
  options.renamed = true;
  const SplitName path = split_name(common::full_path(process, options.path));
  const SplitName target = split_name(new_name);
  refuse_wildcard_directory(process, target);
  options.path_pattern = {pad_name_pattern(path.name, 8), pad_name_pattern(path.extension, 4)};
  options.new_pattern = {pad_name_pattern(target.name, 8), pad_name_pattern(target.extension, 4)};
  // A bare "NEW.TXT" stays in the path's own directory. "\NEW.TXT" also splits into an empty
  // directory, but its backslash means the root, so "\" is completed instead.
  options.new_directory =
      target.directory.empty() && new_name.find('\\') == std::string::npos
          ? path.directory
          : common::full_path(process, target.directory.empty() ? "\\" : target.directory);
  if (options.new_directory.size() > 67) common::invalid_parameter(process);
}

// "/G" takes digits only, up to the next blank or "/"; a number beyond five digits counts as 99999.
std::uint32_t generation_number(const platform::Process& process, std::string_view digits) {
  if (digits.empty()) common::invalid_parameter(process);
  std::uint32_t number = 0;
  for (const char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) common::invalid_parameter(process);
    // Capping after each digit keeps the sum far below the 32-bit limit: at worst 99999 * 10 + 9 =
    // 999,999, which becomes 99999 again.
    number = std::min<std::uint32_t>(number * 10 + static_cast<std::uint32_t>(c - '0'), 99999);
  }
  return number;
}

}  // namespace

std::string pad_name_pattern(std::string_view part, std::size_t width) {
  std::string padded(part.substr(0, width));
  const std::size_t star = padded.find('*');
  if (star != std::string::npos) return padded.substr(0, star) + std::string(width - star, '?');
  return padded + std::string(width - padded.size(), ' ');
}

RestoreOptions read_options(const platform::Process& process, const common::CountryInfo& country,
                            std::string_view order) {
  const common::CommandLine line = common::parse_command_line(process);
  RestoreOptions options;
  const std::size_t blank = line.parameters.find(' ');
  options.path = line.parameters.substr(0, blank);
  refuse_wildcard_directory(process, split_name(common::full_path(process, options.path)));

  if (blank != std::string::npos)
    read_new_name(process,
                  common::trim_right(line.parameters.substr(line.parameters.find_first_not_of(' ', blank))),
                  options);

  // The action runs later, inside read_switches, and writes through the captured reference, so the
  // argument has to be a field of options that is still alive then.
  auto filter = [](char letter, Filter& value) {
    return common::choice(letter, "YN", [&value](char given) {
      value = given == 'Y' ? Filter::yes : Filter::no;
      return true;
    });
  };
  const common::Switch table[] = {
      {.letter = 'A',
       .takes = common::Takes::date,
       .action =
           [&](const common::SwitchValue& value) {
             options.as_at = value.date;
             return true;
           }},
      filter('C', options.zolved),
      filter('D', options.deleted),
      common::choice('R', "YNP",
                     [&](char how) {
                       options.replace = how == 'Y'   ? Replace::yes
                                         : how == 'P' ? Replace::prompt
                                                      : Replace::no;
                       return true;
                     }),
      {.letter = 'G',
       .takes = common::Takes::word,
       .action =
           [&](const common::SwitchValue& value) {
             options.generation = generation_number(process, value.word);
             return true;
           }},
      common::flag('M', options.simulate),
      common::flag('P', options.pause),
      common::flag('S', options.subdirectories),
      common::final_flag('?', options.help),
  };
  common::read_switches(process, line.switches, table, {.country = &country, .order = order});
  // Help returns before /A and /G are checked against each other, so "/?" is honoured even when
  // both are given.
  if (options.help) return options;
  if (options.as_at && options.generation) common::invalid_parameter(process);
  return options;
}

}  // namespace restore
