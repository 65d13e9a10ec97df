#include "checks/zaudit.h"

#include <cstdio>
#include <cstring>

#include "checks/catalogue_owner.h"
#include "checks/zaudit_run.h"
#include "common/control_files.h"
#include "common/dates.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "platform/disk/dos_names.h"

namespace checks {

namespace zaudit {

using formats::TBackupRec;
using formats::TCatKey;
using formats::TCatRec;
using formats::TDiskRec;

void DirectoryTables::reset(char drive) {
  std::fill(state.begin(), state.end(), std::uint8_t{0});
  std::fill(parent.begin(), parent.end(), std::int16_t{0});
  state[0] = DIR_RECORD_SEEN;
  parent[0] = -1;
  name[0].fill(' ');
  name[0][0] = drive;
  name[0][1] = ':';
}

Run::Run(common::System& system_in, common::CatalogueCopies& catalogues_in, const ZauditOptions& options_in,
         common::Pager& pager)
    : system(system_in),
      process(system_in.process()),
      catalogues(catalogues_in),
      options(options_in),
      report(
          system_in.process(), pager, options_in.threshold,
          {.fatal_advice = {"Follow section in manual under problems, to copy database and Document problems",
                            "Use ~COMPACT to recover database, and then retry ~ZAUDIT"}}),
      country(common::get_country_info(system_in.process())),
      order(common::date_order(country)),
      current_year(system_in.process().dos().now().year),
      repair(options_in.repair) {}

void Run::enter_chain(std::uint32_t record, std::uint16_t chain) {
  if (record >= chains_.size()) chains_.resize(std::max<std::size_t>(record + 1, chains_.size() * 2));
  chains_[record] = chain;
}

bool Run::pass_on_walk(std::uint32_t record) {
  if (record >= walks_.size()) walks_.resize(std::max<std::size_t>(record + 1, walks_.size() * 2));
  if (walks_[record] == walk_) return false;
  walks_[record] = walk_;
  return true;
}

void Run::fatal(std::string_view text) {
  report.report_fatal(text);
  repair = false;
}

void Run::end_run(std::string_view text) {
  fatal(text);
  throw platform::ProgramExit{EXIT_RUN_ENDED};
}

void Run::repaired(std::string_view word) {
  report.write_line(word);
  report.mark_dump();
  report.count_repaired();
}

// The record stays as it was, with its findings; the line says why.
void Run::repair_failed(int status) {
  report.write_line(common::error_line(status, common::OP_UPDATING, common::database_object(drive_letter)));
  report.mark_dump();
}

TBackupRec Run::read_piece(std::uint32_t record) const {
  return common::read_backups_ctl(process, system.backups_handle(), record);
}

TDiskRec Run::read_disk(std::uint32_t slot) const {
  return common::read_disks_ctl(process, system.disks_handle(), slot);
}

std::string key_text(const TCatKey& key) {
  return std::to_string(static_cast<std::int16_t>(key.DIRNUM.get())) + "," +
         std::string(key.FILENAME.view()) + std::string(key.EXT.view());
}

void Run::dump(const TCatRec& record) {
  const auto date = [&](std::uint32_t value) { return common::date_time_text(value, country, order); };
  report.write_line("DATKEY=" + std::string(1, drive_letter) + ":" +
                    std::to_string(static_cast<std::int16_t>(record.DATKEY.DIRNUM.get())) + "," +
                    std::string(record.DATKEY.FILENAME.view()) + "." + std::string(record.DATKEY.EXT.view()) +
                    " RECIND=" + std::string(1, record.RECIND) + " ACCDT=" + date(record.ACCDT) +
                    " ACCWHO=" + std::string(record.ACCWHO.view()));
  std::string line = "BACKCUR=" + std::to_string(record.BACKCUR) +
                     " BACKMAX=" + std::to_string(record.BACKMAX) +
                     " BACKPTR=" + std::to_string(record.backup_pointer());
  if (record.DOSDT.get() != 0) line += " DOSDT= " + date(record.DOSDT);
  if (record.DOSSIZE.get() != 0) line += " DOSSIZE=" + std::to_string(record.dos_size());
  report.write_line(line);
  if (record.ZLVDT.get() != 0 || record.COMPRAT.get() != 0) {
    line.clear();
    if (record.ZLVDT.get() != 0) line += "ZLVDT=" + date(record.ZLVDT) + " ";
    if (record.COMPRAT.get() != 0) {
      char ratio[24];
      std::snprintf(ratio, sizeof ratio, "%.2f", record.compression_ratio() / 100.0);
      line += std::string("COMPRAT=") + ratio;
    }
    report.write_line(line);
  }
  report.write_line("");
}

std::optional<platform::FindData> DirectoryListing::find(const platform::DosCalls& calls,
                                                         std::string_view path) {
  const std::size_t cut = path.rfind('\\') + 1;
  const std::string_view directory = path.substr(0, cut);
  if (directory_ != directory) {
    directory_ = std::string(directory);
    entries_.clear();
    platform::FindData data;
    const auto dta = platform::bytes_of(data);
    if (calls.set_dta({const_cast<std::uint8_t*>(dta.data()), dta.size()})) {
      for (auto found = calls.find_first(std::string(directory) + "*.*", FIND_ALL); found;
           found = calls.find_next())
        entries_.emplace(std::string(data.name_view()), data);
    }
  }
  // DOS takes a name in upper case.
  const std::string name = platform::upper_case(path.substr(cut));
  const auto entry = entries_.find(name);
  if (entry == entries_.end()) return std::nullopt;
  return entry->second;
}

namespace {

inline constexpr std::uint16_t FREE_CHAIN = 1;

// A chain whose link leads past the end of ~BACKUPS.CTL is damaged there. The repair ends it at the
// record that holds the link, or empties it when its head is the link, so that every record before the
// break stays on its chain.
template <typename EndChain>
void broken_chain(Run& run, const std::string& chain, std::uint32_t holder, std::uint32_t link,
                  EndChain end) {
  run.report.report_error(chain + " leads past the end of ~BACKUPS.CTL, " +
                          (holder == 0 ? std::string("its head") : "Record " + std::to_string(holder)) +
                          " links " + std::to_string(link));
  if (!run.repair) return;
  if (holder != 0) {
    TBackupRec piece = run.read_piece(holder);
    piece.NEXTPTR = 0;
    common::write_backups_ctl(run.process, run.system.backups_handle(), holder, piece);
  } else {
    end();
  }
  run.repaired("*Updated*");
}

// The free chain and every disk's delete chain, entered in the chain table. A record met twice on the free
// chain ends the run; on a delete chain it is reported and the walk goes on, unless the chain came back
// to itself.
void walk_chains(Run& run) {
  run.start_walk();
  std::uint32_t holder = 0;
  for (std::uint32_t at = run.backups_header.FREECHAIN; at != 0;) {
    if (run.past_the_end(at)) {
      broken_chain(run, "Free Chain", holder, at, [&run] {
        run.backups_header.FREECHAIN = 0;
        common::write_backups_header(run.process, run.system.backups_handle(), run.backups_header);
      });
      break;
    }
    if (run.chain_of(at) != 0) run.end_run("Duplicate Detected on Free Chain, Record " + std::to_string(at));
    const TBackupRec piece = run.read_piece(at);
    (void)run.pass_on_walk(at);
    run.enter_chain(at, FREE_CHAIN);
    holder = at;
    at = piece.NEXTPTR;
  }
  for (std::uint16_t slot = 1; slot < run.disks_header.NEXTSLOT.get(); ++slot) {
    TDiskRec disk = run.read_disk(slot);
    run.start_walk();
    holder = 0;
    for (std::uint32_t at = disk.DCHAIN; at != 0;) {
      if (run.past_the_end(at)) {
        broken_chain(run, "Logical Delete Chain, Disk " + std::to_string(slot), holder, at, [&] {
          disk.DCHAIN = 0;
          common::update_disks_ctl(run.process, run.system.disks_handle(), slot, disk);
        });
        break;
      }
      const std::string duplicate = "Duplicate Detected on Logical Delete Chain, Disk " +
                                    std::to_string(slot) + " Record " + std::to_string(at);
      const TBackupRec piece = run.read_piece(at);
      if (!run.pass_on_walk(at)) run.end_run(duplicate + ", the chain loops");
      if (run.chain_of(at) != 0)
        run.fatal(duplicate);
      else
        run.enter_chain(at, static_cast<std::uint16_t>(FREE_CHAIN + slot));
      holder = at;
      at = piece.NEXTPTR;
    }
  }
}

// A directory number that the tables have no place for.
bool beyond_tables(std::int32_t dirnum) {
  return dirnum < 0 || dirnum >= DIRECTORY_TABLE_SIZE;
}

void beyond_tables_end(Run& run, const TCatRec& record, std::int32_t dirnum) {
  run.report.write_line("");
  run.fatal("Directory number " + std::to_string(dirnum) + " beyond " +
            std::to_string(DIRECTORY_TABLE_SIZE - 1) + " in " + key_text(record.DATKEY));
  run.dump(record);
  throw platform::ProgramExit{EXIT_RUN_ENDED};
}

std::array<std::uint8_t, 2> zero_prefix() {
  return {0, 0};
}

void find_control_record(Run& run, common::CatalogueCopy& catalogue) {
  const auto prefix = zero_prefix();
  const keyfile::TKeyStatus status = catalogue.find(run.control, prefix);
  if (status != keyfile::KEY_OK || run.control.RECIND != formats::CAT_CONTROL)
    common::halt(run.process,
                 "~ZOLVE database on drive " + std::string(1, catalogue.letter()) + " is corrupt.",
                 common::EXIT_FILE_ERROR);
  const std::int32_t next_key = run.control.backup_pointer();
  if (next_key < 0 || next_key > DIRECTORY_TABLE_SIZE) beyond_tables_end(run, run.control, next_key);
}

// The first pass: directory tables and key order.
void build_directory_tables(Run& run, common::CatalogueCopy& catalogue) {
  TCatRec record = run.control;
  TCatKey previous = run.control.DATKEY;
  for (;;) {
    const keyfile::TKeyStatus status = catalogue.next(record);
    if (status == keyfile::KEY_END) return;
    if (status != keyfile::KEY_OK) {
      run.report.write_line(
          common::error_line(status, common::OP_READING, common::database_object(catalogue.letter())));
      throw platform::ProgramExit{static_cast<int>(status)};
    }
    const std::int32_t dirnum = static_cast<std::int16_t>(record.DATKEY.DIRNUM.get());
    if (beyond_tables(dirnum)) beyond_tables_end(run, record, dirnum);
    run.highest_directory = std::max(run.highest_directory, dirnum);
    if (record.RECIND == formats::CAT_DIRECTORY) {
      const std::int32_t dirkey = record.backup_pointer();
      if (beyond_tables(dirkey)) beyond_tables_end(run, record, dirkey);
      const auto n = static_cast<std::size_t>(dirkey);
      run.highest_directory = std::max(run.highest_directory, dirkey);
      run.report.begin_record();
      if (run.directories.state[n] != 0 &&
          run.report.report_error("DIRkey Duplication with " + std::string(run.directories.name[n].data(),
                                                                           run.directories.name[n].size())))
        run.dump(record);
      run.directories.state[n] = DIR_RECORD_SEEN;
      std::memcpy(run.directories.name[n].data(), &record.DATKEY.FILENAME, 11);
      run.directories.parent[n] = static_cast<std::int16_t>(dirnum);
      ++run.directory_records;
    }
    const auto before = platform::bytes_of(previous);
    const auto current = platform::bytes_of(record.DATKEY);
    if (!std::lexicographical_compare(before.begin(), before.end(), current.begin(), current.end()))
      run.fatal("Sequence Error " + key_text(previous) + " >= " + key_text(record.DATKEY));
    previous = record.DATKEY;
  }
}

// A directory in use at or above NEXTKEY is a number that the monitor would give out again: the control
// record is what is wrong, not the records that use the number. The repair raises it above the highest
// number in use, in the catalogue and in the monitor, before the records are checked against it.
void check_next_key(Run& run, common::CatalogueCopy& catalogue) {
  const std::int32_t next_key = run.control.backup_pointer();
  if (run.highest_directory < next_key) return;
  run.report.report_error("CTL nextkey(" + std::to_string(next_key) + ") <= Directory in use(" +
                          std::to_string(run.highest_directory) + ")");
  if (run.repair) {
    formats::TCatRec raised = run.control;
    raised.set_dirkey(static_cast<std::uint16_t>(run.highest_directory + 1));
    const int status = common::locked_update(catalogue, raised, false);
    if (status == 0) {
      run.control = raised;
      auto& monitor_next = run.system.block().NEXTKEY[static_cast<std::size_t>(catalogue.drive() - 1)];
      monitor_next = std::max<std::uint16_t>(monitor_next.get(), raised.dirkey());
      run.repaired("*Updated*");
    } else {
      run.repair_failed(status);
    }
  }
}

void report_missing_directories(Run& run) {
  for (std::size_t n = 1; n < DIRECTORY_TABLE_SIZE; ++n) {
    const std::uint8_t state = run.directories.state[n];
    if (state == 0 || state == DIR_RECORD_SEEN) continue;
    run.report.report_error("DIRECTORY " + std::to_string(n) + " not found, referred to by " +
                            std::to_string(state) + " files");
    run.report.take_back(Level::error);
  }
}

void write_statistics(Run& run) {
  const std::int32_t next_key = run.control.backup_pointer();
  std::uint32_t missing = 0;
  for (std::int32_t n = 1; n < next_key; ++n)
    if (run.directories.state[static_cast<std::size_t>(n)] == 0) ++missing;
  run.report.write_line("Number of File records = " + std::to_string(run.file_records));
  run.report.write_line("Number of Directory records = " + std::to_string(run.directory_records));
  run.report.write_line("Next available Directory number = " + std::to_string(next_key));
  run.report.write_line("Number of missing Directory records = " + std::to_string(missing));
}

void check_drive(Run& run, common::CatalogueCopy& catalogue) {
  run.file_records = 0;
  run.directory_records = 0;
  run.highest_directory = 0;
  std::fill(run.kept_told.begin(), run.kept_told.end(), false);
  run.drive_letter = catalogue.letter();
  run.directories.reset(catalogue.letter());
  run.listing.forget();
  find_control_record(run, catalogue);
  build_directory_tables(run, catalogue);
  check_next_key(run, catalogue);
  check_records(run, catalogue);
  report_missing_directories(run);
  if (run.options.statistics) write_statistics(run);
}

// The usage line shows what a user may type; the repair switch stays out of it, as in every checker.
constexpr std::string_view USAGE[] = {
    " ~ZAUDIT does an integrity check of the ~ZOLVE database",
    "",
    " ~ZAUDIT [/Lx] [/P] [/Q] [/S] ",
    "",
    " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)",
    " /Q     Skips Checking the existence of the file, and the DOS bit",
    " /P     Pauses after each screen of data",
    " /S     Produces statistics",
};
constexpr std::string_view REPAIRS[] = {
    "Dos file not found, when ~ZOLVE record exists",
    "Dos file found, when ~ZOLVE record says file deleted",
    "DATKEY Invalid",
    "DATKEY for Missing directory record",
    "DATKEY Directory >= CTL nextkey",
    "Record exists, should not exist",
    "Dos Directory not found, or found when ~ZOLVE record says deleted",
    "ZolvedOut and DosSize <> 0",
};

}  // namespace

}  // namespace zaudit

int zaudit_main(platform::Process& process) {
  const ZauditOptions options = read_zaudit_options(process);
  if (options.help) return checker_usage(process, zaudit::USAGE, zaudit::REPAIRS, options.repair);

  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_gendate);
  common::CatalogueCopies catalogues = common::copy_catalogue_blocks(system);
  const common::UtilityLock lock(system);
  common::Pager pager(process, options.pause, {.pause_at = 23, .names_place = false});
  zaudit::Run run(system, catalogues, options, pager);
  {
    const common::MonitorProcessScope monitor(system);
    run.backups_header = common::read_backups_header(process, system.backups_handle());
    run.disks_header = common::read_disks_header(process, system.disks_handle());
    refuse_catalogues_on_the_wrong_drive(system);
    zaudit::walk_chains(run);
    for (int drive = 1; drive <= catalogues.count(); ++drive) zaudit::check_drive(run, catalogues[drive]);
  }
  return run.report.write_summary();
}

}  // namespace checks
