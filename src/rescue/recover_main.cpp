// ~RECOVER: brings the databases back from a recovery set. Booted from the set's first diskette, it
// offers FDISK, FORMAT for every monitored drive and SYS, installs the second-stage start-up and asks
// for a reboot. On a running system it recovers the databases and programs only, with the monitor
// disabled meanwhile.
//
// Nothing live is touched before the set has shown that it is whole: ~SYS.CTL is read and checked
// first, and every stream is decoded beside its file under a name of its own. Only when all of them
// came out complete are the live files set aside and the new ones put in their place; a wrong or
// damaged diskette leaves the system as it was, the monitor enabled again.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/copy_file.h"
#include "common/dos_helpers.h"
#include "common/line_input.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "keyfile/key_file.h"
#include "lzhuf/lzhuf.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"
#include "rescue/recover_screen.h"
#include "rescue/rescue.h"
#include "rescue/rescue_steps.h"
#include "rescue/sys_ctl.h"

namespace rescue {

namespace {

using common::error_line;
using platform::code;
using platform::DosError;

struct RecoverOptions {
  bool usage = false;
  bool monochrome = false;  // /M: no colours anywhere
  std::string source;       // the parameter: where the set's files are
};

RecoverOptions read_options(const platform::Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  RecoverOptions options;
  const RescueSwitches switches = read_rescue_switches(process, line.switches);
  options.usage = switches.usage;
  options.monochrome = switches.monochrome;
  options.source = std::string(common::trim(line.parameters));
  return options;
}

int recover_usage(const platform::Process& process) {
  for (const std::string_view line :
       {"",
        "Recovers your hard disk from a recovery diskette",
        "",
        "~RECOVER [drive:][path]",
        "",
        "  [drive:][path]",
        "     Specifies drive, and/or directory on which the recovery files are located.",
        "",
        " ~RECOVER will optionally invoke the following utilities to help you",
        "          recover your hard disk, if you booted from the recovery disk :-",
        "          FDISK",
        "          FORMAT",
        "          SYS",
        "",
        " ~RECOVER will then restore all ~ZOLVE databases and essential ~ZOLVE",
        "          programs before requesting a reboot to continue the recovery",
        "",
        " If ~ZOLVE is active it will be deactivated during the restore process",
        " and only the ~ZOLVE databases will be recovered",
        "",
        " This program should only be used in emergencies as indiscriminate use",
        " could result in the loss of ZolvedOut files and Statistics."})
    process.write_line(line);
  return 0;
}

bool under_windows(platform::Dos& dos) {
  platform::Registers windows;
  windows.ax = 0x1600;
  dos.int2f(windows);
  if (windows.al() != 0x00 && windows.al() != 0x80) return true;
  platform::Registers standard;
  standard.ax = 0x4680;
  dos.int2f(standard);
  return standard.al() != 0x80;
}

bool is_letter(char c) {
  return c >= 'A' && c <= 'Z';
}

// What a diskette's ~SYS.CTL must hold to describe a set that ~SYS made.
bool plausible(const TSysCtl& ctl) {
  const std::string drives = ctl.drives();
  if (drives.empty()) return false;
  for (std::size_t i = 0; i < ctl.DRIVES.size(); ++i) {
    if (i < drives.size() ? !is_letter(drives[i]) : ctl.DRIVES[i] != 0) return false;
  }
  const std::string_view install = ctl.INSTPATH.view();
  return install.size() >= 2 && is_letter(install[0]) && install[1] == ':' && is_letter(ctl.BOOTDRV) &&
         ctl.ROOTCAT <= 1;
}

// The copies on the volumes of one set agree on everything but the volume counts.
bool same_set(const TSysCtl& a, const TSysCtl& b) {
  return a.DRIVES == b.DRIVES && a.DATSIZE == b.DATSIZE && a.IDXSIZE == b.IDXSIZE &&
         a.DISKSSIZE.get() == b.DISKSSIZE.get() && a.BACKUPSSIZE.get() == b.BACKUPSSIZE.get() &&
         a.INSTPATH.view() == b.INSTPATH.view() && a.ROOTCAT == b.ROOTCAT;
}

// 0 when a catalogue reads from its control record to its end in at most `most` records, else the
// engine's status, or 1 for a file that is no catalogue.
keyfile::TKeyStatus read_through(const platform::DosCalls& dos, keyfile::TKeyFile& file, std::uint32_t most) {
  formats::TCatRec record{};
  keyfile::TKeyStatus status = keyfile::key_next(dos, file, platform::bytes_of(record));
  if (status != keyfile::KEY_OK) return status == keyfile::KEY_END ? keyfile::KEY_NOT_FOUND : status;
  if (record.RECIND != 'C') return keyfile::KEY_NOT_FOUND;
  for (std::uint32_t n = 1; n <= most; ++n) {
    status = keyfile::key_next(dos, file, platform::bytes_of(record));
    if (status == keyfile::KEY_END) return keyfile::KEY_OK;
    if (status != keyfile::KEY_OK) return status;
  }
  return keyfile::KEY_NOT_FOUND;
}

// One compressed file of the set and the file it becomes.
struct SetFile {
  std::string diskette_name;  // "~ZOLVEC.IDX"
  std::string target;         // "C:\~ZOLVE.IDX"
  std::uint32_t size = 0;
  std::uint8_t TSysCtl::*counter = nullptr;                                    // DISKSVOLS, BACKUPSVOLS
  std::array<std::uint8_t, formats::MAX_DRIVES> TSysCtl::*counters = nullptr;  // DATVOLS, IDXVOLS
  std::size_t drive = 0;

  // Decoded beside the target, with "$" for the last letter of its name, until all are whole:
  // "~ZOLV$.IDX" and "~ZOLV$.DAT" still open as a catalogue pair.
  std::string decoded() const {
    std::string name = target;
    name[name.rfind('.') - 1] = '$';
    return name;
  }
  std::uint8_t further_volumes(const TSysCtl& ctl) const {
    return counter ? ctl.*counter : (ctl.*counters)[drive];
  }
};

class RecoverRun {
 public:
  RecoverRun(platform::Process& process, const RecoverOptions& options)
      : process_(process),
        options_(options),
        system_(common::locate_monitor(process, common::TMonitorCheck::check_optional)),
        work_(lzhuf::DECODER_WORK_SIZE, 0) {}

  int run();

 private:
  [[noreturn]] void fail(std::string_view line) {
    screen_->say(line);
    recover_failed();
  }
  [[noreturn]] void recover_failed() {
    process_.dos().set_current_psp(process_.psp());
    if (screen_) screen_->status("~RECOVER failed");
    throw platform::ProgramExit{1};
  }
  void say(std::string_view line) { screen_->say(line); }

  std::string source_prefix() const;
  TSysCtl read_sys_ctl();
  std::optional<TSysCtl> read_sys_ctl_quietly() const;
  std::vector<SetFile> set_files() const;
  void disable_monitor();
  void run_dos_program(std::string_view name, std::string_view command_line);
  void prepare_hard_disk();
  void copy_from_diskette(const std::string& name, const std::string& destination);
  void restore_compressed(const SetFile& file);
  void mount_next_volume();
  void check_decoded(const std::vector<SetFile>& files);
  void discard_decoded(const std::vector<SetFile>& files);
  void close_monitor_files();
  void put_in_place(const std::vector<SetFile>& files);
  void hand_back_to_monitor();

  platform::Process& process_;
  const RecoverOptions& options_;
  common::System system_;
  std::optional<RecoverScreen> screen_;
  TSysCtl ctl_{};
  std::string source_;
  std::string catdir_;
  std::string monitor_install_;
  std::uint8_t state_before_ = formats::MON_ACTIVE;
  int volume_ = 1;
  std::vector<std::uint8_t> work_;
  lzhuf::TLzhufParams codec_;
};

// The parameter as a full path with a trailing "\", or the directory ~RECOVER was started from.
std::string RecoverRun::source_prefix() const {
  if (options_.source.empty()) return common::get_program_dir(process_) + "\\";
  std::string source = platform::upper_case(options_.source);
  if (source.size() == 2 && source[1] == ':') {
    const auto current = process_.calls().current_directory(static_cast<std::uint8_t>(source[0] - 'A' + 1));
    source += "\\" + current.value_or("");
  } else if (source.size() < 2 || source[1] != ':') {
    const char letter = static_cast<char>('A' + process_.calls().current_disk());
    if (source.front() == '\\') {
      source = std::string(1, letter) + ":" + source;
    } else {
      const auto current = process_.calls().current_directory(0);
      source = std::string(1, letter) + ":\\" + current.value_or("") +
               (current && !current->empty() ? "\\" : "") + source;
    }
  }
  if (source.back() != '\\') source += '\\';
  return source;
}

std::optional<TSysCtl> RecoverRun::read_sys_ctl_quietly() const {
  const auto handle = common::open_file_read(process_, source_ + std::string(SYS_CTL_NAME));
  if (!handle) return std::nullopt;
  TSysCtl ctl{};
  const auto got = process_.calls().read(*handle, platform::bytes_of(ctl));
  (void)process_.calls().close(*handle);
  if (!got || *got != sizeof(TSysCtl) || !plausible(ctl)) return std::nullopt;
  return ctl;
}

TSysCtl RecoverRun::read_sys_ctl() {
  const std::string path = source_ + std::string(SYS_CTL_NAME);
  const auto handle = common::open_file_read(process_, path);
  if (!handle) fail(error_line(code(handle.error()), common::OP_OPENING, path));
  TSysCtl ctl{};
  const auto got = process_.calls().read(*handle, platform::bytes_of(ctl));
  if (!got) fail(error_line(code(got.error()), common::OP_READING, path));
  if (const auto closed = process_.calls().close(*handle); !closed)
    fail(error_line(code(closed.error()), common::OP_CLOSING, path));
  if (*got != sizeof(TSysCtl) || !plausible(ctl))
    fail(path + " is damaged, or not from a ~ZOLVE recovery diskette");
  const std::string first = source_ + "~ZOLVE" + ctl.drives().substr(0, 1) + ".IDX";
  if (!process_.calls().get_attributes(first))
    fail(first + " is missing: this is not the first recovery diskette");
  return ctl;
}

std::vector<SetFile> RecoverRun::set_files() const {
  std::vector<SetFile> files;
  const std::string drives = ctl_.drives();
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const std::string base = drives[i] + catdir_ + "~ZOLVE";
    const std::string copy = std::string("~ZOLVE") + drives[i];
    files.push_back({copy + ".IDX", base + ".IDX", ctl_.IDXSIZE[i], nullptr, &TSysCtl::IDXVOLS, i});
    files.push_back({copy + ".DAT", base + ".DAT", ctl_.DATSIZE[i], nullptr, &TSysCtl::DATVOLS, i});
  }
  const std::string install(ctl_.INSTPATH.view());
  files.push_back({"~DISKSC.CTL", install + "\\~DISKS.CTL", ctl_.DISKSSIZE, &TSysCtl::DISKSVOLS, nullptr, 0});
  files.push_back(
      {"~BACKUPC.CTL", install + "\\~BACKUPS.CTL", ctl_.BACKUPSSIZE, &TSysCtl::BACKUPSVOLS, nullptr, 0});
  return files;
}

void RecoverRun::disable_monitor() {
  monitor_install_ = platform::upper_case(system_.install_dir());
  if (!monitor_install_.empty() && monitor_install_.back() == '\\') monitor_install_.pop_back();
  state_before_ = system_.block().MONSTATE;
  system_.block().MONSTATE = formats::MON_DISABLED;
  say("~ZOLVE has been disabled");
}

void RecoverRun::run_dos_program(std::string_view name, std::string_view command_line) {
  const common::ProgramRun run = run_system_program(process_, source_ + std::string(name), command_line);
  if (run.error != DosError::none) fail("Error Cannot locate " + std::string(name) + " System program");
  screen_->keep_frame();
  if (run.exit_code != 0) say("Return code " + std::to_string(run.exit_code) + " from " + std::string(name));
}

// Booted from the diskette: the hard disk may be new, or wiped.
void RecoverRun::prepare_hard_disk() {
  if (screen_->ask("Execute FDISK", {"If you are recovering your hard disk and it was partitioned",
                                     "into multiple logical drives, you will need to run FDISK to",
                                     "re-created the partition tables before FORMATing the drives.",
                                     "Reply Y to execute FDISK else reply N"})) {
    run_dos_program("FDISK", "");
    screen_->draw_frame(true);
  }
  for (const char drive : ctl_.drives()) {
    if (!screen_->ask(
            std::string("Execute FORMAT for ") + drive + " Drive",
            {"If you are recovering your hard disk it will probably be", "necessary to FORMAT it."}))
      continue;
    run_dos_program("FORMAT", std::string(" ") + drive + ":");
    screen_->draw_frame(false);
  }
  if (screen_->ask("Execute SYS",
                   {"If you are recovering your hard disk, it will be necessary",
                    "to reload DOS onto it using the SYS command.", "Reply Y to execute SYS else reply N"})) {
    run_dos_program("SYS", source_ + " " + ctl_.BOOTDRV + ":");
    screen_->draw_frame(false);
  }
  const std::string boot(1, ctl_.BOOTDRV);
  copy_from_diskette("AUTOEXEC.~BK", boot + ":\\AUTOEXEC.~BK");
  copy_from_diskette("AUTOEXEC.~~T", boot + ":\\AUTOEXEC.BAT");
  copy_from_diskette("CONFIG.~BK", boot + ":\\CONFIG.SYS");
}

void RecoverRun::copy_from_diskette(const std::string& name, const std::string& destination) {
  const std::string source = source_ + name;
  screen_->status("Copying " + source);
  const common::TCopyStatus status = common::copy_file(process_, source, destination, false);
  if (status != common::COPY_OK) fail("Error " + std::to_string(status) + " Copying " + source);
}

// The stream of one file, over as many volumes as ~SYS spread it; it must come out whole.
void RecoverRun::restore_compressed(const SetFile& file) {
  const std::string output_name = file.decoded();
  screen_->status("Restoring Compressed backup of " + file.target);
  const auto output = common::create_file_making_path(process_, output_name);
  if (!output) fail(error_line(code(output.error()), common::OP_CREATING, output_name));
  const std::string input_name = source_ + file.diskette_name;
  auto input = common::open_file_read(process_, input_name);
  if (!input) fail(error_line(code(input.error()), common::OP_OPENING, input_name));

  codec_ = lzhuf::TLzhufParams{};
  codec_.FUNC = lzhuf::LZ_START;
  codec_.INHANDLE = *input;
  codec_.OUTHANDLE = *output;
  codec_.WORKSIZE = static_cast<std::uint16_t>(work_.size());
  codec_.ORIGSIZE = file.size;
  codec_.SPINNER = 0;
  int used = 0;
  bool input_open = true;
  for (;;) {
    lzhuf::lzhuf_decode(codec_, work_, process_.calls());
    if (codec_.RESULT != lzhuf::LZ_INPUT_ENDED || !input_open) break;
    if (const auto closed = process_.calls().close(*input); !closed)
      fail(error_line(code(closed.error()), common::OP_CLOSING, input_name));
    input_open = false;
    if (used >= file.further_volumes(ctl_)) {
      codec_.INHANDLE = 0;  // the stream finishes on zero bits
    } else {
      ++used;
      ++volume_;
      mount_next_volume();
      input = common::open_file_read(process_, input_name);
      if (!input) fail(error_line(code(input.error()), common::OP_OPENING, input_name));
      input_open = true;
      codec_.INHANDLE = *input;
    }
    codec_.FUNC = lzhuf::LZ_RESUME;
  }
  if (input_open) (void)process_.calls().close(*input);
  // A stream that needed bits past its last volume ended early: the file would be cut short.
  const std::uint16_t result = codec_.RESULT == lzhuf::LZ_DONE && lzhuf::lzhuf_read_past_end(work_)
                                   ? lzhuf::LZ_INPUT_ENDED
                                   : codec_.RESULT.get();
  if (result != lzhuf::LZ_DONE) {
    (void)process_.calls().close(*output);
    fail("Decompression Error code is " + std::to_string(result));
  }
  if (const auto closed = process_.calls().close(*output); !closed)
    fail(error_line(code(closed.error()), common::OP_CLOSING, output_name));
}

// Each volume's ~SYS.CTL was written when that volume filled, so it holds the counts of the files that
// run on from it; the first volume's copy lacks those of files that begin later.
void RecoverRun::mount_next_volume() {
  for (;;) {
    say("Mount volume " + std::to_string(volume_) + " on " + source_.substr(0, 2));
    say("Press any key to continue . . .");
    if (!wait_for_key(process_)) recover_failed();
    screen_->keep_frame();
    const std::optional<TSysCtl> copy = read_sys_ctl_quietly();
    if (copy && same_set(*copy, ctl_)) {
      ctl_.DATVOLS = copy->DATVOLS;
      ctl_.IDXVOLS = copy->IDXVOLS;
      ctl_.DISKSVOLS = copy->DISKSVOLS;
      ctl_.BACKUPSVOLS = copy->BACKUPSVOLS;
      return;
    }
    say("This diskette is not volume " + std::to_string(volume_) + " of the recovery set");
  }
}

// A stream of the wrong bytes still decodes to a file of the right length, so the catalogues are read
// through to their end, and ~DISKS.CTL must name the set's drives, before anything live is replaced.
void RecoverRun::check_decoded(const std::vector<SetFile>& files) {
  const std::string drives = ctl_.drives();
  for (std::size_t i = 0; i < drives.size(); ++i) {
    screen_->status(std::string("Checking ~ZOLVE Database on ") + drives[i]);
    const std::string base = files[2 * i].decoded().substr(0, files[2 * i].decoded().size() - 4);
    auto file = std::make_unique<keyfile::TKeyFile>();
    file->CBSIZE = static_cast<std::uint16_t>(sizeof(keyfile::TKeyFile));
    keyfile::TKeyStatus status = keyfile::key_open(process_.calls(), *file, base);
    if (status == keyfile::KEY_OK) {
      status = read_through(process_.calls(), *file, ctl_.DATSIZE[i] / formats::CAT_RECLEN + 1);
      (void)keyfile::key_close(process_.calls(), *file);
    }
    if (status != keyfile::KEY_OK)
      fail(std::string("The recovered ~ZOLVE Database on ") + drives[i] + " is damaged (error " +
           std::to_string(status) + ")");
  }
  const SetFile& disks = files[files.size() - 2];
  formats::TDisksHeader header{};
  const auto handle = common::open_file_read(process_, disks.decoded());
  const auto got = handle ? process_.calls().read(*handle, platform::bytes_of(header))
                          : platform::DosResult<std::size_t>(std::unexpected(handle.error()));
  if (handle) (void)process_.calls().close(*handle);
  if (!got || *got != sizeof(header) || header.drives() != drives)
    fail("The recovered ~DISKS.CTL is damaged");
}

void RecoverRun::discard_decoded(const std::vector<SetFile>& files) {
  for (const SetFile& file : files) {
    if (process_.calls().get_attributes(file.decoded())) (void)common::delete_file(process_, file.decoded());
  }
}

void RecoverRun::close_monitor_files() {
  const common::MonitorProcessScope on_monitor(system_);
  formats::TMonitorBlock& block = system_.block();
  const auto close_control_file = [&](std::uint16_t handle, std::string_view name) {
    const auto closed = process_.calls().close(handle);
    if (!closed && closed.error() != DosError::invalid_handle && closed.error() != DosError::file_not_found) {
      process_.dos().set_current_psp(process_.psp());
      fail(error_line(code(closed.error()), common::OP_CLOSING, name));
    }
  };
  close_control_file(block.BKPHANDLE, "~BACKUPS.CTL");
  close_control_file(block.DSKHANDLE, "~DISKS.CTL");
  const std::string_view drives = system_.drive_letters();
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const keyfile::TKeyStatus status =
        keyfile::key_close(process_.calls(), system_.monitor_control_block(static_cast<int>(i + 1)));
    if (status != keyfile::KEY_OK) {
      process_.dos().set_current_psp(process_.psp());
      fail(error_line(status, common::OP_CLOSING, common::database_object(drives[i])));
    }
  }
}

// The live files are set aside under names of their own, replacing any that an earlier recovery set
// aside, and the decoded ones take their places.
void RecoverRun::put_in_place(const std::vector<SetFile>& files) {
  const auto set_aside = [&](const std::string& live, const std::string& aside) {
    if (process_.calls().get_attributes(aside)) (void)common::delete_file(process_, aside);
    common::rename_file(process_, live, aside);
  };
  if (system_.present()) {
    set_aside(monitor_install_ + "\\~BACKUPS.CTL", monitor_install_ + "\\BACKUPS.CTS");
    set_aside(monitor_install_ + "\\~DISKS.CTL", monitor_install_ + "\\DISKS.CTS");
    for (const char drive : system_.drive_letters()) {
      const std::string base = drive + catdir_ + "~ZOLVE";
      set_aside(base + ".DAT", base + ".DTS");
      set_aside(base + ".IDX", base + ".IDS");
    }
  }
  for (const SetFile& file : files) {
    if (process_.calls().get_attributes(file.target)) {
      (void)process_.calls().set_attributes(file.target, 0);
      (void)common::delete_file(process_, file.target);
    }
    if (const auto renamed = process_.calls().rename(file.decoded(), file.target); !renamed)
      fail(error_line(code(renamed.error()), common::OP_CREATING, file.target));
  }
}

// The monitor takes the restored files over: its handles, its control blocks, an empty directory
// cache, each drive's next directory number and the pool's serial. It is enabled only when the drives
// and the catalogues' build stamp are those it was loaded with.
void RecoverRun::hand_back_to_monitor() {
  formats::TMonitorBlock& block = system_.block();
  std::string gendate;
  formats::TDisksHeader header;
  {
    const common::MonitorProcessScope on_monitor(system_);
    const auto reopen = [&](std::string_view name) -> std::uint16_t {
      const auto handle = common::open_file_rw(process_, monitor_install_ + "\\" + std::string(name));
      if (!handle) {
        process_.dos().set_current_psp(process_.psp());
        fail(error_line(code(handle.error()), common::OP_OPENING, name));
      }
      return *handle;
    };
    block.BKPHANDLE = reopen("~BACKUPS.CTL");
    block.DSKHANDLE = reopen("~DISKS.CTL");
    header = common::read_disks_header(process_, block.DSKHANDLE);
    block.POOLSER = header.POOLSER.get();
    platform::Memory& memory = process_.dos().memory();
    const std::string drives(system_.drive_letters());
    for (std::size_t i = 0; i < drives.size(); ++i) {
      const int drive = static_cast<int>(i + 1);
      keyfile::TKeyFile& file = system_.monitor_control_block(drive);
      keyfile::TKeyStatus status = keyfile::key_open(process_.calls(), file, drives[i] + catdir_ + "~ZOLVE");
      if (status != keyfile::KEY_OK) {
        process_.dos().set_current_psp(process_.psp());
        fail(error_line(status, common::OP_OPENING, common::database_object(drives[i])));
      }
      for (std::uint16_t slot = 0; slot < block.DIRCACHEN; ++slot) {
        const std::uint16_t at =
            memory.word(system_.address().segment, static_cast<std::uint16_t>(block.DIRCACHE[i] + 2 * slot));
        memory.at<formats::TDirCacheSlot>(system_.address().segment, at).invalidate();
      }
      formats::TCatRec control{};
      status = keyfile::key_next(process_.calls(), file, platform::bytes_of(control));
      if (status != keyfile::KEY_OK || control.RECIND != 'C') {
        process_.dos().set_current_psp(process_.psp());
        fail(error_line(status, common::OP_READING, common::database_object(drives[i])));
      }
      block.NEXTKEY[i] = static_cast<std::uint16_t>(control.dirkey());
      gendate = std::string(control.gendate());
    }
  }
  if (system_.drive_letters() == header.drives() && gendate == block.GENDATE.view()) {
    block.MONSTATE = formats::MON_ACTIVE;
    say("~ZOLVE has been enabled");
  } else {
    say("~ZOLVE cannot be enabled, ~RECOVER has made changes that require a reboot");
  }
}

int RecoverRun::run() {
  std::optional<common::UtilityLock> lock;
  if (system_.present()) lock.emplace(system_);
  if (under_windows(process_.dos())) {
    process_.write_line("This utility cannot be run under Windows");
    return 1;
  }
  screen_.emplace(process_, options_.monochrome);
  screen_->draw_frame(true);

  source_ = source_prefix();
  ctl_ = read_sys_ctl();
  catdir_ = ctl_.catalogue_directory();
  const std::string boot_root = std::string(1, process_.dos().settings().boot_drive) + ":\\";
  const bool from_diskette = boot_root == source_;

  if (system_.present()) {
    if (!screen_->ask("Really Recover Databases",
                      {"~ZOLVE is active, recovering the ~ZOLVE databases in a non-emergency",
                       "situation may result in loss of data. Loss of files that have been",
                       "backed up or ZolvedOut since the last ~ZOLVE backup.",
                       "Reply Y to recover the databases, else reply N"}))
      return 1;
    disable_monitor();
  }
  if (from_diskette) prepare_hard_disk();

  const std::string install(ctl_.INSTPATH.view());
  for (const std::string_view name : {"~RESTORE.EXE", "~ZOLVE.EXE", "~RESIDE.EXE", "~ZOLVE.PRM"})
    copy_from_diskette(std::string(name), install + "\\" + std::string(name));

  const std::vector<SetFile> files = set_files();
  try {
    for (const SetFile& file : files) restore_compressed(file);
    check_decoded(files);
  } catch (const platform::ProgramExit&) {
    discard_decoded(files);
    if (system_.present()) {
      system_.block().MONSTATE = state_before_;
      process_.write_line("~ZOLVE has been enabled");
    }
    throw;
  }
  if (system_.present()) close_monitor_files();
  put_in_place(files);

  if (from_diskette) {
    for (;;) {
      say("Please remove diskette from " + boot_root);
      say("and Reboot your computer to begin part 2 of the recovery process");
      (void)common::read_line(process_, options_.monochrome);
    }
  }
  if (system_.present()) {
    hand_back_to_monitor();
    return 0;
  }
  screen_->status("~SYS Complete");
  return 0;
}

}  // namespace

int recover_main(platform::Process& process) {
  const RecoverOptions options = read_options(process);
  if (options.usage) return recover_usage(process);
  RecoverRun run(process, options);
  return run.run();
}

}  // namespace rescue
