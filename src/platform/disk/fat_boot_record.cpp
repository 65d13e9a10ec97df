/*
 * Turns a boot record into the byte offsets and sizes of a FAT volume's areas, or into nothing at
 * the first field that fails a test. The areas follow one another: reserved sectors, FAT copies,
 * root directory, data. The cluster count left for data decides between 12-bit and 16-bit entries.
 * Sector and cluster sizes are tested first because later steps divide by them.
 */
#include "platform/disk/fat_boot_record.h"

namespace platform {

namespace {

bool is_power_of_two(std::uint32_t value) {
  // Clearing the lowest set bit leaves 0 only for a single bit: 12 & 11 is 8. Zero would pass that
  // test, so it is excluded separately.
  return value != 0 && (value & (value - 1)) == 0;
}

// Below these counts of clusters a disk is FAT12, then FAT16; above, FAT32, which DOS does not read.
constexpr std::uint32_t FAT12_LIMIT = 4085;
constexpr std::uint32_t FAT16_LIMIT = 65525;

}  // namespace

std::optional<FatLayout> layout_of(const TBootRecord& boot) {
  FatLayout layout;
  layout.bytes_per_sector = boot.BYTESPERSECTOR;
  layout.sectors_per_cluster = boot.SECTORSPERCLUSTER;
  layout.media = boot.MEDIA;
  layout.fat_count = boot.FATCOUNT;
  layout.root_entries = boot.ROOTENTRIES;

  const std::uint32_t sector = layout.bytes_per_sector;
  if (sector < 512 || sector > 4096 || !is_power_of_two(sector)) return std::nullopt;
  if (!is_power_of_two(layout.sectors_per_cluster) || layout.bytes_per_cluster() > 65536) return std::nullopt;
  if (boot.RESERVEDSECTORS == 0 || layout.fat_count == 0 || layout.fat_count > 4) return std::nullopt;
  if (layout.root_entries == 0 || boot.SECTORSPERFAT == 0) return std::nullopt;
  if (layout.media != 0xF0 && layout.media < 0xF8) return std::nullopt;

  const std::uint32_t total_sectors = boot.TOTALSECTORS16 != 0 ? boot.TOTALSECTORS16 : boot.TOTALSECTORS32;
  // Rounded up to whole sectors: at 512 bytes, 224 entries take 14 sectors and 225 take 15.
  const std::uint32_t root_sectors = (layout.root_entries * 32 + sector - 1) / sector;
  const std::uint64_t data_sector = std::uint64_t{boot.RESERVEDSECTORS} +
                                    std::uint64_t{layout.fat_count} * boot.SECTORSPERFAT + root_sectors;
  // Also keeps the subtraction below from wrapping.
  if (data_sector >= total_sectors) return std::nullopt;

  layout.cluster_count =
      static_cast<std::uint32_t>((total_sectors - data_sector) / layout.sectors_per_cluster);
  if (layout.cluster_count == 0 || layout.cluster_count >= FAT16_LIMIT) return std::nullopt;
  layout.fat_bits = layout.cluster_count < FAT12_LIMIT ? 12 : 16;

  // Entries 0 and 1 belong to no cluster, hence the 2. For 2847 clusters, 2849 entries of 12 bits
  // need 4274 bytes, which fit in a FAT of 9 sectors (4608 bytes).
  const std::uint32_t entries = layout.cluster_count + 2;
  layout.fat_bytes = layout.fat_bits == 12 ? (entries * 3 + 1) / 2 : entries * 2;
  layout.fat_stride = std::uint64_t{boot.SECTORSPERFAT} * sector;
  if (layout.fat_bytes > layout.fat_stride) return std::nullopt;

  layout.fat_offset = std::uint64_t{boot.RESERVEDSECTORS} * sector;
  layout.root_offset = layout.fat_offset + layout.fat_count * layout.fat_stride;
  layout.data_offset = data_sector * sector;
  layout.image_bytes = std::uint64_t{total_sectors} * sector;
  return layout;
}

}  // namespace platform
