#include "checks/vaudit.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checks/catalogue_owner.h"
#include "checks/check_report.h"
#include "checks/vaudit_options.h"
#include "common/control_files.h"
#include "common/dates.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/open_system.h"
#include "common/pager.h"
#include "platform/dos/dos.h"

namespace checks {

namespace {

using formats::TBackupRec;
using formats::TBackupsHeader;
using formats::TCatRec;
using formats::TDiskRec;
using formats::TDisksHeader;

constexpr int EXIT_FATAL = 4;

ReportStyle vaudit_style() {
  ReportStyle style;
  style.summary_texts = {" Informatry messages", " Warning messages", " Error messages", " Fatal messages"};
  return style;
}

std::string right(std::int64_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

class BackupsCheck {
 public:
  BackupsCheck(common::System& system, common::CatalogueCopies& copies, CheckReport& report,
               const ControlCheckOptions& options, const common::CountryInfo& country)
      : system_(system),
        process_(system.process()),
        copies_(copies),
        report_(report),
        options_(options),
        country_(country),
        order_(common::date_order(country)),
        year_(system.process().dos().now().year) {}

  // Runs with the monitor's process (or the forced block's) current.
  void run() {
    header_ = common::read_backups_header(process_, system_.backups_handle());
    disks_header_ = common::read_disks_header(process_, system_.disks_handle());
    check_header();
    size_tables();
    walk_chains();
    // A record that the header counts and the file does not hold was never written: a run stopped
    // between the two, and its next start gives the number out again.
    for (std::uint32_t n = 1; n < records_; ++n) check_record(n);
  }

 private:
  std::int64_t free_chain() const { return static_cast<std::int32_t>(header_.FREECHAIN.get()); }
  std::int64_t next_free() const { return static_cast<std::int32_t>(header_.NEXTFREE.get()); }

  TBackupRec read_piece(std::uint32_t n) const {
    return common::read_backups_ctl(process_, system_.backups_handle(), n);
  }
  std::string date(std::uint32_t value) const { return common::date_time_text(value, country_, order_); }
  bool valid(std::uint32_t value) const { return formats::valid_date_time(value, year_); }

  [[noreturn]] void fatal(const std::string& text) {
    report_.report_fatal(text);
    throw platform::ProgramExit{EXIT_FATAL};
  }

  void check_header() {
    if (free_chain() < 0)
      report_.report_error("Deleted Record count < 0");
    else if (next_free() <= 0)
      report_.report_error("Next Free Record <= 0");
    else if (next_free() <= free_chain())
      report_.report_error("Next Free Record <= Deleted Record Count");
  }

  // The tables cover every record number that can be read: below NEXTFREE and inside the file. A chain
  // that leads outside them is reported through the NEXTPTR of the record that leads there.
  void size_tables() {
    std::int64_t in_file = next_free();
    if (const auto end = process_.calls().seek(system_.backups_handle(), 0, platform::SeekFrom::end))
      in_file = *end / sizeof(TBackupRec);
    records_ = static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::min(next_free(), in_file)));
    chained_.assign(records_, false);
  }

  bool in_table(std::uint32_t n) const { return n != 0 && n < records_; }

  // A record met twice is fatal; so a chain that comes back on itself ends the run there.
  template <typename Message>
  void walk(std::uint32_t first, Message message) {
    for (std::uint32_t at = first; in_table(at);) {
      if (chained_[at]) fatal(message(at));
      chained_[at] = true;
      at = read_piece(at).NEXTPTR.get();
    }
  }

  void walk_chains() {
    if (options_.full)
      report_.write_line(header_.FREECHAIN.get() == 0 ? "No empty backup slots" : "Free Backups Slots exist");
    walk(header_.FREECHAIN.get(),
         [](std::uint32_t n) { return "Duplicate Detected on Free Chain, Record " + std::to_string(n); });
    // Pieces are checked against their disks below; the disks are read once here.
    const std::uint16_t slots = disks_header_.NEXTSLOT.get();
    disks_.assign(std::max<std::uint16_t>(slots, 1), TDiskRec{});
    for (std::uint16_t slot = 1; slot < slots; ++slot) {
      disks_[slot] = common::read_disks_ctl(process_, system_.disks_handle(), slot);
      walk(disks_[slot].DCHAIN.get(), [slot](std::uint32_t n) {
        return "Duplicate Detected on Logical Delete Chain, Disk " + std::to_string(slot) + " Record " +
               std::to_string(n);
      });
    }
    if (options_.full) report_.write_line("Next unused Backup slot - " + std::to_string(next_free()));
  }

  void check_record(std::uint32_t n) {
    report_.begin_record();
    const TBackupRec piece = read_piece(n);
    const std::uint16_t diskid = piece.DISKID.get();
    const TDiskRec* disk = nullptr;
    if (diskid == 0) {
      report_.report_error("DISKID = 0");
    } else if (diskid >= disks_header_.NEXTSLOT.get()) {
      report_.report_error("DISKID > Nextslot");
    } else {
      disk = &disks_[diskid];
      if (piece.FILEID.get() >= disk->NXTFILEN.get())
        report_.report_error("FILEID >= Next available slot in diskrec");
    }
    if (piece.dos_size() < 0) report_.report_error("DOSSIZE < 0");
    if (!valid(piece.DOSDT.get())) report_.report_info("DOSDT invalid");
    const auto next = static_cast<std::int32_t>(piece.NEXTPTR.get());
    if (next < 0)
      report_.report_error("NEXTPTR < 0");
    else if (next >= next_free())
      report_.report_error("NEXTPTR >= Nextfree (" + std::to_string(next_free()) + ")");
    if (piece.size() < 0) report_.report_error("SIZE < 0");
    if (disk && std::int64_t{piece.size()} > std::int64_t{piece.dos_size()} + disk->CLSIZE.get())
      report_.report_warning("SIZE > Dossize");
    if (!valid(piece.BKPDT.get())) report_.report_error("BKPDT invalid");
    if ((piece.FLAGS & 0x37) != 0) report_.report_error("FLAGS are set for unasigned bits");
    // A record whose file is gone and that is on no chain was being taken for a new piece when its run
    // stopped; the next run gives it back. It is no backup of the file it still names.
    if (!chained_[n] && !piece.file_gone()) check_base(n, piece);
    if (options_.full || report_.dump_due()) dump(n, piece);
  }

  // A piece in use belongs to a file whose catalogue record's chain reaches it.
  void check_base(std::uint32_t n, const TBackupRec& piece) {
    const int drive = system_.drive_index(piece.BASEDRV);
    if (drive == 0) {
      report_.report_error("BASEDRV not monitored");
      return;
    }
    common::CatalogueCopy& catalogue = copies_[drive];
    TCatRec found{};
    const keyfile::TKeyStatus status = catalogue.find(found, piece.BASEKEY);
    if (status != keyfile::KEY_OK && status != keyfile::KEY_NOT_FOUND)
      common::halt(
          process_,
          common::error_line(status, common::OP_READING, common::database_object(catalogue.letter())),
          status);
    if (status == keyfile::KEY_NOT_FOUND) {
      report_.report_error("BASEKEY has missing base record");
      if (options_.repair) add_base_record(n, piece, catalogue);
      return;
    }
    const std::uint32_t first = found.BACKPTR.get();
    if (first == 0) {
      report_.report_error("BASEKEY has missing backup chain");
      if (options_.repair) attach_backup_chain(n, piece, catalogue, found);
      return;
    }
    if (first == n) return;
    std::uint32_t steps = 0;
    for (std::uint32_t at = first; at != n; at = read_piece(at).NEXTPTR.get()) {
      if (!in_table(at)) {
        report_.report_error("BASEKEY is not chained to BKPREC");
        if (options_.repair) reach_newer_generations(n, piece, catalogue, found);
        return;
      }
      if (++steps >= records_) fatal("Loop Detected on Backup Chain, Record " + std::to_string(first));
    }
  }

  // The first piece of the orphaned chain that holds piece n: the visit goes by record number, and a
  // chain's pieces need not lie in that order, so the newer pieces of the same file are followed back.
  std::uint32_t chain_head(std::uint32_t n, const TBackupRec& piece) {
    if (newer_.empty()) {
      newer_.assign(records_, 0);
      for (std::uint32_t m = 1; m < records_; ++m) {
        if (chained_[m]) continue;
        const std::uint32_t next = read_piece(m).NEXTPTR.get();
        if (in_table(next) && newer_[next] == 0) newer_[next] = m;
      }
    }
    std::uint32_t head = n;
    for (std::uint32_t steps = 0; newer_[head] != 0 && steps < records_; ++steps) {
      const TBackupRec newer = read_piece(newer_[head]);
      if (newer.BASEDRV != piece.BASEDRV || !(newer.BASEKEY == piece.BASEKEY)) break;
      head = newer_[head];
    }
    return head;
  }

  // The generations on a chain: the pieces that end one.
  std::uint8_t generations(std::uint32_t head) {
    std::uint32_t count = 0, steps = 0;
    for (std::uint32_t at = head; in_table(at) && steps < records_; ++steps) {
      const TBackupRec piece = read_piece(at);
      if (!piece.continues()) ++count;
      at = piece.NEXTPTR.get();
    }
    return static_cast<std::uint8_t>(std::clamp<std::uint32_t>(count, 1, 255));
  }

  std::uint32_t now() const {
    const platform::ClockReading t = process_.dos().now();
    return platform::DosDateTime::from_parts(t.year, t.month, t.day, t.hour, t.minute, t.second).packed;
  }

  // A repair that cannot be written ends the run as a catalogue error does.
  [[noreturn]] void repair_failed(int status, std::string_view operation, char letter) {
    common::halt(process_, common::error_line(status, operation, std::string("~ZOLVE database on ") + letter),
                 common::EXIT_FILE_ERROR);
  }

  // Whether the generation that begins at `head` is all there: a run stopped between two pieces of a file
  // leaves its first pieces recorded and the rest never written, and a record that named them would pass
  // for a backup of the whole file, which a move-out would then empty.
  // Until the next piece is written, the first one leads to the file's older generation: the one its
  // record names (`older`, when there is a record), and else one told by the file's date-time and size,
  // which every piece of a generation carries and an unchanged file's older generation carries as well.
  bool whole_generation(std::uint32_t head, const TBackupRec& piece, std::uint32_t older = 0) {
    const TBackupRec first = read_piece(head);
    TBackupRec at = first;
    for (std::uint32_t steps = 0; at.continues(); ++steps) {
      const std::uint32_t next = at.NEXTPTR.get();
      if (!in_table(next) || chained_[next] || next == older || steps >= records_) return false;
      at = read_piece(next);
      if (at.BASEDRV != piece.BASEDRV || !(at.BASEKEY == piece.BASEKEY)) return false;
      if (at.DOSDT.get() != first.DOSDT.get() || at.dos_size() != first.dos_size()) return false;
    }
    return true;
  }

  // The part of a generation that a stopped run wrote is no backup; the start of the next ~BACKUP or
  // ~EVICT gives its space back, which a repair of the catalogues alone cannot.
  void left_to_the_next_run() {
    report_.write_line(
        "Not repaired, a stopped run's part of a file: the next ~BACKUP or ~EVICT gives it back");
  }

  void add_base_record(std::uint32_t n, const TBackupRec& piece, common::CatalogueCopy& catalogue) {
    const std::uint32_t head = chain_head(n, piece);
    if (!whole_generation(head, piece)) return left_to_the_next_run();
    const TBackupRec first = head == n ? piece : read_piece(head);
    TCatRec record{};
    record.DATKEY = piece.BASEKEY;
    record.RECIND = formats::CAT_FILE;
    record.ACCWHO.assign("");
    // The DOS file counts as deleted; the system's own files are never to be moved out, as the installer
    // recorded them.
    const std::string name =
        std::string(piece.BASEKEY.FILENAME.view()) + std::string(piece.BASEKEY.EXT.view());
    record.FLAGS = static_cast<std::uint8_t>(
        formats::CAT_DELETED |
        formats::file_policy(name, piece.BASEKEY.DIRNUM.get() == formats::ROOT_DIRNUM).flags);
    record.DOSDT = first.DOSDT.get();
    record.DOSSIZE = first.DOSSIZE.get();
    record.ZLVDT = now();
    record.BACKCUR = generations(head);
    record.BACKMAX = formats::BACKMAX_DEFAULT;
    record.BACKPTR = head;
    const int status = common::locked_insert(catalogue, record);
    if (status != 0) repair_failed(status, " Adding ", catalogue.letter());
    report_.mark_dump();
    report_.write_line("Base record Added");
  }

  void attach_backup_chain(std::uint32_t n, const TBackupRec& piece, common::CatalogueCopy& catalogue,
                           TCatRec record) {
    const std::uint32_t head = chain_head(n, piece);
    if (!whole_generation(head, piece, record.BACKPTR.get())) return left_to_the_next_run();
    const TBackupRec first = head == n ? piece : read_piece(head);
    record.BACKPTR = head;
    record.BACKCUR = generations(head);
    record.DOSDT = first.DOSDT.get();
    record.DOSSIZE = first.DOSSIZE.get();
    const int status = common::locked_update(catalogue, record, false);
    if (status != 0) repair_failed(status, common::OP_UPDATING, catalogue.letter());
    report_.mark_dump();
    report_.write_line("Base record Updated");
  }

  // A record that names an older part of its file's chain, as a catalogue copied back from before the
  // last backup does: the newer generations lead to the piece it names, so it takes the chain from their
  // head, and none of them is left to nobody. A Zolved-Out record keeps the generation it names, which is
  // the one its stub stands for.
  void reach_newer_generations(std::uint32_t n, const TBackupRec& piece, common::CatalogueCopy& catalogue,
                               const TCatRec& record) {
    if (record.ZLVDT.get() != 0) return;
    std::uint32_t at = chain_head(n, piece);
    for (std::uint32_t steps = 0; at != record.BACKPTR.get(); ++steps) {
      if (!in_table(at) || steps >= records_) return;
      at = read_piece(at).NEXTPTR.get();
    }
    attach_backup_chain(n, piece, catalogue, record);
  }

  void dump(std::uint32_t n, const TBackupRec& piece) {
    report_.write_line("Record=" + right(n, 4) + " Diskid=" + std::to_string(piece.DISKID.get()) +
                       " Fileid=" + std::to_string(piece.FILEID.get()) +
                       " Dossize=" + std::to_string(piece.dos_size()) + " Dosdt=" + date(piece.DOSDT.get()) +
                       " Nextptr=" + std::to_string(piece.NEXTPTR.get()));
    std::string flags;
    flags += piece.continues() ? 'M' : ' ';
    flags += (piece.FLAGS & formats::PIECE_COMPRESSED) ? 'C' : 'N';
    report_.write_line("            Size=" + right(piece.size(), 7) + " Bkpdt=" + date(piece.BKPDT.get()) +
                       " Basekey=" + std::string(piece.BASEKEY.FILENAME.view()) + "." +
                       std::string(piece.BASEKEY.EXT.view()) + " Flags=" + flags);
    report_.write_line("");
  }

  common::System& system_;
  platform::Process& process_;
  common::CatalogueCopies& copies_;
  CheckReport& report_;
  const ControlCheckOptions& options_;
  const common::CountryInfo& country_;
  std::string_view order_;
  int year_;
  TBackupsHeader header_{};
  TDisksHeader disks_header_{};
  std::vector<TDiskRec> disks_;
  std::uint32_t records_ = 1;
  std::vector<bool> chained_;         // on the free chain or a delete chain
  std::vector<std::uint32_t> newer_;  // the piece in use whose NEXTPTR names this one
};

}  // namespace

namespace {

// The usage line shows what a user may type; the repair switch stays out of it, as in every checker.
constexpr std::string_view USAGE[] = {
    " ~VAUDIT does an integrity check of the ~BACKUPS database",
    "",
    " ~VAUDIT [/F] [/Lx] [/P]",
    "",
    " /F     Lists the files on the specified disk(s)",
    " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)",
    " /P     Pauses after each screen of data",
};
constexpr std::string_view REPAIRS[] = {
    "BASEKEY has missing base record", "BASEKEY has missing backup chain",
    "BASEKEY is not chained to BKPREC, when the record names an older one"};

}  // namespace

int vaudit_main(platform::Process& process) {
  const ControlCheckOptions options = read_control_check_options(process);
  if (options.help) return checker_usage(process, USAGE, REPAIRS, options.repair);

  common::System system = options.force
                              ? common::force_open(process)
                              : common::locate_monitor(process, common::TMonitorCheck::check_gendate);
  common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
  const common::CountryInfo country = common::get_country_info(process);
  const common::UtilityLock lock(system);
  // The count starts again from 0 after each pause, so every screen holds 23 lines.
  common::Pager pager(process, options.pause, common::PagerStyle{23, false, 0, false});
  CheckReport report(process, pager, options.threshold, vaudit_style());
  {
    const common::MonitorProcessScope monitor(system);
    refuse_catalogues_on_the_wrong_drive(system);
    BackupsCheck(system, copies, report, options, country).run();
  }
  return report.write_summary();
}

}  // namespace checks
