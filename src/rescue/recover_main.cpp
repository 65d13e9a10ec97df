// ~RECOVER: brings the databases back from a recovery set. Booted from the set's first diskette, it
// offers FDISK, FORMAT for every monitored drive and SYS, installs the second-stage start-up and asks
// for a reboot. On a running system it recovers the databases and programs only, with the monitor
// disabled meanwhile.
//
// Nothing live is touched before the set has shown that it is whole and that it is this installation's:
// ~SYS.CTL is read first, every file of the set is copied or decoded beside its place under a name of
// its own, and the decoded databases are read through as the programs will read them. Only then are
// the live files set aside and the new ones put in their places, each move noted, so that a failure
// part way puts every live file back. A wrong, damaged or foreign set leaves the system as it was, the
// monitor enabled again, and none of the files the run made.

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/copy_file.h"
#include "common/disk_mount.h"
#include "common/dos_helpers.h"
#include "common/line_input.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/parameter_file.h"
#include "common/switches.h"
#include "formats/catalogue.h"
#include "keyfile/key_file.h"
#include "lzhuf/lzhuf.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"
#include "rescue/recover_screen.h"
#include "rescue/rescue.h"
#include "rescue/rescue_steps.h"
#include "rescue/set_check.h"
#include "rescue/sys_ctl.h"
#include "rescue/undo_record.h"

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

constexpr std::string_view USAGE[] = {
    "",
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
    " could result in the loss of ZolvedOut files and Statistics.",
};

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

// A file beside `path` whose name has `mark` for the last letter before its extension: "~ZOLV$.IDX"
// and "~ZOLV$.DAT" still open as a catalogue pair.
constexpr char STAGED = '$';    // a file of the set, waiting for its place
constexpr char REPLACED = '%';  // a live file that is not kept, until the set is in place
std::string marked(std::string_view path, char mark) {
  std::string name(path);
  const std::size_t start = name.find_last_of("\\:") + 1;
  const std::size_t dot = name.find('.', start);
  name[(dot == std::string::npos ? name.size() : dot) - 1] = mark;
  return name;
}

// The sum of the further volumes a copy of ~SYS.CTL counts: one more on each volume that filled.
int volumes_counted(const TSysCtl& ctl) {
  int sum = ctl.DISKSVOLS + ctl.BACKUPSVOLS;
  for (std::size_t i = 0; i < ctl.DATVOLS.size(); ++i) sum += ctl.DATVOLS[i] + ctl.IDXVOLS[i];
  return sum;
}

// A file of the set that is copied in plain, and the file it becomes.
struct PlainFile {
  std::string diskette_name;
  std::string target;
};

// One compressed file of the set and the file it becomes.
struct SetFile {
  std::string diskette_name;  // "~ZOLVEC.IDX"
  std::string target;         // "C:\~ZOLVE.IDX"
  std::uint32_t size = 0;
  std::uint8_t TSysCtl::*counter = nullptr;                                    // DISKSVOLS, BACKUPSVOLS
  std::array<std::uint8_t, formats::MAX_DRIVES> TSysCtl::*counters = nullptr;  // DATVOLS, IDXVOLS
  std::size_t drive = 0;

  std::string decoded() const { return marked(target, STAGED); }
  std::uint8_t further_volumes(const TSysCtl& ctl) const {
    return counter ? ctl.*counter : (ctl.*counters)[drive];
  }
};

// A handle closed when it goes out of scope, so that a failure leaves no file open that the clean-up
// must remove.
class OpenFile {
 public:
  OpenFile(const platform::Process& process, std::uint16_t handle) : process_(process), handle_(handle) {}
  ~OpenFile() {
    if (open_) (void)process_.calls().close(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  platform::DosResult<void> close() {
    open_ = false;
    return process_.calls().close(handle_);
  }

 private:
  const platform::Process& process_;
  std::uint16_t handle_;
  bool open_ = true;
};

// The installation a set was made by, or the one it is to be recovered onto.
struct Installation {
  std::uint32_t pool_serial = 0;  // 0 before the first disk was enrolled
  std::string drives;
  std::string gendate;
};

std::string serial_text(std::uint32_t serial) {
  std::array<char, 10> text{};
  std::snprintf(text.data(), text.size(), "%04X-%04X", static_cast<unsigned>(serial >> 16),
                static_cast<unsigned>(serial & 0xFFFF));
  return text.data();
}

std::string described(const Installation& installation) {
  std::string drives;
  for (const char drive : installation.drives) drives += std::string(drives.empty() ? "" : ",") + drive;
  return "pool serial " + serial_text(installation.pool_serial) + ", drives " + drives + ", built " +
         installation.gendate;
}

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
  std::optional<common::TDiskIdentity> source_identity() const;
  std::vector<SetFile> set_files() const;
  std::vector<PlainFile> plain_files(bool from_diskette) const;
  void disable_monitor();
  void run_dos_program(std::string_view name, std::string_view command_line);
  void prepare_hard_disk();
  void copy_from_diskette(const std::string& name, const std::string& destination);
  void restore_compressed(std::size_t index);
  void mount_next_volume(std::size_t index);
  bool is_next_volume(const TSysCtl& copy, std::size_t index) const;
  void check_program(const std::string& path, std::string_view name);
  void check_plain();
  void check_decoded();
  void check_installation(const formats::TDisksHeader& set);
  std::optional<Installation> this_installation() const;
  std::vector<std::string> staged_names() const;
  void discard_staged();
  void note(const std::vector<std::string>& lines);
  void settle_stopped_run();
  void remove_record();
  void close_monitor_files();
  void move(const std::string& from, const std::string& to);
  void plan_moves();
  void put_in_place();
  bool put_back();
  void make_directories();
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
  // Each volume read so far: its diskette, its ~SYS.CTL and the sizes of the set's files on it.
  struct VolumeRead {
    std::optional<common::TDiskIdentity> diskette;
    TSysCtl ctl;
    std::vector<std::int64_t> sizes;
  };
  std::vector<std::int64_t> sizes_on_diskette() const;
  std::vector<VolumeRead> volumes_read_;
  std::vector<SetFile> files_;
  std::vector<PlainFile> plain_;
  std::vector<std::vector<CataloguedDirectory>> directories_;  // of each drive's catalogue
  // The renames made so far, to be undone in reverse; and the live files to remove once all is in place.
  // The renames planned, and how many of them are made, to be undone in reverse; and the live files to
  // remove once all is in place. The record on the disk holds the same, for a run stopped part way.
  std::vector<UndoPlan::Move> moves_;
  std::size_t moved_ = 0;
  std::vector<std::string> replaced_;
  std::string record_;
  bool monitor_files_closed_ = false;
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
}

void RecoverRun::copy_from_diskette(const std::string& name, const std::string& destination) {
  const std::string source = source_ + name;
  screen_->status("Copying " + source);
  const common::TCopyStatus status = common::copy_file(process_, source, destination, false);
  if (status != common::COPY_OK) fail("Error " + std::to_string(status) + " Copying " + source);
}

// The programs, the parameter file and, booted from the diskette, the start-up files with the second
// stage as AUTOEXEC.BAT.
std::vector<PlainFile> RecoverRun::plain_files(bool from_diskette) const {
  std::vector<PlainFile> files;
  if (from_diskette) {
    const std::string boot = std::string(1, ctl_.BOOTDRV) + ":\\";
    files.push_back({"AUTOEXEC.~BK", boot + "AUTOEXEC.~BK"});
    files.push_back({"AUTOEXEC.~~T", boot + "AUTOEXEC.BAT"});
    files.push_back({"CONFIG.~BK", boot + "CONFIG.SYS"});
  }
  const std::string install(ctl_.INSTPATH.view());
  for (const std::string_view name : {"~RESTORE.EXE", "~ZOLVE.EXE", "~RESIDE.EXE", "~ZOLVE.PRM"})
    files.push_back({std::string(name), install + "\\" + std::string(name)});
  return files;
}

// The stream of one file, over as many volumes as ~SYS spread it; it must come out whole.
void RecoverRun::restore_compressed(std::size_t index) {
  const SetFile& file = files_[index];
  const std::string output_name = file.decoded();
  screen_->status("Restoring Compressed backup of " + file.target);
  const auto created = common::create_file_making_path(process_, output_name);
  if (!created) fail(error_line(code(created.error()), common::OP_CREATING, output_name));
  OpenFile output(process_, *created);
  const std::string input_name = source_ + file.diskette_name;
  const auto opened = common::open_file_read(process_, input_name);
  if (!opened) fail(error_line(code(opened.error()), common::OP_OPENING, input_name));
  std::optional<OpenFile> input;
  input.emplace(process_, *opened);

  codec_ = lzhuf::TLzhufParams{};
  codec_.FUNC = lzhuf::LZ_START;
  codec_.INHANDLE = *opened;
  codec_.OUTHANDLE = *created;
  codec_.WORKSIZE = static_cast<std::uint16_t>(work_.size());
  codec_.ORIGSIZE = file.size;
  codec_.SPINNER = 0;
  int used = 0;
  for (;;) {
    lzhuf::lzhuf_decode(codec_, work_, process_.calls());
    if (codec_.RESULT != lzhuf::LZ_INPUT_ENDED || !input) break;
    const auto closed = input->close();
    input.reset();
    if (!closed) fail(error_line(code(closed.error()), common::OP_CLOSING, input_name));
    if (used >= file.further_volumes(ctl_)) {
      codec_.INHANDLE = 0;  // the stream finishes on zero bits
    } else {
      ++used;
      ++volume_;
      mount_next_volume(index);
      const auto next = common::open_file_read(process_, input_name);
      if (!next) fail(error_line(code(next.error()), common::OP_OPENING, input_name));
      input.emplace(process_, *next);
      codec_.INHANDLE = *next;
    }
    codec_.FUNC = lzhuf::LZ_RESUME;
  }
  input.reset();
  // A stream that needed bits past its last volume ended early: the file would be cut short.
  const std::uint16_t result = codec_.RESULT == lzhuf::LZ_DONE && lzhuf::lzhuf_read_past_end(work_)
                                   ? lzhuf::LZ_INPUT_ENDED
                                   : codec_.RESULT.get();
  if (result != lzhuf::LZ_DONE) fail("Decompression Error code is " + std::to_string(result));
  if (const auto closed = output.close(); !closed)
    fail(error_line(code(closed.error()), common::OP_CLOSING, output_name));
}

std::optional<common::TDiskIdentity> RecoverRun::source_identity() const {
  const auto info = common::get_media_id(process_, static_cast<std::uint8_t>(source_[0] - 'A' + 1));
  if (!info) return std::nullopt;
  return common::TDiskIdentity{info->LABEL, info->SERIAL.get()};
}

// The size of each of the set's files on the diskette in the source drive; -1 for one it lacks.
std::vector<std::int64_t> RecoverRun::sizes_on_diskette() const {
  std::vector<std::int64_t> sizes;
  std::array<std::uint8_t, sizeof(platform::FindData)> dta{};
  (void)process_.calls().set_dta(dta);
  for (const SetFile& file : files_) {
    const bool found = static_cast<bool>(process_.calls().find_first(source_ + file.diskette_name, 0));
    sizes.push_back(found ? platform::record_from<platform::FindData>(dta).size.get() : -1);
  }
  return sizes;
}

// Each volume's ~SYS.CTL was written when that volume filled, so it holds the counts of the files that
// run on from it; the first volume's copy lacks those of files that begin later.
void RecoverRun::mount_next_volume(std::size_t index) {
  for (;;) {
    say("Mount volume " + std::to_string(volume_) + " on " + source_.substr(0, 2));
    say("Press any key to continue . . .");
    if (!wait_for_key(process_)) recover_failed();
    screen_->keep_frame();
    // The last volume's ~SYS.CTL is the one before it as that was written, so the diskette's serial
    // number and label, and the parts of the files it holds, tell the two apart.
    const auto identity = source_identity();
    const std::optional<TSysCtl> copy = read_sys_ctl_quietly();
    const std::vector<std::int64_t> sizes = sizes_on_diskette();
    const auto read = std::ranges::find_if(volumes_read_, [&](const VolumeRead& volume) {
      return identity && volume.diskette == identity && copy &&
             std::ranges::equal(platform::bytes_of(*copy), platform::bytes_of(volume.ctl)) &&
             volume.sizes == sizes;
    });
    if (read != volumes_read_.end()) {
      say("This diskette is volume " + std::to_string(read - volumes_read_.begin() + 1) +
          " of the recovery set, already read");
      continue;
    }
    if (copy && is_next_volume(*copy, index)) {
      ctl_.DATVOLS = copy->DATVOLS;
      ctl_.IDXVOLS = copy->IDXVOLS;
      ctl_.DISKSVOLS = copy->DISKSVOLS;
      ctl_.BACKUPSVOLS = copy->BACKUPSVOLS;
      volumes_read_.push_back({identity, *copy, sizes});
      return;
    }
    say("This diskette is not volume " + std::to_string(volume_) + " of the recovery set");
  }
}

// The volume after the one just read holds the next part of the file that ran on from it, and its
// ~SYS.CTL counts what that one's did, or one volume more: the one it filled with. When it filled with
// the same file, that file is all it holds; a later volume that the file also ran onto holds the files
// after it as well, or counts more still.
bool RecoverRun::is_next_volume(const TSysCtl& copy, std::size_t index) const {
  if (!same_set(copy, ctl_)) return false;
  if (!process_.calls().get_attributes(source_ + files_[index].diskette_name)) return false;
  const int more = volumes_counted(copy) - volumes_counted(ctl_);
  if (more < 0 || more > 1) return false;
  for (const SetFile& file : files_) {
    if (file.further_volumes(copy) < file.further_volumes(ctl_)) return false;
  }
  if (files_[index].further_volumes(copy) == files_[index].further_volumes(ctl_)) return true;
  for (std::size_t later = index + 1; later < files_.size(); ++later) {
    if (process_.calls().get_attributes(source_ + files_[later].diskette_name)) return false;
  }
  return true;
}

void RecoverRun::check_program(const std::string& path, std::string_view name) {
  const auto bytes = read_whole_file(process_, path);
  if (!bytes) fail(path + " cannot be read");
  if (const auto problem = program_problem(*bytes, name, formats::GENDATE))
    fail("The recovery set's " + std::string(name) + " is damaged: " + *problem);
}

// The programs the set puts in place are this build's, each the program its name says: a damaged
// ~RESIDE.EXE or ~RESTORE.EXE would leave the monitor unloaded or the files unrestored after the
// reboot. The parameter file must read as the activator reads it, or the activator refuses to start.
void RecoverRun::check_plain() {
  for (const PlainFile& file : plain_) {
    const std::string staged = marked(file.target, STAGED);
    if (file.diskette_name.ends_with(".EXE")) {
      check_program(staged, std::string_view(file.diskette_name).substr(0, file.diskette_name.size() - 4));
    } else if (file.diskette_name == "~ZOLVE.PRM") {
      const common::ParameterFile parameters = common::read_parameter_file(process_, staged, true);
      if (parameters.open_error != DosError::none) fail(staged + " cannot be read");
      if (parameters.in_error)
        fail("The recovery set's ~ZOLVE.PRM is damaged: the activator would refuse it");
    }
  }
}

// Nothing is put in place unless every catalogue and both control files read through whole, as the
// monitor and the utilities will read them.
void RecoverRun::check_decoded() {
  const std::string drives = ctl_.drives();
  screen_->status("Checking ~DISKS.CTL and ~BACKUPS.CTL");
  auto disks = read_whole_file(process_, files_[files_.size() - 2].decoded());
  auto backups = read_whole_file(process_, files_[files_.size() - 1].decoded());
  if (!disks || !backups) fail("The recovered control files cannot be read");
  const ControlFiles control(std::move(*disks), std::move(*backups));
  if (const auto problem = control.problem()) fail("The recovered " + *problem);
  if (control.disks_header().drives() != drives)
    fail("The recovered ~DISKS.CTL is damaged: it names drives " +
         std::string(control.disks_header().drives()) + ", the set holds the catalogues of " + drives);
  directories_.clear();
  for (std::size_t i = 0; i < drives.size(); ++i) {
    screen_->status(std::string("Checking ~ZOLVE Database on ") + drives[i]);
    const std::string decoded = files_[2 * i].decoded();
    auto checked = check_catalogue(process_.calls(), decoded.substr(0, decoded.size() - 4), ctl_.IDXSIZE[i],
                                   ctl_.DATSIZE[i], control);
    if (!checked)
      fail(std::string("The recovered ~ZOLVE Database on ") + drives[i] + " is damaged: " + checked.error());
    directories_.push_back(std::move(*checked));
  }
  check_installation(control.disks_header());
}

// The installation the set is recovered onto: the running monitor's, or the one whose ~DISKS.CTL is
// still in the set's installation directory. None after a disaster, nor where that header is damaged
// past reading: it cannot say whose the set is, and the set may be what mends it.
std::optional<Installation> RecoverRun::this_installation() const {
  if (system_.present()) {
    const formats::TMonitorBlock& block = system_.block();
    return Installation{block.POOLSER.get(), std::string(system_.drive_letters()),
                        std::string(block.GENDATE.view())};
  }
  const auto bytes = read_whole_file(process_, std::string(ctl_.INSTPATH.view()) + "\\~DISKS.CTL");
  if (!bytes || bytes->size() < sizeof(formats::TDisksHeader)) return std::nullopt;
  const auto header = platform::record_from<formats::TDisksHeader>(*bytes);
  if (!plausible_disks_header(header)) return std::nullopt;
  return Installation{header.POOLSER.get(), std::string(header.drives()), std::string(header.GENDATE.view())};
}

// A set of another installation would replace this one's databases with catalogues of other drives and
// a pool of other diskettes: the files Zolved-Out here could not come back.
void RecoverRun::check_installation(const formats::TDisksHeader& header) {
  const Installation set{header.POOLSER.get(), std::string(header.drives()),
                         std::string(header.GENDATE.view())};
  const std::optional<Installation> here = this_installation();
  if (!here) return;
  const bool other_pool = here->pool_serial != 0 && set.pool_serial != here->pool_serial;
  // DOS takes a drive letter in either case; a damaged header may name "d" for D.
  if (!other_pool && set.drives == platform::upper_case(here->drives)) return;
  say("This recovery set was made by another ~ZOLVE installation");
  say("The set:         " + described(set));
  say("This system:     " + described(*here));
  recover_failed();
}

std::vector<std::string> RecoverRun::staged_names() const {
  std::vector<std::string> staged;
  for (const PlainFile& file : plain_) staged.push_back(marked(file.target, STAGED));
  for (const SetFile& file : files_) staged.push_back(file.decoded());
  return staged;
}

void RecoverRun::discard_staged() {
  for (const std::string& name : staged_names()) {
    if (process_.calls().get_attributes(name)) (void)common::delete_file(process_, name);
  }
}

void RecoverRun::note(const std::vector<std::string>& lines) {
  if (const auto noted = append_undo_record(process_, record_, lines); !noted)
    fail("Error " + std::to_string(code(noted.error())) + " Writing " + record_);
}

void RecoverRun::remove_record() {
  if (const auto removed = process_.calls().remove(record_); !removed)
    fail("Error " + std::to_string(code(removed.error())) + " Deleting " + record_);
}

// A run stopped before its set was in place is undone: each rename it made is made back, newest first,
// and the files it staged are removed. One stopped after it only had files left to remove is finished.
// Either can be stopped in its turn and done again, since each step looks first whether it is done.
void RecoverRun::settle_stopped_run() {
  const std::optional<UndoPlan> plan = read_undo_record(process_, record_);
  if (!plan) return;
  if (system_.present() && !monitor_files_closed_) close_monitor_files();
  const platform::DosCalls& dos = process_.calls();
  const auto remove_if_there = [&](const std::string& name) {
    if (dos.get_attributes(name)) (void)common::delete_file(process_, name);
  };
  if (plan->whole) {
    say("Finishing the recovery that was stopped with its set in place");
    for (const std::string& name : plan->removes) remove_if_there(name);
  } else {
    say("Putting back what the recovery that was stopped part way set aside");
    if (plan->planned) {
      for (auto move = plan->moves.rbegin(); move != plan->moves.rend(); ++move) {
        if (!dos.get_attributes(move->to) || dos.get_attributes(move->from)) continue;
        if (const auto renamed = dos.rename(move->to, move->from); !renamed)
          fail("Error " + std::to_string(code(renamed.error())) + " putting back " + move->from + " from " +
               move->to);
      }
    }
    for (const std::string& name : plan->staged) remove_if_there(name);
  }
  remove_record();
}

void RecoverRun::close_monitor_files() {
  monitor_files_closed_ = true;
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

void RecoverRun::move(const std::string& from, const std::string& to) {
  if (const auto renamed = process_.calls().rename(from, to); !renamed)
    fail("Error " + std::to_string(code(renamed.error())) + " Renaming " + from + " to " + to);
  ++moved_;
}

// The live databases are set aside under names of their own, where they replace any that an earlier
// recovery set aside, and the live programs and start-up files are kept aside until the whole set is in
// place; then the set's files take their places. Nothing live is removed on the way: a name in the way
// makes its rename fail, and everything is put back.
void RecoverRun::plan_moves() {
  moves_.clear();
  replaced_.clear();
  const platform::DosCalls& dos = process_.calls();
  const auto replace = [&](const std::string& staged, const std::string& target, const std::string& aside) {
    if (dos.get_attributes(target)) moves_.push_back({target, aside});
    moves_.push_back({staged, target});
  };
  for (const SetFile& file : files_) {
    std::string aside = file.target;
    if (file.target.ends_with("\\~BACKUPS.CTL")) {
      aside.replace(aside.size() - 12, 12, "BACKUPS.CTS");
    } else if (file.target.ends_with("\\~DISKS.CTL")) {
      aside.replace(aside.size() - 10, 10, "DISKS.CTS");
    } else {
      aside.replace(aside.size() - 3, 3, file.target.ends_with(".IDX") ? "IDS" : "DTS");
    }
    if (dos.get_attributes(aside)) {
      moves_.push_back({aside, marked(aside, REPLACED)});
      replaced_.push_back(marked(aside, REPLACED));
    }
    replace(file.decoded(), file.target, aside);
  }
  for (const PlainFile& file : plain_) {
    const bool live = static_cast<bool>(dos.get_attributes(file.target));
    replace(marked(file.target, STAGED), file.target, marked(file.target, REPLACED));
    if (live) replaced_.push_back(marked(file.target, REPLACED));
  }
}

// The plan goes onto the record before the first rename, and the record says when the last is made.
void RecoverRun::put_in_place() {
  // What an earlier recovery meant to remove once it was done, and could not.
  for (const std::string& name : replaced_) {
    if (process_.calls().get_attributes(name)) (void)common::delete_file(process_, name);
  }
  std::vector<std::string> lines;
  for (const UndoPlan::Move& planned : moves_) lines.push_back(move_line(planned));
  for (const std::string& name : replaced_) lines.push_back(remove_line(name));
  lines.emplace_back(PLANNED_LINE);
  note(lines);
  for (const UndoPlan::Move& planned : moves_) move(planned.from, planned.to);
  note({std::string(WHOLE_LINE)});
}

// Undoes every rename made, newest first, so that each live file is back under its own name; false when
// one could not be put back.
bool RecoverRun::put_back() {
  bool all_back = true;
  for (std::size_t made = moved_; made > 0; --made) {
    const UndoPlan::Move& done = moves_[made - 1];
    if (const auto renamed = process_.calls().rename(done.to, done.from); !renamed) {
      screen_->say("Error " + std::to_string(code(renamed.error())) + " putting back " + done.from +
                   " from " + done.to);
      all_back = false;
    }
  }
  moves_.clear();
  moved_ = 0;
  replaced_.clear();
  return all_back;
}

// The second stage brings back the files that have backups, making their directories as it goes; the
// directories that hold none are made here, so that the drive has every directory its catalogue names.
void RecoverRun::make_directories() {
  const std::string drives = ctl_.drives();
  for (std::size_t i = 0; i < drives.size() && i < directories_.size(); ++i) {
    std::map<std::uint16_t, const CataloguedDirectory*> by_number;
    for (const CataloguedDirectory& directory : directories_[i]) by_number[directory.number] = &directory;
    for (const CataloguedDirectory& directory : directories_[i]) {
      // The path from the root, parent by parent; a parent the catalogue lacks leaves the directory out.
      std::vector<const CataloguedDirectory*> line{&directory};
      while (line.back()->parent != formats::ROOT_DIRNUM && line.size() <= by_number.size()) {
        const auto parent = by_number.find(line.back()->parent);
        if (parent == by_number.end()) break;
        line.push_back(parent->second);
      }
      if (line.back()->parent != formats::ROOT_DIRNUM) continue;
      std::string path = std::string(1, drives[i]) + ":";
      for (auto step = line.rbegin(); step != line.rend(); ++step) {
        path += "\\" + (*step)->name;
        if (!process_.calls().get_attributes(path)) (void)process_.calls().make_directory(path);
      }
    }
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
  // SYS puts the set's COMMAND.COM on the hard disk, which then boots from it.
  if (from_diskette) {
    check_program(source_ + "COMMAND.COM", "COMMAND");
    prepare_hard_disk();
  }

  files_ = set_files();
  plain_ = plain_files(from_diskette);
  volumes_read_.push_back({source_identity(), ctl_, sizes_on_diskette()});
  record_ = undo_record_path(ctl_.INSTPATH.view());
  bool noted = false;
  try {
    settle_stopped_run();
    std::vector<std::string> staged;
    for (const std::string& name : staged_names()) staged.push_back(staged_line(name));
    note(staged);
    noted = true;
    for (const PlainFile& file : plain_) copy_from_diskette(file.diskette_name, marked(file.target, STAGED));
    check_plain();
    for (std::size_t i = 0; i < files_.size(); ++i) restore_compressed(i);
    check_decoded();
    if (system_.present() && !monitor_files_closed_) close_monitor_files();
    plan_moves();
    put_in_place();
  } catch (const platform::ProgramExit&) {
    const bool all_back = put_back();
    discard_staged();
    // What could not be put back stays on the record, for the next run to try again.
    if (noted && all_back && process_.calls().get_attributes(record_))
      (void)common::delete_file(process_, record_);
    if (monitor_files_closed_) {
      hand_back_to_monitor();
    } else if (system_.present()) {
      system_.block().MONSTATE = state_before_;
      say("~ZOLVE has been enabled");
    }
    throw;
  }
  for (const std::string& name : replaced_) (void)common::delete_file(process_, name);
  // The set is in place whatever comes now; a record left behind only makes the next run remove the
  // files kept aside, which are gone.
  if (!process_.calls().remove(record_)) say(record_ + " is left for the next ~RECOVER to remove");
  make_directories();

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
  if (options.usage) return common::write_usage(process, USAGE);
  RecoverRun run(process, options);
  return run.run();
}

}  // namespace rescue
