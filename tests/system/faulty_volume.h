#pragma once
// A volume that counts the writes of a whole machine and, at a chosen one, cuts the power or fails it.
// The sweep runs an operation with the cut at the first write, then the second, and so on, and checks
// after each that nothing was lost: every disk of the machine shares one WriteFaults, so "the n-th
// write" is the n-th in the order the disks saw them.
//
// A power cut stops everything: the write at the cut does not happen, it throws PowerCut so that the
// program goes no further, and every call after it, from the program's unwinding too, reaches no disk.
// With `drop_uncommitted`, the data written to a file since it was opened or last committed is lost as
// well, closed or not, as the host's write-back would lose it; it is put back once the machine is down.
// Only a commit of the file, or a flush of its whole volume, puts it on the disk.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk/volume.h"

namespace system_testing {

struct PowerCut {};

class WriteFaults {
 public:
  enum class Mode { count, power_cut, fail };

  void arm(Mode mode, int at, bool drop_uncommitted = false);
  void disarm() { arm(Mode::count, 0); }
  int writes() const { return writes_; }
  bool power_is_off() const { return off_; }
  // Whether the armed write came: an operation with fewer writes than the number is past its end.
  bool struck() const { return struck_; }

  // Called before each write: nothing to let it through, or the error it fails with. May throw PowerCut.
  std::optional<platform::DosError> before_write(const std::string& what);
  // The write the fault struck, as "write LETTER1.TXT on C:".
  const std::string& struck_write() const { return struck_write_; }

  // What a file held before its first write since it was last committed: put back when the power goes.
  struct Snapshot {
    std::function<std::shared_ptr<platform::Volume>()> reopen;
    std::string path;
    std::optional<std::string> bytes;  // none: the file did not exist
    platform::DosDateTime datetime;
    std::string disk;  // the name of the volume it lies on
  };
  // Files by a number of their own, which no later file gets.
  std::uint64_t next_file() { return ++files_; }
  void remember(std::uint64_t file, Snapshot snapshot);
  void forget(std::uint64_t file);
  // A whole volume flushed: what was written to any of its files is on it.
  void forget_disk(const std::string& disk);
  bool remembers(std::uint64_t file) const;
  bool drops_uncommitted() const { return drop_uncommitted_; }
  // Once the machine is down: what was not committed goes back to its state at the last commit.
  void lose_uncommitted();

 private:
  Mode mode_ = Mode::count;
  int at_ = 0;
  int writes_ = 0;
  bool off_ = false;
  bool struck_ = false;
  bool drop_uncommitted_ = false;
  std::string struck_write_;
  std::uint64_t files_ = 0;
  std::vector<std::pair<std::uint64_t, Snapshot>> uncommitted_;
};

// Wraps a volume; `reopen` gives a fresh one over the same disk, for putting uncommitted data back.
// `name` says which disk it is in the messages of a failing sweep.
std::shared_ptr<platform::Volume> faulty_volume(std::shared_ptr<platform::Volume> inner, WriteFaults& faults,
                                                std::function<std::shared_ptr<platform::Volume>()> reopen,
                                                std::string name);

}  // namespace system_testing
