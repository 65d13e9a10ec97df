#include "checks/compact.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "checks/catalogue_owner.h"
#include "common/command_line.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/open_system.h"
#include "common/switches.h"
#include "keyfile/key_file.h"
#include "platform/dos/dos.h"

namespace checks {

namespace {

using common::MonitorProcessScope;
using common::System;
using formats::TCatRec;
using keyfile::TKeyFile;
using keyfile::TKeyStatus;
using platform::Process;

// Every failure and refusal ends with this code; a failing engine call of a compaction hands on its own.
constexpr int EXIT_FAILED = 1;

// Old directory numbers 1 to 5000 can be mapped; entry 0 is the root, which keeps 0.
constexpr std::uint16_t MAP_SIZE = 5000;
using DirectoryMap = std::array<std::uint16_t, MAP_SIZE + 1>;

constexpr std::size_t DATA_BLOCK = formats::CAT_BLOCKSIZE;
constexpr std::size_t RECORDS_PER_BLOCK = 42;
constexpr std::array<std::uint8_t, 2> CONTROL_PREFIX{};

// Where a drive's catalogue lies: the root, or the installation directory's path on that drive.
struct CatalogueNames {
  std::string folder;  // "C:\" or "D:\ZOLVE\"
  std::string old_base() const { return folder + "~ZOLVE"; }
  std::string new_base() const { return folder + "~ZOLVEZ"; }
  std::string saved_index() const { return folder + "~ZOLVE.SVI"; }
  std::string saved_data() const { return folder + "~ZOLVE.SVD"; }
};

bool exists(const Process& process, const std::string& path) {
  return process.calls().get_attributes(path).has_value();
}

int signed_compare(std::uint32_t a, std::uint32_t b) {
  const auto x = static_cast<std::int32_t>(a);
  const auto y = static_cast<std::int32_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool key_below(const formats::TCatKey& before, const formats::TCatKey& after) {
  const auto a = platform::bytes_of(before);
  const auto b = platform::bytes_of(after);
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// The new pair is nobody's catalogue until the swap, so the engine's commit after each split is put off:
// the whole pair is committed once, before it takes the old one's place.
platform::DosCalls deferred_commits(const platform::DosCalls& calls) {
  return platform::DosCalls([calls](platform::DosCall& call) {
    if (call.function == platform::DosFunction::commit) return platform::DosReply{};
    return calls.call(call);
  });
}

class Compaction {
 public:
  Compaction(Process& process, System& system)
      : process_(process), system_(system), fresh_calls_(deferred_commits(process.calls())) {}

  // A drive whose live catalogue is not open (unreadable without the monitor, `unreadable` the line
  // that says why) is rebuilt from its data file alone.
  void compact_drive(int drive, bool force, std::string_view unreadable) {
    drive_ = drive;
    live_open_ = unreadable.empty();
    force = force || !live_open_;
    letter_ = system_.drive_letter(drive);
    names_ = catalogue_names(letter_);
    // A run stopped before its swap left its new pair behind, which was never anybody's catalogue.
    for (const char* extension : {".IDX", ".DAT"})
      if (const std::string left = names_.new_base() + extension; exists(process_, left))
        (void)common::delete_file(process_, left);
    if (source(drive) != drive) {
      const auto moved = later_data_.find(drive);
      source_data_ = moved != later_data_.end()
                         ? moved->second
                         : catalogue_names(system_.drive_letter(source(drive))).old_base() + ".DAT";
    }
    if (!force && source(drive) == drive && scan_directory_numbers()) return compact_catalogue();
    if (!live_open_) say(unreadable);
    rebuild_catalogue();
  }

  // Which data file holds each drive's records, as their backups tell. A drive whose data file holds
  // another drive's records is rebuilt from the data file that holds its own, wherever that lies; where
  // no data file holds them, nothing is changed and the run ends saying why.
  void find_data_files(std::uint8_t monitor_state) {
    monitor_state_ = monitor_state;
    const int drives = static_cast<int>(system_.drive_letters().size());
    std::vector<std::optional<char>> owners(static_cast<std::size_t>(drives + 1));
    bool misplaced = false;
    for (int drive = 1; drive <= drives; ++drive) {
      const char letter = system_.drive_letter(drive);
      std::vector<TCatRec> records;
      if (const auto opened = common::open_file_read(process_, catalogue_names(letter).old_base() + ".DAT")) {
        records = records_with_backups(process_, *opened);
        (void)process_.calls().close(*opened);
      }
      const MonitorProcessScope monitor(system_);
      const std::optional<char> owner = records_belong_to(system_, records, letter);
      owners[static_cast<std::size_t>(drive)] = owner;
      misplaced = misplaced || (owner && *owner != letter);
    }
    sources_.assign(static_cast<std::size_t>(drives + 1), 0);
    for (int drive = 1; drive <= drives; ++drive) sources_[static_cast<std::size_t>(drive)] = drive;
    if (!misplaced) return;
    std::vector<bool> used(static_cast<std::size_t>(drives + 1), false);
    std::fill(sources_.begin(), sources_.end(), 0);
    for (int drive = 1; drive <= drives; ++drive) {
      const std::optional<char> owner = owners[static_cast<std::size_t>(drive)];
      if (!owner) continue;
      const auto to = static_cast<std::size_t>(system_.drive_index(*owner));
      if (sources_[to] != 0) {
        const int elsewhere = system_.drive_letter(drive) == *owner ? sources_[to] : drive;
        refuse(system_.drive_letter(elsewhere), *owner);
      }
      sources_[to] = drive;
      used[static_cast<std::size_t>(drive)] = true;
    }
    // A data file whose records name no drive stays where it is, or goes to the one drive left.
    std::vector<int> left, unclaimed;
    for (int drive = 1; drive <= drives; ++drive) {
      const auto d = static_cast<std::size_t>(drive);
      if (sources_[d] == 0 && !used[d]) {
        sources_[d] = drive;
        used[d] = true;
      }
    }
    for (int drive = 1; drive <= drives; ++drive) {
      if (sources_[static_cast<std::size_t>(drive)] == 0) left.push_back(drive);
      if (!used[static_cast<std::size_t>(drive)]) unclaimed.push_back(drive);
    }
    if (left.size() == 1 && unclaimed.size() == 1) sources_[static_cast<std::size_t>(left[0])] = unclaimed[0];
    for (const int drive : left)
      if (sources_[static_cast<std::size_t>(drive)] == 0) refuse(system_.drive_letter(drive), 0);
    for (int drive = 1; drive <= drives; ++drive)
      if (source(drive) != drive)
        say("~ZOLVE database on drive " + std::string(1, system_.drive_letter(drive)) + " is in " +
            catalogue_names(system_.drive_letter(source(drive))).old_base() + ".DAT");
  }

  // The data files of other drives that were kept for a later drive's rebuild.
  void remove_kept_data_files() {
    for (const CatalogueNames& names : kept_) {
      (void)common::delete_file(process_, names.saved_index());
      (void)common::delete_file(process_, names.saved_data());
    }
    kept_.clear();
  }

 private:
  TKeyFile& live() const { return system_.monitor_control_block(drive_); }
  std::string database() const { return common::database_object(letter_); }
  void say(std::string_view line) const { process_.write_line(line); }
  [[noreturn]] void stop(std::string_view line, int code) const { common::halt(process_, line, code); }

  int source(int drive) const {
    return static_cast<std::size_t>(drive) < sources_.size() ? sources_[static_cast<std::size_t>(drive)]
                                                             : drive;
  }

  [[noreturn]] void refuse(char drive, char owner) const {
    if (owner != 0)
      say("~ZOLVE database on drive " + std::string(1, drive) + " holds the records of drive " +
          std::string(1, owner));
    else
      say("No ~ZOLVE database holds the records of drive " + std::string(1, drive));
    // Nothing was changed: the monitor goes on as it was.
    system_.block().MONSTATE = monitor_state_;
    stop("~COMPACT Failed", EXIT_FAILED);
  }

  CatalogueNames catalogue_names(char letter) const {
    CatalogueNames names{std::string(1, letter) + ":\\"};
    if (exists(process_, names.folder + "~ZOLVE.IDX")) return names;
    const std::string install = system_.install_dir();
    if (install.size() > 2 && install[1] == ':') {
      CatalogueNames there{std::string(1, letter) + install.substr(1) + "\\"};
      if (exists(process_, there.folder + "~ZOLVE.IDX")) return there;
    }
    return names;
  }

  // Reads the live catalogue in key order and gives each directory number in use its new number, in the
  // order in which the numbers first appear. False when the index cannot be trusted and the drive must be
  // rebuilt. A number beyond the map ends the run before anything changed.
  bool scan_directory_numbers() {
    map_.fill(0);
    count_ = 0;
    records_.clear();
    const MonitorProcessScope monitor(system_);
    const platform::DosCalls& dos = process_.calls();
    TCatRec record{};
    TKeyStatus status = keyfile::key_find(dos, live(), platform::bytes_of(record), CONTROL_PREFIX);
    if (status != keyfile::KEY_OK || record.RECIND != formats::CAT_CONTROL)
      stop("~ZOLVE database on drive " + std::string(1, letter_) + " is corrupt.", EXIT_FAILED);
    records_.push_back(record);
    while ((status = keyfile::key_next(dos, live(), platform::bytes_of(record))) == keyfile::KEY_OK) {
      assign(record.DATKEY.DIRNUM.get());
      if (record.RECIND == formats::CAT_DIRECTORY) assign(record.dirkey());
      if (!key_below(records_.back().DATKEY, record.DATKEY)) {
        say("Sequence error on " + std::string(1, letter_) + " must Rebuild Database");
        records_.clear();
        return false;
      }
      records_.push_back(record);
    }
    if (status != keyfile::KEY_END) {
      say(common::error_line(status, common::OP_READING, database()));
      records_.clear();
      return false;
    }
    say("Dirs in use = " + std::to_string(count_));
    say("Dirs control = " + std::to_string(static_cast<int>(records_.front().dirkey()) - 1));
    return true;
  }

  void assign(std::uint16_t number) {
    if (number == formats::ROOT_DIRNUM) return;
    if (number > MAP_SIZE)
      stop("Directory number " + std::to_string(number) + " beyond " + std::to_string(MAP_SIZE) + " on " +
               std::string(1, letter_),
           EXIT_FAILED);
    if (map_[number] == 0) map_[number] = ++count_;
  }

  std::uint16_t mapped(std::uint16_t number) const { return number <= MAP_SIZE ? map_[number] : 0; }

  // The new pair, opened with the program's own process current, which owns its handles.
  void create_new_catalogue(std::string_view open_failure, bool pass_code) {
    if (!common::create_catalogue(process_, names_.new_base())) process_.exit(EXIT_FAILED);
    fresh_ = std::make_unique<TKeyFile>();
    fresh_->CBSIZE = static_cast<std::uint16_t>(sizeof(TKeyFile));
    const TKeyStatus status = keyfile::key_open(fresh_calls_, *fresh_, names_.new_base());
    if (status != keyfile::KEY_OK)
      stop("Error " + std::to_string(status) + std::string(open_failure), pass_code ? status : EXIT_FAILED);
  }

  void compact_catalogue() {
    say("Compact on " + std::string(1, letter_) + " Beginning");
    create_new_catalogue(" Opening Compact Database on " + std::string(1, letter_), true);
    const std::string adding = " Adding Compact Database on " + std::string(1, letter_);
    records_.front().set_dirkey(static_cast<std::uint16_t>(count_ + 1));
    for (TCatRec& record : records_) {
      record.DATKEY.DIRNUM = mapped(record.DATKEY.DIRNUM.get());
      if (record.RECIND == formats::CAT_DIRECTORY) record.set_dirkey(mapped(record.dirkey()));
      const TKeyStatus status = keyfile::key_insert(fresh_calls_, *fresh_, platform::bytes_of(record));
      if (status != keyfile::KEY_OK) stop("Error " + std::to_string(status) + adding, status);
    }
    records_.clear();
    swap_catalogues("Compact on ", true);
  }

  void rebuild_catalogue() {
    say("Rebuild on " + std::string(1, letter_) + " Beginning");
    create_new_catalogue(" From Database open", false);
    rebuilt_ = {};
    const std::string path = source_data_.empty() ? names_.old_base() + ".DAT" : source_data_;
    source_data_.clear();
    const auto opened = common::open_file_read(process_, path);
    if (!opened)
      stop(common::error_line(platform::code(opened.error()), common::OP_OPENING, path), EXIT_FAILED);
    std::array<std::uint8_t, DATA_BLOCK> block{};
    for (;;) {
      const auto read = process_.calls().read(*opened, block);
      if (!read)
        stop(common::error_line(platform::code(read.error()), common::OP_READING, path), EXIT_FAILED);
      if (*read == 0) break;
      if (*read != DATA_BLOCK) stop("Invalid data block size " + std::to_string(*read), EXIT_FAILED);
      const std::uint16_t used = static_cast<std::uint16_t>(block[0] | (block[1] << 8));
      if (used % formats::CAT_RECLEN != 0 || used / formats::CAT_RECLEN > RECORDS_PER_BLOCK) {
        ++rebuilt_.invalid_blocks;
        continue;
      }
      for (std::size_t j = 0; j < used / formats::CAT_RECLEN; ++j) {
        TCatRec record{};
        std::memcpy(&record, block.data() + 2 + formats::CAT_RECLEN * j, sizeof record);
        add_block_record(record);
      }
    }
    if (const auto closed = process_.calls().close(*opened); !closed)
      stop(common::error_line(platform::code(closed.error()), common::OP_CLOSING, path), EXIT_FAILED);
    say("Count of invalid Data Blocks = " + std::to_string(rebuilt_.invalid_blocks));
    say("Number of Data Records = " + std::to_string(rebuilt_.records));
    say("Number of Dir records discarded = " + std::to_string(rebuilt_.directories_discarded));
    say("Number of File records discarded = " + std::to_string(rebuilt_.files_discarded));
    swap_catalogues("Rebuild on ", false);
  }

  void add_block_record(const TCatRec& record) {
    if (!a_record(record)) {
      ++rebuilt_.files_discarded;
      return;
    }
    const platform::DosCalls& dos = fresh_calls_;
    TKeyStatus status = keyfile::key_insert(dos, *fresh_, platform::bytes_of(record));
    if (status == keyfile::KEY_OK) {
      ++rebuilt_.records;
      return;
    }
    if (status != keyfile::KEY_DUPLICATE)
      stop("Database Add returned R/C = " + std::to_string(status), EXIT_FAILED);
    TCatRec stored{};
    status = keyfile::key_find(dos, *fresh_, platform::bytes_of(stored), platform::bytes_of(record.DATKEY));
    if (status != keyfile::KEY_OK) stop("Read error rc=" + std::to_string(status), EXIT_FAILED);
    const bool replace = record.RECIND == stored.RECIND ? resolve_same_kind_duplicate(record, stored)
                                                        : resolve_mixed_duplicate(record, stored);
    if (!replace) return;
    status = keyfile::key_update(dos, *fresh_, platform::bytes_of(record));
    if (status != keyfile::KEY_OK) stop("Database Add returned R/C = " + std::to_string(status), EXIT_FAILED);
  }

  // Noise over part of a block leaves bytes in record places that no program wrote: a kind that is neither
  // file, directory nor control record, or a directory number beyond the map. They carry nothing to keep,
  // and kept they would stop every checker and every later compaction.
  static bool a_record(const TCatRec& record) {
    const bool kind = record.RECIND == formats::CAT_FILE || record.RECIND == formats::CAT_DIRECTORY ||
                      record.RECIND == formats::CAT_CONTROL;
    if (!kind || record.DATKEY.DIRNUM.get() > MAP_SIZE) return false;
    return record.RECIND != formats::CAT_DIRECTORY || record.dirkey() <= MAP_SIZE;
  }

  // Whether the record from the block replaces the stored one.
  bool resolve_same_kind_duplicate(const TCatRec& found, const TCatRec& stored) {
    const int later = signed_compare(found.ACCDT.get(), stored.ACCDT.get());
    switch (found.RECIND) {
      case formats::CAT_FILE: {
        const TCatRec& loser = later > 0 ? stored : found;
        if (later != 0 && loser.BACKPTR.get() != 0) say("check validity of records and chain in");
        ++rebuilt_.files_discarded;
        return later > 0;
      }
      case formats::CAT_DIRECTORY:
        ++rebuilt_.directories_discarded;
        return later > 0;
      case formats::CAT_CONTROL:
        say("Duplicate control records found");
        return signed_compare(found.BACKPTR.get(), stored.BACKPTR.get()) > 0;
      default:
        return false;
    }
  }

  bool resolve_mixed_duplicate(const TCatRec& found, const TCatRec& stored) {
    if (found.RECIND == formats::CAT_CONTROL || stored.RECIND == formats::CAT_CONTROL) {
      say("help");
      return false;
    }
    const bool replace = signed_compare(found.ACCDT.get(), stored.ACCDT.get()) > 0;
    const TCatRec& winner = replace ? found : stored;
    const TCatRec& loser = replace ? stored : found;
    if (winner.RECIND == formats::CAT_DIRECTORY) {
      if (loser.BACKPTR.get() != 0) say("delete files backups");
      ++rebuilt_.files_discarded;
    } else {
      ++rebuilt_.directories_discarded;
    }
    return replace;
  }

  // Puts the new pair in place of the old one and the monitor's control block onto it. Any failure of a
  // rename or of the reopening puts the old pair back under its own names, open in the monitor's block.
  // A rebuild keeps the numbers, so only a compaction renumbers the pieces.
  void swap_catalogues(std::string_view kind, bool renumber) {
    const platform::DosCalls& dos = process_.calls();
    TKeyStatus status = keyfile::key_close(fresh_calls_, *fresh_);
    if (status == keyfile::KEY_OK) status = commit_new_pair();
    if (status != keyfile::KEY_OK) stop("Error " + std::to_string(status) + " From VSclose", EXIT_FAILED);
    if (live_open_) {
      const MonitorProcessScope monitor(system_);
      status = keyfile::key_close(dos, live());
      if (status != keyfile::KEY_OK) say(common::error_line(status, common::OP_CLOSING, database()));
    }

    (void)common::delete_file(process_, names_.saved_index());
    (void)common::delete_file(process_, names_.saved_data());
    const std::string old_index = names_.old_base() + ".IDX";
    const std::string old_data = names_.old_base() + ".DAT";
    // The new index goes last: a live index always has its own data file beside it, and a cut that
    // leaves none is put right before the catalogue is next opened (put_back_interrupted_swap).
    const std::array<std::array<std::string, 2>, 4> renames = {{{old_index, names_.saved_index()},
                                                                {old_data, names_.saved_data()},
                                                                {names_.new_base() + ".DAT", old_data},
                                                                {names_.new_base() + ".IDX", old_index}}};
    for (std::size_t done = 0; done < renames.size(); ++done) {
      const auto renamed = dos.rename(renames[done][0], renames[done][1]);
      if (renamed) continue;
      const std::string line =
          common::error_line(platform::code(renamed.error()), " Renaming ", renames[done][0]);
      undo_renames(std::span(renames).first(done));
      stop(line, EXIT_FAILED);
    }

    TCatRec control{};
    {
      const MonitorProcessScope monitor(system_);
      status = keyfile::key_open(dos, live(), names_.old_base());
      if (status == keyfile::KEY_OK) {
        status = keyfile::key_next(dos, live(), platform::bytes_of(control));
        if (status == keyfile::KEY_OK && control.RECIND != formats::CAT_CONTROL) status = keyfile::KEY_END;
        if (status != keyfile::KEY_OK) {
          (void)keyfile::key_close(dos, live());
          put_old_back(renames, common::OP_READING, status);
        }
      } else {
        put_old_back(renames, common::OP_OPENING, status);
      }
    }
    empty_directory_cache();
    system_.block().NEXTKEY[static_cast<std::size_t>(drive_ - 1)] = control.dirkey();
    if (renumber) fix_base_keys();
    say(std::string(kind) + std::string(1, letter_) + " Ending");
    // Another drive still to come is rebuilt from the data file that this drive held.
    for (int later = drive_ + 1; later < static_cast<int>(sources_.size()); ++later)
      if (source(later) == drive_) {
        kept_.push_back(names_);
        later_data_[later] = names_.saved_data();
        return;
      }
    (void)common::delete_file(process_, names_.saved_index());
    (void)common::delete_file(process_, names_.saved_data());
  }

  TKeyStatus commit_new_pair() const {
    for (const char* extension : {".IDX", ".DAT"}) {
      const auto opened = common::open_file_read(process_, names_.new_base() + extension);
      if (!opened) return platform::code(opened.error());
      const auto committed = process_.calls().commit(*opened);
      (void)process_.calls().close(*opened);
      if (!committed) return platform::code(committed.error());
    }
    return keyfile::KEY_OK;
  }

  void undo_renames(std::span<const std::array<std::string, 2>> done) const {
    for (auto step = done.rbegin(); step != done.rend(); ++step)
      (void)process_.calls().rename((*step)[1], (*step)[0]);
    const MonitorProcessScope monitor(system_);
    const TKeyStatus status = keyfile::key_open(process_.calls(), live(), names_.old_base());
    if (status != keyfile::KEY_OK) say(common::error_line(status, common::OP_OPENING, database()));
  }

  [[noreturn]] void put_old_back(std::span<const std::array<std::string, 2>> renames,
                                 std::string_view operation, TKeyStatus status) const {
    undo_renames(renames);
    stop(common::error_line(status, operation, database()), EXIT_FAILED);
  }

  // Every slot of the drive's directory cache names a directory by its old number.
  void empty_directory_cache() const {
    const formats::TMonitorBlock& block = system_.block();
    platform::Memory& memory = process_.dos().memory();
    const std::uint16_t segment = system_.address().segment;
    const std::uint16_t table = block.DIRCACHE[static_cast<std::size_t>(drive_ - 1)];
    for (std::uint16_t i = 0; i < block.DIRCACHEN; ++i) {
      const std::uint16_t slot = memory.word(segment, static_cast<std::uint16_t>(table + 2 * i));
      memory.set_word(segment, slot, 0xFFFF);
    }
  }

  // The pieces of this drive's files name their directories by the new numbers; a number that no
  // record used becomes 0.
  void fix_base_keys() {
    const MonitorProcessScope monitor(system_);
    const std::uint16_t handle = system_.backups_handle();
    const formats::TBackupsHeader header = common::read_backups_header(process_, handle);
    for (std::uint32_t n = 1; n < header.NEXTFREE.get(); ++n) {
      formats::TBackupRec piece = common::read_backups_ctl(process_, handle, n);
      if (piece.BASEDRV != letter_) continue;
      const std::uint16_t number = piece.BASEKEY.DIRNUM.get();
      if (number != formats::ROOT_DIRNUM) piece.BASEKEY.DIRNUM = mapped(number);
      common::write_backups_ctl(process_, handle, n, piece);
    }
  }

  struct RebuildCounts {
    long invalid_blocks = 0;
    long records = 0;
    long directories_discarded = 0;
    long files_discarded = 0;
  };

  Process& process_;
  System& system_;
  int drive_ = 0;
  bool live_open_ = true;
  char letter_ = 'C';
  CatalogueNames names_;
  DirectoryMap map_{};
  std::uint16_t count_ = 0;
  std::vector<TCatRec> records_;
  std::vector<int> sources_;               // by drive: the drive whose data file holds its records
  std::map<int, std::string> later_data_;  // by drive: where an earlier drive's swap put its data file
  std::string source_data_;                // the data file of the drive being rebuilt, when not its own
  std::vector<CatalogueNames> kept_;
  std::uint8_t monitor_state_ = formats::MON_ACTIVE;
  platform::DosCalls fresh_calls_;
  std::unique_ptr<TKeyFile> fresh_;
  RebuildCounts rebuilt_;
};

// Enhanced-mode Windows answers 1600h with a version; standard mode leaves 4680h without 80h.
bool under_windows(platform::Dos& dos) {
  platform::Registers enhanced;
  enhanced.ax = 0x1600;
  dos.int2f(enhanced);
  if (enhanced.al() != 0x00 && enhanced.al() != 0x80) return true;
  platform::Registers standard;
  standard.ax = 0x4680;
  dos.int2f(standard);
  return standard.al() != 0x80;
}

}  // namespace

CompactOptions read_compact_options(const Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  if (!common::trim_right(line.parameters).empty()) common::invalid_parameter(process);
  CompactOptions options;
  const common::Switch table[] = {
      common::flag('F', options.force),
      common::flag('?', options.help),
  };
  common::read_switches(process, line.switches, table);
  return options;
}

namespace {

constexpr std::string_view USAGE[] = {
    "Reorganises ~ZOLVE databases.",
    "    Can also recover from most types of database corruption",
    "",
    "~COMPACT [/F]",
    "",
    "  /F          Force database rebuild.",
    "",
};

}  // namespace

int compact_main(Process& process) {
  const CompactOptions options = read_compact_options(process);
  if (options.help) return common::write_usage(process, USAGE);
  platform::Dos& dos = process.dos();
  const char boot_drive = static_cast<char>('A' + dos.boot_drive() - 1);

  std::optional<System> system = common::locate_monitor(process, common::TMonitorCheck::check_optional);
  // Without the monitor a catalogue whose index cannot be read is no reason to stop: the rebuild needs
  // only its data file.
  std::vector<std::string> unreadable;
  if (!system->present()) {
    common::StampsSeen stamps;
    system = common::open_system_by_path(process, boot_drive, stamps, false, &unreadable);
    if (!system) common::halt(process, "~COMPACT Failed", EXIT_FAILED);
  }
  const common::UtilityLock lock(*system);
  // A damaged ~DISKS.CTL header may name no drive at all: there is then nothing to compact, and ending
  // as if the catalogues were rebuilt would send the user on with them as they are.
  if (system->drive_letters().empty()) {
    process.write_line("No monitored drives in ~DISKS.CTL");
    common::halt(process, "~COMPACT Failed", EXIT_FAILED);
  }
  if (under_windows(dos)) common::halt(process, "This utility cannot be run under Windows", EXIT_FAILED);

  // Disabled, the monitor keeps out of the catalogues; a stop from here on leaves it so, but for a
  // refusal before anything changed.
  const std::uint8_t monitor_state = system->block().MONSTATE;
  system->block().MONSTATE = formats::MON_DISABLED;
  Compaction compaction(process, *system);
  compaction.find_data_files(monitor_state);
  for (int drive = 1; drive <= static_cast<int>(system->drive_letters().size()); ++drive)
    compaction.compact_drive(drive, options.force,
                             static_cast<std::size_t>(drive) < unreadable.size()
                                 ? unreadable[static_cast<std::size_t>(drive)]
                                 : "");
  compaction.remove_kept_data_files();
  system->block().MONSTATE = formats::MON_ACTIVE;
  return 0;
}

}  // namespace checks
