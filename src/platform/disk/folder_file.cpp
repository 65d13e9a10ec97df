#include "platform/disk/folder_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace platform::folder {

namespace {

// Deeper than any DOS path can reach; also ends the walk should a mount put a folder inside itself.
constexpr int MAX_DEPTH = 40;

std::uint64_t clusters_below(int directory, const Space& space, dev_t device, int depth) {
  if (depth > MAX_DEPTH) return 0;
  const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return 0;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return 0;
  }
  std::uint64_t clusters = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode)) clusters += space.clusters_of(static_cast<std::uint64_t>(status.st_size));
    if (!S_ISDIR(status.st_mode) || status.st_dev != device) continue;
    clusters += 1;
    const int below = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below < 0) continue;
    clusters += clusters_below(below, space, device, depth + 1);
    ::close(below);
  }
  ::closedir(stream);
  return clusters;
}

}  // namespace

std::uint64_t clusters_in_use(int root, const Space& space) {
  struct stat status {};
  if (::fstat(root, &status) != 0) return 0;
  return clusters_below(root, space, status.st_dev, 0);
}

// Enough to cover the files of one batch of a run; past it, syncing the whole host file system is the
// cheaper way.
constexpr std::size_t FILES_KEPT = 2048;

}  // namespace platform::folder

namespace platform {

void reserve_descriptors() {
  // Room for the files kept and for the directories and handles that are open beside them.
  rlim_t wanted = folder::FILES_KEPT + 512;
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted)
    wanted = limit.rlim_cur;
  const folder::Fd any(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!any.valid() || wanted < 2) return;
  const folder::Fd highest(::fcntl(any.get(), F_DUPFD_CLOEXEC, static_cast<int>(wanted - 1)));
}

}  // namespace platform

namespace platform::folder {

void DirectorySyncs::changed(const SharedDirectory& directory) {
  pending_.emplace(directory->key, directory);
}

DosResult<void> DirectorySyncs::sync(const OpenDirectory& directory) {
  if (!pending_.contains(directory.key)) return {};
  if (::fsync(directory.get()) != 0) return fail(DosError::write_fault);
  pending_.erase(directory.key);
  return {};
}

namespace {

std::optional<DirectoryKey> key_of(int file) {
  struct stat status {};
  if (::fstat(file, &status) != 0) return std::nullopt;
  return DirectoryKey{status.st_dev, status.st_ino};
}

}  // namespace

// Each handle's first write after a sync comes here, whichever handle of the file wrote before it: a
// file that is noted stays in `files_` until the next sync, which moves the round on.
void DirectorySyncs::written(int file, std::uint64_t& noted) {
  if (noted == round_ || whole_) return;
  noted = round_;
  const std::optional<DirectoryKey> key = key_of(file);
  if (key) synced_.erase(*key);
  if (key && files_.contains(*key)) return;
  Fd copy(::fcntl(file, F_DUPFD_CLOEXEC, 0));
  if (!key || !copy.valid() || files_.size() >= FILES_KEPT) {
    whole_ = true;
    files_.clear();
    return;
  }
  files_.emplace(*key, std::move(copy));
}

DosResult<void> DirectorySyncs::flush(int root) {
  ++round_;
  const std::map<DirectoryKey, Fd> files = std::exchange(files_, {});
  const std::map<DirectoryKey, SharedDirectory> directories = std::exchange(pending_, {});
  if (std::exchange(whole_, false)) {
    if (::syncfs(root) != 0) {
      synced_.clear();
      return fail(DosError::write_fault);
    }
    return {};
  }
  // Every file's write-back is started before the first wait, so that the host can put them all in one
  // commit of its journal.
  for (const auto& [key, file] : files) (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  bool failed = false;
  for (const auto& [key, file] : files) failed |= ::fsync(file.get()) != 0;
  for (const auto& [key, directory] : directories) failed |= ::fsync(directory->get()) != 0;
  if (failed) {
    synced_.clear();
    return fail(DosError::write_fault);
  }
  if (synced_.size() > FILES_KEPT) synced_.clear();  // a restore of thousands of files needs only the last
  for (const auto& [key, file] : files) synced_.insert(key);
  return {};
}

bool DirectorySyncs::synced(int file) const {
  if (whole_ || synced_.empty()) return false;
  const std::optional<DirectoryKey> key = key_of(file);
  return key && synced_.contains(*key);
}

void DirectorySyncs::committed(int file) {
  const std::optional<DirectoryKey> key = key_of(file);
  if (!key) return;
  ++round_;
  files_.erase(*key);
  synced_.insert(*key);
}

FolderFile::FolderFile(Fd file, SharedDirectory directory, std::shared_ptr<Space> space,
                       std::shared_ptr<DirectorySyncs> syncs, bool writable)
    : file_(std::move(file)),
      directory_(std::move(directory)),
      space_(std::move(space)),
      syncs_(std::move(syncs)),
      writable_(writable) {}

FolderFile::~FolderFile() {
  if (file_.valid()) (void)close();
}

DosResult<std::size_t> FolderFile::read(std::uint32_t offset, std::span<std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t count = ::pread(file_.get(), data.data() + done, data.size() - done,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return done > 0 ? DosResult<std::size_t>(done) : fail(DosError::read_fault);
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

std::uint64_t FolderFile::room_up_to(std::uint64_t wanted_end) const {
  std::uint64_t end = std::min<std::uint64_t>(wanted_end, MAX_FILE_SIZE);
  if (space_->size_limit) {
    const std::uint64_t allocated = space_->clusters_of(size()) * space_->cluster_size;
    end = std::min(end, allocated + space_->free_clusters() * space_->cluster_size);
  }
  return end;
}

DosResult<std::size_t> FolderFile::write(std::uint32_t offset, std::span<const std::uint8_t> data) {
  if (!writable_) return fail(DosError::access_denied);
  const std::uint64_t end = room_up_to(std::uint64_t{offset} + data.size());
  const std::size_t wanted = end > offset ? static_cast<std::size_t>(end - offset) : 0;
  // Only a disk with a size of its own counts its clusters, and only then does a write need a look at
  // the file's old size.
  const bool counted = space_->size_limit.has_value();
  const std::uint32_t old_size = counted ? size() : 0;
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t count = ::pwrite(file_.get(), data.data() + done, wanted - done,
                                   static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;  // a full disk
    if (count < 0) {
      if (done > 0) break;
      return fail(errno == EROFS ? DosError::write_protected : DosError::write_fault);
    }
    done += static_cast<std::size_t>(count);
  }
  // A write only ever lengthens the file: its new size needs no second look.
  if (counted) space_->resized(old_size, std::max<std::uint64_t>(old_size, std::uint64_t{offset} + done));
  if (done > 0) after_change();
  return done;
}

DosResult<void> FolderFile::resize(std::uint32_t new_size) {
  if (!writable_) return fail(DosError::access_denied);
  if (room_up_to(new_size) < new_size) return fail(DosError::access_denied);
  const std::uint32_t old_size = size();
  if (::ftruncate(file_.get(), static_cast<off_t>(new_size)) != 0) return fail_errno();
  space_->resized(old_size, new_size);
  after_change();
  return {};
}

// Archive marks a file changed since its backup; a pinned date-time stays put through later writes.
void FolderFile::after_change() {
  note_written();
  if (!archive_marked_) {
    archive_marked_ = true;
    const DosResult<struct stat> status = status_of(file_.get());
    if (status) {
      const std::uint8_t attributes = dos_attributes(file_.get(), *status);
      if (!(attributes & ATTR_ARCHIVE)) (void)store_dos_bits(file_.get(), *status, attributes | ATTR_ARCHIVE);
    }
  }
  if (pinned_) (void)set_modification_time(file_.get(), *pinned_);
}

std::uint32_t FolderFile::size() const {
  const DosResult<struct stat> status = status_of(file_.get());
  if (!status) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(status->st_size), MAX_FILE_SIZE));
}

DosDateTime FolderFile::datetime() const {
  if (pinned_) return *pinned_;
  const DosResult<struct stat> status = status_of(file_.get());
  return status ? datetime_of(*status) : DosDateTime{};
}

DosResult<void> FolderFile::set_datetime(DosDateTime datetime) {
  if (const DosResult<void> set = set_modification_time(file_.get(), datetime); !set) return set;
  note_written();
  pinned_ = datetime;
  return {};
}

DosResult<void> FolderFile::commit() {
  if (!syncs_->synced(file_.get())) {
    if (::fsync(file_.get()) != 0) return fail(DosError::write_fault);
    syncs_->committed(file_.get());
  }
  return syncs_->sync(*directory_);
}

DosResult<void> FolderFile::close() {
  if (!file_.valid()) return fail(DosError::invalid_handle);
  if (pinned_) {
    (void)set_modification_time(file_.get(), *pinned_);
    note_written();
  }
  const int fd = file_.release();
  directory_.reset();
  if (::close(fd) != 0 && errno != EINTR) return fail(DosError::write_fault);
  return {};
}

}  // namespace platform::folder
