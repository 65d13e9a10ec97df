#include "host/machine_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

FileLock FileLock::drives(const MachineConfig& config) {
  const fs::path path = config.root / ".drives";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw HostFault("cannot make " + path.string() + "; check the rights on the machine folder");
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    throw HostFault("cannot lock " + path.string() + "; check that its file system allows locks");
  }
  return FileLock(fd);
}

bool in_use(const fs::path& path) {
  return !FileLock::try_lock(path).has_value();
}

namespace {

// /proc/locks names each lock's file by its device and inode, and gives the holder's process id.
std::string lock_name(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  std::array<char, 64> name{};
  std::snprintf(name.data(), name.size(), "%02x:%02x:%lu", ::major(status.st_dev), ::minor(status.st_dev),
                static_cast<unsigned long>(status.st_ino));
  return name.data();
}

// The processes that hold the flocks on `first` and `second`, from one reading of /proc/locks.
std::pair<std::optional<long>, std::optional<long>> flock_holders(const std::string& first,
                                                                  const std::string& second) {
  std::pair<std::optional<long>, std::optional<long>> holders;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, file;
    fields >> number >> kind;
    if (kind != "FLOCK") continue;  // "->": a process waiting for the lock, not holding it
    fields >> advisory >> mode >> pid >> file;
    if (file == first) holders.first = std::stol(pid);
    if (file == second) holders.second = std::stol(pid);
  }
  return holders;
}

}  // namespace

Holder holder_of(const MachineConfig& config, const fs::path& image) {
  if (!in_use(image)) return Holder::nobody;
  const std::string image_lock = lock_name(image);
  const std::string machine_lock = lock_name(config.root / ".lock");
  // The kernel lists the locks a page at a time, and a listing read while other processes lock and
  // unlock can miss a line: a holder not found is looked for again.
  std::optional<long> holder;
  std::optional<long> machine;
  for (int attempt = 0; attempt < 5 && !image_lock.empty() && !(holder && machine); ++attempt) {
    const auto [found_holder, found_machine] = flock_holders(image_lock, machine_lock);
    if (found_holder) holder = found_holder;
    if (found_machine) machine = found_machine;
  }
  return holder && holder == machine ? Holder::this_machine : Holder::another_machine;
}

bool wait_until_let_go(const MachineConfig& config, const fs::path& image) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 1500ms;
  while (holder_of(config, image) == Holder::this_machine) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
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
  const std::scoped_lock guard(*mutex_);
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
  const std::scoped_lock guard(*mutex_);
  const FileLock links = FileLock::drives(config);
  std::map<char, fs::path> arrived;
  for (const char drive : {'A', 'B'}) {
    auto image = diskette_in(config, drive);
    if (image && !fs::exists(*image)) image.reset();
    const auto locked = locked_images_.find(drive);
    if (locked != locked_images_.end() && image && locked->second == *image) continue;
    diskettes.erase(drive);
    locked_images_.erase(drive);
    if (image) arrived.emplace(drive, *image);
  }
  for (const auto& [drive, image] : arrived) {
    diskettes.emplace(drive, lock_diskette(image));
    locked_images_.emplace(drive, image);
  }
}

namespace {

// How often the drives are followed: often enough that a diskette ejected from another `zolve` is let
// go of long before that command stops waiting for it, and seldom enough that a machine left at its
// prompt all day costs nothing to speak of.
constexpr int FOLLOW_EVERY_MS = 100;

void follow(const std::function<void()>& changed) {
  try {
    changed();
  } catch (const std::exception&) {
    // A diskette that cannot be taken now is refused at the drive's next use, with its message.
  }
}

// Waits up to `milliseconds` for the stop; true when it came.
bool stopped_within(int stop, int milliseconds) {
  pollfd wait{stop, POLLIN, 0};
  int waited = 0;
  do {
    waited = ::poll(&wait, 1, milliseconds);
  } while (waited < 0 && errno == EINTR);
  return waited != 0;
}

}  // namespace

DriveWatch::DriveWatch(std::function<void()> changed, std::chrono::milliseconds delay) {
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_ < 0) return;
  // The watch takes no signal: the ones that end the machine go to the threads that handle them.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this, delay, changed = std::move(changed)] { watch(delay, changed); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

DriveWatch::~DriveWatch() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
  }
  if (stop_ >= 0) ::close(stop_);
}

// Following the drives changes nothing while their links are as the machine holds them, so it needs
// no look of its own first; a link made and removed again between two turns changes nothing either.
void DriveWatch::watch(std::chrono::milliseconds delay, const std::function<void()>& changed) {
  if (delay.count() > 0 && stopped_within(stop_, static_cast<int>(delay.count()))) return;  // ended first
  do {
    follow(changed);
  } while (!stopped_within(stop_, FOLLOW_EVERY_MS));
}

}  // namespace host
