/*
 * Wraps the host calls on descriptors, extended attributes and file times, and turns a failed
 * call's errno into a DosError. What DOS sees as attributes is put together from two sources: the
 * letters of one extended attribute give hidden, system and archive, while the file's type, mode
 * and link count give directory and read-only. Calls that change or read a node try the descriptor
 * itself first and take its /proc name only after EBADF, so they serve ordinary and O_PATH
 * descriptors alike.
 */
#include "platform/disk/folder_host.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>

namespace platform::folder {

// The old descriptor is closed before the new one is taken over. Without the self check, a
// self-move would close the number and then keep it.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// The caller now owns the descriptor and must close it; with -1 left behind, the destructor does
// nothing.
int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

DosError dos_error_from_errno(int error) {
  switch (error) {
    case ENOENT:
      return DosError::file_not_found;
    // O_NOFOLLOW on a symbolic link ends in ELOOP, or in ENOTDIR when O_DIRECTORY is asked for
    // too, so a link in a directory's place reads as a missing path.
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return DosError::path_not_found;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case EBUSY:
    case EINVAL:
    case EXDEV:
    case ENOTSUP:
    case EMLINK:
      return DosError::access_denied;
    case EROFS:
      return DosError::write_protected;
    case EMFILE:
    case ENFILE:
      return DosError::too_many_open_files;
    case ENOMEM:
      return DosError::insufficient_memory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::write_fault;
    default:
      return DosError::general_failure;
  }
}

bool visible_kind(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return true;
  // The limit itself still counts: a file of 0x7FFFFFFF bytes is visible, one byte more hides it.
  return S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) <= MAX_FILE_SIZE;
}

DosResult<Fd> open_directory_at(int parent, const std::string& name) {
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail_errno();
  return fd;
}

DosResult<Fd> open_node_at(int parent, const std::string& name) {
  // With O_PATH, O_NOFOLLOW does not fail on a link but opens the link itself, and no read
  // permission on the entry is needed.
  Fd fd(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail_errno();
  return fd;
}

DosResult<struct stat> status_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail_errno();
  return status;
}

std::string proc_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

namespace {

// A value longer than the 64 bytes makes the call fail with ERANGE, so it reads as if there were
// no attribute.
std::optional<std::string> text_of(const std::array<char, 64>& buffer, ssize_t length) {
  if (length < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

// Through the descriptor itself where it is one that reads and writes; a descriptor that only names a
// node (O_PATH) has no such calls, and goes through its name under /proc, which costs the host a walk of
// that path each time.
std::optional<std::string> get_xattr(int fd, const char* name) {
  std::array<char, 64> buffer{};
  ssize_t length = ::fgetxattr(fd, name, buffer.data(), buffer.size());
  if (length < 0 && errno == EBADF)
    length = ::getxattr(proc_path(fd).c_str(), name, buffer.data(), buffer.size());
  return text_of(buffer, length);
}

bool set_xattr(int fd, const char* name, std::string_view value) {
  if (::fsetxattr(fd, name, value.data(), value.size(), 0) == 0) return true;
  return errno == EBADF && ::setxattr(proc_path(fd).c_str(), name, value.data(), value.size(), 0) == 0;
}

bool remove_xattr(int fd, const char* name) {
  // ENODATA means that the attribute was already absent, which is the state asked for.
  if (::fremovexattr(fd, name) == 0 || errno == ENODATA) return true;
  return errno == EBADF && (::removexattr(proc_path(fd).c_str(), name) == 0 || errno == ENODATA);
}

namespace {

constexpr std::uint8_t STORED_BITS = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;

std::uint8_t default_bits(const struct stat& status) {
  return S_ISDIR(status.st_mode) ? 0 : ATTR_ARCHIVE;
}

std::uint8_t bits_of(const std::optional<std::string>& letters, const struct stat& status) {
  // A missing attribute and one without letters differ: for a file the first gives archive, the
  // second no bits at all. "HA" gives hidden and archive; unknown letters are passed over.
  if (!letters) return default_bits(status);
  std::uint8_t bits = 0;
  for (const char letter : *letters) {
    if (letter == 'H') bits |= ATTR_HIDDEN;
    if (letter == 'S') bits |= ATTR_SYSTEM;
    if (letter == 'A') bits |= ATTR_ARCHIVE;
  }
  return bits;
}

std::uint8_t stored_bits(int fd, const struct stat& status) {
  return bits_of(get_xattr(fd, XATTR_ATTRIBUTES), status);
}

std::uint8_t with_mode_bits(std::uint8_t attributes, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) attributes |= ATTR_DIRECTORY;
  // A file with several names shows read-only: emptying it through one name would empty the others.
  const bool shared = S_ISREG(status.st_mode) && status.st_nlink > 1;
  // Only the owner's write bit counts, whoever runs the program.
  if (!(status.st_mode & S_IWUSR) || shared) attributes |= ATTR_READ_ONLY;
  return attributes;
}

}  // namespace

std::uint8_t dos_attributes(int fd, const struct stat& status) {
  return with_mode_bits(stored_bits(fd, status), status);
}

std::uint8_t dos_attributes_at(int directory, const std::string& name, const struct stat& status) {
  // Through the directory's descriptor, and without following a link put in the entry's place since.
  const std::string path = proc_path(directory) + "/" + name;
  std::array<char, 64> buffer{};
  const ssize_t length = ::lgetxattr(path.c_str(), XATTR_ATTRIBUTES, buffer.data(), buffer.size());
  return with_mode_bits(bits_of(text_of(buffer, length), status), status);
}

DosResult<void> store_dos_bits(int fd, const struct stat& status, std::uint8_t attributes) {
  // Read-only and directory are dropped here, since they come from the mode and not from the
  // letters.
  const std::uint8_t wanted = attributes & STORED_BITS;
  if (wanted == stored_bits(fd, status)) return {};
  // The default is stored as no attribute. A file set to archive alone loses its attribute, while
  // one set to no bits needs an attribute without letters, or archive would show again.
  if (wanted == default_bits(status)) {
    if (remove_xattr(fd, XATTR_ATTRIBUTES)) return {};
    return fail(DosError::access_denied);
  }
  std::string letters;
  if (wanted & ATTR_HIDDEN) letters += 'H';
  if (wanted & ATTR_SYSTEM) letters += 'S';
  if (wanted & ATTR_ARCHIVE) letters += 'A';
  if (!set_xattr(fd, XATTR_ATTRIBUTES, letters)) return fail(DosError::access_denied);
  return {};
}

DosDateTime datetime_of(const struct stat& status) {
  return dos_datetime_from_unix(status.st_mtim.tv_sec);
}

DosResult<void> set_modification_time(int fd, DosDateTime datetime) {
  std::array<timespec, 2> times{};
  // The access time stays as it is; only the modification time is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unix_from_dos_datetime(datetime));
  times[1].tv_nsec = 0;
  if (::futimens(fd, times.data()) == 0) return {};
  // Flags of 0 let the call follow the /proc link to the open inode; AT_SYMLINK_NOFOLLOW would aim
  // at the link itself.
  if (errno != EBADF || ::utimensat(AT_FDCWD, proc_path(fd).c_str(), times.data(), 0) != 0)
    return fail_errno();
  return {};
}

}  // namespace platform::folder
