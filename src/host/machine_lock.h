#pragma once
// One boot at a time on a machine, and no folder or diskette image in two running machines. The locks
// are flock(2) locks, so they go away with the process however it ends and never need cleaning up.
// A hard disk's folder and an image are locked as themselves, not through a lock file beside them,
// because `zolve` writes nothing into a folder that it was given.

#include <filesystem>
#include <map>
#include <optional>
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

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Held for as long as a machine runs: the machine, its hard disks' folders and the diskettes in its drives.
struct MachineLock {
  FileLock machine;
  std::vector<FileLock> folders;
  std::map<char, FileLock> diskettes;

  // Follows a change of diskette: lets go of an image that left its drive and locks the one that came.
  // Throws HostFault when the new one is in another running machine.
  void follow_drives(const MachineConfig& config);
  // Locks the hard disks' folders that are there and not yet locked: those FDISK has just made.
  void follow_hard_disks(const MachineConfig& config);

 private:
  std::map<char, std::filesystem::path> locked_images_;
  std::vector<char> locked_folders_;
};

// Throws HostFault when the machine runs already, or one of its folders or diskettes is in use. A
// hard disk whose folder is missing is locked once it is made.
MachineLock lock_machine(const MachineConfig& config);

// A diskette that the running machine finds in a drive; throws HostFault when another machine uses it.
FileLock lock_diskette(const std::filesystem::path& image);

// Whether a running machine holds the lock on this folder or image; the lock is not kept.
bool in_use(const std::filesystem::path& path);

}  // namespace host
