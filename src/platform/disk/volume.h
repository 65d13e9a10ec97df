#pragma once
// One interface for everything DOS keeps files on: a Linux folder standing in for a hard disk, and a
// FAT12/FAT16 image standing in for a diskette. Above this line nothing knows which it is, so a test
// runs the same table of cases against both, and a fault is injected by wrapping a volume.
//
// Paths are relative to the volume's root: components of valid 8.3 names in upper case, separated by
// '\', with no drive, no leading backslash, and no "." or ".."; the empty path is the root. The DOS layer
// resolves current directories and wildcards before it calls here.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"
#include "platform/pc/little_endian.h"

namespace platform {

struct DirEntry {
  FcbName name{};
  std::uint8_t attributes = 0;
  DosDateTime datetime;
  std::uint32_t size = 0;

  bool is_directory() const { return attributes & ATTR_DIRECTORY; }
};

struct VolumeGeometry {
  std::uint32_t bytes_per_cluster = 0;
  std::uint16_t bytes_per_sector = 512;
  std::uint8_t sectors_per_cluster = 1;
  std::uint8_t media_descriptor = 0xF8;  // F8h a fixed disk; F0h, F9h, FDh ... diskettes
  std::uint32_t total_clusters = 0;
  std::uint32_t free_clusters = 0;
};

// What DOS function 6900h reports, and 6901h sets.
struct MediaId {
  std::uint32_t serial = 0;
  Chars<11> label;
  Chars<8> file_system;
};

// One file opened on a volume. Offsets are absolute; the DOS layer keeps the file pointer.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  virtual DosResult<std::size_t> read(std::uint32_t offset, std::span<std::uint8_t> data) = 0;
  // Writes what fits: a full disk is a short count, not an error.
  virtual DosResult<std::size_t> write(std::uint32_t offset, std::span<const std::uint8_t> data) = 0;
  virtual DosResult<void> resize(std::uint32_t size) = 0;
  virtual std::uint32_t size() const = 0;
  virtual DosDateTime datetime() const = 0;
  // Takes effect at once and is kept at close, even when the file was written afterwards.
  virtual DosResult<void> set_datetime(DosDateTime datetime) = 0;
  // Data, directory entry and allocation on stable storage.
  virtual DosResult<void> commit() = 0;
  virtual DosResult<void> close() = 0;
};

class Volume {
 public:
  virtual ~Volume() = default;

  virtual VolumeGeometry geometry() = 0;
  virtual DosResult<MediaId> media_id() = 0;
  virtual DosResult<void> set_media_id(std::uint32_t serial, const Chars<11>& label) = 0;
  virtual bool write_protected() const = 0;

  // The root's volume-label entry, which is not the boot record's label.
  virtual std::optional<Chars<11>> volume_label() = 0;
  virtual DosResult<void> set_volume_label(std::optional<Chars<11>> label) = 0;

  virtual DosResult<DirEntry> stat(std::string_view path) = 0;
  // The entries of a directory in its own order, without "." and ".." and without the volume label.
  virtual DosResult<std::vector<DirEntry>> list(std::string_view directory) = 0;
  // A number that moves whenever an entry of the directory may have changed since it was last given:
  // made, removed, renamed or given other attributes, by this volume or by another program. While it
  // stands still, a listing taken after it was read still holds, so a search need not look again. (A
  // file being written through an open file need not move it, as a directory entry on a real disk
  // shows the new size only once the file is closed.)
  virtual DosResult<std::uint64_t> changes(std::string_view directory) = 0;

  virtual DosResult<std::unique_ptr<OpenFile>> open(std::string_view path, bool for_writing) = 0;
  // Creates the file, or empties an existing one; keeps an existing file's name and ownership.
  virtual DosResult<std::unique_ptr<OpenFile>> create(std::string_view path, std::uint8_t attributes) = 0;
  virtual DosResult<void> remove(std::string_view path) = 0;
  // Within the volume; a file or a directory; fails with access denied when the target exists.
  virtual DosResult<void> rename(std::string_view from, std::string_view to) = 0;
  virtual DosResult<void> make_directory(std::string_view path) = 0;
  virtual DosResult<void> remove_directory(std::string_view path) = 0;
  virtual DosResult<void> set_attributes(std::string_view path, std::uint8_t attributes) = 0;
  // Everything written to the volume so far on stable storage, as if each file had been committed: one
  // wait for the disk where a program that writes many files would otherwise wait once a file.
  virtual DosResult<void> flush() = 0;
};

// Splits "A\B\C.TXT" into "A\B" and "C.TXT".
inline std::pair<std::string_view, std::string_view> split_parent(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return {std::string_view{}, path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace platform
