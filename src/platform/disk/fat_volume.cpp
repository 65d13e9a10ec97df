#include "platform/disk/fat_volume.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <utility>

#include "platform/disk/fat_boot_record.h"
#include "platform/disk/fat_directory.h"
#include "platform/disk/fat_image.h"
#include "platform/disk/fat_table.h"

namespace platform {

namespace {

DosDateTime now() {
  return dos_datetime_from_unix(static_cast<std::int64_t>(std::time(nullptr)));
}

// What one file on the disk is while any handle has it open. Handles of the same file share it, so
// that none of them allocates behind another's back, and its directory slot is rewritten after every
// change so that the disk always describes the file as it stands.
struct FileNode {
  std::uint32_t directory = 0;  // the first cluster of the directory that holds the slot
  std::size_t index = 0;
  std::uint64_t slot_offset = 0;
  TDirSlot slot{};
  std::vector<std::uint32_t> clusters;
  bool intact = true;  // the chain holds the whole size; a damaged file can be read, not changed
  bool datetime_fixed = false;
  bool removed = false;  // deleted while open: its clusters go back when the last handle closes
  int handles = 0;
};

using SlotKey = std::pair<std::uint32_t, std::size_t>;

// The state of one mounted image, shared by the volume and every file open on it.
struct FatDisk {
  ImageFile image;
  FatLayout layout;
  FatTable fat;
  TBootRecord boot{};
  std::map<SlotKey, std::weak_ptr<FileNode>> open_files;
  // Directories as read while the image has had no write that could change them: every path looked up
  // reads its directories whole, and a run that reads or writes many pieces looks up the same one again
  // and again. A file's data and the table leave them as they are (a directory's own chain changes only
  // with a write of its clusters or its slot), and an open file's slot and a new entry go into the kept
  // copy as they are written; any other write empties them.
  std::map<std::uint32_t, Directory> directories;
  std::uint64_t directories_at = 0;  // the count of other writes they were read at
  std::uint64_t kept_writes = 0;     // writes that left the kept directories as the disk has them

  std::uint64_t other_writes() const { return image.writes() - kept_writes; }

  // A change whose writes, once they are all made, leave the kept directories as the disk has them.
  template <typename Change>
  DosResult<void> keeping(Change change) {
    const std::uint64_t before = image.writes();
    DosResult<void> done = change();
    if (done) kept_writes += image.writes() - before;
    return done;
  }
  DosResult<void> flush_table() {
    return keeping([&] { return fat.flush(image); });
  }
  // A directory changed through a copy of it, which holds what the disk has now: the writes since
  // `before` changed nothing else, and the copy is kept in place of the old one.
  void changed_through(const Directory& directory, std::uint64_t before) {
    if (directories_at != before - kept_writes) return;
    kept_writes += image.writes() - before;
    directories.insert_or_assign(directory.first_cluster(), directory);
  }

  DosResult<void> writable() const {
    if (image.read_only()) return fail(DosError::write_protected);
    return {};
  }

  std::shared_ptr<FileNode> open_node(const Directory& directory, std::size_t index) {
    const SlotKey key{directory.first_cluster(), index};
    if (auto it = open_files.find(key); it != open_files.end()) {
      if (auto node = it->second.lock()) return node;
    }
    auto node = std::make_shared<FileNode>();
    node->directory = directory.first_cluster();
    node->index = index;
    node->slot_offset = directory.slot_offset(index);
    node->slot = directory.slot(index);
    ClusterChain chain = fat.walk(node->slot.CLUSTER);
    node->clusters = std::move(chain.clusters);
    node->intact =
        chain.intact && std::uint64_t{node->clusters.size()} * layout.bytes_per_cluster() >= node->slot.SIZE;
    open_files[key] = node;
    return node;
  }

  std::shared_ptr<FileNode> live_node(std::uint32_t directory, std::size_t index) {
    auto it = open_files.find({directory, index});
    if (it == open_files.end()) return nullptr;
    auto node = it->second.lock();
    if (!node) open_files.erase(it);
    return node;
  }

  // Writes a slot and keeps an open file's copy of it in step.
  DosResult<void> store(Directory& directory, std::size_t index, const TDirSlot& slot) {
    if (auto stored = directory.store(image, index, slot); !stored) return stored;
    if (auto node = live_node(directory.first_cluster(), index)) node->slot = slot;
    return {};
  }

  DosResult<void> store(FileNode& node) {
    // A deleted file's old slot may already belong to another file by now.
    if (node.removed) return {};
    return keeping([&]() -> DosResult<void> {
      if (auto written = image.write(node.slot_offset, bytes_of(node.slot)); !written) return written;
      if (const auto kept = directories.find(node.directory); kept != directories.end())
        kept->second.took(node.index, node.slot);
      return {};
    });
  }
};

// A path split into its directory and its last name, both checked as 8.3 names.
struct ParsedPath {
  std::vector<FcbName> directories;
  std::optional<FcbName> leaf;  // nothing for the root, or for a last name that is not valid
};

std::optional<FcbName> plain_name(std::string_view text) {
  auto name = to_fcb_name(text);
  if (!name || (*name)[0] == '.') return std::nullopt;  // "." and ".." never reach a volume
  return name;
}

DosResult<std::vector<FcbName>> parse_directories(std::string_view path) {
  std::vector<FcbName> names;
  if (path.empty()) return names;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('\\', start);
    const auto name = plain_name(path.substr(start, slash - start));
    if (!name) return fail(DosError::path_not_found);
    names.push_back(*name);
    if (slash == std::string_view::npos) return names;
    start = slash + 1;
  }
}

class FatFile final : public OpenFile {
 public:
  FatFile(std::shared_ptr<FatDisk> disk, std::shared_ptr<FileNode> node, bool for_writing)
      : disk_(std::move(disk)), node_(std::move(node)), for_writing_(for_writing) {
    ++node_->handles;
  }
  ~FatFile() override {
    if (node_) (void)close();
  }

  DosResult<std::size_t> read(std::uint32_t offset, std::span<std::uint8_t> data) override;
  DosResult<std::size_t> write(std::uint32_t offset, std::span<const std::uint8_t> data) override;
  DosResult<void> resize(std::uint32_t size) override;
  std::uint32_t size() const override { return node_ ? std::uint32_t{node_->slot.SIZE} : 0; }
  DosDateTime datetime() const override { return node_ ? node_->slot.datetime() : DosDateTime{}; }
  DosResult<void> set_datetime(DosDateTime datetime) override;
  DosResult<void> commit() override;
  DosResult<void> close() override;

 private:
  DosResult<void> changeable() const;
  DosResult<void> grow_to(std::uint64_t bytes);
  DosResult<void> zero(std::uint64_t from, std::uint64_t to);
  DosResult<void> transfer(std::uint64_t offset, std::span<std::uint8_t> in,
                           std::span<const std::uint8_t> out);
  DosResult<void> shrink_chain(std::size_t keep);
  void touch();

  std::shared_ptr<FatDisk> disk_;
  std::shared_ptr<FileNode> node_;
  bool for_writing_;
};

DosResult<void> FatFile::changeable() const {
  if (!node_) return fail(DosError::invalid_handle);
  if (!for_writing_) return fail(DosError::access_denied);
  if (auto writable = disk_->writable(); !writable) return writable;
  if (!node_->intact) return fail(DosError::read_fault);
  return {};
}

void FatFile::touch() {
  node_->slot.ATTR |= ATTR_ARCHIVE;
  if (!node_->datetime_fixed) node_->slot.set_datetime(now());
}

// Moves bytes between a buffer and the file's clusters, one run of clusters that lie side by side on the
// disk at a time; exactly one of `in` and `out` is used.
DosResult<void> FatFile::transfer(std::uint64_t offset, std::span<std::uint8_t> in,
                                  std::span<const std::uint8_t> out) {
  const std::uint32_t cluster_bytes = disk_->layout.bytes_per_cluster();
  const std::size_t total = in.empty() ? out.size() : in.size();
  const std::vector<std::uint32_t>& clusters = node_->clusters;
  std::size_t done = 0;
  while (done < total) {
    const std::uint64_t at = offset + done;
    const std::size_t index = static_cast<std::size_t>(at / cluster_bytes);
    if (index >= clusters.size()) return fail(DosError::read_fault);
    const std::uint32_t within = static_cast<std::uint32_t>(at % cluster_bytes);
    std::size_t last = index;
    while (last + 1 < clusters.size() && clusters[last + 1] == clusters[last] + 1 &&
           std::uint64_t{last + 1 - index} * cluster_bytes - within < total - done) {
      ++last;
    }
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(total - done, std::uint64_t{last + 1 - index} * cluster_bytes - within));
    const std::uint64_t place = disk_->layout.cluster_offset(node_->clusters[index]) + within;
    auto moved = in.empty()
                     ? disk_->keeping([&] { return disk_->image.write(place, out.subspan(done, count)); })
                     : disk_->image.read(place, in.subspan(done, count));
    if (!moved) return moved;
    done += count;
  }
  return {};
}

DosResult<void> FatFile::zero(std::uint64_t from, std::uint64_t to) {
  const std::vector<std::uint8_t> zeros(disk_->layout.bytes_per_cluster());
  while (from < to) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, zeros.size()));
    if (auto written = transfer(from, {}, std::span(zeros).first(count)); !written) return written;
    from += count;
  }
  return {};
}

// Adds clusters until the chain holds `bytes`, or the disk is full; the caller sees how far it got.
DosResult<void> FatFile::grow_to(std::uint64_t bytes) {
  const std::uint32_t cluster_bytes = disk_->layout.bytes_per_cluster();
  const std::uint64_t wanted = (bytes + cluster_bytes - 1) / cluster_bytes;
  if (wanted <= node_->clusters.size()) return {};
  const std::uint32_t tail = node_->clusters.empty() ? 0 : node_->clusters.back();
  const auto added = disk_->fat.allocate(static_cast<std::uint32_t>(wanted - node_->clusters.size()), tail);
  if (added.empty()) return {};
  if (node_->clusters.empty()) node_->slot.CLUSTER = static_cast<std::uint16_t>(added.front());
  node_->clusters.insert(node_->clusters.end(), added.begin(), added.end());
  return {};
}

// Gives back every cluster after the first `keep`; the slot is written first, so that a crash in
// between leaves lost clusters and never a file that owns free ones.
DosResult<void> FatFile::shrink_chain(std::size_t keep) {
  if (keep >= node_->clusters.size()) return {};
  if (keep == 0) node_->slot.CLUSTER = 0;
  if (auto stored = disk_->store(*node_); !stored) return stored;
  const std::vector<std::uint32_t> extra(node_->clusters.begin() + static_cast<std::ptrdiff_t>(keep),
                                         node_->clusters.end());
  node_->clusters.resize(keep);
  if (keep > 0) disk_->fat.end_chain_at(node_->clusters.back());
  disk_->fat.release(extra);
  return disk_->flush_table();
}

DosResult<std::size_t> FatFile::read(std::uint32_t offset, std::span<std::uint8_t> data) {
  if (!node_) return fail(DosError::invalid_handle);
  const std::uint32_t size = node_->slot.SIZE;
  if (offset >= size || data.empty()) return 0;
  const std::size_t count = std::min<std::size_t>(data.size(), size - offset);
  if (auto moved = transfer(offset, data.first(count), {}); !moved) return std::unexpected(moved.error());
  return count;
}

DosResult<std::size_t> FatFile::write(std::uint32_t offset, std::span<const std::uint8_t> data) {
  if (auto ok = changeable(); !ok) return std::unexpected(ok.error());
  if (data.empty()) return 0;
  const std::uint32_t cluster_bytes = disk_->layout.bytes_per_cluster();
  const std::uint32_t old_size = node_->slot.SIZE;
  const std::size_t old_clusters = node_->clusters.size();
  const std::uint64_t wanted_end = std::min<std::uint64_t>(std::uint64_t{offset} + data.size(), 0xFFFFFFFFu);

  if (auto grown = grow_to(wanted_end); !grown) return std::unexpected(grown.error());
  const std::uint64_t end =
      std::min<std::uint64_t>(wanted_end, std::uint64_t{node_->clusters.size()} * cluster_bytes);
  if (end <= offset) {
    // Not even the first byte fits: nothing changes, the clusters taken for the gap go back.
    if (auto shrunk = shrink_chain(old_clusters); !shrunk) return std::unexpected(shrunk.error());
    return 0;
  }
  // The data and the table go first and the slot last: a crash before it leaves lost clusters, which a
  // checker frees, and never a size that claims bytes nobody wrote.
  if (offset > old_size) {
    if (auto zeroed = zero(old_size, offset); !zeroed) return std::unexpected(zeroed.error());
  }
  const std::size_t count = static_cast<std::size_t>(end - offset);
  if (auto moved = transfer(offset, {}, data.first(count)); !moved) return std::unexpected(moved.error());
  if (auto flushed = disk_->flush_table(); !flushed) return std::unexpected(flushed.error());
  node_->slot.SIZE = static_cast<std::uint32_t>(std::max<std::uint64_t>(old_size, end));
  touch();
  if (auto stored = disk_->store(*node_); !stored) return std::unexpected(stored.error());
  return count;
}

DosResult<void> FatFile::resize(std::uint32_t size) {
  if (auto ok = changeable(); !ok) return ok;
  const std::uint32_t cluster_bytes = disk_->layout.bytes_per_cluster();
  const std::uint32_t old_size = node_->slot.SIZE;
  const std::size_t old_clusters = node_->clusters.size();
  if (size > old_size) {
    if (auto grown = grow_to(size); !grown) return grown;
    if (std::uint64_t{node_->clusters.size()} * cluster_bytes < size) {
      if (auto shrunk = shrink_chain(old_clusters); !shrunk) return shrunk;
      return fail(DosError::access_denied);  // the disk is full
    }
    if (auto zeroed = zero(old_size, size); !zeroed) return zeroed;
    if (auto flushed = disk_->flush_table(); !flushed) return flushed;
    node_->slot.SIZE = size;
    touch();
    return disk_->store(*node_);
  }
  if (size != old_size) {
    node_->slot.SIZE = size;
    touch();
    if (auto stored = disk_->store(*node_); !stored) return stored;
  }
  return shrink_chain((std::size_t{size} + cluster_bytes - 1) / cluster_bytes);
}

DosResult<void> FatFile::set_datetime(DosDateTime datetime) {
  if (!node_) return fail(DosError::invalid_handle);
  if (auto writable = disk_->writable(); !writable) return writable;
  node_->slot.set_datetime(datetime);
  node_->datetime_fixed = true;
  return disk_->store(*node_);
}

DosResult<void> FatFile::commit() {
  if (!node_) return fail(DosError::invalid_handle);
  if (disk_->image.read_only()) return {};
  if (!node_->removed) {
    if (auto stored = disk_->store(*node_); !stored) return stored;
  }
  if (auto flushed = disk_->flush_table(); !flushed) return flushed;
  return disk_->image.sync();
}

DosResult<void> FatFile::close() {
  if (!node_) return fail(DosError::invalid_handle);
  const std::shared_ptr<FileNode> node = std::exchange(node_, nullptr);
  if (--node->handles > 0 || !node->removed) return {};
  disk_->fat.release(node->clusters);
  return disk_->flush_table();
}

class FatVolume final : public Volume {
 public:
  explicit FatVolume(std::shared_ptr<FatDisk> disk) : disk_(std::move(disk)) {}

  VolumeGeometry geometry() override;
  DosResult<MediaId> media_id() override;
  DosResult<void> set_media_id(std::uint32_t serial, const Chars<11>& label) override;
  bool write_protected() const override { return disk_->image.read_only(); }
  std::optional<Chars<11>> volume_label() override;
  DosResult<void> set_volume_label(std::optional<Chars<11>> label) override;
  DosResult<DirEntry> stat(std::string_view path) override;
  DosResult<std::vector<DirEntry>> list(std::string_view directory) override;
  // Every write to the image counts, whichever directory it touched: a diskette's directories are
  // small, and a search that looks again loses little.
  DosResult<std::uint64_t> changes(std::string_view directory) override;
  DosResult<std::unique_ptr<OpenFile>> open(std::string_view path, bool for_writing) override;
  DosResult<std::unique_ptr<OpenFile>> create(std::string_view path, std::uint8_t attributes) override;
  DosResult<void> remove(std::string_view path) override;
  DosResult<void> rename(std::string_view from, std::string_view to) override;
  DosResult<void> make_directory(std::string_view path) override;
  DosResult<void> remove_directory(std::string_view path) override;
  DosResult<void> set_attributes(std::string_view path, std::uint8_t attributes) override;
  DosResult<void> flush() override;

 private:
  // An entry found by its path: the directory that holds it, loaded, and its slot there.
  struct Found {
    Directory directory;
    std::size_t index;
    TDirSlot slot() const { return directory.slot(index); }
  };
  // The parent directory of a path, loaded, and the last name (nothing when it is not a valid name).
  struct Parent {
    Directory directory;
    std::optional<FcbName> name;
    std::vector<std::uint32_t> lineage;  // the first clusters of every directory on the way down
  };

  DosResult<Directory> load(std::uint32_t first_cluster) const;
  DosResult<Parent> parent_of(std::string_view path) const;
  DosResult<Found> find(std::string_view path) const;
  DosResult<void> release_chain(std::uint32_t first);

  std::shared_ptr<FatDisk> disk_;
};

// Enough for the directories of a path and those beside it that a run goes back and forth between.
constexpr std::size_t KEPT_DIRECTORIES = 64;

DosResult<Directory> FatVolume::load(std::uint32_t first_cluster) const {
  std::map<std::uint32_t, Directory>& kept = disk_->directories;
  if (disk_->directories_at != disk_->other_writes()) {
    kept.clear();
    disk_->directories_at = disk_->other_writes();
  }
  if (const auto found = kept.find(first_cluster); found != kept.end()) return found->second;
  auto loaded = Directory::load(disk_->image, disk_->layout, disk_->fat, first_cluster);
  if (kept.size() >= KEPT_DIRECTORIES) kept.clear();  // a disk of many directories keeps few at a time
  if (loaded) kept.emplace(first_cluster, *loaded);
  return loaded;
}

DosResult<FatVolume::Parent> FatVolume::parent_of(std::string_view path) const {
  const auto [directory_path, leaf] = split_parent(path);
  auto names = parse_directories(directory_path);
  if (!names) return std::unexpected(names.error());
  std::vector<std::uint32_t> lineage{Directory::ROOT};
  auto directory = load(Directory::ROOT);
  for (const FcbName& name : *names) {
    if (!directory) return std::unexpected(directory.error());
    const auto index = directory->find(name);
    if (!index) return fail(DosError::path_not_found);
    const TDirSlot slot = directory->slot(*index);
    if (!(slot.ATTR & ATTR_DIRECTORY)) return fail(DosError::path_not_found);
    if (!disk_->layout.is_data_cluster(slot.CLUSTER)) return fail(DosError::read_fault);
    lineage.push_back(slot.CLUSTER);
    directory = load(slot.CLUSTER);
  }
  if (!directory) return std::unexpected(directory.error());
  return Parent{std::move(*directory), plain_name(leaf), std::move(lineage)};
}

DosResult<FatVolume::Found> FatVolume::find(std::string_view path) const {
  auto parent = parent_of(path);
  if (!parent) return std::unexpected(parent.error());
  // No file has a name that is not a valid 8.3 name: it is simply not there.
  if (!parent->name) return fail(DosError::file_not_found);
  const auto index = parent->directory.find(*parent->name);
  if (!index) return fail(DosError::file_not_found);
  return Found{std::move(parent->directory), *index};
}

// Frees a chain whose slot is already gone. A broken chain is freed as far as it can be followed.
DosResult<void> FatVolume::release_chain(std::uint32_t first) {
  disk_->fat.release(disk_->fat.walk(first).clusters);
  return disk_->fat.flush(disk_->image);
}

VolumeGeometry FatVolume::geometry() {
  const FatLayout& layout = disk_->layout;
  return {.bytes_per_cluster = layout.bytes_per_cluster(),
          .bytes_per_sector = layout.bytes_per_sector,
          .sectors_per_cluster = layout.sectors_per_cluster,
          .media_descriptor = layout.media,
          .total_clusters = layout.cluster_count,
          .free_clusters = disk_->fat.free_clusters()};
}

DosResult<MediaId> FatVolume::media_id() {
  const TBootRecord& boot = disk_->boot;
  if (!boot.has_media_id()) return fail(DosError::unknown_media);
  return MediaId{.serial = boot.SERIAL, .label = boot.LABEL, .file_system = boot.FILESYSTEM};
}

DosResult<void> FatVolume::set_media_id(std::uint32_t serial, const Chars<11>& label) {
  if (auto writable = disk_->writable(); !writable) return writable;
  if (!disk_->boot.has_media_id()) return fail(DosError::unknown_media);
  TBootRecord boot = disk_->boot;
  boot.SERIAL = serial;
  boot.LABEL = label;
  if (auto written = disk_->image.write(0, bytes_of(boot)); !written) return written;
  disk_->boot = boot;
  return {};
}

std::optional<Chars<11>> FatVolume::volume_label() {
  auto root = load(Directory::ROOT);
  if (!root) return std::nullopt;
  const auto index = root->find_label();
  if (!index) return std::nullopt;
  const FcbName name = root->slot(*index).name();
  Chars<11> label;
  std::copy(name.begin(), name.end(), label.text.begin());
  return label;
}

DosResult<void> FatVolume::set_volume_label(std::optional<Chars<11>> label) {
  if (auto writable = disk_->writable(); !writable) return writable;
  auto root = load(Directory::ROOT);
  if (!root) return std::unexpected(root.error());
  const auto existing = root->find_label();
  if (!label) {
    if (!existing) return fail(DosError::file_not_found);
    return root->erase(disk_->image, *existing);
  }
  std::size_t index = 0;
  if (existing) {
    index = *existing;
  } else {
    auto free = root->free_slot(disk_->image, disk_->fat);
    if (!free) return std::unexpected(free.error());
    index = *free;
  }
  TDirSlot slot{};
  FcbName name;
  std::copy(label->text.begin(), label->text.end(), name.begin());
  slot.set_name(name);
  slot.ATTR = ATTR_VOLUME;
  slot.set_datetime(now());
  return root->store(disk_->image, index, slot);
}

DirEntry entry_of(const TDirSlot& slot) {
  return {.name = slot.name(),
          .attributes = slot.ATTR,
          .datetime = slot.datetime(),
          .size = (slot.ATTR & ATTR_DIRECTORY) ? 0 : std::uint32_t{slot.SIZE}};
}

DosResult<DirEntry> FatVolume::stat(std::string_view path) {
  if (path.empty()) {
    DirEntry root;
    root.name.fill(' ');
    root.attributes = ATTR_DIRECTORY;
    return root;
  }
  auto found = find(path);
  if (!found) return std::unexpected(found.error());
  return entry_of(found->slot());
}

DosResult<std::vector<DirEntry>> FatVolume::list(std::string_view directory) {
  std::uint32_t first = Directory::ROOT;
  if (!directory.empty()) {
    auto found = find(directory);
    if (!found)
      return fail(found.error() == DosError::file_not_found ? DosError::path_not_found : found.error());
    const TDirSlot slot = found->slot();
    if (!(slot.ATTR & ATTR_DIRECTORY)) return fail(DosError::path_not_found);
    if (!disk_->layout.is_data_cluster(slot.CLUSTER)) return fail(DosError::read_fault);
    first = slot.CLUSTER;
  }
  auto loaded = load(first);
  if (!loaded) return std::unexpected(loaded.error());
  std::vector<DirEntry> entries;
  for (std::size_t i = 0; i < loaded->slot_count(); ++i) {
    const TDirSlot slot = loaded->slot(i);
    if (slot.is_end()) break;
    if (slot.is_listed()) entries.push_back(entry_of(slot));
  }
  return entries;
}

DosResult<std::uint64_t> FatVolume::changes(std::string_view directory) {
  if (!directory.empty()) {
    auto found = find(directory);
    if (!found)
      return fail(found.error() == DosError::file_not_found ? DosError::path_not_found : found.error());
    if (!(found->slot().ATTR & ATTR_DIRECTORY)) return fail(DosError::path_not_found);
  }
  return disk_->image.writes();
}

DosResult<std::unique_ptr<OpenFile>> FatVolume::open(std::string_view path, bool for_writing) {
  auto found = find(path);
  if (!found) return std::unexpected(found.error());
  const TDirSlot slot = found->slot();
  if (slot.ATTR & ATTR_DIRECTORY) return fail(DosError::access_denied);
  if (for_writing && (slot.ATTR & ATTR_READ_ONLY)) return fail(DosError::access_denied);
  return std::make_unique<FatFile>(disk_, disk_->open_node(found->directory, found->index), for_writing);
}

DosResult<std::unique_ptr<OpenFile>> FatVolume::create(std::string_view path, std::uint8_t attributes) {
  if (auto writable = disk_->writable(); !writable) return std::unexpected(writable.error());
  if (attributes & (ATTR_DIRECTORY | ATTR_VOLUME)) return fail(DosError::access_denied);
  auto parent = parent_of(path);
  if (!parent) return std::unexpected(parent.error());
  if (!parent->name) return fail(DosError::path_not_found);
  Directory& directory = parent->directory;
  const std::uint8_t stored_attributes = static_cast<std::uint8_t>(attributes | ATTR_ARCHIVE);

  if (const auto index = directory.find(*parent->name)) {
    TDirSlot slot = directory.slot(*index);
    if (slot.ATTR & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return fail(DosError::access_denied);
    auto node = disk_->open_node(directory, *index);
    auto file = std::make_unique<FatFile>(disk_, node, true);
    if (!node->intact) return fail(DosError::read_fault);
    if (auto emptied = file->resize(0); !emptied) return std::unexpected(emptied.error());
    node->slot.ATTR = stored_attributes;
    node->slot.set_datetime(now());
    if (auto stored = disk_->store(*node); !stored) return std::unexpected(stored.error());
    return file;
  }
  const std::uint64_t before = disk_->image.writes();
  auto index = directory.free_slot(disk_->image, disk_->fat);
  if (!index) return std::unexpected(index.error());
  TDirSlot slot{};
  slot.set_name(*parent->name);
  slot.ATTR = stored_attributes;
  slot.set_datetime(now());
  if (auto stored = directory.store(disk_->image, *index, slot); !stored)
    return std::unexpected(stored.error());
  disk_->changed_through(directory, before);
  return std::make_unique<FatFile>(disk_, disk_->open_node(directory, *index), true);
}

DosResult<void> FatVolume::remove(std::string_view path) {
  if (auto writable = disk_->writable(); !writable) return writable;
  auto found = find(path);
  if (!found) return std::unexpected(found.error());
  const TDirSlot slot = found->slot();
  if (slot.ATTR & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return fail(DosError::access_denied);
  // The slot goes first: a crash then leaves lost clusters, never a file that owns free ones.
  if (auto erased = found->directory.erase(disk_->image, found->index); !erased) return erased;
  if (auto node = disk_->live_node(found->directory.first_cluster(), found->index)) {
    node->removed = true;
    disk_->open_files.erase({found->directory.first_cluster(), found->index});
    return {};
  }
  return release_chain(slot.CLUSTER);
}

DosResult<void> FatVolume::rename(std::string_view from, std::string_view to) {
  if (auto writable = disk_->writable(); !writable) return writable;
  auto source = find(from);
  if (!source) return std::unexpected(source.error());
  auto target = parent_of(to);
  if (!target) return std::unexpected(target.error());
  if (!target->name) return fail(DosError::path_not_found);
  if (target->directory.find(*target->name)) return fail(DosError::access_denied);

  TDirSlot slot = source->slot();
  const bool is_directory = slot.ATTR & ATTR_DIRECTORY;
  // A directory moved into itself or below itself would cut its whole tree off from the root.
  if (is_directory &&
      std::ranges::find(target->lineage, std::uint32_t{slot.CLUSTER}) != target->lineage.end())
    return fail(DosError::access_denied);
  slot.set_name(*target->name);
  const std::uint32_t from_directory = source->directory.first_cluster();
  const auto node = disk_->live_node(from_directory, source->index);

  if (target->directory.first_cluster() == from_directory) {
    // The same slot takes the new name; long-name entries of the old name would describe another file.
    for (const std::size_t part : source->directory.long_name_slots(source->index)) {
      TDirSlot entry = source->directory.slot(part);
      entry.NAME[0] = TDirSlot::DELETED;
      if (auto stored = source->directory.store(disk_->image, part, entry); !stored) return stored;
    }
    return disk_->store(source->directory, source->index, slot);
  }

  // Moving: the new slot is written before the old one is deleted, so a crash in between leaves the file
  // under two names rather than under none.
  auto index = target->directory.free_slot(disk_->image, disk_->fat);
  if (!index) return std::unexpected(index.error());
  if (auto stored = target->directory.store(disk_->image, *index, slot); !stored) return stored;
  if (auto erased = source->directory.erase(disk_->image, source->index); !erased) return erased;
  if (node) {
    disk_->open_files.erase({from_directory, source->index});
    node->directory = target->directory.first_cluster();
    node->index = *index;
    node->slot_offset = target->directory.slot_offset(*index);
    node->slot = slot;
    disk_->open_files[{node->directory, node->index}] = node;
  }
  if (!is_directory) return {};
  auto moved = load(slot.CLUSTER);
  if (!moved) return std::unexpected(moved.error());
  const auto dot_dot = moved->find({'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '});
  if (!dot_dot) return {};
  TDirSlot parent_link = moved->slot(*dot_dot);
  parent_link.CLUSTER = static_cast<std::uint16_t>(target->directory.first_cluster());
  return moved->store(disk_->image, *dot_dot, parent_link);
}

DosResult<void> FatVolume::make_directory(std::string_view path) {
  if (auto writable = disk_->writable(); !writable) return writable;
  auto parent = parent_of(path);
  if (!parent) return std::unexpected(parent.error());
  if (!parent->name) return fail(DosError::path_not_found);
  if (parent->directory.find(*parent->name)) return fail(DosError::access_denied);

  const auto cluster = disk_->fat.allocate(1, 0);
  if (cluster.empty()) return fail(DosError::access_denied);
  const auto give_back = [&] {
    disk_->fat.release(cluster);
    (void)disk_->fat.flush(disk_->image);
  };
  const DosDateTime stamp = now();
  std::vector<std::uint8_t> contents(disk_->layout.bytes_per_cluster());
  TDirSlot dot{};
  dot.set_name({'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '});
  dot.ATTR = ATTR_DIRECTORY;
  dot.set_datetime(stamp);
  dot.CLUSTER = static_cast<std::uint16_t>(cluster[0]);
  TDirSlot dot_dot = dot;
  dot_dot.NAME[1] = '.';
  dot_dot.CLUSTER = static_cast<std::uint16_t>(parent->directory.first_cluster());
  std::copy_n(bytes_of(dot).begin(), sizeof dot, contents.begin());
  std::copy_n(bytes_of(dot_dot).begin(), sizeof dot_dot, contents.begin() + sizeof dot);
  if (auto written = disk_->image.write(disk_->layout.cluster_offset(cluster[0]), contents); !written) {
    give_back();
    return written;
  }
  if (auto flushed = disk_->fat.flush(disk_->image); !flushed) return flushed;

  auto index = parent->directory.free_slot(disk_->image, disk_->fat);
  if (!index) {
    give_back();
    return std::unexpected(index.error());
  }
  TDirSlot slot = dot;
  slot.set_name(*parent->name);
  return parent->directory.store(disk_->image, *index, slot);
}

DosResult<void> FatVolume::remove_directory(std::string_view path) {
  if (auto writable = disk_->writable(); !writable) return writable;
  if (path.empty()) return fail(DosError::access_denied);
  auto found = find(path);
  if (!found)
    return fail(found.error() == DosError::file_not_found ? DosError::path_not_found : found.error());
  const TDirSlot slot = found->slot();
  if (!(slot.ATTR & ATTR_DIRECTORY)) return fail(DosError::path_not_found);
  if (slot.ATTR & ATTR_READ_ONLY) return fail(DosError::access_denied);
  if (!disk_->layout.is_data_cluster(slot.CLUSTER)) return fail(DosError::read_fault);
  auto contents = load(slot.CLUSTER);
  if (!contents) return std::unexpected(contents.error());
  if (!contents->is_empty()) return fail(DosError::access_denied);
  if (auto erased = found->directory.erase(disk_->image, found->index); !erased) return erased;
  return release_chain(slot.CLUSTER);
}

DosResult<void> FatVolume::set_attributes(std::string_view path, std::uint8_t attributes) {
  if (auto writable = disk_->writable(); !writable) return writable;
  auto found = find(path);
  if (!found) return std::unexpected(found.error());
  TDirSlot slot = found->slot();
  const std::uint8_t kind = slot.ATTR & ATTR_DIRECTORY;
  if ((attributes & ATTR_VOLUME) || (attributes & ATTR_DIRECTORY) != kind)
    return fail(DosError::access_denied);
  slot.ATTR = static_cast<std::uint8_t>(
      (attributes & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE)) | kind);
  return disk_->store(found->directory, found->index, slot);
}

DosResult<void> FatVolume::flush() {
  if (disk_->image.read_only()) return {};
  if (auto flushed = disk_->fat.flush(disk_->image); !flushed) return flushed;
  return disk_->image.sync();
}

// What each file and directory of the disk owns, from the root down, for settling the table.
DosResult<void> collect_owners(const ImageFile& image, const FatLayout& layout, const FatTable& fat,
                               std::uint32_t directory_cluster, std::set<std::uint32_t>& visited,
                               std::vector<FatTable::Owner>& owners) {
  auto directory = Directory::load(image, layout, fat, directory_cluster);
  if (!directory) return std::unexpected(directory.error());
  for (std::size_t index = 0; index < directory->slot_count(); ++index) {
    const TDirSlot slot = directory->slot(index);
    if (slot.is_end()) break;
    if (!slot.is_listed() || slot.CLUSTER == 0) continue;
    if (slot.ATTR & ATTR_DIRECTORY) {
      owners.push_back({slot.CLUSTER, 0});
      if (!visited.insert(slot.CLUSTER).second) continue;  // a loop of directories: each is walked once
      if (auto below = collect_owners(image, layout, fat, slot.CLUSTER, visited, owners); !below)
        return below;
    } else {
      const std::uint32_t cluster_bytes = layout.bytes_per_cluster();
      const std::uint32_t needed = (std::uint32_t{slot.SIZE} + cluster_bytes - 1) / cluster_bytes;
      owners.push_back({slot.CLUSTER, std::max<std::uint32_t>(needed, 1)});
    }
  }
  return {};
}

// A process killed while it wrote a file leaves clusters that the table gives a file whose slot was never
// written, or a chain longer than its file: the table goes first and the slot after it. A kill between
// the table's copies leaves them differing as well. The mount settles it before anything else is
// written, so that the disk is clean again for any checker and the free space is what the first copy
// and the files say. A disk whose directories cannot be read is left as it is, for a checker to look at.
DosResult<void> settle_table(ImageFile& image, const FatLayout& layout, FatTable& fat) {
  if (image.read_only()) return {};
  const auto differ = fat.copies_differ(image);
  if (!differ) return {};
  std::set<std::uint32_t> visited;
  std::vector<FatTable::Owner> owners;
  if (!collect_owners(image, layout, fat, Directory::ROOT, visited, owners)) return {};
  return fat.settle(image, owners, *differ);
}

}  // namespace

DosResult<std::unique_ptr<Volume>> open_fat_image(const std::filesystem::path& path, FatOpen how) {
  auto image = ImageFile::open(path);
  if (!image) return std::unexpected(image.error());
  std::array<std::uint8_t, 512> sector{};
  if (image->size() < sector.size() || !image->read(0, sector)) return fail(DosError::unknown_media);
  const TBootRecord boot = record_from<TBootRecord>(sector);
  const auto layout = layout_of(boot);
  // A disk shorter than its boot record says has lost its end; reading it would run off the image.
  if (!layout || image->size() < layout->image_bytes) return fail(DosError::unknown_media);
  auto fat = FatTable::load(*image, *layout);
  if (!fat) return std::unexpected(fat.error());
  if (how == FatOpen::mount) {
    if (auto settled = settle_table(*image, *layout, *fat); !settled) return std::unexpected(settled.error());
  }
  auto disk =
      std::make_shared<FatDisk>(FatDisk{std::move(*image), *layout, std::move(*fat), boot, {}, {}, 0, 0});
  return std::make_unique<FatVolume>(std::move(disk));
}

}  // namespace platform
