#include "admin/keeper.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/switches.h"
#include "formats/control_files.h"

namespace admin {

using formats::TDiskRec;
using platform::Process;

namespace {

constexpr char BLANK = ' ';

enum class Output : std::uint8_t { unchanged, activate, inactivate };

struct LabelRange {
  std::int32_t first = 0;
  std::int32_t last = 0;
};

struct KeeperOptions {
  bool help = false;
  bool invalid = false;
  Output output = Output::unchanged;
  std::optional<char> mount;  // the drive to mount on
  bool swap = false;
  LabelRange range;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal digits only, and within a 32-bit number.
std::optional<std::int32_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

void read_switches(const Process& process, std::string_view switches, KeeperOptions& options) {
  const common::Switch table[] = {
      common::final_flag('?', options.help),
      common::choice('D', "AI",
                     [&](char given) {
                       const Output wanted = given == 'A' ? Output::activate : Output::inactivate;
                       if (options.output != Output::unchanged && options.output != wanted) return false;
                       options.output = wanted;
                       return true;
                     }),
      // Only a letter names a drive: anything else would send every later run after a drive that
      // cannot exist.
      common::choice('M', "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                     [&](char drive) {
                       options.mount = drive;
                       return true;
                     }),
      common::flag('S', options.swap),
  };
  common::read_switches(process, switches, table);
  if (!options.help && options.output == Output::unchanged && !options.mount && !options.swap)
    options.invalid = true;
}

// "nnnn" or "nnnn-nnnn"; a single number, also one with a dash and nothing after it, is that number to
// that number. The end is tested against the start before the pool limits it.
void read_range(std::string_view parameter, KeeperOptions& options) {
  if (parameter.empty() || parameter.front() == '-') {
    options.invalid = true;
    return;
  }
  const std::size_t dash = parameter.find('-');
  const std::optional<std::int32_t> first = decimal(parameter.substr(0, dash));
  std::optional<std::int32_t> last = first;
  if (dash != std::string_view::npos && dash + 1 < parameter.size())
    last = decimal(parameter.substr(dash + 1));
  if (!first || !last || *first > *last) {
    options.invalid = true;
    return;
  }
  options.range = {*first, *last};
}

KeeperOptions read_keeper_options(const Process& process, const common::CommandLine& line) {
  KeeperOptions options;
  read_switches(process, line.switches, options);
  if (options.help || options.invalid) return options;
  read_range(line.parameters, options);
  return options;
}

constexpr std::string_view USAGE[] = {
    " ~KEEPER sets attributes of disks under the control of ~ZOLVE",
    "",
    " ~KEEPER nnnn[-nnnn] [/D[A|I]] [/Mx] [/S]",
    "",
    " nnnn[-nnnn]  Specifies the starting and optional ending range of the disks",
    "              to have their attributes altered",
    " /D[A|I]      Activates or Inactivates the specified disk(s) for output",
    " /Mx          Changes the drive on which the specified disk(s) will be mounted",
    " /S           Swaps duplex disks.",
};

// The number after "~ZOLVE" in a label, leading blanks skipped; none when the rest is not all digits.
std::optional<std::int32_t> label_number(const TDiskRec& disk) {
  std::string_view digits = disk.VOLSER.view().substr(6);
  while (!digits.empty() && digits.front() == BLANK) digits.remove_prefix(1);
  return decimal(digits);
}

// One run over the records of ~DISKS.CTL in slot order. Records are read and written under the monitor's
// process, whose handle it is; the lines are written under the program's own.
class Keeper {
 public:
  Keeper(common::System& system, const KeeperOptions& options)
      : system_(system), process_(system.process()), options_(options) {}

  void run() {
    LabelRange range = options_.range;
    std::uint32_t next_slot = 0;
    {
      const common::MonitorProcessScope monitor(system_);
      const formats::TDisksHeader header = common::read_disks_header(process_, system_.disks_handle());
      next_slot = header.NEXTSLOT.get();
      if (range.first == 0) range.first = 1;
      const std::int32_t last_label = static_cast<std::int32_t>(header.NEXTLABEL.get()) - 1;
      if (range.last > last_label) range.last = last_label;
      if (options_.swap) {
        const formats::TBackupsHeader backups =
            common::read_backups_header(process_, system_.backups_handle());
        if (backups.PENDHEAD.get() != 0) pending_disk_ = backups.PENDDISK.get();
      }
    }
    // At least slot 1 is read: an empty pool ends with the read error of its first record.
    for (std::uint32_t slot = 1;; ++slot) {
      TDiskRec disk = read(slot);
      const std::optional<std::int32_t> number = label_number(disk);
      if (number && *number >= range.first && *number <= range.last && disk.DISKDRV != BLANK)
        change(slot, disk);
      if (number && *number > range.last) break;
      if (slot + 1 >= next_slot) break;
    }
  }

 private:
  TDiskRec read(std::uint32_t slot) {
    const common::MonitorProcessScope monitor(system_);
    return common::read_disks_ctl(process_, system_.disks_handle(), slot);
  }
  void write(std::uint32_t slot, const TDiskRec& disk) {
    const common::MonitorProcessScope monitor(system_);
    common::update_disks_ctl(process_, system_.disks_handle(), slot, disk);
  }

  // The switches in the order of their messages; the record is written back even when nothing changed.
  void change(std::uint32_t slot, TDiskRec& disk) {
    process_.write(std::string(disk.VOLSER.view()) + BLANK);
    if (options_.output == Output::inactivate) {
      process_.write(disk.inactive() ? "Already Inactive" : "Inactive");
      disk.FLAGS = static_cast<std::uint8_t>(disk.FLAGS | formats::DISK_INACTIVE);
    } else if (options_.output == Output::activate) {
      process_.write(disk.inactive() ? "Active" : "Already Active");
      disk.FLAGS = static_cast<std::uint8_t>(disk.FLAGS & ~formats::DISK_INACTIVE);
    }
    if (options_.mount) {
      const char drive = *options_.mount;
      process_.write((disk.DISKDRV == drive ? "Already mounts on " : "Mounts on ") + std::string(1, drive));
      disk.DISKDRV = drive;
    }
    if (options_.swap) swap(slot, disk);
    write(slot, disk);
    process_.write_line();
  }

  // The partner's record is written first, with this record's label; this record follows with the
  // caller's write.
  void swap(std::uint32_t slot, TDiskRec& disk) {
    const std::uint32_t partner_slot = disk.DUPLEXID.get();
    if (partner_slot == 0) {
      process_.write("Not Duplex");
      return;
    }
    if (pending_disk_ && (*pending_disk_ == slot || *pending_disk_ == partner_slot)) {
      process_.write("Not Swapped, Duplex copy pending");
      return;
    }
    TDiskRec partner = read(partner_slot);
    std::swap(partner.VOLSER, disk.VOLSER);
    write(partner_slot, partner);
    process_.write("Swapped with " + std::string(disk.VOLSER.view()));
  }

  common::System& system_;
  Process& process_;
  const KeeperOptions& options_;
  std::optional<std::uint32_t> pending_disk_;  // the main disk of the pending duplex copies
};

}  // namespace

int keeper_main(Process& process) {
  const KeeperOptions options = read_keeper_options(process, common::parse_command_line(process));
  if (options.help) return common::write_usage(process, USAGE);
  if (options.invalid) common::invalid_parameter(process);

  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_enabled);
  const common::UtilityLock lock(system, common::EXIT_USER_STOP);
  Keeper(system, options).run();
  return 0;
}

}  // namespace admin
