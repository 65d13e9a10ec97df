#pragma once
// The image file under a FAT volume, read and written at byte offsets. Every transfer is whole or an
// error: a read that comes back short means the image ends before its boot record says it should,
// which DOS sees as a read fault, and a write the host refuses is a write fault.

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/disk/dos_error.h"

namespace platform {

class ImageFile {
 public:
  // An image that the host will not let us write, or whose write permission is off, opens read-only:
  // that is a write-protected diskette. A missing image is an empty drive.
  static DosResult<ImageFile> open(const std::filesystem::path& path);

  ImageFile(ImageFile&& other) noexcept;
  ImageFile& operator=(ImageFile&& other) noexcept;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ~ImageFile();

  DosResult<void> read(std::uint64_t offset, std::span<std::uint8_t> data) const;
  DosResult<void> write(std::uint64_t offset, std::span<const std::uint8_t> data);
  // Our writes on stable storage; an image not written since its last sync needs none.
  DosResult<void> sync();
  std::uint64_t size() const { return size_; }
  // How many writes the image has had since it was opened: what is written changes only with this.
  std::uint64_t writes() const { return writes_; }
  bool read_only() const { return read_only_; }

 private:
  ImageFile(int fd, bool read_only, std::uint64_t size) : fd_(fd), read_only_(read_only), size_(size) {}

  int fd_ = -1;
  bool read_only_ = true;
  std::uint64_t size_ = 0;
  std::uint64_t writes_ = 0;
  std::uint64_t synced_writes_ = 0;  // the write count at the last sync
};

}  // namespace platform
