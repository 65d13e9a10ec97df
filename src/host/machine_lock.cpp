#include "host/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/host_fault.h"
#include "host/machine_folder.h"

namespace host {

namespace fs = std::filesystem;

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileLock> FileLock::try_lock(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw HostFault("cannot open " + path.string() + " to lock it; check that it is there and readable");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw HostFault("cannot lock " + path.string() + "; check that its file system allows locks");
  }
  return FileLock(fd);
}

bool in_use(const fs::path& path) {
  return !FileLock::try_lock(path).has_value();
}

FileLock lock_diskette(const fs::path& image) {
  auto lock = FileLock::try_lock(image);
  if (!lock) {
    throw HostFault("the diskette " + image.string() +
                    " is in another running machine; eject it there first");
  }
  return std::move(*lock);
}

MachineLock lock_machine(const MachineConfig& config) {
  const fs::path lock_file = config.root / ".lock";
  {
    const int fd = ::open(lock_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
      throw HostFault("cannot make " + lock_file.string() + "; check the rights on the machine folder");
    ::close(fd);
  }
  auto machine = FileLock::try_lock(lock_file);
  if (!machine) {
    throw HostFault("the machine " + config.root.string() + " is running already; leave it with EXIT first");
  }
  MachineLock lock;
  lock.machine = std::move(*machine);
  lock.follow_hard_disks(config);
  lock.follow_drives(config);
  return lock;
}

void MachineLock::follow_hard_disks(const MachineConfig& config) {
  for (const HardDiskConfig& disk : config.hard_disks) {
    if (std::find(locked_folders_.begin(), locked_folders_.end(), disk.letter) != locked_folders_.end())
      continue;
    if (!fs::is_directory(disk.folder)) continue;
    auto folder = FileLock::try_lock(disk.folder);
    if (!folder) {
      throw HostFault("the folder " + disk.folder.string() + " of " + disk.letter +
                      ": is a hard disk of another running machine; give it a folder of its own");
    }
    folders.push_back(std::move(*folder));
    locked_folders_.push_back(disk.letter);
  }
}

void MachineLock::follow_drives(const MachineConfig& config) {
  for (const char drive : {'A', 'B'}) {
    auto image = diskette_in(config, drive);
    if (image && !fs::exists(*image)) image.reset();
    const auto locked = locked_images_.find(drive);
    if (locked != locked_images_.end() && image && locked->second == *image) continue;
    diskettes.erase(drive);
    locked_images_.erase(drive);
    if (!image) continue;
    diskettes.emplace(drive, lock_diskette(*image));
    locked_images_.emplace(drive, *image);
  }
}

}  // namespace host
