#include "host/boot.h"

#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

#include "host/console.h"
#include "host/host_fault.h"
#include "host/machine_folder.h"
#include "host/mount.h"
#include "host/programs.h"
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

Drive hard_disk(const HardDiskConfig& disk) {
  FolderOptions options;
  options.root = disk.folder;
  options.cluster_size = disk.cluster;
  options.size_limit = disk.size;
  options.serial = serial_of(disk.folder);
  auto volume = open_folder_volume(options);
  if (!volume)
    throw HostFault("cannot use " + disk.folder.string() + " as drive " + disk.letter + ": (DOS error " +
                    std::to_string(code(volume.error())) + ")");
  std::shared_ptr<Volume> shared = std::move(*volume);
  return Drive{true, [shared] { return shared; }};
}

// A diskette drive follows the machine's link at each use, so `zolve insert` while the machine runs is
// noticed at the drive's next use; the image is opened again only when the link names another one.
Drive diskette_drive(const MachineConfig& config, char letter, const std::function<void()>& changed) {
  struct Inserted {
    fs::path image;
    std::shared_ptr<Volume> volume;
  };
  auto inserted = std::make_shared<Inserted>();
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
                   auto opened = open_fat_image(*image);
                   if (!opened) return nullptr;
                   inserted->image = *image;
                   inserted->volume = std::move(*opened);
                 }
                 return inserted->volume;
               }};
}

}  // namespace

int boot_machine(const MachineConfig& config, const BootOptions& options, Console& console) {
  Pc pc;
  DosSettings settings;
  settings.country = config.country;
  settings.boot_drive = options.from;
  Dos dos(pc, find_program, settings);
  for (const HardDiskConfig& disk : config.hard_disks) dos.attach_drive(disk.letter, hard_disk(disk));
  dos.attach_drive('A', diskette_drive(config, 'A', options.diskette_changed));
  dos.attach_drive('B', diskette_drive(config, 'B', options.diskette_changed));
  console.attach(pc);

  const std::string shell = std::string(1, options.from) + ":\\COMMAND.COM";
  if (!dos.kernel_calls().get_attributes(shell)) {
    throw HostFault(std::string("Non-System disk or disk error: drive ") + options.from +
                    ": holds no COMMAND.COM to boot from");
  }
  if (!options.command_line) {
    if (!options.mount) return dos.start(shell, " /P");
    // One DOS caller at a time: the console's thread holds the turn, and the mount's requests get it
    // while the shell waits at its prompt. The turn is given back before the mount goes.
    std::mutex turn;
    std::unique_ptr<Mount> mount;
    std::unique_lock held(turn);
    mount = Mount::start(*options.mount, config.hard_disks, dos, turn);
    if (mount) console.share_at_prompt(turn);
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
