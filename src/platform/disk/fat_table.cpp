/*
 * Keeps the first FAT copy in memory, decodes its 12-bit or 16-bit entries, and follows, extends
 * and frees cluster chains. Every change passes through set, which keeps the free count right and
 * widens one dirty byte range. Nothing reaches the image until flush writes that range to each
 * copy, so callers must flush after allocate, release or end_chain_at. settle is the exception: it
 * repairs the table against a list of owners, then flushes and syncs by itself.
 */
#include "platform/disk/fat_table.h"

#include <algorithm>

namespace platform {

DosResult<FatTable> FatTable::load(const ImageFile& image, const FatLayout& layout) {
  // Room for the byte the table adds, so that the table is not moved to take it.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t{layout.fat_bytes} + 1);
  bytes.resize(layout.fat_bytes);
  if (auto read = image.read(layout.fat_offset, bytes); !read) return std::unexpected(read.error());
  return FatTable(layout, std::move(bytes));
}

FatTable::FatTable(const FatLayout& layout, std::vector<std::uint8_t> bytes)
    : layout_(layout), bytes_(std::move(bytes)) {
  // One byte to spare, so that reading a FAT12 pair at the last cluster stays inside the buffer.
  bytes_.push_back(0);
  // Entries 0 and 1 stand for no cluster and are left out of the free count.
  for (std::uint32_t cluster = 2; cluster <= layout_.last_cluster(); ++cluster) {
    if (get(cluster) == 0) ++free_clusters_;
  }
}

// Two FAT12 entries share three bytes. Clusters 2 and 3 use bytes 3 to 5: the even one takes byte
// 3 and the low half of byte 4, the odd one the high half of byte 4 and byte 5. The cluster is not
// checked here, so callers must pass one within the table.
std::uint32_t FatTable::get(std::uint32_t cluster) const {
  if (layout_.fat_bits == 16) return bytes_[2 * cluster] | (std::uint32_t{bytes_[2 * cluster + 1]} << 8);
  const std::size_t at = cluster + cluster / 2;
  const std::uint32_t pair = bytes_[at] | (std::uint32_t{bytes_[at + 1]} << 8);
  return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
}

void FatTable::set(std::uint32_t cluster, std::uint32_t value) {
  const std::uint32_t old = get(cluster);
  if (old == 0 && value != 0) --free_clusters_;
  if (old != 0 && value == 0) ++free_clusters_;
  std::size_t at = 0;
  if (layout_.fat_bits == 16) {
    at = 2 * cluster;
    bytes_[at] = static_cast<std::uint8_t>(value);
    bytes_[at + 1] = static_cast<std::uint8_t>(value >> 8);
  } else {
    at = cluster + cluster / 2;
    if (cluster & 1) {
      // The low half of this byte belongs to the cluster before and must survive. Storing 123h for
      // cluster 3 puts 3 in the high half of byte 4 and 12h in byte 5.
      bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & 0x0F) | ((value << 4) & 0xF0));
      bytes_[at + 1] = static_cast<std::uint8_t>(value >> 4);
    } else {
      bytes_[at] = static_cast<std::uint8_t>(value);
      bytes_[at + 1] = static_cast<std::uint8_t>((bytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  }
  // Equal bounds mean nothing is dirty. Only one range is kept, so changes far apart also cause
  // the bytes between them to be written.
  if (dirty_begin_ == dirty_end_) {
    dirty_begin_ = at;
    dirty_end_ = at + 2;
  } else {
    dirty_begin_ = std::min(dirty_begin_, at);
    dirty_end_ = std::max(dirty_end_, at + 2);
  }
}

ClusterChain FatTable::walk(std::uint32_t first) const {
  ClusterChain chain;
  // An empty file has first cluster 0, which gives an empty chain that is still intact.
  if (first == 0) return chain;
  // Only a damaged chain comes back on itself. A short chain is looked through for the cluster; a mark
  // for each cluster of the disk, cleared for each walk, would cost more than the walk of most files.
  constexpr std::size_t LOOKED_THROUGH = 64;
  std::vector<bool> seen;
  std::uint32_t cluster = first;
  while (true) {
    // A free entry reads as 0 and is caught here too. The clusters passed so far are returned with
    // the chain marked broken.
    if (!layout_.is_data_cluster(cluster)) {
      chain.intact = false;
      return chain;
    }
    // From the 64th cluster on, a bitmap replaces the search; it is filled with the clusters
    // already passed, so a loop back to any of them is still noticed.
    if (seen.empty() && chain.clusters.size() >= LOOKED_THROUGH) {
      seen.resize(layout_.cluster_count + 2);
      for (const std::uint32_t passed : chain.clusters) seen[passed] = true;
    }
    const bool again = seen.empty() ? std::ranges::find(chain.clusters, cluster) != chain.clusters.end()
                                    : static_cast<bool>(seen[cluster]);
    if (again) {
      chain.intact = false;
      return chain;
    }
    if (!seen.empty()) seen[cluster] = true;
    chain.clusters.push_back(cluster);
    const std::uint32_t next = get(cluster);
    if (is_end(next)) return chain;
    cluster = next;
  }
}

std::vector<std::uint32_t> FatTable::allocate(std::uint32_t count, std::uint32_t tail) {
  std::vector<std::uint32_t> taken;
  const std::uint32_t clusters = layout_.cluster_count;
  for (std::uint32_t step = 0; step < clusters && taken.size() < count; ++step) {
    // Starts where the last allocation stopped and wraps, trying each cluster once at most. With
    // 10 clusters and next_free_ at 9 it tries 9, 10, 11, then 2.
    const std::uint32_t cluster = 2 + (next_free_ - 2 + step) % clusters;
    if (get(cluster) != 0) continue;
    set(cluster, end_mark());
    // The new cluster already has its end mark, so the chain is properly ended after each step.
    if (tail != 0) set(tail, cluster);
    tail = cluster;
    taken.push_back(cluster);
  }
  if (!taken.empty()) next_free_ = taken.back() == layout_.last_cluster() ? 2 : taken.back() + 1;
  return taken;
}

// Frees just the clusters listed and does not follow their chains, so callers pass the whole list
// from walk or allocate.
void FatTable::release(std::span<const std::uint32_t> clusters) {
  for (const std::uint32_t cluster : clusters) {
    if (layout_.is_data_cluster(cluster)) set(cluster, 0);
  }
}

DosResult<void> FatTable::flush(ImageFile& image) {
  if (dirty_begin_ == dirty_end_) return {};
  // A change to the last entry can reach the spare byte in memory, which has no place on the disk.
  const std::size_t end = std::min(dirty_end_, std::size_t{layout_.fat_bytes});
  const std::span<const std::uint8_t> changed(bytes_.data() + dirty_begin_, end - dirty_begin_);
  for (std::uint8_t copy = 0; copy < layout_.fat_count; ++copy) {
    if (auto written = image.write(layout_.fat_offset + copy * layout_.fat_stride + dirty_begin_, changed);
        !written)
      return written;
  }
  // Cleared only when every copy is written; after a failure the next flush writes the same range
  // again.
  dirty_begin_ = dirty_end_ = 0;
  return {};
}

// Compares with the table in memory, which matches the first copy on the image only while no
// change awaits a flush. With a single copy the answer is false.
DosResult<bool> FatTable::copies_differ(const ImageFile& image) const {
  std::vector<std::uint8_t> copy(layout_.fat_bytes);
  const std::span<const std::uint8_t> first(bytes_.data(), layout_.fat_bytes);
  for (std::uint8_t number = 1; number < layout_.fat_count; ++number) {
    if (auto read = image.read(layout_.fat_offset + number * layout_.fat_stride, copy); !read)
      return std::unexpected(read.error());
    if (!std::ranges::equal(copy, first)) return true;
  }
  return false;
}

DosResult<void> FatTable::settle(ImageFile& image, std::span<const Owner> owners, bool copies_differ) {
  bool changed = false;
  std::vector<bool> owned(layout_.last_cluster() + 1);
  for (const Owner& owner : owners) {
    const ClusterChain chain = walk(owner.first);
    std::size_t keep = chain.clusters.size();
    // Only the end mark is moved here; the clusters cut off are left unowned for the loop below to
    // free. A chain 2, 3, 4, 5 with 2 needed ends at 3, and 4 and 5 become free.
    if (owner.needed != 0 && owner.needed < keep) {
      keep = owner.needed;
      end_chain_at(chain.clusters[keep - 1]);
      changed = true;
    }
    for (std::size_t i = 0; i < keep; ++i) owned[chain.clusters[i]] = true;
  }
  // Clusters marked bad have no owner but must keep their mark, or they would be allocated again.
  const std::uint32_t bad = layout_.fat_bits == 12 ? 0xFF7 : 0xFFF7;
  for (std::uint32_t cluster = 2; cluster <= layout_.last_cluster(); ++cluster) {
    const std::uint32_t value = get(cluster);
    if (value != 0 && value != bad && !owned[cluster]) {
      set(cluster, 0);
      changed = true;
    }
  }
  if (!changed && !copies_differ) return {};
  // Marks the whole table dirty, so that copies that differ outside the changed entries are
  // overwritten as well.
  dirty_begin_ = 0;
  dirty_end_ = layout_.fat_bytes;
  if (auto flushed = flush(image); !flushed) return flushed;
  return image.sync();
}

}  // namespace platform
