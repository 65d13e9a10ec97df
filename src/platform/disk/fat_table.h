#pragma once
// The file allocation table, held in memory and written through to every copy on the image. The table
// comes from the disk, so a chain is never trusted: a walk stops at a cluster that is free, reserved,
// bad, off the disk or already seen, and says the chain is broken. A damaged disk then gives an error
// and never a hang or a read outside the table.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/disk/dos_error.h"
#include "platform/disk/fat_boot_record.h"
#include "platform/disk/fat_image.h"

namespace platform {

struct ClusterChain {
  std::vector<std::uint32_t> clusters;
  bool intact = true;  // ended at an end-of-chain mark
};

class FatTable {
 public:
  static DosResult<FatTable> load(const ImageFile& image, const FatLayout& layout);

  ClusterChain walk(std::uint32_t first) const;
  std::uint32_t free_clusters() const { return free_clusters_; }

  // Takes up to `count` free clusters, chains them and hangs them after `tail` (0: a new chain). Fewer
  // come back when the disk fills up.
  std::vector<std::uint32_t> allocate(std::uint32_t count, std::uint32_t tail);
  void release(std::span<const std::uint32_t> clusters);
  void end_chain_at(std::uint32_t cluster) { set(cluster, end_mark()); }

  // Writes the entries changed since the last flush to every copy of the table.
  DosResult<void> flush(ImageFile& image);

  // Whether another copy of the table on the image differs from the first, which this table holds: a
  // write of the table was cut short between its copies.
  DosResult<bool> copies_differ(const ImageFile& image) const;
  // Settles what a write cut short left: copies that differ, a chain longer than its file, clusters in
  // use that no file owns. The first copy is the truth, as it is written first; of it, each file keeps
  // the clusters its size needs, and every other cluster in use that no file owns is free. `owners`
  // gives, per file and directory, its first cluster and the clusters it needs (0 for a directory,
  // which keeps its whole chain). Every copy is then written whole; a table that needs none of this,
  // with copies that agree, is not written.
  struct Owner {
    std::uint32_t first;
    std::uint32_t needed;  // 0: the whole chain
  };
  DosResult<void> settle(ImageFile& image, std::span<const Owner> owners, bool copies_differ);

 private:
  FatTable(const FatLayout& layout, std::vector<std::uint8_t> bytes);
  std::uint32_t get(std::uint32_t cluster) const;
  void set(std::uint32_t cluster, std::uint32_t value);
  std::uint32_t end_mark() const { return layout_.fat_bits == 12 ? 0xFFF : 0xFFFF; }
  bool is_end(std::uint32_t value) const { return value >= (layout_.fat_bits == 12 ? 0xFF8u : 0xFFF8u); }

  FatLayout layout_;
  std::vector<std::uint8_t> bytes_;
  std::uint32_t free_clusters_ = 0;
  std::uint32_t next_free_ = 2;
  std::size_t dirty_begin_ = 0;
  std::size_t dirty_end_ = 0;
};

}  // namespace platform
