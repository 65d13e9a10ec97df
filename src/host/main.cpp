// The `zolve` command: makes a machine, boots it or runs one line in it, and changes its diskettes.
// Scripts rely on its verbs, its exit codes and its output, so a fault of the host side is always one
// line on standard error and exit code 125, and never looks like a DOS program's exit code.

#include <CLI/CLI.hpp>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/boot.h"
#include "host/console.h"
#include "host/host_fault.h"
#include "host/machine_folder.h"
#include "host/machine_lock.h"
#include "host/shelf.h"
#include "platform/disk/folder_volume.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  std::string machine;
  std::vector<std::string> disks;
  std::string from = "C";
  std::string mount;
  std::string command_line;
  std::string drive;
  std::string image;
};

fs::path machine_folder(const Options& options) {
  if (!options.machine.empty()) return options.machine;
  if (const char* named = std::getenv("ZOLVE_MACHINE"); named && *named) return named;
  return "machine";
}

int new_machine(const Options& options) {
  std::vector<host::ExtraDisk> extra_disks;
  for (const std::string& disk : options.disks) extra_disks.push_back(host::parse_disk_option(disk));
  host::make_machine(machine_folder(options), extra_disks);
  return 0;
}

char boot_drive(const host::MachineConfig& config, std::string_view from) {
  if (from.size() == 2 && from[1] == ':') from.remove_suffix(1);
  const char letter =
      from.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(from[0]))) : '?';
  if (letter == 'A' || letter == 'B') {
    if (!host::diskette_in(config, letter)) {
      throw host::HostFault(std::string("drive ") + letter +
                            ": is empty; put a diskette in with `zolve insert " + letter + " IMAGE`");
    }
    return letter;
  }
  for (const host::HardDiskConfig& disk : config.hard_disks) {
    if (disk.letter == letter) return letter;
  }
  throw host::HostFault("--from " + std::string(from) + ": the machine has no such drive; boot from A or C");
}

int boot(const Options& options, std::optional<std::string> command_line) {
  // Before the first thread of the run starts.
  platform::reserve_descriptors();
  // Without TZ the C library looks at the host's zone file again at every date conversion, a few of
  // them for each file a run writes; named, the same file is read once.
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  // Booted from a diskette, the machine may have lost a hard disk's folder: FDISK makes it again.
  const char first = options.from.empty()
                         ? 'C'
                         : static_cast<char>(std::toupper(static_cast<unsigned char>(options.from[0])));
  const bool from_diskette = first == 'A' || first == 'B';
  const host::MachineConfig config = host::load_machine(machine_folder(options), from_diskette);
  host::BootOptions boot_options;
  boot_options.from = boot_drive(config, options.from);
  if (!options.mount.empty()) boot_options.mount = fs::absolute(options.mount);
  boot_options.command_line = std::move(command_line);

  host::MachineLock lock = host::lock_machine(config);
  host::DisketteChanger changer;
  changer.listing = [&config] { return host::shelf_listing(config); };
  changer.insert = [&config, &lock](std::string_view image) -> std::string {
    try {
      std::string inserted = host::insert_diskette(config, 'A', image);
      lock.follow_drives(config);
      return inserted;
    } catch (const host::HostFault& fault) {
      return fault.what();
    }
  };
  boot_options.diskette_changed = [&config, &lock] { lock.follow_drives(config); };
  boot_options.hard_disks_made = [&config, &lock] { lock.follow_hard_disks(config); };
  // Begun a moment late, so that a short run never pays for letting go of it.
  const host::DriveWatch watch([&config, &lock] { lock.follow_drives(config); },
                               std::chrono::milliseconds(100));
  const std::unique_ptr<host::Console> console = host::make_console(std::move(changer));
  return host::boot_machine(config, boot_options, *console);
}

// The drives and the shelf are the machine folder's own: a lost hard disk is for the boot to report,
// and it is then that the recovery diskette must go in.
host::MachineConfig load_drives(const Options& options) {
  return host::load_machine(machine_folder(options), true);
}

int insert(const Options& options) {
  const host::MachineConfig config = load_drives(options);
  const char drive = host::drive_letter(options.drive);
  if (options.image.empty()) {
    std::cout << host::shelf_listing(config);
  } else {
    // On standard error, as a word to the user: scripts read the listing from standard output.
    std::cerr << host::insert_diskette(config, drive, options.image) << '\n';
  }
  return 0;
}

int eject(const Options& options) {
  const host::MachineConfig config = load_drives(options);
  host::eject_diskette(config, host::drive_letter(options.drive));
  return 0;
}

int fault(std::string_view line) {
  std::cerr << "zolve: " << line << '\n';
  return host::EXIT_HOST_FAULT;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"Runs a machine: DOS over Linux folders as hard disks and FAT images as diskettes.", "zolve"};
  app.require_subcommand(1);
  app.add_option("-m", options.machine, "The machine's folder (default: $ZOLVE_MACHINE, else ./machine)");

  CLI::App* new_command = app.add_subcommand(
      "new",
      "Makes the machine: DOS on C:, the installation diskette in A:, ten blank diskettes on the shelf");
  new_command->add_option("--disk", options.disks,
                          "D=FOLDER: an existing folder as hard disk D:; nothing is written into it");

  CLI::App* boot_command = app.add_subcommand(
      "boot", "Boots the machine, runs AUTOEXEC.BAT and gives the prompt until EXIT or the end of input");
  boot_command->add_option("--from", options.from, "The drive to boot from: C (the default) or A");
  boot_command->add_option("--mount", options.mount,
                           "Where Linux programs see the hard disks, as PLACE/C, PLACE/D");

  CLI::App* run_command = app.add_subcommand(
      "run", "Boots the machine, runs one command line and exits with its exit code (127: unknown command)");
  run_command->add_option("command", options.command_line, "The command line, in quotes")->required();

  CLI::App* insert_command = app.add_subcommand(
      "insert", "Puts a diskette in a drive, also while the machine runs; without IMAGE, lists the shelf");
  insert_command->add_option("drive", options.drive, "A or B")->required();
  insert_command->add_option("image", options.image,
                             "A path, or the name or volume label of a diskette on the shelf");

  CLI::App* eject_command = app.add_subcommand("eject", "Takes the diskette out of a drive");
  eject_command->add_option("drive", options.drive, "A or B")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    return fault(std::string(error.what()) + "; see zolve --help");
  }

  try {
    if (*new_command) return new_machine(options);
    if (*boot_command) return boot(options, std::nullopt);
    if (*run_command) return boot(options, options.command_line);
    if (*insert_command) return insert(options);
    return eject(options);
  } catch (const host::HostFault& error) {
    return fault(error.what());
  } catch (const std::exception& error) {
    return fault(std::string(error.what()) + "; nothing more was done");
  }
}
