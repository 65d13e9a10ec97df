#pragma once
// A file of a folder volume, open through one descriptor, and the space that the folder's files take.
// The space is counted in whole clusters, as DOS counts it, so that a folder given a size fills up as
// a real disk of that size would, and a write that does not fit is cut short.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/disk/folder_host.h"
#include "platform/disk/folder_names.h"
#include "platform/disk/volume.h"

namespace platform::folder {

struct Space {
  std::uint32_t cluster_size = 8192;
  std::optional<std::uint64_t> size_limit;
  std::uint64_t used_clusters = 0;

  std::uint64_t clusters_of(std::uint64_t bytes) const { return (bytes + cluster_size - 1) / cluster_size; }
  std::uint64_t total_clusters() const { return size_limit ? *size_limit / cluster_size : 0; }
  std::uint64_t free_clusters() const {
    return used_clusters < total_clusters() ? total_clusters() - used_clusters : 0;
  }
  // The file's new size in clusters replaces its old one.
  void resized(std::uint64_t old_size, std::uint64_t new_size) {
    used_clusters = used_clusters + clusters_of(new_size) - clusters_of(old_size);
  }
};

// What the volume has changed since it was last flushed: the directories whose entries it made, removed
// or moved, and the files it wrote, each held open by a descriptor of its own until the flush. A file's
// own sync makes its contents, size and times lasting; its directory needs one only for such a change,
// so a commit syncs the directory only then. A change that is not kept here (the root's attributes, or
// more files than are worth holding open) makes the next flush one of the whole host file system.
// A file synced by a flush or a commit, and written by nobody since, needs no sync until it is written
// again: a run commits its control files right after the flush that took them along, and flushes its
// catalogue after the commit that made it lasting.
class DirectorySyncs {
 public:
  void changed(const SharedDirectory& directory);
  DosResult<void> sync(const OpenDirectory& directory);

  // A file changed: noted once between two syncs of any file, which `noted` keeps for the handle.
  void written(int file, std::uint64_t& noted);
  void changed_unkept() { whole_ = true; }
  // Everything noted since the last flush on stable storage; `root` names the host file system.
  DosResult<void> flush(int root);
  // Whether the file's contents are on stable storage as they were last written; and that they now are.
  bool synced(int file) const;
  void committed(int file);

 private:
  std::map<DirectoryKey, SharedDirectory> pending_;
  std::map<DirectoryKey, Fd> files_;
  std::set<DirectoryKey> synced_;  // files synced since they were last written
  std::uint64_t round_ = 1;        // moves at each sync, so that a file is noted again after it
  bool whole_ = false;
};

// Counts every regular file (visible or not, links not followed) and every directory below the root.
std::uint64_t clusters_in_use(int root, const Space& space);

class FolderFile : public OpenFile {
 public:
  FolderFile(Fd file, SharedDirectory directory, std::shared_ptr<Space> space,
             std::shared_ptr<DirectorySyncs> syncs, bool writable);
  ~FolderFile() override;

  DosResult<std::size_t> read(std::uint32_t offset, std::span<std::uint8_t> data) override;
  DosResult<std::size_t> write(std::uint32_t offset, std::span<const std::uint8_t> data) override;
  DosResult<void> resize(std::uint32_t size) override;
  std::uint32_t size() const override;
  DosDateTime datetime() const override;
  DosResult<void> set_datetime(DosDateTime datetime) override;
  DosResult<void> commit() override;
  DosResult<void> close() override;
  // Kept for the volume's next flush.
  void note_written() { syncs_->written(file_.get(), noted_); }

 private:
  // How far a file may grow, within 2 GiB and the folder's size.
  std::uint64_t room_up_to(std::uint64_t wanted_end) const;
  void after_change();

  Fd file_;
  SharedDirectory directory_;
  std::shared_ptr<Space> space_;
  std::shared_ptr<DirectorySyncs> syncs_;
  bool writable_;
  bool archive_marked_ = false;
  std::uint64_t noted_ = 0;
  std::optional<DosDateTime> pinned_;
};

}  // namespace platform::folder
