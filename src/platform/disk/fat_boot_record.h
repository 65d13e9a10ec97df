#pragma once
// The boot record of a FAT12 or FAT16 disk and the layout it implies. Everything about where the FATs,
// the root directory and the clusters lie comes from here, so an image made by any formatter is read as
// it was made. The record comes from outside, so every field is checked before it is used to compute an
// offset: a random or damaged image is refused here rather than read out of bounds later.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/pc/little_endian.h"

namespace platform {

// The first 62 bytes of sector 0: the BIOS parameter block and the extended one that carries the
// serial number, the label and the file-system type.
struct TBootRecord {
  std::uint8_t JUMP[3];
  Chars<8> OEMNAME;
  le16 BYTESPERSECTOR;
  std::uint8_t SECTORSPERCLUSTER;
  le16 RESERVEDSECTORS;
  std::uint8_t FATCOUNT;
  le16 ROOTENTRIES;
  le16 TOTALSECTORS16;
  std::uint8_t MEDIA;
  le16 SECTORSPERFAT;
  le16 SECTORSPERTRACK;
  le16 HEADS;
  le32 HIDDENSECTORS;
  le32 TOTALSECTORS32;
  std::uint8_t DRIVENUMBER;
  std::uint8_t RESERVED1;
  std::uint8_t BOOTSIGNATURE;  // EXTENDED_BOOT_SIGNATURE when the three fields below are present
  le32 SERIAL;
  Chars<11> LABEL;
  Chars<8> FILESYSTEM;

  bool has_media_id() const { return BOOTSIGNATURE == EXTENDED_BOOT_SIGNATURE; }
  static constexpr std::uint8_t EXTENDED_BOOT_SIGNATURE = 0x29;
};
static_assert(sizeof(TBootRecord) == 62);

struct FatLayout {
  std::uint16_t bytes_per_sector = 512;
  std::uint8_t sectors_per_cluster = 1;
  std::uint8_t media = 0xF0;
  int fat_bits = 12;  // 12 or 16
  std::uint8_t fat_count = 2;
  std::uint64_t fat_offset = 0;  // bytes from the start of the image to the first FAT
  std::uint64_t fat_stride = 0;  // bytes from one FAT copy to the next
  std::uint32_t fat_bytes = 0;   // the part of each copy that holds entries for real clusters
  std::uint64_t root_offset = 0;
  std::uint32_t root_entries = 0;
  std::uint64_t data_offset = 0;
  std::uint32_t cluster_count = 0;  // clusters 2 .. cluster_count + 1 hold data
  std::uint64_t image_bytes = 0;    // what the boot record says the disk holds

  std::uint32_t bytes_per_cluster() const { return std::uint32_t{bytes_per_sector} * sectors_per_cluster; }
  std::uint32_t last_cluster() const { return cluster_count + 1; }
  bool is_data_cluster(std::uint32_t cluster) const { return cluster >= 2 && cluster <= last_cluster(); }
  std::uint64_t cluster_offset(std::uint32_t cluster) const {
    return data_offset + std::uint64_t{cluster - 2} * bytes_per_cluster();
  }
};

// Nothing when the record does not describe a FAT12 or FAT16 disk that this code can use.
std::optional<FatLayout> layout_of(const TBootRecord& boot);

}  // namespace platform
