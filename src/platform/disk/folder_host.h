#pragma once
// The Linux calls of the folder volume, each wrapped once. Everything that names a file by path goes
// through a descriptor opened without following symbolic links, and then through /proc/self/fd/N, which
// names exactly that inode: a link put in place since cannot redirect a change outside the folder.
//
// DOS keeps three bits that Linux has no place for (hidden, system, archive); they live in one extended
// attribute, as letters, so that getfattr shows them plainly. Without the attribute a file shows only
// archive, as a file fresh from a Linux program should.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"

namespace platform::folder {

// Files of 2 GiB and more are invisible: DOS cannot give their size.
constexpr std::uint64_t MAX_FILE_SIZE = 0x7FFF'FFFF;

constexpr const char* XATTR_ATTRIBUTES = "user.zolve.attributes";
constexpr const char* XATTR_SERIAL = "user.zolve.serial";
constexpr const char* XATTR_MEDIA_LABEL = "user.zolve.label";
constexpr const char* XATTR_VOLUME_LABEL = "user.zolve.volume_label";

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

DosError dos_error_from_errno(int error);
inline std::unexpected<DosError> fail_errno() {
  return fail(dos_error_from_errno(errno));
}

// What DOS may see of a host entry: a regular file under 2 GiB or a directory.
bool visible_kind(const struct stat& status);

// Opens a directory below `parent` (or a copy of `parent` itself for "."), never through a link.
DosResult<Fd> open_directory_at(int parent, const std::string& name);
// A handle on the entry itself, for its status, mode, times and extended attributes.
DosResult<Fd> open_node_at(int parent, const std::string& name);
DosResult<struct stat> status_of(int fd);

std::string proc_path(int fd);
std::optional<std::string> get_xattr(int fd, const char* name);
bool set_xattr(int fd, const char* name, std::string_view value);
bool remove_xattr(int fd, const char* name);

// Read-only, hidden, system, archive and directory as DOS shows them.
std::uint8_t dos_attributes(int fd, const struct stat& status);
// The same for the entry `name` of an open directory, whose status was taken by fstatat without
// following links. It opens nothing: a listing reads thousands of these.
std::uint8_t dos_attributes_at(int directory, const std::string& name, const struct stat& status);
// Stores hidden, system and archive, writing nothing when the entry already shows them.
DosResult<void> store_dos_bits(int fd, const struct stat& status, std::uint8_t attributes);

// Modification time 0 is date-time 0, both ways; everything else goes through local time.
DosDateTime datetime_of(const struct stat& status);
DosResult<void> set_modification_time(int fd, DosDateTime datetime);

}  // namespace platform::folder
