#include "admin/set.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "common/path_walker.h"
#include "common/switches.h"
#include "common/system_files.h"
#include "platform/dos/dos.h"

namespace admin {

using formats::TCatRec;
using platform::Process;

namespace {

constexpr char BLANK = ' ';
constexpr std::string_view SYSTEM_FILE = " System file";

struct SetOptions {
  bool help = false;
  std::optional<bool> zolveable;     // /AY or /AN
  std::optional<bool> duplex;        // /BD or /BS
  std::optional<std::uint8_t> keep;  // /Gnnn: generations to keep
  bool pause = false;                // /P
  bool subdirectories = false;       // /S
  std::string path;
};

// A number as the command line writes one: leading blanks, an optional sign, then decimal digits or "$"
// and hexadecimal digits, within 32 bits. Gives the number, or the position of the first character that
// does not belong to it (the end of the text when digits are missing there).
struct NumberRead {
  std::optional<std::int32_t> value;
  std::size_t bad = 0;
};

int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

NumberRead read_number(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == BLANK) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  const std::size_t digits = at;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = digit_value(text[at], base);
    if (digit < 0) break;
    value = value * base + digit;
    if (value > (negative ? std::int64_t{INT32_MAX} + 1 : std::int64_t{INT32_MAX})) return {std::nullopt, at};
  }
  if (at == digits) return {std::nullopt, at};
  if (at < text.size()) return {std::nullopt, at};
  return {static_cast<std::int32_t>(negative ? -value : value), at};
}

// "/G" reads the rest of the switches as a number; when that fails, the part before the first bad
// character must be a number by itself, and the scan goes on at that character.
std::optional<std::uint8_t> read_generations(std::string_view switches, std::size_t& at) {
  const std::string_view rest = switches.substr(at);
  const NumberRead whole = read_number(rest);
  std::optional<std::int32_t> value = whole.value;
  if (value) {
    at = switches.size();
  } else {
    const std::string_view part = rest.substr(0, whole.bad);
    if (part.empty() || part == " ") return std::nullopt;
    value = read_number(part).value;
    at += whole.bad;
  }
  if (!value || *value < 0 || *value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// A second /A or /B may repeat the first, not contradict it.
bool set_once(std::optional<bool>& setting, bool value) {
  if (setting && *setting != value) return false;
  setting = value;
  return true;
}

SetOptions read_set_options(const Process& process, const common::CommandLine& line) {
  SetOptions options;
  options.path = line.parameters;
  const common::Switch table[] = {
      common::final_flag('?', options.help),
      common::choice('A', "YN", [&](char given) { return set_once(options.zolveable, given == 'Y'); }),
      common::choice('B', "DS", [&](char given) { return set_once(options.duplex, given == 'D'); }),
      {.letter = 'G',
       .takes = common::Takes::own,
       .action =
           [&](const common::SwitchValue& value) {
             options.keep = read_generations(value.scanner->text(), value.scanner->position());
             return options.keep.has_value();
           }},
      common::flag('P', options.pause),
      common::flag('S', options.subdirectories),
  };
  common::read_switches(process, line.switches, table);
  if (!options.help && !options.zolveable && !options.duplex && !options.keep)
    common::invalid_parameter(process);
  return options;
}

constexpr std::string_view USAGE[] = {
    "Sets attributes of ~ZOLVE files and subdirectories.",
    "",
    "~SET [drive:][path][filename] [/A[Y|N]] [/B[D|S]] [/Gnnn]",
    "     [/P] [/S]",
    "",
    "  [drive:][path][filename]",
    "              Specifies drive, directory, and/or files to set.",
    "  /A[Y|N]     Sets or clears the Zolveable Attribute",
    "  /B[D|S]     Sets Duplex or Simplex backups",
    "  /Gnnn       Sets number of backup generations to be kept",
    "              0=none, 1-254 gens, 255=forever",
    "  /P          Pauses after each screenful of information.",
    "  /S          Processes files in specified directory and all subdirectories.",
    "",
};

// The path as DOS expands it: drive and current directory added, "." and ".." taken out.
std::string expand_path(const Process& process, std::string_view parameter) {
  const std::string full = common::full_path(process, parameter);
  std::vector<std::string_view> parts;
  std::string_view rest = std::string_view(full).substr(3);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('\\');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string path = full.substr(0, 3);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += '\\';
    path += parts[i];
  }
  // The walker takes a path that ends with a backslash for a directory that must exist.
  if (full.back() == '\\' && path.size() > 3) path += '\\';
  return path;
}

// What one matching record gets: its line, and the record written back when a setting changed. The
// system's own files keep what the installer gave them where a change would harm the system: the files
// DOS starts from, the catalogues and the control files never become Zolveable, and the files the monitor
// holds open, with the parameter file, are never backed up. A setting back to the installer's is taken.
class Setter {
 public:
  Setter(common::CatalogueCopy& catalogue, const SetOptions& options, common::Pager& pager)
      : catalogue_(catalogue), process_(catalogue.system().process()), options_(options), pager_(pager) {}

  void match(const common::WalkPlace& place, const TCatRec& found) {
    TCatRec record = found;
    changed_ = false;
    own_ = record.RECIND == formats::CAT_FILE
               ? common::installed_policy(catalogue_.system(), place.directory, record.DATKEY)
               : std::nullopt;
    {
      const common::OwnProcessScope own(process_);
      if (options_.subdirectories && place.directory != last_directory_) {
        last_directory_ = place.directory;
        process_.write_line(last_directory_);
      }
      process_.write(std::string(record.DATKEY.FILENAME.view()) + BLANK +
                     std::string(record.DATKEY.EXT.view()));
      if (options_.duplex) set_duplex(record, *options_.duplex);
      if (options_.zolveable) set_zolveable(record, *options_.zolveable);
      if (options_.keep) set_generations(record, *options_.keep);
    }
    if (changed_) {
      // A deleted file left with its default settings and no backups has nothing the record keeps it for.
      const int result = record.keeps_nothing() ? common::locked_delete(catalogue_, record.DATKEY)
                                                : common::locked_update(catalogue_, record, false);
      if (result != 0) {
        process_.dos().set_current_psp(process_.psp());
        process_.write_line();
        common::halt(
            process_,
            common::error_line(result, common::OP_UPDATING, common::database_object(catalogue_.letter())),
            common::EXIT_USER_STOP);
      }
    }
    const common::OwnProcessScope own(process_);
    pager_.page_line();
  }

 private:
  // " Set" when the setting changes, " Already" when it was so.
  void say(bool already) {
    process_.write(already ? " Already" : " Set");
    if (!already) changed_ = true;
  }

  void set_flag(TCatRec& record, std::uint8_t bit, bool on) {
    const bool already = ((record.FLAGS & bit) != 0) == on;
    say(already);
    record.FLAGS = static_cast<std::uint8_t>(on ? record.FLAGS | bit : record.FLAGS & ~bit);
  }

  void set_duplex(TCatRec& record, bool duplex) {
    set_flag(record, formats::CAT_DUPLEX, duplex);
    process_.write(duplex ? " Duplexed" : " Simplex");
  }

  // Any date in ZLVDT, either word of it, means the data is in a backup.
  void set_zolveable(TCatRec& record, bool zolveable) {
    if (record.ZLVDT.get() != 0) {
      process_.write(" Zolved out");
      return;
    }
    if (zolveable && own_ && (own_->flags & formats::ZLVNOZLV) != 0) {
      process_.write(SYSTEM_FILE);
      return;
    }
    set_flag(record, formats::ZLVNOZLV, !zolveable);
    process_.write(zolveable ? " Zolveable" : " Non-Zolveable");
  }

  void set_generations(TCatRec& record, std::uint8_t keep) {
    if (own_ && own_->backmax == formats::BACKMAX_NONE && keep != formats::BACKMAX_NONE) {
      process_.write(SYSTEM_FILE);
      return;
    }
    say(record.BACKMAX == keep);
    record.BACKMAX = keep;
    if (keep == formats::BACKMAX_NONE) {
      process_.write(" Gens=Do not backup");
    } else if (keep == formats::BACKMAX_UNLIMITED) {
      process_.write(" Gens=No limit");
    } else {
      process_.write(" Gens=" + std::to_string(keep));
    }
  }

  common::CatalogueCopy& catalogue_;
  const Process& process_;
  const SetOptions& options_;
  common::Pager& pager_;
  std::string last_directory_;
  bool changed_ = false;
  std::optional<formats::FilePolicy> own_;  // the installer's settings of one of the system's own files
};

}  // namespace

int set_main(Process& process) {
  const SetOptions options = read_set_options(process, common::parse_command_line(process));
  if (options.help) return common::write_usage(process, USAGE);
  const std::string path = expand_path(process, options.path);

  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_enabled);
  common::CatalogueCopies catalogues = common::copy_catalogue_blocks(system);
  const int drive = system.drive_index(path[0]);
  if (drive == 0)
    common::halt(process, "Drive " + path.substr(0, 2) + " Not monitored", common::EXIT_USER_STOP);
  const common::UtilityLock lock(system, common::EXIT_USER_STOP);

  common::Pager pager(process, options.pause);
  Setter setter(catalogues[drive], options, pager);
  const common::MonitorProcessScope monitor(system);
  common::walk_path(catalogues, path, {.subdirectories = options.subdirectories}, &pager,
                    [&](const common::WalkPlace& place, TCatRec& record) { setter.match(place, record); });
  return 0;
}

}  // namespace admin
