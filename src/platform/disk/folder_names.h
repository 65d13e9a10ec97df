#pragma once
// Which host name stands behind each DOS name of a folder's directory. DOS names are upper case and a
// Linux folder is not, so finding FILE.TXT means reading the directory; done at every open, that costs
// in proportion to the directory's size. Each directory read is kept, keyed by the directory's inode so
// that a renamed directory keeps its names, and read again when the directory's modification time moves:
// a Linux program changing the folder is seen at the next call. The volume's own changes update the
// names in place, so that a program making thousands of files does not read the directory each time.
// (Where the host's clock for file times is coarse, a Linux change in the same tick as one of ours is
// seen only at the directory's next change.)
//
// Each listing also carries a change number, taken from one counter for the whole cache, that moves with
// every change the cache learns of: so a search can tell that its directory is as it found it, and a
// directory read afresh never repeats a number that an older search holds.
//
// Of several host names that differ only in case, DOS sees the one that sorts first, whatever order the
// host lists them in.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/folder_host.h"

namespace platform::folder {

using DirectoryKey = std::pair<dev_t, ino_t>;

// A directory of the folder held open, with the inode that the caches know it by, taken once when it
// was opened.
struct OpenDirectory {
  Fd fd;
  DirectoryKey key{};

  int get() const { return fd.get(); }
};
using SharedDirectory = std::shared_ptr<const OpenDirectory>;
// Opens a directory below `parent` and takes its inode.
DosResult<SharedDirectory> open_shared_directory(int parent, const std::string& name);
// Takes the inode of a directory already open.
DosResult<SharedDirectory> share_directory(Fd directory);

struct HostName {
  std::string name;
  bool directory = false;
};

// The visible entries of one directory, in DOS name order, which is the order that list() gives.
using Names = std::map<FcbName, HostName>;

class NameCache {
 public:
  // The names of the directory, read again if it changed since.
  DosResult<const Names*> names(const OpenDirectory& directory);
  // The change number of the directory, read again first if it changed since.
  DosResult<std::uint64_t> changes(const OpenDirectory& directory);
  // Both, from one look at the directory.
  DosResult<std::pair<const Names*, std::uint64_t>> listing(const OpenDirectory& directory);
  // After the volume's own change to the directory: the names, and the modification time it now has.
  void added(const OpenDirectory& directory, const FcbName& name, HostName host);
  void removed(const OpenDirectory& directory, const FcbName& name);
  // After the volume changed an entry without changing the names: its attributes, or its contents.
  void changed(const OpenDirectory& directory);
  // Reads the directory again at the next call, after a host name turned out to be gone.
  void forget(const OpenDirectory& directory);

 private:
  struct Listing {
    bool read = false;
    timespec modified{};
    std::uint64_t changes = 0;
    Names names;
  };

  DosResult<Listing*> fresh(const OpenDirectory& directory);
  // A change of ours: a new change number, and the directory's new modification time, so that only a
  // change by someone else makes the next call read the directory again.
  void after_own_change(const OpenDirectory& directory, Listing& listing);

  std::map<DirectoryKey, Listing> listings_;
  std::uint64_t clock_ = 0;
};

// The DOS name of a host name, if DOS may see it: a valid 8.3 name in either case, that spells back
// to itself, so that "a.b." or "NAME " are not taken for "A.B" or "NAME".
std::optional<FcbName> dos_name_of(std::string_view host);

}  // namespace platform::folder
