#pragma once
// One boot at a time on a machine, and no folder or diskette image in two running machines. The locks
// are flock(2) locks, so they go away with the process however it ends and never need cleaning up.
// A hard disk's folder and an image are locked as themselves, not through a lock file beside them,
// because `zolve` writes nothing into a folder that it was given.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/machine_config.h"

namespace host {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // An exclusive lock on a file or a folder, or nothing when another process holds one.
  static std::optional<FileLock> try_lock(const std::filesystem::path& path);
  // The lock of the drives' links, waited for: held while a drive's link changes, and while a running
  // machine reads the links and locks what they name, so that neither finds the other half done.
  static FileLock drives(const MachineConfig& config);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Held for as long as a machine runs: the machine, its hard disks' folders and the diskettes in its drives.
// The drives are followed from the machine's own thread, at a drive's use, and from the watch of its
// links, so following is done under a mutex of its own.
struct MachineLock {
  FileLock machine;
  std::vector<FileLock> folders;
  std::map<char, FileLock> diskettes;

  // Follows a change of diskette: lets go of every image that left its drive, then locks the ones that
  // came, so that a diskette moved from one drive to the other is taken. Throws HostFault when a new
  // one is in another running machine.
  void follow_drives(const MachineConfig& config);
  // Locks the hard disks' folders that are there and not yet locked: those FDISK has just made.
  void follow_hard_disks(const MachineConfig& config);

 private:
  std::map<char, std::filesystem::path> locked_images_;
  std::vector<char> locked_folders_;
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
};

// Calls `changed` on a thread of its own ten times a second, which follows the links A and B in the
// machine folder, so that a running machine lets go of an ejected diskette at once, even while a program
// waits for a key. It follows the links rather than have the host tell it of their changes: letting go
// of such a request at the end makes the host wait for every thread that might still see it, which
// would cost every run that lasts more than a moment some milliseconds.
//
// The watch may begin only after a `delay`, and then follows the drives at once for what changed before
// it, so that a short run such as one `zolve run 'TYPE ...'` never wakes to look.
class DriveWatch {
 public:
  explicit DriveWatch(std::function<void()> changed,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  DriveWatch(const DriveWatch&) = delete;
  DriveWatch& operator=(const DriveWatch&) = delete;
  ~DriveWatch();

 private:
  void watch(std::chrono::milliseconds delay, const std::function<void()>& changed);

  int stop_ = -1;  // an eventfd that ends the thread
  std::thread thread_;
};

// Throws HostFault when the machine runs already, or one of its folders or diskettes is in use. A
// hard disk whose folder is missing is locked once it is made.
MachineLock lock_machine(const MachineConfig& config);

// A diskette that the running machine finds in a drive; throws HostFault when another machine uses it.
FileLock lock_diskette(const std::filesystem::path& image);

// Whether a running machine holds the lock on this folder or image; the lock is not kept.
bool in_use(const std::filesystem::path& path);

// Who holds an image: nobody, the machine `config` (the process that runs it), or another machine.
enum class Holder { nobody, this_machine, another_machine };
Holder holder_of(const MachineConfig& config, const std::filesystem::path& image);

// A running machine lets go of a diskette the moment it sees it leave its drive; this waits a moment
// for that to happen. Whether it did.
bool wait_until_let_go(const MachineConfig& config, const std::filesystem::path& image);

}  // namespace host
