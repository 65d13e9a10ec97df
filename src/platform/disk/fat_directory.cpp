/*
 * Looks up, adds and deletes 32-byte directory slots through one flat byte buffer, whether the
 * directory is the root region or a chain of clusters. Load fills the buffer; after that a slot is
 * known by its index, and slot_offset turns that index back into a place on the image. Changes go
 * through store, which writes the image first and the buffer second. Growing a subdirectory also
 * changes the FAT, which is flushed only after the new cluster has been zeroed.
 */
#include "platform/disk/fat_directory.h"

#include <cstring>

namespace platform {

namespace {

// A name whose first byte is E5h is stored with 05h there, since E5h marks a deleted slot.
constexpr std::uint8_t KANJI_E5 = 0x05;

}  // namespace

// Undoes the substitution of set_name, so callers see the real first character.
FcbName TDirSlot::name() const {
  FcbName name;
  std::memcpy(name.data(), NAME, name.size());
  if (NAME[0] == KANJI_E5) name[0] = static_cast<char>(DELETED);
  return name;
}

// Keeps a live name that starts with E5h from reading as a deleted slot; name() reverses it.
void TDirSlot::set_name(const FcbName& name) {
  std::memcpy(NAME, name.data(), name.size());
  if (NAME[0] == DELETED) NAME[0] = KANJI_E5;
}

// Rotates the 8-bit sum right by one and adds the next byte, wrapping at 256. For a name starting
// "AB" the sum is 41h, then 80h + 20h + 42h = E2h. It runs over the bytes as stored, so changing
// NAME[0] changes the result.
std::uint8_t long_name_checksum(const TDirSlot& slot) {
  std::uint8_t sum = 0;
  for (const std::uint8_t c : slot.NAME) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
  return sum;
}

DosResult<Directory> Directory::load(const ImageFile& image, const FatLayout& layout, const FatTable& fat,
                                     std::uint32_t first_cluster) {
  Directory directory(layout, first_cluster);
  if (first_cluster == ROOT) {
    directory.bytes_.resize(std::size_t{layout.root_entries} * sizeof(TDirSlot));
    if (auto read = image.read(layout.root_offset, directory.bytes_); !read)
      return std::unexpected(read.error());
    return directory;
  }
  // Cluster 0 was handled as the root above, so an intact chain here holds at least one cluster;
  // free_slot relies on that when it calls clusters_.back().
  ClusterChain chain = fat.walk(first_cluster);
  if (!chain.intact) return fail(DosError::read_fault);
  directory.clusters_ = std::move(chain.clusters);
  const std::size_t cluster_bytes = layout.bytes_per_cluster();
  directory.bytes_.resize(directory.clusters_.size() * cluster_bytes);
  for (std::size_t i = 0; i < directory.clusters_.size(); ++i) {
    const std::span<std::uint8_t> part(directory.bytes_.data() + i * cluster_bytes, cluster_bytes);
    if (auto read = image.read(layout.cluster_offset(directory.clusters_[i]), part); !read)
      return std::unexpected(read.error());
  }
  return directory;
}

TDirSlot Directory::slot(std::size_t index) const {
  return record_from<TDirSlot>(std::span(bytes_).subspan(index * sizeof(TDirSlot), sizeof(TDirSlot)));
}

// Neighbouring slots may lie in clusters far apart on the disk. With 1024-byte clusters, slot 40
// is at byte 1280 of the buffer, so it lies 256 bytes into the second cluster of the chain.
std::uint64_t Directory::slot_offset(std::size_t index) const {
  const std::size_t at = index * sizeof(TDirSlot);
  if (first_cluster_ == ROOT) return layout_.root_offset + at;
  const std::size_t cluster_bytes = layout_.bytes_per_cluster();
  return layout_.cluster_offset(clusters_[at / cluster_bytes]) + at % cluster_bytes;
}

// The buffer changes only once the image has taken the slot, so a failed write leaves the old slot
// in memory. The index must be below slot_count().
DosResult<void> Directory::store(ImageFile& image, std::size_t index, const TDirSlot& slot) {
  if (auto written = image.write(slot_offset(index), bytes_of(slot)); !written) return written;
  took(index, slot);
  return {};
}

void Directory::took(std::size_t index, const TDirSlot& slot) {
  std::memcpy(bytes_.data() + index * sizeof(TDirSlot), &slot, sizeof(TDirSlot));
}

std::optional<std::size_t> Directory::find(const FcbName& name) const {
  // The name as a slot holds it, so that a slot that is not the one costs one compare of its bytes.
  TDirSlot wanted{};
  wanted.set_name(name);
  for (std::size_t i = 0; i < slot_count(); ++i) {
    const std::uint8_t* held = bytes_.data() + i * sizeof(TDirSlot);
    // A zero first byte ends the directory, so whatever lies behind it is not searched.
    if (held[0] == 0x00) break;
    if (std::memcmp(held, wanted.NAME, sizeof wanted.NAME) != 0) continue;
    // A volume label can hold the same 11 bytes as a file, so the attributes decide after the name
    // has matched.
    const TDirSlot entry = slot(i);
    if (entry.is_deleted() || entry.is_long_name() || entry.is_label()) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Directory::find_label() const {
  for (std::size_t i = 0; i < slot_count(); ++i) {
    const TDirSlot entry = slot(i);
    if (entry.is_end()) break;
    if (!entry.is_deleted() && entry.is_label()) return i;
  }
  return std::nullopt;
}

DosResult<std::size_t> Directory::free_slot(ImageFile& image, FatTable& fat) {
  for (std::size_t i = 0; i < slot_count(); ++i) {
    const TDirSlot entry = slot(i);
    if (entry.is_end() || entry.is_deleted()) return i;
  }
  // The root region has a fixed size and no chain to extend.
  if (first_cluster_ == ROOT) return fail(DosError::access_denied);
  const std::vector<std::uint32_t> added = fat.allocate(1, clusters_.back());
  if (added.empty()) return fail(DosError::access_denied);
  // The new cluster is zeroed before the table links it in for good, so no stale bytes pass for entries.
  const std::vector<std::uint8_t> zeros(layout_.bytes_per_cluster());
  // Nothing of this allocation has been flushed yet, so freeing the cluster and ending the chain
  // at the old tail undoes it in memory.
  if (auto written = image.write(layout_.cluster_offset(added[0]), zeros); !written) {
    fat.release(added);
    fat.end_chain_at(clusters_.back());
    return std::unexpected(written.error());
  }
  if (auto flushed = fat.flush(image); !flushed) return std::unexpected(flushed.error());
  // Taken before the buffer grows, so it is the index of the first slot in the new cluster. The
  // bytes that resize adds are zero, as on the image.
  const std::size_t first_new = slot_count();
  clusters_.push_back(added[0]);
  bytes_.resize(bytes_.size() + zeros.size());
  return first_new;
}

std::vector<std::size_t> Directory::long_name_slots(std::size_t index) const {
  std::vector<std::size_t> slots;
  const std::uint8_t checksum = long_name_checksum(slot(index));
  // Walks backwards from the slot just before the short entry; index 0 has none. In a long-name
  // entry the CREATETENTHS byte holds the checksum, and a mismatch means the entry belongs to some
  // other name.
  for (std::size_t i = index; i-- > 0;) {
    const TDirSlot entry = slot(i);
    if (entry.is_deleted() || !entry.is_long_name() || entry.CREATETENTHS != checksum) break;
    slots.push_back(i);
    if (entry.NAME[0] & 0x40) break;  // the last part of the long name comes first on disk
  }
  return slots;
}

// The long-name slots are collected before anything is marked, since marking the short entry would
// change its checksum. The short entry goes last, so a write that fails earlier leaves the file
// still listed. Its clusters are not released here.
DosResult<void> Directory::erase(ImageFile& image, std::size_t index) {
  for (const std::size_t part : long_name_slots(index)) {
    TDirSlot entry = slot(part);
    entry.NAME[0] = TDirSlot::DELETED;
    if (auto stored = store(image, part, entry); !stored) return stored;
  }
  TDirSlot entry = slot(index);
  entry.NAME[0] = TDirSlot::DELETED;
  return store(image, index, entry);
}

bool Directory::is_empty() const {
  for (std::size_t i = 0; i < slot_count(); ++i) {
    const TDirSlot entry = slot(i);
    if (entry.is_end()) break;
    // A label counts as content, while long-name entries on their own do not.
    if (!entry.is_deleted() && !entry.is_long_name() && !entry.is_dot()) return false;
  }
  return true;
}

}  // namespace platform
