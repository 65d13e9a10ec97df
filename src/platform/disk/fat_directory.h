#pragma once
// Directories of a FAT disk: the fixed root region, or a chain of clusters for a subdirectory. A
// directory is read whole into memory and each changed slot is written straight back.
//
// Slots that other systems wrote are kept as they are: long-name entries belong to the short entry that
// follows them, so they go away only with it (a rename or a delete), which keeps the disk clean for
// any checker.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/disk/fat_boot_record.h"
#include "platform/disk/fat_image.h"
#include "platform/disk/fat_table.h"
#include "platform/pc/little_endian.h"

namespace platform {

// One 32-byte directory slot.
struct TDirSlot {
  std::uint8_t NAME[11];
  std::uint8_t ATTR;
  std::uint8_t NTRES;
  std::uint8_t CREATETENTHS;
  le16 CREATETIME;
  le16 CREATEDATE;
  le16 ACCESSDATE;
  le16 CLUSTERHIGH;  // FAT32 only; 0 here
  le16 TIME;
  le16 DATE;
  le16 CLUSTER;
  le32 SIZE;

  bool is_end() const { return NAME[0] == 0x00; }
  bool is_deleted() const { return NAME[0] == DELETED; }
  bool is_long_name() const { return (ATTR & ATTR_LONG_NAME) == ATTR_LONG_NAME; }
  bool is_label() const { return !is_long_name() && (ATTR & ATTR_VOLUME); }
  bool is_dot() const { return NAME[0] == '.'; }
  // A file or a directory that DOS shows.
  bool is_listed() const { return !is_end() && !is_deleted() && !is_long_name() && !is_label() && !is_dot(); }

  FcbName name() const;
  void set_name(const FcbName& name);
  DosDateTime datetime() const { return {(std::uint32_t{DATE} << 16) | TIME}; }
  void set_datetime(DosDateTime datetime) {
    TIME = datetime.time();
    DATE = datetime.date();
  }

  static constexpr std::uint8_t DELETED = 0xE5;
  static constexpr std::uint8_t ATTR_LONG_NAME = 0x0F;
};
static_assert(sizeof(TDirSlot) == 32);

// The checksum of a short name that each of its long-name entries carries.
std::uint8_t long_name_checksum(const TDirSlot& slot);

class Directory {
 public:
  static constexpr std::uint32_t ROOT = 0;

  // `first_cluster` is ROOT or the first cluster of a subdirectory. A chain that is broken is a read fault.
  static DosResult<Directory> load(const ImageFile& image, const FatLayout& layout, const FatTable& fat,
                                   std::uint32_t first_cluster);

  std::uint32_t first_cluster() const { return first_cluster_; }
  std::size_t slot_count() const { return bytes_.size() / sizeof(TDirSlot); }
  TDirSlot slot(std::size_t index) const;
  std::uint64_t slot_offset(std::size_t index) const;
  DosResult<void> store(ImageFile& image, std::size_t index, const TDirSlot& slot);
  // A slot that was written to the disk by other means, so that this copy holds it as the disk does.
  void took(std::size_t index, const TDirSlot& slot);

  // The slot of the file or directory with this name; labels, long names and deleted slots never match.
  std::optional<std::size_t> find(const FcbName& name) const;
  std::optional<std::size_t> find_label() const;
  // A slot for a new entry: a deleted or never used one, or a new zeroed cluster for a subdirectory.
  // Access denied when the root is full or the disk has no cluster left.
  DosResult<std::size_t> free_slot(ImageFile& image, FatTable& fat);
  // The long-name entries in front of a short entry that belong to it, by their checksum.
  std::vector<std::size_t> long_name_slots(std::size_t index) const;
  // Deletes a short entry together with its long-name entries.
  DosResult<void> erase(ImageFile& image, std::size_t index);
  // Whether only "." and ".." (and deleted slots) are left.
  bool is_empty() const;

 private:
  Directory(const FatLayout& layout, std::uint32_t first_cluster)
      : layout_(layout), first_cluster_(first_cluster) {}

  FatLayout layout_;
  std::uint32_t first_cluster_;
  std::vector<std::uint32_t> clusters_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace platform
