// ~SYS: writes a recovery diskette set. The diskette is made bootable by the DOS SYS program and gets
// the system's programs, copies of the start-up files, a two-stage start-up and compressed copies of
// every catalogue and both control files, with ~SYS.CTL saying what it holds.
//
// Every plain copy is made before the catalogues' sizes are noted: reading a monitored file may change
// a catalogue, and a size noted before that would recover the catalogue cut short. From the sizes on,
// ~SYS opens only the catalogues and control files themselves, under the utility lock, and the encoder
// is handed exactly the bytes noted, so the set holds one consistent state.

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/copy_file.h"
#include "common/disk_mount.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/open_system.h"
#include "common/switches.h"
#include "lzhuf/lzhuf.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"
#include "rescue/rescue.h"
#include "rescue/rescue_steps.h"
#include "rescue/set_check.h"
#include "rescue/sys_ctl.h"

namespace rescue {

namespace {

using common::error_line;
using platform::code;

constexpr std::size_t ENCODER_WORK = 0xA400;
constexpr std::uint8_t ANY_FILE = platform::ATTR_HIDDEN | platform::ATTR_SYSTEM;

struct SysOptions {
  bool usage = false;
  bool monochrome = false;   // /M: ~RECOVER without colours
  std::string sys_argument;  // the source for SYS, with one blank after it; may be empty
  std::string target;        // "A:"
};

SysOptions read_options(const platform::Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  SysOptions options;
  const RescueSwitches switches = read_rescue_switches(process, line.switches);
  options.usage = switches.usage;
  options.monochrome = switches.monochrome;
  const std::string_view parameters = common::trim(line.parameters);
  if (parameters.empty()) {
    options.usage = true;
    return options;
  }
  const std::size_t blank = parameters.find(' ');
  if (blank == std::string_view::npos) {
    options.target = std::string(parameters);
  } else {
    options.sys_argument = std::string(parameters.substr(0, blank)) + " ";
    options.target = std::string(common::trim(parameters.substr(blank)));
  }
  if (options.target.size() > 2 && options.target.back() == '\\') options.target.pop_back();
  return options;
}

constexpr std::string_view USAGE[] = {
    "",
    " ~SYS Creates ~ZOLVE recovery diskettes",
    "",
    " ~SYS [a:][path] x:",
    "",
    " [a:][path]  Specifies the optional location of the system files.",
    " x:          Specifies the drive the recovery diskette is to be created on.",
};

class SysRun {
 public:
  SysRun(platform::Process& process, const SysOptions& options)
      : process_(process), options_(options), work_(ENCODER_WORK, 0) {
    codec_.WORKSIZE = static_cast<std::uint16_t>(work_.size());
    codec_.SPINNER = 0;
  }

  int run();

 private:
  [[noreturn]] void fail(std::string_view line, int exit_code = 1) {
    common::halt(process_, line, exit_code);
  }
  [[noreturn]] void failed(std::string_view line) {
    process_.write_line(line);
    fail("~SYS Failed");
  }
  void say(std::string_view line) const { process_.write_line(line); }
  void wait_or_stop() {
    if (!wait_for_key(process_)) throw platform::ProgramExit{1};
  }
  std::string on_target(std::string_view name) const { return options_.target + "\\" + std::string(name); }

  void check_control_files(const std::string& install);
  void make_bootable();
  bool try_sys(std::string_view name, common::ProgramRun& run);
  void write_start_up(std::uint32_t autoexec_size, std::string_view path_lines);
  std::string path_lines_of(const std::string& autoexec);
  void write_text_file(std::string_view name, std::string_view text);
  void copy_to_diskette(const std::string& source, const std::string& destination);
  void copy_dos_program(std::string_view name);
  std::optional<std::uint32_t> size_of(const std::string& path);
  void note_sizes();
  void write_sys_ctl();
  void copy_compressed(const std::string& source, std::uint32_t size, std::uint8_t& volumes,
                       const std::string& destination);
  std::optional<common::TDiskIdentity> target_identity() const;
  std::optional<int> volume_offered() const;
  void next_diskette();

  platform::Process& process_;
  const SysOptions& options_;
  TSysCtl ctl_{};
  int volume_ = 1;
  // Each volume that filled, in order: its diskette and the ~SYS.CTL written onto it last.
  struct Written {
    std::optional<common::TDiskIdentity> diskette;
    TSysCtl ctl;
  };
  std::vector<Written> written_;
  std::string catdir_;
  std::vector<std::uint8_t> work_;
  lzhuf::TLzhufParams codec_;
};

// A set made from damaged control files would bring the damage back with it, and the user would take it
// in place of the set made before, which could still mend it: ~SYS refuses, before the diskette is
// touched, what ~RECOVER would refuse in a set.
void SysRun::check_control_files(const std::string& install) {
  auto disks = read_whole_file(process_, install + "\\~DISKS.CTL");
  auto backups = read_whole_file(process_, install + "\\~BACKUPS.CTL");
  if (!disks || !backups) failed("The control files in " + install + " cannot be read");
  const ControlFiles control(std::move(*disks), std::move(*backups));
  if (const auto problem = control.problem()) failed(*problem);
}

// SYS in the current directory, then beside COMSPEC, then along the Path while DOS says file not found.
void SysRun::make_bootable() {
  say("Copying System");
  common::ProgramRun run;
  if (try_sys("SYS", run)) return;
  const std::string comspec = process_.environment("COMSPEC").value_or("");
  const std::size_t last = comspec.find_last_of("\\:");
  if (last != std::string::npos) {
    if (try_sys(comspec.substr(0, last + 1) + "SYS", run)) return;
    const std::string path_text = process_.environment("PATH").value_or("");
    std::string_view path = path_text;
    while (run.error == platform::DosError::file_not_found && !path.empty()) {
      const std::size_t end = path.find(';');
      std::string entry(path.substr(0, end));
      path = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
      if (entry.empty()) continue;
      if (entry.back() != '\\') entry += '\\';
      if (try_sys(entry + "SYS", run)) return;
    }
  }
  fail("Error cannot locate SYS System program");
}

bool SysRun::try_sys(std::string_view name, common::ProgramRun& run) {
  std::string found_in;
  run = run_system_program(process_, name, options_.sys_argument + options_.target, &found_in);
  if (run.error != platform::DosError::none) return false;
  if (run.exit_code != 0) fail("Error executing SYS System program");
  ctl_.SYSPATH.assign(found_in);
  return true;
}

void SysRun::write_text_file(std::string_view name, std::string_view text) {
  const std::string path = on_target(name);
  const auto handle = common::create_file(process_, path);
  if (!handle) fail(error_line(code(handle.error()), common::OP_CREATING, path));
  const auto written = process_.calls().write(*handle, text);
  const auto closed = process_.calls().close(*handle);
  if (!written) fail(error_line(code(written.error()), common::OP_WRITING, path));
  if (*written != text.size())
    fail(error_line(code(platform::DosError::write_fault), common::OP_WRITING, path));
  if (!closed) fail(error_line(code(closed.error()), common::OP_CLOSING, path));
}

// The lines of the boot drive's AUTOEXEC.BAT that set the search path: PATH, or SET PATH=.
std::string SysRun::path_lines_of(const std::string& autoexec) {
  const auto handle = common::open_file_read(process_, autoexec);
  if (!handle) return {};
  std::string text;
  std::array<std::uint8_t, 1024> block{};
  for (;;) {
    const auto got = process_.calls().read(*handle, block);
    if (!got || *got == 0) break;
    text.append(reinterpret_cast<const char*>(block.data()), *got);
  }
  (void)process_.calls().close(*handle);

  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string command = platform::upper_case(std::string(common::trim(line)));
    if (command.starts_with("PATH ") || command.starts_with("PATH=") || command.starts_with("PATH;") ||
        command.starts_with("SET PATH="))
      lines += line + "\r\n";
  }
  return lines;
}

// The diskette's AUTOEXEC.BAT starts the recovery; AUTOEXEC.~~T, which ~RECOVER installs on the hard
// disk, starts the monitor, restores every drive and puts the old AUTOEXEC.BAT back. Its REM lines make
// it as long as the old one, so the old one fits where it lay. It sets the search path as the old one
// does, since the user goes on at its prompt, with ~RESTORE /CY first of all.
void SysRun::write_start_up(std::uint32_t autoexec_size, std::string_view path_lines) {
  write_text_file("AUTOEXEC.BAT", options_.monochrome ? "~RECOVER /M\r\n" : "~RECOVER\r\n");
  const std::string install(ctl_.INSTPATH.view());
  std::string stage = "@ECHO OFF\r\n";
  for (std::uint32_t i = 0; i < autoexec_size / 5; ++i) stage += "REM\r\n";
  stage += path_lines;
  stage += install + "\\~ZOLVE\r\n";
  for (const char drive : ctl_.drives()) stage += install + "\\~RESTORE " + drive + ":\\*.* /S/DN/RN/CN\r\n";
  stage += "COPY AUTOEXEC.~BK AUTOEXEC.BAT\r\n";
  stage += "ECHO Please reboot your computer one more time\r\n";
  write_text_file("AUTOEXEC.~~T", stage);
}

void SysRun::copy_to_diskette(const std::string& source, const std::string& destination) {
  say("Copying " + source);
  const common::TCopyStatus status = common::copy_file(process_, source, destination, false);
  if (status == common::COPY_OK) return;
  static constexpr std::array<std::string_view, 7> VERBS = {"",         "Opening", "Reading", "Closing",
                                                            "Creating", "Writing", "Closing"};
  const unsigned step = status / 256u;
  const std::string& file = step <= 3 ? source : destination;
  failed("Error " + std::to_string(status % 256u) + " " +
         std::string(step < VERBS.size() ? VERBS[step] : "Copying") + " " + file);
}

void SysRun::copy_dos_program(std::string_view name) {
  const std::string base = std::string(ctl_.SYSPATH.view()) + std::string(name);
  const std::string extension = process_.calls().get_attributes(base + ".COM") ? ".COM" : ".EXE";
  copy_to_diskette(base + extension, options_.target + std::string(name) + extension);
}

std::optional<std::uint32_t> SysRun::size_of(const std::string& path) {
  std::array<std::uint8_t, sizeof(platform::FindData)> dta{};
  (void)process_.calls().set_dta(dta);
  if (!process_.calls().find_first(path, ANY_FILE)) return std::nullopt;
  return platform::record_from<platform::FindData>(dta).size.get();
}

void SysRun::note_sizes() {
  say("Creating CTL file");
  const std::string drives = ctl_.drives();
  const std::string install(ctl_.INSTPATH.view());
  for (std::size_t i = 0; i < drives.size(); ++i) {
    for (const std::string_view extension : {".IDX", ".DAT"}) {
      const std::string path = drives[i] + catdir_ + "~ZOLVE" + std::string(extension);
      const auto size = size_of(path);
      if (!size) fail("Internal error, " + path + " not found");
      (extension == ".IDX" ? ctl_.IDXSIZE : ctl_.DATSIZE)[i] = *size;
    }
  }
  const auto disks = size_of(install + "\\~DISKS.CTL");
  if (!disks) fail("Internal error, ~DISKS.CTL not found");
  ctl_.DISKSSIZE = *disks;
  const auto backups = size_of(install + "\\~BACKUPS.CTL");
  if (!backups) fail("Internal error, ~BACKUPS.CTL not found");
  ctl_.BACKUPSSIZE = *backups;
}

void SysRun::write_sys_ctl() {
  const std::string path = on_target(SYS_CTL_NAME);
  const auto handle = common::create_file(process_, path);
  if (!handle) fail(error_line(code(handle.error()), common::OP_CREATING, path));
  const auto written = process_.calls().write(*handle, platform::bytes_of(ctl_));
  const auto closed = process_.calls().close(*handle);
  if (!written) fail(error_line(code(written.error()), common::OP_WRITING, path));
  if (*written != sizeof(TSysCtl))
    fail(error_line(code(platform::DosError::write_fault), common::OP_WRITING, path));
  if (!closed) fail(error_line(code(closed.error()), common::OP_CLOSING, path));
}

std::optional<common::TDiskIdentity> SysRun::target_identity() const {
  const auto info = common::get_media_id(process_, static_cast<std::uint8_t>(options_.target[0] - 'A' + 1));
  if (!info) return std::nullopt;
  return common::TDiskIdentity{info->LABEL, info->SERIAL.get()};
}

// The volume of the set that the diskette in the drive holds, if any: its ~SYS.CTL is the one written
// onto that volume when it filled, which no other volume's equals, and it is the same diskette where
// both have a serial number and label to tell.
std::optional<int> SysRun::volume_offered() const {
  const auto handle = common::open_file_read(process_, on_target(SYS_CTL_NAME));
  if (!handle) return std::nullopt;
  TSysCtl ctl{};
  const auto got = process_.calls().read(*handle, platform::bytes_of(ctl));
  (void)process_.calls().close(*handle);
  if (!got || *got != sizeof ctl) return std::nullopt;
  const auto diskette = target_identity();
  for (std::size_t volume = 0; volume < written_.size(); ++volume) {
    const Written& written = written_[volume];
    if (std::ranges::equal(platform::bytes_of(ctl), platform::bytes_of(written.ctl)) &&
        (!diskette || !written.diskette || *diskette == *written.diskette))
      return static_cast<int>(volume + 1);
  }
  return std::nullopt;
}

// The full diskette is taken out and a new one put in. One that already holds a volume of the set (the
// full one, left in the drive, or an earlier one) would have that volume written over, so it is asked
// for again until a diskette the set does not have yet is in the drive.
void SysRun::next_diskette() {
  written_.push_back({target_identity(), ctl_});
  say("Disk full");
  for (;;) {
    say("Label disk as VOLUME " + std::to_string(volume_));
    say("Then Insert new empty formatted disk in drive " + options_.target);
    say("and press any key to continue . . .");
    wait_or_stop();
    const std::optional<int> written = volume_offered();
    if (!written) return;
    say("This diskette is already VOLUME " + std::to_string(*written) + " of the set");
  }
}

// One file's stream, over as many diskettes as it needs: each full diskette's file ends with its last
// whole block, and the stream goes on under the same name on the next.
void SysRun::copy_compressed(const std::string& source, std::uint32_t size, std::uint8_t& volumes,
                             const std::string& destination) {
  say("Creating Compressed backup of " + source);
  volumes = 0;
  auto output = common::create_file(process_, destination);
  if (!output) fail(error_line(code(output.error()), common::OP_CREATING, destination));
  const auto input = common::open_file_read(process_, source);
  if (!input) fail(error_line(code(input.error()), common::OP_OPENING, source));

  std::uint32_t left = size;
  const platform::DosCalls held = reads_held_to(process_.calls(), *input, left);
  codec_.FUNC = lzhuf::LZ_START;
  codec_.INHANDLE = *input;
  codec_.OUTHANDLE = *output;
  codec_.INSIZE = size;
  for (;;) {
    lzhuf::lzhuf_encode(codec_, work_, held);
    if (codec_.RESULT != lzhuf::LZ_OUTPUT_FULL) break;
    if (auto closed = process_.calls().close(*output); !closed)
      fail(error_line(code(closed.error()), common::OP_CLOSING, destination));
    ++volumes;
    write_sys_ctl();
    next_diskette();
    ++volume_;
    write_sys_ctl();
    output = common::create_file(process_, destination);
    if (!output) fail(error_line(code(output.error()), common::OP_CREATING, destination));
    codec_.OUTHANDLE = *output;
    codec_.FUNC = lzhuf::LZ_RESUME;
  }
  // Any other end leaves a stream that ~RECOVER could not bring back whole: the set is not finished.
  if (codec_.RESULT != lzhuf::LZ_DONE) {
    (void)process_.calls().close(*output);
    fail("Compression Error code is " + std::to_string(codec_.RESULT.get()));
  }
  if (left != 0) fail(error_line(code(platform::DosError::read_fault), common::OP_READING, source));
  if (auto closed = process_.calls().close(*input); !closed)
    fail(error_line(code(closed.error()), common::OP_CLOSING, source));
  if (auto closed = process_.calls().close(*output); !closed)
    fail(error_line(code(closed.error()), common::OP_CLOSING, destination));
}

int SysRun::run() {
  ctl_.BOOTDRV = process_.dos().settings().boot_drive;
  const std::string boot_root = std::string(1, ctl_.BOOTDRV) + ":";

  common::System system = common::locate_monitor(process_, common::TMonitorCheck::check_optional);
  std::optional<common::System> opened;
  if (!system.present()) {
    common::StampsSeen stamps;
    opened = common::open_system_by_path(process_, ctl_.BOOTDRV, stamps, false);
    if (!opened) fail("~SYS Failed");
  }
  common::System& live = opened ? *opened : system;
  const common::UtilityLock lock(live);

  std::string install = platform::upper_case(live.install_dir());
  if (!install.empty() && install.back() == '\\') install.pop_back();
  ctl_.INSTPATH.assign(install);
  check_control_files(install);

  say("Insert empty formatted disk in drive " + options_.target);
  say("Press any key to continue . . .");
  wait_or_stop();
  make_bootable();

  formats::TDisksHeader header;
  {
    const common::MonitorProcessScope on_monitor(live);
    header = common::read_disks_header(process_, live.disks_handle());
  }
  const std::string drives(header.drives().substr(0, formats::MAX_DRIVES));
  for (std::size_t i = 0; i < drives.size(); ++i) ctl_.DRIVES[i] = drives[i];
  ctl_.ROOTCAT = !drives.empty() && size_of(drives.substr(0, 1) + ":\\~ZOLVE.IDX") ? 1 : 0;
  catdir_ = ctl_.catalogue_directory();

  write_start_up(size_of(boot_root + "\\AUTOEXEC.BAT").value_or(0),
                 path_lines_of(boot_root + "\\AUTOEXEC.BAT"));
  copy_to_diskette(boot_root + "\\AUTOEXEC.BAT", on_target("AUTOEXEC.~BK"));
  copy_to_diskette(boot_root + "\\CONFIG.SYS", on_target("CONFIG.~BK"));
  for (const std::string_view name : {"~ZOLVE.EXE", "~RESIDE.EXE", "~RECOVER.EXE", "~ZOLVE.PRM"})
    copy_to_diskette(install + "\\" + std::string(name), on_target(name));
  for (const std::string_view name : {"\\SYS", "\\FDISK", "\\FORMAT"}) copy_dos_program(name);
  copy_to_diskette(install + "\\~RESTORE.EXE", on_target("~RESTORE.EXE"));

  note_sizes();
  write_sys_ctl();
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const std::string base = drives[i] + catdir_ + "~ZOLVE";
    const std::string copy = on_target(std::string("~ZOLVE") + drives[i]);
    copy_compressed(base + ".IDX", ctl_.IDXSIZE[i], ctl_.IDXVOLS[i], copy + ".IDX");
    copy_compressed(base + ".DAT", ctl_.DATSIZE[i], ctl_.DATVOLS[i], copy + ".DAT");
  }
  copy_compressed(install + "\\~DISKS.CTL", ctl_.DISKSSIZE, ctl_.DISKSVOLS, on_target("~DISKSC.CTL"));
  copy_compressed(install + "\\~BACKUPS.CTL", ctl_.BACKUPSSIZE, ctl_.BACKUPSVOLS, on_target("~BACKUPC.CTL"));

  if (volume_ > 1) say("Label disk as VOLUME " + std::to_string(volume_));
  say("~SYS Complete");
  return 0;
}

}  // namespace

int sys_main(platform::Process& process) {
  const SysOptions options = read_options(process);
  if (options.usage) return common::write_usage(process, USAGE);
  SysRun run(process, options);
  return run.run();
}

}  // namespace rescue
