#include "platform/disk/folder_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/disk/folder_file.h"
#include "platform/disk/folder_host.h"
#include "platform/disk/folder_names.h"

namespace platform {

namespace {

using folder::Fd;
using folder::HostName;
using folder::OpenDirectory;
using folder::SharedDirectory;

constexpr std::uint64_t DOS_MAX_DISK = 0x7FFF'FFFF;

// One name of a path, as DOS may spell it: never "." or "..", nothing that could leave the directory.
std::optional<FcbName> component_name(std::string_view component) {
  if (component == "." || component == "..") return std::nullopt;
  return to_fcb_name(component);
}

Chars<11> chars_of(std::string_view text) {
  Chars<11> chars;
  chars.assign(text);
  return chars;
}

// The directories that paths lead through, held open between calls: without them each call would open
// every directory of its path again. Each is kept with the change number its parent had when the name
// led to it, so a parent that changed since (by this volume or another program) is read again and the
// name followed afresh.
constexpr std::size_t OPEN_DIRECTORIES = 256;

// An entry of a directory, found: the directory stays open, so that what is done next is done there.
struct Place {
  SharedDirectory directory;
  FcbName name{};
  std::optional<HostName> host;  // none: DOS sees no entry of that name
};

class FolderVolume : public Volume {
 public:
  FolderVolume(SharedDirectory root, FolderOptions options)
      : root_(std::move(root)), options_(std::move(options)), space_(std::make_shared<folder::Space>()) {
    space_->cluster_size = options_.cluster_size;
    space_->size_limit = options_.size_limit;
    // Only a disk with a size of its own counts its clusters; otherwise the host's free space holds.
    if (space_->size_limit) space_->used_clusters = folder::clusters_in_use(root_->get(), *space_);
  }

  VolumeGeometry geometry() override {
    VolumeGeometry geometry;
    geometry.bytes_per_cluster = options_.cluster_size;
    geometry.sectors_per_cluster =
        static_cast<std::uint8_t>(options_.cluster_size / geometry.bytes_per_sector);
    geometry.media_descriptor = 0xF8;
    if (space_->size_limit) {
      // Linux programs may have changed the folder since: count again.
      space_->used_clusters = folder::clusters_in_use(root_->get(), *space_);
      geometry.total_clusters = clusters(space_->total_clusters());
      geometry.free_clusters = clusters(space_->free_clusters());
      return geometry;
    }
    struct statvfs host {};
    if (::fstatvfs(root_->get(), &host) != 0) return geometry;
    const std::uint64_t total =
        std::min<std::uint64_t>(std::uint64_t{host.f_blocks} * host.f_frsize, DOS_MAX_DISK);
    const std::uint64_t free = std::min<std::uint64_t>(std::uint64_t{host.f_bavail} * host.f_frsize, total);
    geometry.total_clusters = clusters(total / options_.cluster_size);
    geometry.free_clusters = clusters(free / options_.cluster_size);
    return geometry;
  }

  DosResult<MediaId> media_id() override {
    MediaId id;
    id.serial = options_.serial;
    if (const auto serial = folder::get_xattr(root_->get(), folder::XATTR_SERIAL)) {
      id.serial = static_cast<std::uint32_t>(std::strtoul(serial->c_str(), nullptr, 16));
    }
    id.label = chars_of(folder::get_xattr(root_->get(), folder::XATTR_MEDIA_LABEL).value_or(""));
    id.file_system.assign("FAT16");
    return id;
  }

  DosResult<void> set_media_id(std::uint32_t serial, const Chars<11>& label) override {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", serial);
    if (!folder::set_xattr(root_->get(), folder::XATTR_SERIAL, text) ||
        !folder::set_xattr(root_->get(), folder::XATTR_MEDIA_LABEL, label.view())) {
      return fail(DosError::access_denied);
    }
    syncs_->changed_unkept();
    return {};
  }

  bool write_protected() const override { return false; }

  std::optional<Chars<11>> volume_label() override {
    const auto label = folder::get_xattr(root_->get(), folder::XATTR_VOLUME_LABEL);
    if (!label) return std::nullopt;
    return chars_of(*label);
  }

  DosResult<void> set_volume_label(std::optional<Chars<11>> label) override {
    const bool done = label ? folder::set_xattr(root_->get(), folder::XATTR_VOLUME_LABEL, label->view())
                            : folder::remove_xattr(root_->get(), folder::XATTR_VOLUME_LABEL);
    if (!done) return fail(DosError::access_denied);
    syncs_->changed_unkept();
    return {};
  }

  DosResult<DirEntry> stat(std::string_view path) override {
    if (path.empty()) {
      DirEntry root;
      root.name.fill(' ');
      root.attributes = ATTR_DIRECTORY;
      return root;
    }
    DosResult<Place> place = find(path, DosError::file_not_found);
    if (!place) return fail(place.error());
    if (!place->host) return fail(DosError::file_not_found);
    return describe(*place->directory, place->name, *place->host);
  }

  DosResult<std::vector<DirEntry>> list(std::string_view directory) override {
    DosResult<SharedDirectory> opened = open_directory(directory);
    if (!opened) return fail(opened.error());
    DosResult<const folder::Names*> names = cache_.names(**opened);
    if (!names) return fail(names.error());
    // Copied first: describing an entry may find it gone and change the cache.
    const folder::Names entries = **names;
    std::vector<DirEntry> listing;
    listing.reserve(entries.size());
    for (const auto& [name, host] : entries) {
      if (DosResult<DirEntry> entry = describe(**opened, name, host)) listing.push_back(*entry);
    }
    return listing;
  }

  DosResult<std::uint64_t> changes(std::string_view directory) override {
    DosResult<SharedDirectory> opened = open_directory(directory);
    if (!opened) return fail(opened.error());
    return cache_.changes(**opened);
  }

  DosResult<std::unique_ptr<OpenFile>> open(std::string_view path, bool for_writing) override {
    DosResult<Place> place = find(path, DosError::file_not_found);
    if (!place) return fail(place.error());
    if (!place->host) return fail(DosError::file_not_found);
    if (place->host->directory) return fail(DosError::access_denied);
    DosResult<Fd> file = open_file(*place, for_writing ? O_RDWR : O_RDONLY);
    if (!file) return fail(file.error());
    if (for_writing && read_only(file->get())) return fail(DosError::access_denied);
    return make_file(std::move(*file), std::move(place->directory), for_writing);
  }

  DosResult<std::unique_ptr<OpenFile>> create(std::string_view path, std::uint8_t attributes) override {
    DosResult<Place> place = find(path);
    if (!place) return fail(place.error());
    if (place->host) return replace_contents(*place, attributes);
    const std::string host = from_fcb_name(place->name);
    Fd file(::openat(place->directory->get(), host.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // EEXIST: something DOS does not see already has the name, and it is not ours to replace.
    if (!file.valid())
      return fail(errno == EEXIST ? DosError::access_denied : folder::dos_error_from_errno(errno));
    cache_.added(*place->directory, place->name, HostName{host, false});
    syncs_->changed(place->directory);
    if (const DosResult<void> set = apply_attributes(file.get(), attributes | ATTR_ARCHIVE); !set) {
      return fail(set.error());
    }
    return make_file(std::move(file), std::move(place->directory), true, true);
  }

  DosResult<void> remove(std::string_view path) override {
    DosResult<Place> place = find(path, DosError::file_not_found);
    if (!place) return fail(place.error());
    if (!place->host) return fail(DosError::file_not_found);
    if (place->host->directory) return fail(DosError::access_denied);
    DosResult<Fd> node = folder::open_node_at(place->directory->get(), place->host->name);
    if (!node) return gone(*place);
    DosResult<struct stat> status = folder::status_of(node->get());
    if (!status) return fail(status.error());
    if (!folder::visible_kind(*status)) return gone(*place);
    if (folder::dos_attributes(node->get(), *status) & ATTR_READ_ONLY) return fail(DosError::access_denied);
    if (::unlinkat(place->directory->get(), place->host->name.c_str(), 0) != 0) return folder::fail_errno();
    cache_.removed(*place->directory, place->name);
    syncs_->changed(place->directory);
    space_->resized(static_cast<std::uint64_t>(status->st_size), 0);
    return {};
  }

  DosResult<void> rename(std::string_view from, std::string_view to) override {
    DosResult<Place> source = find(from, DosError::file_not_found);
    if (!source) return fail(source.error());
    if (!source->host) return fail(DosError::file_not_found);
    DosResult<Place> target = find(to);
    if (!target) return fail(target.error());
    if (target->host) return fail(DosError::access_denied);
    const std::string host = from_fcb_name(target->name);
    // Never over an entry, not even one that DOS does not see.
    if (::renameat2(source->directory->get(), source->host->name.c_str(), target->directory->get(),
                    host.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == ENOENT) return gone(*source);
      return folder::fail_errno();
    }
    cache_.removed(*source->directory, source->name);
    cache_.added(*target->directory, target->name, HostName{host, source->host->directory});
    syncs_->changed(source->directory);
    syncs_->changed(target->directory);
    return {};
  }

  DosResult<void> make_directory(std::string_view path) override {
    if (path.empty()) return fail(DosError::access_denied);
    DosResult<Place> place = find(path);
    if (!place) return fail(place.error());
    if (place->host) return fail(DosError::access_denied);
    const std::string host = from_fcb_name(place->name);
    if (::mkdirat(place->directory->get(), host.c_str(), 0777) != 0) return folder::fail_errno();
    cache_.added(*place->directory, place->name, HostName{host, true});
    syncs_->changed(place->directory);
    space_->used_clusters += 1;
    return {};
  }

  DosResult<void> remove_directory(std::string_view path) override {
    if (path.empty()) return fail(DosError::access_denied);
    DosResult<Place> place = find(path);
    if (!place) return fail(place.error());
    if (!place->host || !place->host->directory) return fail(DosError::path_not_found);
    DosResult<SharedDirectory> directory =
        folder::open_shared_directory(place->directory->get(), place->host->name);
    if (!directory) return fail(DosError::path_not_found);
    // A directory that holds only what DOS does not see is not empty: rmdir refuses it, as it should.
    if (::unlinkat(place->directory->get(), place->host->name.c_str(), AT_REMOVEDIR) != 0) {
      return folder::fail_errno();
    }
    cache_.forget(**directory);
    forget_opened((*directory)->key);
    cache_.removed(*place->directory, place->name);
    syncs_->changed(place->directory);
    if (space_->used_clusters > 0) space_->used_clusters -= 1;
    return {};
  }

  DosResult<void> set_attributes(std::string_view path, std::uint8_t attributes) override {
    if (path.empty()) return fail(DosError::access_denied);
    DosResult<Place> place = find(path, DosError::file_not_found);
    if (!place) return fail(place.error());
    if (!place->host) return fail(DosError::file_not_found);
    if ((attributes & ATTR_VOLUME) || bool(attributes & ATTR_DIRECTORY) != place->host->directory) {
      return fail(DosError::access_denied);
    }
    DosResult<Fd> node = folder::open_node_at(place->directory->get(), place->host->name);
    if (!node) return gone(*place);
    const DosResult<void> applied = apply_attributes(node->get(), attributes);
    cache_.changed(*place->directory);
    syncs_->changed_unkept();
    return applied;
  }

  // What this volume wrote, or the whole host file system the folder lies on where it cannot tell.
  DosResult<void> flush() override { return syncs_->flush(root_->get()); }

 private:
  static std::uint32_t clusters(std::uint64_t count) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFF'FFFF));
  }

  static bool read_only(int fd) {
    const DosResult<struct stat> status = folder::status_of(fd);
    return !status || (folder::dos_attributes(fd, *status) & ATTR_READ_ONLY);
  }

  // Hidden, system and archive into the extended attribute; read-only as the owner's write bit.
  static DosResult<void> apply_attributes(int fd, std::uint8_t attributes) {
    const DosResult<struct stat> status = folder::status_of(fd);
    if (!status) return fail(status.error());
    if (const DosResult<void> stored = folder::store_dos_bits(fd, *status, attributes); !stored)
      return stored;
    const mode_t mode = status->st_mode & 07777;
    const mode_t wanted = (attributes & ATTR_READ_ONLY) ? (mode & ~mode_t{S_IWUSR}) : (mode | S_IWUSR);
    if (wanted != mode && ::chmod(folder::proc_path(fd).c_str(), wanted) != 0) return folder::fail_errno();
    return {};
  }

  // Create over an existing file: the same inode is emptied, so its name's case, owner and mode stay.
  DosResult<std::unique_ptr<OpenFile>> replace_contents(Place& place, std::uint8_t attributes) {
    if (place.host->directory) return fail(DosError::access_denied);
    DosResult<Fd> file = open_file(place, O_RDWR);
    if (!file) return fail(file.error());
    if (read_only(file->get())) return fail(DosError::access_denied);
    const DosResult<struct stat> status = folder::status_of(file->get());
    if (!status) return fail(status.error());
    // The attributes first: a create that fails leaves the old contents. The mode changes only when
    // read-only is asked for.
    const DosResult<void> set = (attributes & ATTR_READ_ONLY)
                                    ? apply_attributes(file->get(), attributes | ATTR_ARCHIVE)
                                    : folder::store_dos_bits(file->get(), *status, attributes | ATTR_ARCHIVE);
    if (!set) return fail(set.error());
    cache_.changed(*place.directory);
    if (::ftruncate(file->get(), 0) != 0) return folder::fail_errno();
    space_->resized(static_cast<std::uint64_t>(status->st_size), 0);
    return make_file(std::move(*file), std::move(place.directory), true, true);
  }

  // A regular file opened by its host name; anything else now in its place is not there for DOS.
  DosResult<Fd> open_file(Place& place, int access) {
    Fd file(::openat(place.directory->get(), place.host->name.c_str(),
                     access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
      if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return fail(gone(place).error());
      return folder::fail_errno();
    }
    const DosResult<struct stat> status = folder::status_of(file.get());
    if (!status) return fail(status.error());
    if (!S_ISREG(status->st_mode) || !folder::visible_kind(*status)) return fail(gone(place).error());
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
  }

  // A file made or emptied is changed before anything is written to it.
  DosResult<std::unique_ptr<OpenFile>> make_file(Fd file, SharedDirectory directory, bool writable,
                                                 bool changed = false) {
    auto made =
        std::make_unique<folder::FolderFile>(std::move(file), std::move(directory), space_, syncs_, writable);
    if (changed) made->note_written();
    return made;
  }

  // Only looked at, so taken by name without opening the entry.
  DosResult<DirEntry> describe(const OpenDirectory& directory, const FcbName& name, const HostName& host) {
    struct stat status {};
    if (::fstatat(directory.get(), host.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      return gone(directory);
    if (!folder::visible_kind(status) || S_ISDIR(status.st_mode) != host.directory) return gone(directory);
    DirEntry entry;
    entry.name = name;
    entry.attributes = folder::dos_attributes_at(directory.get(), host.name, status);
    entry.datetime = folder::datetime_of(status);
    entry.size = S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint32_t>(status.st_size);
    return entry;
  }

  // A host name that the cache still had has gone or changed into something else: read the directory
  // again at the next call.
  std::unexpected<DosError> gone(const OpenDirectory& directory) {
    cache_.forget(directory);
    return fail(DosError::file_not_found);
  }
  std::unexpected<DosError> gone(const Place& place) { return gone(*place.directory); }

  // Walks the path's directories by their host names; every step is one name inside the last.
  DosResult<SharedDirectory> open_directory(std::string_view path) {
    SharedDirectory directory = root_;
    std::string walked;  // the DOS names so far, which key the open directories
    while (!path.empty()) {
      const std::size_t slash = path.find('\\');
      const std::string_view component = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
      if (slash != std::string_view::npos && path.empty()) return fail(DosError::path_not_found);
      const std::optional<FcbName> name = component_name(component);
      if (!name) return fail(DosError::path_not_found);
      const auto listed = cache_.listing(*directory);
      if (!listed) return fail(DosError::path_not_found);
      const auto& [names, changes] = *listed;
      const auto found = names->find(*name);
      if (found == names->end() || !found->second.directory) return fail(DosError::path_not_found);
      walked.append(name->begin(), name->end());
      walked += '\\';
      DosResult<SharedDirectory> next = open_below(*directory, walked, found->second.name, changes);
      if (!next) {
        cache_.forget(*directory);
        return fail(next.error() == DosError::access_denied ? DosError::access_denied
                                                            : DosError::path_not_found);
      }
      directory = std::move(*next);
    }
    return directory;
  }

  // The directory that `walked` names, held open while its parent stays as it was.
  DosResult<SharedDirectory> open_below(const OpenDirectory& parent, const std::string& walked,
                                        const std::string& host, std::uint64_t parent_changes) {
    if (const auto kept = opened_.find(walked);
        kept != opened_.end() && kept->second.parent_changes == parent_changes) {
      return kept->second.directory;
    }
    opened_.erase(walked);
    DosResult<SharedDirectory> opened = folder::open_shared_directory(parent.get(), host);
    if (!opened) return fail(opened.error());
    if (opened_.size() >= OPEN_DIRECTORIES) opened_.clear();
    opened_.emplace(walked, Kept{*opened, parent_changes});
    return opened;
  }

  void forget_opened(const folder::DirectoryKey& key) {
    std::erase_if(opened_, [&](const auto& kept) { return kept.second.directory->key == key; });
  }

  // The directory of the path's last name, and that name's host entry if DOS sees one. A last name
  // that no entry could have is, as DOS reports it, a file not found to a look-up and a bad path to a
  // call that would make it.
  DosResult<Place> find(std::string_view path, DosError bad_name = DosError::path_not_found) {
    if (path.empty()) return fail(DosError::path_not_found);
    const auto [parent, last] = split_parent(path);
    if (last.size() < path.size() && parent.empty()) return fail(DosError::path_not_found);  // "\NAME"
    DosResult<SharedDirectory> directory = open_directory(parent);
    if (!directory) return fail(directory.error());
    const std::optional<FcbName> name = component_name(last);
    if (!name) return fail(bad_name);
    DosResult<const folder::Names*> names = cache_.names(**directory);
    if (!names) return fail(DosError::path_not_found);
    Place place{std::move(*directory), *name, std::nullopt};
    if (const auto found = (*names)->find(*name); found != (*names)->end()) place.host = found->second;
    return place;
  }

  struct Kept {
    SharedDirectory directory;
    std::uint64_t parent_changes = 0;
  };

  SharedDirectory root_;
  FolderOptions options_;
  std::shared_ptr<folder::Space> space_;
  std::shared_ptr<folder::DirectorySyncs> syncs_ = std::make_shared<folder::DirectorySyncs>();
  folder::NameCache cache_;
  std::map<std::string, Kept> opened_;
};

bool valid_cluster_size(std::uint32_t size) {
  return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

}  // namespace

DosResult<std::unique_ptr<Volume>> open_folder_volume(const FolderOptions& options) {
  if (!valid_cluster_size(options.cluster_size)) return fail(DosError::invalid_data);
  Fd root(::open(options.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return fail(errno == EACCES ? DosError::access_denied : DosError::path_not_found);
  DosResult<SharedDirectory> shared = folder::share_directory(std::move(root));
  if (!shared) return fail(DosError::path_not_found);
  return std::make_unique<FolderVolume>(std::move(*shared), options);
}

}  // namespace platform
