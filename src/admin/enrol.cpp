#include "admin/enrol.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/disk_mount.h"
#include "common/line_input.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/switches.h"
#include "formats/control_files.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace admin {

using common::TMediaInfo;
using formats::TDiskRec;
using formats::TDisksHeader;
using platform::Process;

namespace {

constexpr std::string_view POOL_LABEL_PREFIX = "~ZOLVE";
constexpr char PROMPT_PARAMETER[] = "PROMPT";
constexpr char BLANK = ' ';

struct EnrolOptions {
  bool help = false;
  bool duplex = false;
  bool prompt = false;  // ask for the drive, and ask again when a monitored one is named
  std::string drive;    // "A:" as given
};

bool is_drive_letter(char c) {
  return c >= 'A' && c <= 'Z';
}

// Switches first, so that "/?" needs neither a parameter nor the monitor.
EnrolOptions read_enrol_options(const Process& process, const common::CommandLine& line) {
  EnrolOptions options;
  const common::Switch table[] = {
      common::final_flag('?', options.help),
      common::flag('D', options.duplex),
  };
  common::read_switches(process, line.switches, table);
  if (options.help) return options;
  if (line.parameters == PROMPT_PARAMETER) {
    options.prompt = true;
  } else if (line.parameters.size() == 2 && line.parameters[1] == ':' &&
             is_drive_letter(line.parameters[0])) {
    // Only a letter names a drive: DOS takes drive number 0 for the current drive, which would put a pool
    // label on whatever disk that is.
    options.drive = line.parameters;
  } else {
    common::invalid_parameter(process);
  }
  return options;
}

constexpr std::string_view USAGE[] = {
    " ~ENROL catalogues new disks to the disk control file, Disks must be formatted,",
    "       but do not need a Label as ~ZOLVE will allocate the next",
    "       label from its pool.",
    "",
    " ~ENROL drive: [/D]",
    "",
    " drive  Specifies the drive on which the new disk(s) to be catalogued to the",
    "        disk control file are to be mounted",
    "",
    " /D     Specifies that all disks being catalogued should be done as Duplex",
    "        pairs. Each pair must have the same amount of free space on them.",
};

// The drive the disks will be mounted in: never a monitored one, whose files would be moved out onto
// themselves. With "PROMPT" the user is asked until the answer will do.
char choose_drive(const Process& process, const common::System& system, const EnrolOptions& options) {
  for (;;) {
    std::string parameter = options.drive;
    if (options.prompt) {
      std::string answer;
      do {
        process.write_line("Please enter Drive letter on which new");
        process.write("disks to be catalogued will be mounted ");
        answer = common::read_line(process, true);
      } while (answer.size() != 1);
      parameter = answer + ":";
    }
    char& letter = parameter[0];
    letter = platform::upper_case(letter);
    if (!is_drive_letter(letter)) continue;  // only with PROMPT: the command line was checked already
    if (system.drive_index(letter) == 0) return letter;
    if (!options.prompt)
      common::halt(process, "Drive " + parameter + " is a monitored drive.", common::EXIT_USER_STOP);
    process.write_line("Drive " + parameter + " is a monitored drive.");
  }
}

// DOS closes every file this process opened, the FCB through which the label entry was made among them.
void close_own_files(const Process& process) {
  process.dos().close_process_files(process.psp());
}

// The extended FCB of a volume label: FFh, five reserved bytes, the attribute, then an FCB.
constexpr std::size_t XFCB_ATTRIBUTE = 6;
constexpr std::size_t XFCB_DRIVE = 7;
constexpr std::size_t XFCB_NAME = 8;
constexpr std::size_t XFCB_SIZE = 44;

// Gives the disk in the drive the label and serial, in the boot record and as the root's label entry.
bool write_pool_label(const Process& process, std::uint8_t drive, TMediaInfo& media, std::uint16_t number,
                      std::uint32_t serial) {
  const platform::DosCalls& calls = process.calls();
  media.LABEL.assign(pool_label(number));
  media.SERIAL = serial;
  if (!calls.set_media_id(drive, platform::bytes_of(media))) return false;

  std::array<std::uint8_t, 128> dta{};
  std::array<std::uint8_t, XFCB_SIZE> fcb{};
  fcb[0] = 0xFF;
  fcb[XFCB_ATTRIBUTE] = platform::ATTR_VOLUME;
  fcb[XFCB_DRIVE] = drive;
  std::memset(fcb.data() + XFCB_NAME, '?', 11);

  // The search answers in the DTA; the program's own DTA is put back before this buffer goes.
  const auto previous_dta = calls.get_dta();
  (void)calls.set_dta(dta);
  bool labelled = true;
  if (calls.fcb_call(platform::DosFunction::fcb_find_first, fcb) == 0) {
    std::memcpy(fcb.data() + XFCB_NAME, dta.data() + XFCB_NAME, 11);
    labelled = calls.fcb_call(platform::DosFunction::fcb_delete, fcb) == 0;
  }
  if (labelled) {
    std::memcpy(fcb.data() + XFCB_NAME, media.LABEL.text.data(), 11);
    labelled = calls.fcb_call(platform::DosFunction::fcb_create, fcb) == 0;
  }
  if (previous_dta) (void)calls.set_dta(*previous_dta);
  return labelled;
}

bool is_pool_disk(const std::optional<TMediaInfo>& media) {
  return media && media->LABEL.view().starts_with(POOL_LABEL_PREFIX);
}

// One run: the header held in memory, and the two disk records whose fixed fields are set once.
class Enrolment {
 public:
  Enrolment(Process& process, common::System& system, char letter, bool duplex)
      : process_(process),
        system_(system),
        letter_(letter),
        drive_(static_cast<std::uint8_t>(letter - 64)),
        duplex_(duplex) {
    first_.NXTFILEN = 1;
    first_.DISKDRV = letter;
    second_.DISKDRV = BLANK;
    const common::MonitorProcessScope monitor(system_);
    header_ = common::read_disks_header(process_, system_.disks_handle());
  }

  // One disk, or one pair, from the first prompt to "Disk(s) Catalogued". Ctrl-C ends the program.
  void enrol_next() {
    if (!prepare_first()) return;
    if (duplex_) prepare_partner();
    const std::uint16_t count = duplex_ ? 2 : 1;
    header_.NEXTLABEL = static_cast<std::uint16_t>(header_.NEXTLABEL.get() + count);
    header_.NEXTSLOT = static_cast<std::uint16_t>(header_.NEXTSLOT.get() + count);
    record_disks();
    process_.write_line("Disk(s) Catalogued");
  }

 private:
  void wait_for_disk(std::string_view prompt) {
    process_.write_line(std::string(prompt) + letter_);
    process_.write_line("and press any key when ready or ^C to finish . . .");
    if (process_.dos().console_input_no_echo() == platform::KEY_CTRL_C) process_.exit(common::EXIT_USER_STOP);
  }

  // The media-ID block is read from the disk and changed in place for the set call.
  std::optional<TMediaInfo> read_media() {
    auto read = common::get_media_id(process_, drive_);
    if (read) media_ = *read;
    if (is_pool_disk(read)) process_.write_line("Already ~ZOLVE managed disk");
    return read;
  }

  // Label, directory and free space: the steps both disks of a pair go through. False, after its line,
  // when the disk is not to be catalogued.
  bool label_and_measure(std::uint16_t number, TDiskRec& record) {
    const bool labelled = write_pool_label(process_, drive_, media_, number, header_.POOLSER.get());
    close_own_files(process_);
    if (!labelled) {
      process_.write_line("Label creation failed, disk not catalogued");
      return false;
    }
    record.VOLSER = media_.LABEL;
    process_.write_line("Label " + std::string(media_.LABEL.view()) + " created");
    if (!process_.calls().make_directory(std::string(1, letter_) + ":\\~ZOLVE")) {
      process_.write_line("MKDIR failed, disk not catalogued!");
      return false;
    }
    const auto free = process_.calls().disk_free(drive_);
    if (!free) {
      process_.write_line("Freespace obtain failed, disk not catalogued!");
      return false;
    }
    record.set_space(static_cast<std::int32_t>(free->free_bytes()));
    return true;
  }

  bool prepare_first() {
    wait_for_disk("Insert empty formatted disk in drive ");
    const std::optional<TMediaInfo> media = read_media();
    if (is_pool_disk(media)) return false;
    if (header_.NEXTLABEL.get() == 1 && media) {
      // The first disk of the pool keeps its own serial, and every later disk is given it.
      header_.POOLSER = media->SERIAL;
      system_.block().POOLSER = media->SERIAL;
    }
    if (!label_and_measure(header_.NEXTLABEL.get(), first_)) return false;
    const auto allocation = process_.calls().drive_allocation(drive_);
    if (!allocation) {
      process_.write_line("Freespace obtain failed, disk not catalogued!");
      return false;
    }
    const auto cluster =
        static_cast<std::uint16_t>(allocation->sectors_per_cluster * allocation->bytes_per_sector);
    first_.CLSIZE = cluster;
    second_.CLSIZE = cluster;
    return true;
  }

  // The partner carries the same pieces, so it must hold exactly as much.
  void prepare_partner() {
    const auto number = static_cast<std::uint16_t>(header_.NEXTLABEL.get() + 1);
    for (;;) {
      wait_for_disk("Insert empty Duplex pair of last disk in drive ");
      if (is_pool_disk(read_media())) continue;
      TDiskRec measured = second_;
      if (!label_and_measure(number, measured)) continue;
      if (measured.space() == first_.space()) {
        second_.VOLSER = measured.VOLSER;
        return;
      }
      process_.write_line("Freespace on both disks not equal.");
      process_.write_line("First  disk =" + right_aligned(first_.space()));
      process_.write_line("Second disk =" + right_aligned(measured.space()));
    }
  }

  static std::string right_aligned(std::int32_t value) {
    const std::string digits = std::to_string(value);
    return std::string(digits.size() < 10 ? 10 - digits.size() : 0, BLANK) + digits;
  }

  // The records go first and are committed before the header that counts them is written: after a power
  // cut the header never counts a record that is not on disk. The header is committed too, so that
  // "Disk(s) Catalogued" is true when it shows.
  void record_disks() {
    const common::MonitorProcessScope monitor(system_);
    const std::uint16_t handle = system_.disks_handle();
    const std::uint32_t next_slot = header_.NEXTSLOT.get();
    if (duplex_) {
      first_.DUPLEXID = static_cast<std::uint16_t>(header_.NEXTLABEL.get() - 1);
      second_.DUPLEXID = static_cast<std::uint16_t>(header_.NEXTLABEL.get() - 2);
      common::update_disks_ctl(process_, handle, next_slot - 2, first_, true);
      common::update_disks_ctl(process_, handle, next_slot - 1, second_, true);
    } else {
      first_.DUPLEXID = 0;
      common::update_disks_ctl(process_, handle, next_slot - 1, first_, true);
    }
    common::update_disks_header(process_, handle, header_, true);
  }

  Process& process_;
  common::System& system_;
  const char letter_;
  const std::uint8_t drive_;  // 1 = A
  const bool duplex_;
  TDisksHeader header_{};
  TDiskRec first_{};   // the simplex disk, or the main disk of a pair
  TDiskRec second_{};  // the duplex copy: no space or file numbers of its own, no drive
  TMediaInfo media_{};
};

}  // namespace

std::string pool_label(std::uint16_t number) {
  const std::string digits = std::to_string(number);
  return std::string(POOL_LABEL_PREFIX) + std::string(5 - digits.size(), BLANK) + digits;
}

int enrol_main(Process& process) {
  const EnrolOptions options = read_enrol_options(process, common::parse_command_line(process));
  if (options.help) return common::write_usage(process, USAGE);

  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_enabled);
  const char letter = choose_drive(process, system, options);
  // With PROMPT it is a run's child that asks for more disks, and works under the run's flag.
  const common::UtilityLock lock(system, common::EXIT_USER_STOP, options.prompt);

  Enrolment enrolment(process, system, letter, options.duplex);
  for (;;) enrolment.enrol_next();
}

}  // namespace admin
