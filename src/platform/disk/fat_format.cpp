// Blank diskette images in the usual sizes, laid out as DOS's FORMAT lays them out, so that any other
// FAT reader takes them for what they are.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/disk/fat_boot_record.h"
#include "platform/disk/fat_directory.h"
#include "platform/disk/fat_volume.h"

namespace platform {

namespace {

// The values that differ between diskette sizes. Sector size, reserved sectors, FAT copies and
// heads are the same for all and are set in blank_image. The order of the fields matters, as
// format_of fills them by position.
struct DisketteFormat {
  std::uint16_t total_sectors;
  std::uint8_t sectors_per_cluster;
  std::uint16_t root_entries;
  std::uint8_t media;
  std::uint16_t sectors_per_fat;
  std::uint16_t sectors_per_track;
};

// The rows have to agree with themselves: 2880 sectors at 18 per track and 2 heads give 80
// cylinders, and 224 root entries of 32 bytes fill exactly 14 sectors. Each row yields fewer than
// 4085 clusters, which is what makes the disk FAT12.
DisketteFormat format_of(DisketteSize size) {
  switch (size) {
    case DisketteSize::k360:
      return {720, 2, 112, 0xFD, 2, 9};
    case DisketteSize::k720:
      return {1440, 2, 112, 0xF9, 3, 9};
    case DisketteSize::k1200:
      return {2400, 1, 224, 0xF9, 7, 15};
    case DisketteSize::k1440:
      return {2880, 1, 224, 0xF0, 9, 18};
    case DisketteSize::k2880:
      return {5760, 2, 240, 0xF0, 9, 36};
  }
  // Reached only by a value outside the enumerators, which gets the 1440 layout.
  return {2880, 1, 224, 0xF0, 9, 18};
}

constexpr std::size_t SECTOR = 512;

// Builds the whole disk in memory. The buffer starts zeroed, so every FAT entry not set below is
// free and the root directory is empty.
std::vector<std::uint8_t> blank_image(const DisketteFormat& format, std::uint32_t serial,
                                      const std::optional<Chars<11>>& label) {
  std::vector<std::uint8_t> image(std::size_t{format.total_sectors} * SECTOR);
  TBootRecord boot{};
  boot.JUMP[0] = 0xEB;
  // The displacement counts from the end of the two-byte jump, so 60 lands on byte 62, the first
  // one after the record, where the boot code is placed.
  boot.JUMP[1] = sizeof(TBootRecord) - 2;
  boot.JUMP[2] = 0x90;
  boot.OEMNAME.assign("~ZOLVE");
  boot.BYTESPERSECTOR = static_cast<std::uint16_t>(SECTOR);
  boot.SECTORSPERCLUSTER = format.sectors_per_cluster;
  boot.RESERVEDSECTORS = 1;
  boot.FATCOUNT = 2;
  boot.ROOTENTRIES = format.root_entries;
  // The largest size has 5760 sectors, which fits 16 bits, so TOTALSECTORS32 stays 0.
  boot.TOTALSECTORS16 = format.total_sectors;
  boot.MEDIA = format.media;
  boot.SECTORSPERFAT = format.sectors_per_fat;
  boot.SECTORSPERTRACK = format.sectors_per_track;
  boot.HEADS = 2;
  boot.BOOTSIGNATURE = TBootRecord::EXTENDED_BOOT_SIGNATURE;
  boot.SERIAL = serial;
  if (label) {
    boot.LABEL = *label;
  } else {
    boot.LABEL.assign("NO NAME");
  }
  boot.FILESYSTEM.assign("FAT12");
  std::memcpy(image.data(), &boot, sizeof boot);
  // Not a system disk: the boot code only asks the BIOS to try the next device.
  image[sizeof boot] = 0xCD;
  image[sizeof boot + 1] = 0x18;
  // The boot signature takes the last two bytes of the 512-byte sector.
  image[510] = 0x55;
  image[511] = 0xAA;

  for (std::size_t copy = 0; copy < 2; ++copy) {
    // Sector 0 is the boot record, so with 9 sectors per FAT the copies start at sectors 1 and 10.
    std::uint8_t* fat = image.data() + (1 + copy * format.sectors_per_fat) * SECTOR;
    // These three bytes are FAT12 entries 0 and 1, which belong to no cluster. With media F0h they
    // read as FF0h and FFFh.
    fat[0] = format.media;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
  }
  // The label is kept in the boot record and also as the first root slot, right behind the second
  // FAT. For the 1440 size that is sector 19.
  if (label) {
    TDirSlot slot{};
    FcbName name;
    std::copy(label->text.begin(), label->text.end(), name.begin());
    slot.set_name(name);
    slot.ATTR = ATTR_VOLUME;
    slot.set_datetime(dos_datetime_from_unix(static_cast<std::int64_t>(std::time(nullptr))));
    std::memcpy(image.data() + (1 + 2 * format.sectors_per_fat) * SECTOR, &slot, sizeof slot);
  }
  return image;
}

}  // namespace

DosResult<void> make_blank_image(const std::filesystem::path& image, DisketteSize size, std::uint32_t serial,
                                 std::optional<std::string_view> label) {
  std::optional<Chars<11>> volume_label;
  if (label) {
    // A label is optional, but one that is given must have 1 to 11 characters.
    if (label->empty() || label->size() > 11) return fail(DosError::invalid_data);
    Chars<11> text;
    text.assign(*label);
    for (char& c : text.text) c = upper_case(c);
    volume_label = text;
  }
  const std::vector<std::uint8_t> bytes = blank_image(format_of(size), serial, volume_label);

  // Written beside the target and renamed over it, so that a failure never leaves half an image.
  std::filesystem::path partial = image;
  // The suffix keeps the partial file in the target's directory, so the rename stays within one
  // file system.
  partial += ".partial";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(DosError::access_denied);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  // The data is synced before the rename, so the final name is not given to contents that are
  // still unwritten.
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  std::error_code error;
  if (written) std::filesystem::rename(partial, image, error);
  if (!written || error) {
    // This reuses the error variable, but the result is a write fault whether or not the removal
    // works.
    std::filesystem::remove(partial, error);
    return fail(DosError::write_fault);
  }
  return {};
}

}  // namespace platform
