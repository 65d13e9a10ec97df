// The start of ~INSTALL: switches, DOS version, where it runs from, and the choice of flow. A running
// monitor, or with "/F" the installed files opened by path, means an installed system; without one the
// program installs. An installed system of this program's gendate is tailored, any other upgraded (or,
// when the user accepts it, downgraded).

#include <string>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/dates.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "common/open_system.h"
#include "common/switches.h"
#include "install/installer.h"
#include "install/installer_state.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace install {

namespace {

struct InstallerOptions {
  bool forced = false;  // "/F": open the installed files without the monitor
  bool plain = false;   // "/M": never set a colour
  bool usage = false;   // "/?", or any parameter
};

// "/?" settles the matter at once.
InstallerOptions read_options(const platform::Process& process, const common::CommandLine& line) {
  InstallerOptions options;
  const common::Switch table[] = {
      common::flag('F', options.forced),
      common::flag('M', options.plain),
      common::final_flag('?', options.usage),
  };
  common::read_switches(process, line.switches, table);
  if (!line.parameters.empty()) options.usage = true;
  return options;
}

constexpr std::string_view USAGE[] = {
    "",
    "Installs, Upgrades and Tailors ~ZOLVE",
    "",
    "No parameters are required under normal conditions, just follow the directions",
    "",
    "~ZOLVE should be active when using ~INSTALL For Upgrades and Tailoring",
    "",
    "To force Upgrades or Tailoring when ~ZOLVE cannot be made active,",
    "use the /F option",
};

// Opens the installed files by path when "/F" is given and no monitor answers, and settles which
// gendate the installed system has: all files older than this program, all newer, or all the same.
// Nothing when the files could not be opened; exit code 1 when they disagree.
std::optional<common::System> open_forced(Installer& installer) {
  common::StampsSeen stamps;
  std::optional<common::System> system =
      common::open_system_by_path(installer.process, installer.boot_drive, stamps, true);
  if (!system) return std::nullopt;
  const bool older = stamps.oldest_older != "9999/99/99";
  const bool newer = stamps.newest_newer != "0000/00/00";
  if (older && newer) common::halt(installer.process, "Gendate inconsistency", 1);
  if (older) system->block().GENDATE.assign(std::string_view(stamps.oldest_older).substr(2));
  if (newer) system->block().GENDATE.assign(std::string_view(stamps.newest_newer).substr(2));
  return system;
}

// The installed system is newer than this program: a downgrade is refused below the date of the last
// database upgrade, and otherwise has to be asked for.
int ask_downgrade(Installer& installer) {
  common::System& system = *installer.system;
  formats::TDisksHeader header;
  {
    const common::MonitorProcessScope scope(system);
    header = common::read_disks_header(installer.process, system.disks_handle());
  }
  if (common::full_stamp(OWN_GENDATE) < common::full_stamp(header.UPGDATE.view())) {
    installer.process.write_line("~ZOLVE Cannot be downgraded beyond last Database upgrade date of " +
                                 std::string(header.UPGDATE.view()));
    return 1;
  }
  installer.process.write_line("~ZOLVE is already newer than this program's Gendate of " +
                               std::string(OWN_GENDATE));
  if (ask(installer, "Do you wish to DOWNGRADE ~ZOLVE to this date",
          {"~ZOLVE can be downgraded to this date. Make sure that",
           "you really want to downgrade ~ZOLVE."}) == 'N')
    return 0;
  installer.downgrade = true;
  return -1;
}

}  // namespace

std::string list_fixed_disks(Installer& installer) {
  const platform::Process& process = installer.process;
  platform::Dos& dos = process.dos();
  platform::Memory& memory = dos.memory();
  const platform::DosCalls& calls = process.calls();
  const std::uint8_t remembered = calls.current_disk();

  const platform::FarPtr lists = dos.list_of_lists();
  platform::FarPtr block = memory.far_ptr(lists.segment, lists.offset);
  if (block == platform::FarPtr{0, 0}) common::halt(process, "This program cannot be run under OS/2", 1);

  std::string letters;
  // DOS has at most 26 drives; a longer chain is as broken as one with more than 26 fixed disks, and
  // the bound ends a chain that runs in a circle.
  int blocks = 0;
  while (block.offset != 0xFFFF) {
    const std::uint8_t drive = memory.byte(block.segment, block.offset);
    if (memory.byte(block.segment, static_cast<std::uint16_t>(block.offset + 0x17)) == 0xF8) {
      (void)calls.select_disk(drive);
      if (calls.current_disk() == drive) letters += static_cast<char>('A' + drive);
    }
    if (letters.size() > 26 || ++blocks > 26) {
      (void)calls.select_disk(remembered);
      say(installer, "Maximum number of disks exceeded, internal error");
      show_status(installer, "Installation Failed");
      process.exit(1);
    }
    block = memory.far_ptr(block.segment, static_cast<std::uint16_t>(block.offset + 0x19));
  }
  (void)calls.select_disk(remembered);
  return letters;
}

int installer_main(platform::Process& process) {
  const InstallerOptions options = read_options(process, common::parse_command_line(process));
  if (options.usage) return common::write_usage(process, USAGE);

  Installer installer(process, options.plain);
  installer.forced = options.forced;
  platform::Dos& dos = process.dos();
  if (dos.major_version() != 5 && dos.major_version() != 6) {
    process.write_line("~ZOLVE Requires DOS 5 or 6");
    process.write_line("Installation Failed");
    return 1;
  }
  installer.boot_drive = static_cast<char>(dos.boot_drive() + 0x40);
  installer.program_dir = common::get_program_dir(process);

  common::System monitor = common::locate_monitor(process, common::TMonitorCheck::check_optional);
  if (monitor.present()) {
    installer.forced = false;
    installer.system.emplace(std::move(monitor));
  } else if (installer.forced) {
    installer.system = open_forced(installer);
    if (!installer.system) return 1;
  }

  if (!installer.system) {
    run_installation(installer);
    return 0;
  }

  const std::string installed_gendate(installer.system->block().GENDATE.view());
  if (common::full_stamp(OWN_GENDATE) < common::full_stamp(installed_gendate)) {
    const int ended = ask_downgrade(installer);
    if (ended >= 0) return ended;
  }
  installer.install_dir = platform::upper_case(installer.system->install_dir());
  installer.catalogues.emplace(common::copy_catalogue_blocks(*installer.system));
  if (installed_gendate == OWN_GENDATE) {
    run_tailoring(installer);
  } else if (!run_upgrade(installer)) {
    show_status(installer, "Force upgrade failed");
  }
  return 0;
}

}  // namespace install
