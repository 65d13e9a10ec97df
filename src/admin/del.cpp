#include "admin/del.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/backup_chain.h"
#include "common/command_line.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/line_input.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "common/path_walker.h"
#include "common/release.h"
#include "common/switches.h"
#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "platform/dos/dos.h"

namespace admin {

using formats::TBackupRec;
using formats::TBackupsHeader;
using formats::TCatRec;
using platform::Process;

namespace {

constexpr std::uint16_t LAST_GENERATION = 255;
// Generations are 16-bit signed numbers on the command line; 0 is none.
constexpr long LARGEST_GENERATION = 32767;

enum class BaseRule : std::uint8_t { keep, ask, remove };    // "/BN", "/BP", "/BY"
enum class OrphanRule : std::uint8_t { none, ask, remove };  // no "/D", "/DP", "/DY"

struct DelOptions {
  bool help = false;
  bool pending = false;  // "/N"
  bool pause = false;
  bool subdirectories = false;
  bool base_given = false;
  BaseRule base = BaseRule::ask;
  OrphanRule orphans = OrphanRule::none;
  std::string path;
  std::string generations;  // the text after the path
  std::uint16_t first = 0;
  std::uint16_t last = 0;
};

// A decimal generation number, 1 to 32767; anything else ends the program with "Invalid Parameter".
std::uint16_t generation_number(const Process& process, std::string_view text) {
  if (text.empty() || text.size() > 5) common::invalid_parameter(process);
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') common::invalid_parameter(process);
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > LARGEST_GENERATION) common::invalid_parameter(process);
  return static_cast<std::uint16_t>(value);
}

// "ALL", "xxx-yyy" or "xxx".
void read_generations(const Process& process, DelOptions& options) {
  const std::string_view text = options.generations;
  if (text == "ALL") {
    options.first = 1;
    options.last = LAST_GENERATION;
    return;
  }
  const std::size_t dash = text.find('-');
  options.first = generation_number(process, text.substr(0, dash));
  options.last =
      dash == std::string_view::npos ? options.first : generation_number(process, text.substr(dash + 1));
  if (options.first > options.last) common::invalid_parameter(process);
}

// "/B" and "/D" may carry one letter more; "/?" ends the reading at once.
void read_switches(const Process& process, std::string_view switches, DelOptions& options) {
  const common::Switch table[] = {
      common::final_flag('?', options.help),
      common::maybe_choice('B', "NYP",
                           [&](char rule) {
                             options.base_given = true;
                             options.base = rule == 'N'   ? BaseRule::keep
                                            : rule == 'Y' ? BaseRule::remove
                                                          : BaseRule::ask;
                             return true;
                           }),
      common::maybe_choice('D', "YP",
                           [&](char rule) {
                             options.orphans = rule == 'Y' ? OrphanRule::remove : OrphanRule::ask;
                             return true;
                           }),
      common::flag('N', options.pending),
      common::flag('P', options.pause),
      common::flag('S', options.subdirectories),
  };
  common::read_switches(process, switches, table);
}

// Checks everything before anything is read or changed, so a bad command line changes nothing.
DelOptions read_options(const Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  DelOptions options;
  read_switches(process, line.switches, options);
  if (options.help) return options;

  const std::string parameters = common::trim_right(line.parameters);
  const std::size_t blank = parameters.find(' ');
  options.path = parameters.substr(0, blank);
  if (blank != std::string::npos) {
    options.generations = parameters.substr(parameters.find_first_not_of(' ', blank));
  }
  const bool orphans = options.orphans != OrphanRule::none;
  if (options.pending) {
    if (options.base_given || orphans) common::invalid_parameter(process);
    return options;  // a generation given with "/N" is of no use and is left alone
  }
  if (options.generations.empty() == !orphans) common::invalid_parameter(process);
  if (options.base_given && orphans) common::invalid_parameter(process);
  if (!orphans) read_generations(process, options);
  return options;
}

constexpr std::string_view USAGE[] = {
    "Deletes Specific Generations of ~ZOLVE backups.",
    "",
    "~DEL [drive:][path][filename] [Gen [/B[Y|N|P]] | /D[P|Y]] [/S] [/P]",
    "",
    "  [drive:][path][filename]",
    "          Specifies drive, directory, and/or files to set.",
    "  Gen     Specifies the generation to purge.",
    "          Valid formats are ALL, xxx-yyy, and xxx.",
    "  /BN     For Zolved Out files Don't Delete the Base version.",
    "  /BP     Prompt before Deleting the Base version of zolved out files(default).",
    "  /BY     For Zolved Out files Delete the Base version.",
    "  /DP     Deletes backups for which no file currently exists, prompt first",
    "  /DY     Deletes backups for which no file currently exists, no prompt",
    "  /N      Deletes PeNding duplex backups.",
    "  /P      Pauses after each screenful of information.",
    "  /S      Processes files in specified directory and all subdirectories.",
    "",
};

// The generation (1 = newest) of the file's chain that holds a piece; 0 when the chain does not hold it.
std::uint16_t generation_holding(const common::System& system, const TCatRec& record, std::uint32_t piece) {
  common::BackupChain chain(system.process(), system.backups_handle(), record.BACKPTR.get());
  for (std::uint16_t generation = 1; chain.upcoming() != 0;) {
    if (chain.upcoming() == piece) return generation;
    if (!chain.next()->piece.continues()) ++generation;
  }
  return 0;
}

// The walk's work on one file at a time, and the pending purge.
class Deleter {
 public:
  Deleter(Process& process, common::System& system, common::CatalogueCopies& catalogues,
          const DelOptions& options, common::Pager& pager)
      : process_(process), system_(system), catalogues_(catalogues), options_(options), pager_(pager) {}

  // Called by the walker, with the monitor's process current, for every matching file record.
  void match(const common::WalkPlace& place, TCatRec& record) {
    const std::string path = common::path_of_key(place.directory, record.DATKEY);
    common::CatalogueCopy& catalogue = catalogues_[system_.drive_index(place.directory[0])];
    if (options_.orphans != OrphanRule::none) return delete_orphan_backups(catalogue, path, record);
    {
      const common::OwnProcessScope own(process_);
      process_.write(path);
    }
    delete_generations(catalogue, path, record, options_.first, options_.last);
  }

  // "/N": every pending duplex copy is cancelled, the header rewritten after each piece of the chain.
  int purge_pending(TBackupsHeader header) {
    if (header.PENDHEAD.get() == 0)
      common::halt(process_, "No pending records exist", common::EXIT_USER_STOP);
    if (header.STAGEDRV >= 'A') {
      const common::OwnProcessScope own(process_);
      (void)common::clear_temp_dir(process_, header.STAGEDRV);
    }
    // A damaged chain that comes back to a piece already cancelled ends there.
    std::unordered_set<std::uint32_t> cancelled;
    const common::MonitorProcessScope monitor(system_);
    while (header.PENDHEAD.get() != 0) {
      cancelled.insert(header.PENDHEAD.get());
      cancel_pending_piece(header, cancelled);
    }
    const auto count = static_cast<long>(cancelled.size());
    const common::OwnProcessScope own(process_);
    process_.write_line("Number of pending backups deleted = " + std::to_string(count));
    return 0;
  }

 private:
  // A line answered "Y" or "N" (a single letter, either case); asked again for anything else. Each answer
  // is one line for the pager.
  bool confirmed(std::string_view question) {
    const common::OwnProcessScope own(process_);
    for (;;) {
      process_.write(question);
      const std::string answer = common::read_line(process_, true);
      pager_.add_lines(1);
      if (answer == "Y" || answer == "y") return true;
      if (answer == "N" || answer == "n") return false;
    }
  }

  void delete_generations(common::CatalogueCopy& catalogue, const std::string& path, TCatRec& record,
                          std::uint16_t first, std::uint16_t last) {
    const bool zolved_out = record.ZLVDT.get() != 0;
    const bool deleted = (record.FLAGS & formats::CAT_DELETED) != 0;
    if (first == 1 && zolved_out && !deleted && options_.orphans == OrphanRule::none) {
      if (options_.base == BaseRule::keep) {
        const common::OwnProcessScope own(process_);
        process_.write(" Base Backup kept");
        first = 2;
      } else if (options_.base == BaseRule::ask &&
                 !confirmed(" Base backup would be deleted. Delete it anyway(Y/N)?")) {
        first = 2;
      }
    }

    const common::Released released = common::release_generations(catalogue, record, first, last);
    // The base version went with the file's last backup, and the stub goes below. A record that stays
    // for its settings is then that of a file that is gone, not of one whose data lies on a pool disk:
    // a file made later under the name is new data, never a stub to bring back.
    const bool data_gone = first == 1 && zolved_out && record.BACKPTR.get() == 0;
    if (data_gone) record.ZLVDT = 0;
    const int status = released.may_delete ? common::locked_delete(catalogue, record.DATKEY)
                                           : common::locked_update(catalogue, record, false);
    if (status != 0) {
      common::halt(
          process_,
          " " + common::error_line(status, common::OP_UPDATING, common::database_object(catalogue.letter())),
          common::EXIT_USER_STOP);
    }

    const common::OwnProcessScope own(process_);
    // A stub whose data went with the base version could never come back.
    if (data_gone) (void)common::delete_file(process_, path);
    process_.write(" " + std::to_string(released.generations) + " Backup(s) Deleted");
    pager_.page_line();
  }

  void delete_orphan_backups(common::CatalogueCopy& catalogue, const std::string& path, TCatRec& record) {
    if ((record.FLAGS & formats::CAT_DELETED) == 0) return;
    {
      const common::OwnProcessScope own(process_);
      process_.write(path);
    }
    if (options_.orphans == OrphanRule::ask && !confirmed(" Backup without entry on disk. Delete it(Y/N)?"))
      return;
    delete_generations(catalogue, path, record, 1, LAST_GENERATION);
  }

  // The piece at the head of the pending chain. Only the generation that holds it is released, and only
  // while it is still on its file's chain: a run stopped before the record named its new backup leaves
  // the older generations the newest ones, and a generation's further pieces find it gone already. The
  // newest generation of a Zolved-Out file is its data, and stays, without its duplex copy.
  void cancel_pending_piece(TBackupsHeader& header, const std::unordered_set<std::uint32_t>& cancelled) {
    const std::uint32_t at = header.PENDHEAD.get();
    const std::uint16_t backups = system_.backups_handle();
    const TBackupRec queued = common::read_backups_ctl(process_, backups, at);
    const int drive = system_.drive_index(queued.BASEDRV);
    if (drive == 0) common::halt(process_, "Internal error", common::EXIT_USER_STOP);
    common::CatalogueCopy& catalogue = catalogues_[drive];

    TCatRec record{};
    const auto found = catalogue.find(record, queued.BASEKEY);
    if (found != keyfile::KEY_OK) {
      common::halt(process_,
                   common::error_line(found, common::OP_READING, common::database_object(catalogue.letter())),
                   common::EXIT_USER_STOP);
    }
    const std::uint16_t generation = generation_holding(system_, record, at);
    if (generation != 0 && !(generation == 1 && record.ZLVDT.get() != 0))
      (void)common::release_generations(catalogue, record, generation, generation);
    const int status = common::locked_update(catalogue, record, false);
    if (status != 0) {
      common::halt(
          process_,
          common::error_line(status, common::OP_UPDATING, common::database_object(catalogue.letter())),
          common::EXIT_USER_STOP);
    }

    // Read again: a release has moved the piece onto its disk's delete chain. A piece that stays keeps
    // the mark that joins it to the rest of its generation.
    TBackupRec piece = common::read_backups_ctl(process_, backups, at);
    piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS & ~formats::PIECE_DUPLEX_PENDING);
    common::write_backups_ctl(process_, backups, at, piece);

    const std::uint32_t next = queued.BKPDT.get();  // while queued, BKPDT links the chain
    header.PENDHEAD = cancelled.contains(next) ? 0 : next;
    if (header.PENDHEAD.get() == 0) {
      header.PENDDISK = 0;
      header.STAGEDRV = 0;
      header.PENDPURGE = 0;
    }
    common::write_backups_header(process_, backups, header);
  }

  Process& process_;
  common::System& system_;
  common::CatalogueCopies& catalogues_;
  const DelOptions& options_;
  common::Pager& pager_;
};

}  // namespace

int del_main(Process& process) {
  const DelOptions options = read_options(process);
  if (options.help) return common::write_usage(process, USAGE);

  const std::string path = common::full_path(process, options.path);
  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_enabled);
  common::CatalogueCopies catalogues = common::copy_catalogue_blocks(system);
  if (system.drive_index(path[0]) == 0)
    common::halt(process, "Drive " + path.substr(0, 2) + " Not monitored", common::EXIT_USER_STOP);
  const common::UtilityLock lock(system, common::EXIT_USER_STOP);

  TBackupsHeader header;
  {
    const common::MonitorProcessScope monitor(system);
    header = common::read_backups_header(process, system.backups_handle());
  }
  // The prompts' lines count too, and can carry the count past a screenful.
  common::Pager pager(process, options.pause, {.pause_at = 23, .pause_at_or_above = true});
  Deleter deleter(process, system, catalogues, options, pager);
  if (options.pending) return deleter.purge_pending(header);
  // Pieces whose duplex copies are still to be made must stay where the pending chain expects them.
  if (header.PENDHEAD.get() != 0) common::halt(process, "Pending records exist", common::EXIT_USER_STOP);

  const common::MonitorProcessScope monitor(system);
  common::walk_path(catalogues, options.path, {.subdirectories = options.subdirectories, .files_only = true},
                    &pager,
                    [&](const common::WalkPlace& place, TCatRec& record) { deleter.match(place, record); });
  return 0;
}

}  // namespace admin
