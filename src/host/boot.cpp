#include "host/boot.h"

#include <unistd.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include "host/console.h"
#include "host/host_fault.h"
#include "host/machine_folder.h"
#include "host/mount.h"
#include "host/programs.h"
#include "host/windows_start.h"
#include "platform/disk/fat_volume.h"
#include "platform/disk/folder_volume.h"
#include "platform/dos/dos.h"
#include "platform/shell/shell.h"

namespace host {

namespace fs = std::filesystem;
using namespace platform;

namespace {

// A hard disk's serial stays the same from boot to boot: it is made from the folder's path.
std::uint32_t serial_of(const fs::path& folder) {
  const std::size_t hash = std::hash<std::string>{}(folder.string());
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::shared_ptr<Volume> open_hard_disk(const HardDiskConfig& disk) {
  FolderOptions options;
  options.root = disk.folder;
  options.cluster_size = disk.cluster;
  options.size_limit = disk.size;
  options.serial = serial_of(disk.folder);
  auto volume = open_folder_volume(options);
  if (!volume)
    throw HostFault("cannot use " + disk.folder.string() + " as drive " + disk.letter + ": (DOS error " +
                    std::to_string(code(volume.error())) + ")");
  return std::move(*volume);
}

// A folder that is missing at the boot is opened at the first use after FDISK made it.
Drive hard_disk(const HardDiskConfig& disk) {
  if (fs::is_directory(disk.folder)) {
    std::shared_ptr<Volume> shared = open_hard_disk(disk);
    return Drive{true, [shared] { return shared; }};
  }
  auto opened = std::make_shared<std::shared_ptr<Volume>>();
  return Drive{true, [disk, opened]() -> std::shared_ptr<Volume> {
                 if (!*opened && fs::is_directory(disk.folder)) {
                   try {
                     *opened = open_hard_disk(disk);
                   } catch (const HostFault&) {
                     return nullptr;
                   }
                 }
                 return *opened;
               }};
}

struct Inserted {
  fs::path image;
  std::shared_ptr<Volume> volume;
};

// A diskette drive follows the machine's link at each use, so `zolve insert` while the machine runs is
// noticed at the drive's next use; the image is opened again only when the link names another one, or
// when FORMAT has written it anew.
Drive diskette_drive(const MachineConfig& config, char letter, const std::function<void()>& changed,
                     const std::shared_ptr<Inserted>& inserted) {
  return Drive{false, [config, letter, inserted, changed]() -> std::shared_ptr<Volume> {
                 const auto image = diskette_in(config, letter);
                 if (!image) {
                   inserted->volume.reset();
                   inserted->image.clear();
                   return nullptr;
                 }
                 if (*image != inserted->image || !inserted->volume) {
                   try {
                     if (changed) changed();
                   } catch (const HostFault&) {
                     return nullptr;
                   }
                   auto opened = open_fat_image(*image, FatOpen::mount);
                   if (!opened) return nullptr;
                   inserted->image = *image;
                   inserted->volume = std::move(*opened);
                 }
                 return inserted->volume;
               }};
}

const HardDiskConfig* hard_disk_of(const MachineConfig& config, char letter) {
  for (const HardDiskConfig& disk : config.hard_disks) {
    if (disk.letter == letter) return &disk;
  }
  return nullptr;
}

bool inside(const fs::path& folder, const fs::path& root) {
  std::error_code error;
  const fs::path relative =
      fs::weakly_canonical(folder, error).lexically_relative(fs::weakly_canonical(root, error));
  return !error && !relative.empty() && *relative.begin() != "..";
}

std::optional<DisketteSize> diskette_size(std::uintmax_t bytes) {
  switch (bytes) {
    case 368'640:
      return DisketteSize::k360;
    case 737'280:
      return DisketteSize::k720;
    case 1'228'800:
      return DisketteSize::k1200;
    case 1'474'560:
      return DisketteSize::k1440;
    case 2'949'120:
      return DisketteSize::k2880;
    default:
      return std::nullopt;
  }
}

// What FDISK and FORMAT ask of the machine: the hard disks of machine.ini, the folders that are the
// machine's own, and the diskette images in the drives.
MachineDisks machine_disks(const MachineConfig& config, const BootOptions& options,
                           const std::map<char, std::shared_ptr<Inserted>>& drives) {
  MachineDisks disks;
  disks.partition = [config, made = options.hard_disks_made] {
    std::string letters;
    for (const HardDiskConfig& disk : config.hard_disks) {
      std::error_code error;
      if (fs::exists(disk.folder, error)) continue;
      if (fs::create_directories(disk.folder, error)) letters += disk.letter;
    }
    if (!letters.empty() && made) made();
    return letters;
  };
  disks.may_empty = [config](char letter) {
    const HardDiskConfig* disk = hard_disk_of(config, letter);
    if (!disk) return false;
    if (inside(disk->folder, config.root)) return true;
    std::error_code error;
    return fs::is_empty(disk->folder, error) && !error;
  };
  disks.format_diskette = [config, drives](char letter) -> DosResult<std::uint32_t> {
    const auto image = diskette_in(config, letter);
    const auto drive = drives.find(letter);
    if (!image || drive == drives.end()) return std::unexpected(DosError::drive_not_ready);
    std::error_code error;
    const auto size = diskette_size(fs::file_size(*image, error));
    if (error || !size) return std::unexpected(DosError::unknown_media);
    if (::access(image->c_str(), W_OK) != 0) return std::unexpected(DosError::write_protected);
    std::random_device random;
    const std::uint32_t serial = random() ^ static_cast<std::uint32_t>(std::time(nullptr));
    drive->second->volume.reset();
    drive->second->image.clear();
    if (auto written = make_blank_image(*image, *size, serial); !written)
      return std::unexpected(written.error());
    return serial;
  };
  return disks;
}

}  // namespace

int boot_machine(const MachineConfig& config, const BootOptions& options, Console& console) {
  Pc pc;
  DosSettings settings;
  settings.country = config.country;
  settings.boot_drive = options.from;
  const std::map<char, std::shared_ptr<Inserted>> diskettes = {{'A', std::make_shared<Inserted>()},
                                                               {'B', std::make_shared<Inserted>()}};
  settings.disks = machine_disks(config, options, diskettes);
  // One DOS caller at a time: the console's thread holds the turn, and gives it up at its prompt to the
  // mount's requests, or to Windows' virtual machines while WIN runs.
  platform::windows::Turn turn;
  std::unique_lock held(turn);
  settings.windows = [&turn, &config](Process& caller, std::string_view program, bool dos_box) {
    return run_windows(caller, program, dos_box, turn, config.print_folder());
  };
  Dos dos(pc, find_program, settings);
  for (const HardDiskConfig& disk : config.hard_disks) dos.attach_drive(disk.letter, hard_disk(disk));
  for (const auto& [letter, inserted] : diskettes)
    dos.attach_drive(letter, diskette_drive(config, letter, options.diskette_changed, inserted));
  console.attach(pc);

  const std::string shell = std::string(1, options.from) + ":\\COMMAND.COM";
  if (!dos.kernel_calls().get_attributes(shell)) {
    throw HostFault(std::string("Non-System disk or disk error: drive ") + options.from +
                    ": holds no COMMAND.COM to boot from");
  }
  if (!options.command_line) {
    console.share_at_prompt(turn);
    if (!options.mount) return dos.start(shell, " /P");
    // The turn is given back before the mount goes, so that requests in flight finish.
    const std::unique_ptr<Mount> mount = Mount::start(*options.mount, config.hard_disks, dos, turn);
    const int status = dos.start(shell, " /P");
    held.unlock();
    return status;
  }

  console.hold_output();
  ShellHooks hooks;
  hooks.after_startup = [&console](int errorlevel) {
    if (errorlevel != 0) {
      console.show_held_output();
    } else {
      console.drop_held_output();
    }
  };
  ProgramImage image{[&hooks](Process& process) { return shell_main(process, hooks); }, {}};
  return dos.start(shell, image, " /P /C " + *options.command_line);
}

}  // namespace host
