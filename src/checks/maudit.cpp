#include "checks/maudit.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
using formats::TDiskRec;
using formats::TDisksHeader;

ReportStyle maudit_style() {
  ReportStyle style;
  style.summary_texts = {" Informatory messages", " Warning messages", " Error messages", " Fatal messages"};
  style.exit_codes = {1, 2, 2, 2};
  return style;
}

std::string right(std::int64_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

// The number in a label after "~ZOLVE": leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, and nothing after them; taken as a signed 16-bit value.
std::optional<std::int16_t> label_number(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') base = 16, ++at;
  if (at >= text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    value = (value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit)) & 0xFFFF;
  }
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

bool floppy_drive(char letter) {
  return letter == 'A' || letter == 'B';
}

// What ~BACKUPS.CTL says of one disk.
struct DiskPieces {
  std::uint32_t named = 0;      // records whose DISKID is the disk
  std::uint16_t last_file = 0;  // the largest FILEID among them
  std::uint32_t free = 0;       // of those, the ones on the free chain
};

// Ends the run after a chain that comes back on itself has been reported.
struct ChainLoops {};

class DisksCheck {
 public:
  DisksCheck(common::System& system, CheckReport& report, const ControlCheckOptions& options)
      : system_(system), process_(system.process()), report_(report), options_(options) {}

  // Runs with the monitor's process (or the forced block's) current; false when a looping chain ended it.
  bool run() {
    disks_header_ = common::read_disks_header(process_, system_.disks_handle());
    backups_header_ = common::read_backups_header(process_, system_.backups_handle());
    try {
      count_pieces();
      for (std::uint16_t slot = 1; slot < slots(); ++slot) check_disk(slot);
    } catch (const ChainLoops&) {
      return false;
    }
    return true;
  }

 private:
  std::uint16_t slots() const { return disks_header_.NEXTSLOT.get(); }
  TDiskRec read_disk(std::uint32_t slot) const {
    return common::read_disks_ctl(process_, system_.disks_handle(), slot);
  }
  TBackupRec read_piece(std::uint32_t n) const {
    return common::read_backups_ctl(process_, system_.backups_handle(), n);
  }
  bool in_table(std::uint32_t n) const { return n != 0 && n < records_; }

  void count_pieces() {
    const std::int64_t next_free = static_cast<std::int32_t>(backups_header_.NEXTFREE.get());
    std::int64_t in_file = next_free;
    if (const auto end = process_.calls().seek(system_.backups_handle(), 0, platform::SeekFrom::end))
      in_file = *end / sizeof(TBackupRec);
    records_ = static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::min(next_free, in_file)));
    seen_.assign(records_, 0);
    pieces_.assign(std::max<std::uint16_t>(slots(), 1), DiskPieces{});

    // Only the records the file holds: one counted and never written is in no disk's use.
    for (std::uint32_t n = 1; n < records_; ++n) {
      const TBackupRec piece = read_piece(n);
      const std::uint16_t disk = piece.DISKID.get();
      if (disk == 0 || disk >= slots()) continue;
      ++pieces_[disk].named;
      pieces_[disk].last_file = std::max(pieces_[disk].last_file, piece.FILEID.get());
    }
    walk(
        backups_header_.FREECHAIN.get(), FREE_WALK,
        [&](std::uint32_t, const TBackupRec& piece) {
          const std::uint16_t disk = piece.DISKID.get();
          if (disk != 0 && disk < slots()) ++pieces_[disk].free;
        },
        [](std::uint32_t n) { return "Loop Detected on Free Chain, Record " + std::to_string(n); });
  }

  // Follows a chain inside the file; a record met twice on the same walk is reported and ends the run.
  template <typename Visit, typename Message>
  void walk(std::uint32_t first, std::uint32_t mark, Visit visit, Message message) {
    for (std::uint32_t at = first; in_table(at);) {
      if (seen_[at] == mark) {
        report_.report_error(message(at));
        throw ChainLoops{};
      }
      seen_[at] = mark;
      const TBackupRec piece = read_piece(at);
      visit(at, piece);
      at = piece.NEXTPTR.get();
    }
  }

  void check_disk(std::uint16_t slot) {
    report_.pager().set_place(right(slot, 10));
    report_.begin_record();
    bool fixed = false;
    TDiskRec disk = read_disk(slot);
    const std::uint16_t partner_slot = disk.DUPLEXID.get();
    const bool partner_known = partner_slot != 0 && partner_slot < slots();

    if (disk.space() < 0) report_.report_error("SPACE < 0");
    if (partner_slot >= slots()) report_.report_error("DUPLEXID > nextslot");
    const std::string_view label = disk.VOLSER.view();
    if (label.substr(0, 6) != "~ZOLVE") report_.report_error("VOLSER name invalid");
    const std::optional<std::int16_t> number = label_number(label.substr(6));
    if (!number || (*number != slot && *number != slot + 1 && *number != slot - 1))
      report_.report_error("VOLSER number invalid");
    const std::uint16_t cluster = disk.CLSIZE.get();
    if (cluster < 256 || cluster > 16384 || (cluster & (cluster - 1)) != 0)
      report_.report_info("CLSIZE invalid");

    if (disk.DISKDRV == ' ') {
      // The duplex copy of a pair: its partner holds the drive letter.
      if (partner_slot == 0) report_.report_error("DUPLEXID for Duplex is 0");
      if (disk.space() != 0) report_.report_error("SPACE on Duplex <> 0");
      if (partner_slot == 0 || (partner_known && !floppy_drive(read_disk(partner_slot).DISKDRV)))
        report_.report_info("DISKDRV invalid");
    } else {
      check_data_disk(slot, disk, fixed);
      if (partner_known) {
        const std::uint16_t back = read_disk(partner_slot).DUPLEXID.get();
        if (back != slot)
          report_.report_error("DUPLEXID <> Duplexid of duplex(" + std::to_string(back) + ")");
      }
    }

    if (options_.full || report_.dump_due()) dump(slot, disk);
    if (options_.repair && fixed) {
      common::update_disks_ctl(process_, system_.disks_handle(), slot, disk);
      report_.count_repaired();
    }
  }

  void check_data_disk(std::uint16_t slot, TDiskRec& disk, bool& fixed) {
    std::uint32_t released = 0;
    // A head outside the file is as invalid an entry as a record of another disk.
    if (disk.DCHAIN.get() != 0 && !in_table(disk.DCHAIN.get()))
      report_.report_error("DCHAIN contains invalid entry");
    walk(
        disk.DCHAIN.get(), slot,
        [&](std::uint32_t, const TBackupRec& piece) {
          ++released;
          if (piece.DISKID.get() != slot) report_.report_error("DCHAIN contains invalid entry");
          if (piece.NEXTPTR.get() != 0 && !in_table(piece.NEXTPTR.get()))
            report_.report_error("DCHAIN contains invalid entry");
        },
        [slot](std::uint32_t n) {
          return "Loop Detected on Logical Delete Chain, Disk " + std::to_string(slot) + " Record " +
                 std::to_string(n);
        });
    const DiskPieces& pieces = pieces_[slot];
    if (disk.NXTFILEN.get() <= pieces.last_file)
      report_.report_error("NXTFILEN <= total files (" + std::to_string(pieces.last_file) + ")");
    const std::int64_t live = std::int64_t{pieces.named} - pieces.free - released;
    if (disk.NUMFILES.get() != live) {
      report_.report_error("NUMFILES <> actual files (" + std::to_string(live) + ")");
      // The count is what the pieces say, as the next run would set it; a count that the pieces cannot
      // give is left for the run to judge.
      if (live >= 0 && live <= 0xFFFF) {
        disk.NUMFILES = static_cast<std::uint16_t>(live);
        fixed = true;
      }
    }
    if (!floppy_drive(disk.DISKDRV)) report_.report_info("DISKDRV invalid");
    if ((disk.FLAGS & 0x7F) != 0) {
      report_.report_error("FLAGS are set for unasigned bits");
      disk.FLAGS = static_cast<std::uint8_t>(disk.FLAGS & formats::DISK_INACTIVE);
      fixed = true;
    }
  }

  void dump(std::uint16_t slot, const TDiskRec& disk) {
    report_.write_line("Record=" + right(slot, 4) + " Space=" + std::to_string(disk.space()) +
                       " Duplexid=" + std::to_string(disk.DUPLEXID.get()) + " Nxtfilen=" +
                       std::to_string(disk.NXTFILEN.get()) + " Dchain=" + std::to_string(disk.DCHAIN.get()) +
                       " Numfiles=" + std::to_string(disk.NUMFILES.get()));
    report_.write_line("            Volser=" + std::string(disk.VOLSER.view()) + " Diskdrv=" + disk.DISKDRV +
                       " Clsize=" + std::to_string(disk.CLSIZE.get()));
    report_.write_line("");
  }

  // Walk marks: a delete chain's is its disk's slot, the free chain's one no slot can have.
  static constexpr std::uint32_t FREE_WALK = 0x10000;

  common::System& system_;
  platform::Process& process_;
  CheckReport& report_;
  const ControlCheckOptions& options_;
  TDisksHeader disks_header_{};
  TBackupsHeader backups_header_{};
  std::uint32_t records_ = 1;
  std::vector<std::uint32_t> seen_;  // the mark of the last walk that passed each record
  std::vector<DiskPieces> pieces_;
};

}  // namespace

namespace {

// The usage line shows what a user may type; the repair switch stays out of it, as in every checker.
constexpr std::string_view USAGE[] = {
    " ~MAUDIT does an integrity check of the ~DISKS database",
    "",
    " ~MAUDIT [/F] [/Lx] [/P]",
    "",
    " /F     Lists the files on the specified disk(s)",
    " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)",
    " /P     Pauses after each screen of data",
};
constexpr std::string_view REPAIRS[] = {"FLAGS are set for unasigned bits", "NUMFILES <> actual files"};

}  // namespace

int maudit_main(platform::Process& process) {
  const ControlCheckOptions options = read_control_check_options(process);
  if (options.help) return checker_usage(process, USAGE, REPAIRS, options.repair);

  common::System system = options.force
                              ? common::force_open(process)
                              : common::locate_monitor(process, common::TMonitorCheck::check_gendate);
  const common::UtilityLock lock(system);
  (void)common::get_country_info(process);  // no date is printed, but the country is read as at every start
  common::Pager pager(process, options.pause);
  CheckReport report(process, pager, options.threshold, maudit_style());
  {
    const common::MonitorProcessScope monitor(system);
    DisksCheck(system, report, options).run();
  }
  return report.write_summary();
}

}  // namespace checks
