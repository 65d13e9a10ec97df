#pragma once
// The machine's hard disks for Linux programs: PLACE/C, PLACE/D, a FUSE mount for the mounting user
// only. Every request becomes DOS calls through the INT 21h vector, made by a DOS process named after
// the calling Linux program, so whatever watches the vector sees them as any program's calls. A file
// that a Linux program opens is held by a process of its own, which stays resident until the file is
// closed. Requests wait for the machine's turn, which the console gives up only at its prompt. A file
// whose name DOS cannot hold (a temporary file of an editor or of sed -i) is the folder's own and is
// made, written and removed there directly; renamed onto a DOS name, it is written over it through DOS.

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "host/machine_config.h"
#include "platform/dos/dos.h"
#include "platform/windows/turn.h"

namespace host {

class Mount {
 public:
  // Mounts the hard disks at `place`, which is made when it is not there. Throws HostFault for a place
  // inside a hard disk's folder. Where this machine has no FUSE, says in one line what to install and
  // gives nothing: the machine runs without the mount.
  static std::unique_ptr<Mount> start(const std::filesystem::path& place,
                                      const std::vector<HardDiskConfig>& disks, platform::Dos& dos,
                                      platform::windows::Turn& turn);
  // Unmounts. The caller must not hold the turn: requests in flight finish first.
  ~Mount();

  struct Impl;

 private:
  explicit Mount(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
