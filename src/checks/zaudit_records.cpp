// The record pass of ~ZAUDIT: each record's fields, its place in the directory tables, the DOS tree and
// its chain of backups; then, in repair mode, the deletion or rewrite that its findings call for.

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "checks/zaudit_run.h"
#include "common/command_line.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos_calls.h"

namespace checks::zaudit {

namespace {

using formats::TBackupRec;
using formats::TCatRec;

using Name = std::string_view;  // FILENAME and EXT run together, 11 characters

constexpr std::array<Name, 19> RESERVED_NAMES = {
    "EMMQXXX0   ", "$MMXXXX0   ", "NAV&XXXX   ", "UMB2       ", "DBLSSYSS$  ", "XMSXXXX0   ", "AUX        ",
    "CON        ", "COM1       ", "COM2       ", "COM3       ", "COM4       ", "EMMXXXX0   ", "LPT1       ",
    "LPT2       ", "LPT3       ", "NUL        ", "PRN        ", "@!NETW!@   "};
constexpr std::array<std::string_view, 3> TEMPORARY_EXTENSIONS = {"$$$", "TMP", "SWP"};
constexpr std::array<Name, 9> ROOT_SYSTEM_FILES = {"CONFIG  SYS", "AUTOEXECBAT", "IBMIO   SYS",
                                                   "IBMDOS  SYS", "MSDOS   SYS", "COMMAND COM",
                                                   "IO      SYS", "~ZOLVE  DAT", "~ZOLVE  IDX"};
constexpr std::array<Name, 2> CONTROL_FILES = {"~DISKS  CTL", "~BACKUPSCTL"};

template <std::size_t N>
bool listed(const std::array<Name, N>& names, Name name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool acceptable(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u == 0x7B || u == 0x7D || u == 0x7E) return true;
  if (u < 0x20 || u > 0x5F) return false;
  return std::string_view(".\"\\/[]:|<>+=;,*?").find(c) == std::string_view::npos;
}

std::int32_t as_signed(std::uint32_t value) {
  return static_cast<std::int32_t>(value);
}

class RecordCheck {
 public:
  RecordCheck(Run& run, common::CatalogueCopy& catalogue, TCatRec& record)
      : run_(run), catalogue_(catalogue), record_(record), name_(name_of(record)) {}

  void check_and_repair() {
    run_.report.begin_record();
    check_fields();
    switch (record_.RECIND) {
      case formats::CAT_FILE:
        check_file();
        break;
      case formats::CAT_DIRECTORY:
        check_directory();
        break;
      default:
        error("RECIND invalid");
    }
    if (run_.repair) repair();
    if (run_.report.dump_due()) run_.dump(record_);
  }

 private:
  static std::string name_of(const TCatRec& record) {
    return std::string(record.DATKEY.FILENAME.view()) + std::string(record.DATKEY.EXT.view());
  }
  std::size_t dirnum() const { return record_.DATKEY.DIRNUM.get(); }
  std::uint8_t& state() { return run_.directories.state[dirnum()]; }
  void warning(std::string_view text) { run_.report.report_warning(text); }
  void error(std::string_view text) {
    ++errors_;
    run_.report.report_error(text);
  }
  void info(std::string_view text) { run_.report.report_info(text); }
  bool flag(std::uint8_t bit) const { return (record_.FLAGS & bit) != 0; }
  bool valid(std::uint32_t datetime) const { return formats::valid_date_time(datetime, run_.current_year); }

  void check_fields() {
    if (record_.FILL != 0) warning("FILL invalid");
    if ((record_.FLAGS & formats::CAT_FLAGS_UNUSED) != 0) warning("FLAGS invalid");
    if (record_.compression_ratio() > 6000) warning("COMPRAT > 60");
    if (!valid(record_.ACCDT)) error("ACCDT invalid");
    if (!std::all_of(name_.begin(), name_.end(), acceptable)) info("DATKEY invalid");
    const std::string_view ext = std::string_view(name_).substr(8);
    const bool temporary = record_.RECIND != formats::CAT_DIRECTORY &&
                           std::find(TEMPORARY_EXTENSIONS.begin(), TEMPORARY_EXTENSIONS.end(), ext) !=
                               TEMPORARY_EXTENSIONS.end();
    if (listed(RESERVED_NAMES, name_) || temporary) {
      error("DATKEY invalid");
      remove_ = true;
    }
  }

  void check_file() {
    ++run_.file_records;
    if (static_cast<std::int32_t>(dirnum()) >= run_.control.backup_pointer()) {
      error("DATKEY Directory >= CTL nextkey(" + std::to_string(run_.control.backup_pointer()) + ")");
      if (record_.BACKPTR.get() != 0) error("BACKPTR exists for invalid record");
    }
    if (run_.options.dos_check) check_dos_file();
    if (state() < DIR_RECORD_SEEN) {
      if (state() == 0)
        error("DATKEY Directory, no directory entry");
      else
        run_.report.count(Level::error);
      state() = static_cast<std::uint8_t>(std::min<int>(state() + 1, DIR_MISSING_MAX));
      if (record_.BACKPTR.get() == 0 && record_.ZLVDT.get() == 0)
        remove_ = true;
      else
        keep_for_directory_ = true;
      if (record_.BACKPTR.get() != 0) error("BACKPTR exists for invalid record");
    }
    if (record_.keeps_nothing()) {
      error("Record exists, should not exist");
      remove_ = true;
    }
    if (!flag(formats::ZLVNOZLV) && ((dirnum() == formats::ROOT_DIRNUM && listed(ROOT_SYSTEM_FILES, name_)) ||
                                     listed(CONTROL_FILES, name_)))
      warning("ZLVNOZLV invalid for this file");
    if (!valid(record_.DOSDT)) info("DOSDT invalid");
    if (record_.dos_size() < 0) error("DOSSIZE < 0");
    if (!valid(record_.ZLVDT)) error("ZLVDT invalid");
    if (record_.backup_pointer() < 0) error("BACKPTR < 0");
    if (record_.BACKPTR.get() == 0 && record_.BACKCUR != 0) error("BACKPTR nil and backups exist");
    if (record_.BACKPTR.get() != 0 && record_.BACKCUR == 0) error("BACKPTR not nil and no backups exist");
    if (record_.BACKPTR.get() != 0) walk_backups();
    if (record_.ZLVDT.get() != 0 && as_signed(record_.DOSDT) > as_signed(record_.ZLVDT))
      error("DOSDT > ZLVDT");
    if (record_.ZLVDT.get() != 0 && record_.DOSDT.get() == 0) info("DOSDT = 0");
  }

  void check_directory() {
    if (state() != DIR_RECORD_SEEN) {
      if (state() == 0) error("DATKEY Directory, no directory entry");
      state() = static_cast<std::uint8_t>(std::min<int>(state() + 1, DIR_MISSING_MAX));
      // Its number names the directory's own files and directories, which would lose their place.
      keep_for_directory_ = true;
    }
    if (!run_.options.dos_check) return;
    const std::optional<platform::FindData> found = find(path());
    if (!found && !path_unknown_) {
      if (!flag(formats::CAT_DELETED)) {
        error("Dos Directory not found");
        set_deleted(true);
      }
      return;
    }
    if (!found) return;
    if (flag(formats::CAT_DELETED)) {
      error("Dos Directory found");
      set_deleted(false);
    }
    if ((found->attributes & platform::ATTR_DIRECTORY) == 0) error("Dos file not Directory");
  }

  void check_dos_file() {
    const std::optional<platform::FindData> found = find(path());
    if (path_unknown_) return;
    if (!found) {
      if (flag(formats::CAT_DELETED)) return;
      error("Dos file not found");
      if (record_.BACKCUR == 0 && !flag(formats::ZLVNOZLV) && record_.BACKMAX == 1)
        remove_ = true;
      else
        set_deleted(true);
      return;
    }
    if (flag(formats::CAT_DELETED)) {
      error("Dos file found");
      set_deleted(false);
    }
    if ((found->attributes & platform::ATTR_DIRECTORY) != 0) error("Dos is Directory not file");
    const std::uint32_t size = found->size.get();
    if (record_.ZLVDT.get() != 0 && size != 0) {
      warning("ZolvedOut and DosSize <> 0");
      if ((found->attributes & platform::ATTR_DIRECTORY) == 0) still_in_ = path();
      const std::uint32_t datetime = found->datetime().packed;
      new_data_ = datetime != 0 && (size != record_.DOSSIZE.get() || datetime != record_.DOSDT.get());
    }
    if (record_.ZLVDT.get() == 0 && size == 0 && found->datetime().packed == 0)
      warning("ZolvedIn and DosSize = 0 and DosDate empty");
  }

  void set_deleted(bool deleted) {
    record_.FLAGS = static_cast<std::uint8_t>(deleted ? record_.FLAGS | formats::CAT_DELETED
                                                      : record_.FLAGS & ~formats::CAT_DELETED);
    rewrite_ = true;
  }

  // The record's DOS path, from the directory tables. A directory on the way up that has no record of its
  // own leaves the path unknown, and the DOS check is not made: the record is already reported for it.
  std::string path() {
    std::string path;
    std::size_t n = dirnum();
    for (int steps = 0; n != 0; ++steps) {
      if (steps >= DIRECTORY_TABLE_SIZE)
        run_.end_run("Directory " + std::to_string(dirnum()) + " has parents that loop");
      if (run_.directories.state[n] != DIR_RECORD_SEEN) {
        path_unknown_ = true;
        return {};
      }
      path = entry_name(run_.directories.name[n]) + "\\" + path;
      const std::int16_t parent = run_.directories.parent[n];
      if (parent < 0 || parent >= DIRECTORY_TABLE_SIZE) {
        path_unknown_ = true;
        return {};
      }
      n = static_cast<std::size_t>(parent);
    }
    return std::string(1, run_.drive_letter) + ":\\" + path + entry_name({name_.data(), name_.size()});
  }

  static std::string entry_name(std::string_view eleven) {
    formats::TCatKey key;
    key.FILENAME.assign(eleven.substr(0, 8));
    key.EXT.assign(eleven.substr(8, 3));
    return common::dos_name_of_key(key);
  }
  static std::string entry_name(const std::array<char, 11>& eleven) {
    return entry_name(std::string_view(eleven.data(), eleven.size()));
  }

  std::optional<platform::FindData> find(const std::string& path) {
    if (path_unknown_) return std::nullopt;
    return run_.listing.find(run_.process.calls(), path);
  }

  // The chain of backups from BACKPTR.
  void walk_backups() {
    unsigned count = 0;
    std::uint32_t generation_date = 0;
    bool within_generation = false;
    const bool zolved_out = record_.ZLVDT.get() != 0;
    run_.start_walk();
    bool first = true;
    std::uint32_t holder = 0;
    for (std::uint32_t at = record_.BACKPTR; at != 0; first = false) {
      if (run_.past_the_end(at)) {
        error("BACKPTR chain leads past the end of ~BACKUPS.CTL(" + std::to_string(at) + ")");
        broken_after_ = holder;
        reached_generations_ = static_cast<std::uint8_t>(std::min(count, 255u));
        broken_ = true;
        break;
      }
      // Read before it is marked: a link past the end of ~BACKUPS.CTL stops at the read, before the
      // tables grow to its number.
      const TBackupRec piece = run_.read_piece(at);
      if (!run_.pass_on_walk(at)) run_.end_run("BACKPTR chain loops at Record " + std::to_string(at));
      if (!piece.continues()) ++count;
      if (first && zolved_out) {
        if (piece.DOSDT.get() != record_.DOSDT.get()) error("DOSDT inconsistent with backup");
        if (piece.DOSSIZE.get() != record_.DOSSIZE.get()) error("DOSSIZE inconsistent with backup");
      }
      // The pieces of a generation are written from one file and carry its one date. From one generation
      // to the next any order is ordinary use: a file restored from an older generation, or an older copy
      // put over it, is backed up with its older date.
      if (within_generation && piece.DOSDT.get() != generation_date) error("DOSDT sequence error in backup");
      if (!within_generation) generation_date = piece.DOSDT;
      within_generation = piece.continues();
      if (run_.chain_of(at) != 0) error("BACKPTR record also in deleted Chain");
      if (zolved_out && as_signed(piece.BKPDT) > as_signed(record_.ZLVDT))
        error("ZLVDT inconsistent with backup");
      if (!(piece.BASEKEY == record_.DATKEY)) error("BACKPTR chain contains invalid BASEKEY");
      if (piece.BASEDRV != run_.drive_letter) error("BACKPTR chain contains invalid BASEDRV");
      holder = at;
      at = piece.NEXTPTR;
    }
    if (count != record_.BACKCUR)
      error("BACKCUR inconsistent with number of backups(" + std::to_string(count) + ")");
  }

  void repair() {
    if (remove_)
      delete_record();
    else if (still_in_)
      finish_stub();
    else if (broken_)
      end_chain_at_break();
    else if (rewrite_)
      rewrite_record();
    if (keep_for_directory_) tell_what_restores();
  }

  // The chain ends at the last record before the break, and the file keeps the generations that it
  // still reaches whole; the records past the break are ~VAUDIT's to find.
  void end_chain_at_break() {
    if (broken_after_ == 0) {
      record_.BACKPTR = 0;
    } else {
      TBackupRec piece = run_.read_piece(broken_after_);
      piece.NEXTPTR = 0;
      common::write_backups_ctl(run_.process, run_.system.backups_handle(), broken_after_, piece);
    }
    record_.BACKCUR = reached_generations_;
    rewrite_record();
  }

  // A record under a directory that has no record holds what would be lost with it: a file's backups
  // or data on a pool disk, a directory's number. It stays, its finding stands, and the user is told
  // once per directory how the directory's record comes back.
  void tell_what_restores() {
    if (run_.kept_told[dirnum()]) return;
    run_.kept_told[dirnum()] = true;
    run_.report.write_line("Not repaired, it holds data: ~XAUDIT /R restores DIRECTORY " +
                           std::to_string(dirnum()) + " from the disk");
    run_.report.mark_dump();
  }

  // A Zolved-Out file that still holds data on the hard disk: a move-out stopped between the record and
  // the stub, or a ZolveIn stopped half-way, whose data is only part of the file and still has the stub's
  // date-time 0. Where the record names a backup, nothing else was found wrong with it and the file is
  // one of these, the stub is made. Data of another size or date-time was written over the stub past the
  // monitor and is the file now; so the record says again that the data is on the hard disk, as it does
  // where it cannot bring the file back.
  void finish_stub() {
    if (errors_ != 0 || record_.BACKPTR.get() == 0 || new_data_) {
      record_.ZLVDT = 0;
      // A chain broken as well is ended in the same repair, as it would be for a file with no data here.
      return broken_ ? end_chain_at_break() : rewrite_record();
    }
    bool emptied = false;
    {
      const OwnProcessScope own(run_.process);
      emptied = common::make_stub(run_.system, *still_in_);
    }
    run_.listing.forget();
    // A name the monitor still holds would open as the empty stub, without a ZolveIn.
    common::drop_dir_cache_entry(run_.system, record_.DATKEY, catalogue_.drive());
    if (rewrite_) return rewrite_record();
    if (emptied) run_.repaired("*Updated*");
  }

  // The pieces that this file's record may give back: those of its chain that name it and lie on no
  // other chain. A piece that names another file belongs to that file's chain, whatever the link says.
  std::vector<std::uint32_t> own_pieces() {
    std::vector<std::uint32_t> pieces;
    if (record_.RECIND != formats::CAT_FILE) return pieces;
    run_.start_walk();
    for (std::uint32_t at = record_.BACKPTR; at != 0 && !run_.past_the_end(at);) {
      const TBackupRec piece = run_.read_piece(at);
      if (!run_.pass_on_walk(at)) break;
      if (piece.BASEKEY == record_.DATKEY && piece.BASEDRV == run_.drive_letter && run_.chain_of(at) == 0)
        pieces.push_back(at);
      at = piece.NEXTPTR;
    }
    return pieces;
  }

  // The record leaves the catalogue first: a power cut afterwards leaks its pieces, which ~VAUDIT finds,
  // but leaves none on two chains; and a deletion that fails gives nothing back.
  void delete_record() {
    const std::vector<std::uint32_t> pieces = own_pieces();
    const int status = common::locked_delete(catalogue_, record_.DATKEY);
    if (status != 0) return run_.repair_failed(status);
    if (record_.RECIND == formats::CAT_DIRECTORY)
      common::drop_dir_cache_entry(run_.system, record_.DATKEY, catalogue_.drive());
    for (const std::uint32_t number : pieces) release_piece(number);
    run_.repaired("*Deleted*");
  }

  // The piece onto its disk's delete chain, as a released generation goes: the piece first, then the
  // disk record that names it.
  void release_piece(std::uint32_t number) {
    TBackupRec piece = run_.read_piece(number);
    const std::uint16_t slot = piece.DISKID;
    if (slot == 0 || slot >= run_.disks_header.NEXTSLOT.get()) return;
    formats::TDiskRec disk = run_.read_disk(slot);
    piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS & ~formats::PIECE_CONTINUES);
    const std::int64_t space = std::int64_t(disk.space()) + piece.size();
    disk.set_space(static_cast<std::int32_t>(std::clamp<std::int64_t>(space, INT32_MIN, INT32_MAX)));
    if (disk.NUMFILES > 0) disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES - 1);
    piece.NEXTPTR = disk.DCHAIN;
    disk.DCHAIN = number;
    common::write_backups_ctl(run_.process, run_.system.backups_handle(), number, piece);
    common::update_disks_ctl(run_.process, run_.system.disks_handle(), slot, disk);
    run_.enter_chain(number, static_cast<std::uint16_t>(1 + slot));
  }

  void rewrite_record() {
    const int status = common::locked_update(catalogue_, record_, false);
    if (status != 0) return run_.repair_failed(status);
    if (record_.RECIND == formats::CAT_DIRECTORY)
      common::drop_dir_cache_entry(run_.system, record_.DATKEY, catalogue_.drive());
    run_.repaired("*Updated*");
  }

  Run& run_;
  common::CatalogueCopy& catalogue_;
  TCatRec& record_;
  const std::string name_;
  bool remove_ = false;
  bool rewrite_ = false;
  std::optional<std::string> still_in_;  // the path of a Zolved-Out file found holding data
  bool new_data_ = false;                // and it is not what its backup holds
  int errors_ = 0;
  bool keep_for_directory_ = false;
  bool broken_ = false;                   // the backup chain leads past the end of ~BACKUPS.CTL
  std::uint32_t broken_after_ = 0;        // the record that holds that link, 0 for BACKPTR
  std::uint8_t reached_generations_ = 0;  // the whole generations before the break
  bool path_unknown_ = false;
};

}  // namespace

void check_records(Run& run, common::CatalogueCopy& catalogue) {
  TCatRec record;
  const std::array<std::uint8_t, 2> prefix = {0, 0};
  keyfile::TKeyStatus status = catalogue.find(record, prefix);
  while (status == keyfile::KEY_OK) {
    status = catalogue.next(record);
    if (status == keyfile::KEY_END) return;
    if (status != keyfile::KEY_OK) break;
    RecordCheck(run, catalogue, record).check_and_repair();
  }
  run.report.write_line(
      common::error_line(status, common::OP_READING, common::database_object(catalogue.letter())));
  throw platform::ProgramExit{common::EXIT_FILE_ERROR};
}

}  // namespace checks::zaudit
