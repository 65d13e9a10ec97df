/*
 * Gives the FAT code byte-offset access to an image file through one owned descriptor. Opening
 * settles whether the image is write-protected, and write and sync follow that flag from then on.
 * Transfers loop until all bytes have moved, and a count of writes lets sync skip an fsync that
 * has nothing new to store.
 */
#include "platform/disk/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

DosResult<ImageFile> ImageFile::open(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return fail(DosError::drive_not_ready);
  // The permission bits decide, not only the host: a privileged user could otherwise write on a
  // diskette whose owner protected it.
  bool read_only = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  int fd = read_only ? -1 : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Only refusals that mean "not writable" fall back to a read-only open; other failures count
    // as an empty drive. The errno test applies only if the read-write open was tried.
    if (!read_only && errno != EACCES && errno != EROFS && errno != EPERM)
      return fail(DosError::drive_not_ready);
    read_only = true;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(DosError::drive_not_ready);
  }
  return ImageFile(fd, read_only, static_cast<std::uint64_t>(status.st_size));
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      read_only_(other.read_only_),
      size_(other.size_),
      writes_(other.writes_),
      synced_writes_(other.synced_writes_) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it goes on using.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    read_only_ = other.read_only_;
    size_ = other.size_;
    writes_ = other.writes_;
    synced_writes_ = other.synced_writes_;
  }
  return *this;
}

ImageFile::~ImageFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Uses pread, which leaves the file position alone. After an error the start of the buffer may
// already be filled.
DosResult<void> ImageFile::read(std::uint64_t offset, std::span<std::uint8_t> data) const {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t got =
        ::pread(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the file has ended before the span was full.
    if (got <= 0) return fail(DosError::read_fault);
    done += static_cast<std::size_t>(got);
  }
  return {};
}

DosResult<void> ImageFile::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (read_only_) return fail(DosError::write_protected);
  // Counted before the transfer, so a write that fails halfway still makes the next sync run.
  ++writes_;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put =
        ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return fail(DosError::write_fault);
    done += static_cast<std::size_t>(put);
  }
  if (offset + done > size_) size_ = offset + done;
  return {};
}

DosResult<void> ImageFile::sync() {
  if (read_only_ || writes_ == synced_writes_) return {};
  if (::fsync(fd_) != 0) return fail(DosError::write_fault);
  // Updated only after fsync succeeds, so a failed sync is tried again by the next call.
  synced_writes_ = writes_;
  return {};
}

}  // namespace platform
