#pragma once
// The typed face of INT 21h's file calls. A program's calls go through the current vector, so the
// monitor sees them; the monitor's own calls, and those of the code it is handed, go through its gate.
// Both are a DosCalls, built on a different route.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/int21.h"
#include "platform/pc/little_endian.h"

namespace platform {

// The 43-byte disk transfer area of a handle search (4Eh, 4Fh), as DOS lays it out.
struct FindData {
  std::array<std::uint8_t, 21> reserved{};  // the search's own state
  std::uint8_t attributes = 0;
  le16 time;
  le16 date;
  le32 size;
  std::array<char, 13> name{};  // "NAME.EXT", zero-terminated

  std::string_view name_view() const;
  DosDateTime datetime() const { return {(std::uint32_t(date.get()) << 16) | time.get()}; }
};
static_assert(sizeof(FindData) == 43);

struct ExtendedOpenResult {
  std::uint16_t handle = 0;
  std::uint16_t action = 0;  // OPENED, CREATED or REPLACED
};

class DosCalls {
 public:
  using Route = std::function<DosReply(DosCall&)>;
  explicit DosCalls(Route route) : route_(std::move(route)) {}

  DosReply call(DosCall& request) const { return route_(request); }

  DosResult<std::uint16_t> open(std::string_view path, std::uint16_t mode) const;
  DosResult<std::uint16_t> create(std::string_view path, std::uint16_t attributes = 0) const;
  DosResult<ExtendedOpenResult> extended_open(std::string_view path, std::uint16_t mode,
                                              std::uint16_t attributes, std::uint16_t action) const;
  DosResult<std::size_t> read(std::uint16_t handle, std::span<std::uint8_t> buffer) const;
  DosResult<std::size_t> write(std::uint16_t handle, std::span<const std::uint8_t> data) const;
  DosResult<std::size_t> write(std::uint16_t handle, std::string_view text) const;
  DosResult<std::uint32_t> seek(std::uint16_t handle, std::int32_t offset, SeekFrom from) const;
  // The file ends at `length`: DOS's write of nothing at that position, which cuts or extends it.
  DosResult<void> cut_at(std::uint16_t handle, std::uint32_t length) const;
  DosResult<void> close(std::uint16_t handle) const;
  DosResult<void> commit(std::uint16_t handle) const;
  DosResult<std::uint16_t> duplicate(std::uint16_t handle) const;
  DosResult<void> force_duplicate(std::uint16_t handle, std::uint16_t target) const;

  DosResult<void> remove(std::string_view path) const;
  DosResult<void> rename(std::string_view from, std::string_view to) const;
  DosResult<void> make_directory(std::string_view path) const;
  DosResult<void> remove_directory(std::string_view path) const;
  DosResult<void> change_directory(std::string_view path) const;
  // 47h: the current directory of a drive (0 = current, 1 = A), without drive and leading backslash.
  DosResult<std::string> current_directory(std::uint8_t drive = 0) const;
  DosResult<std::uint8_t> get_attributes(std::string_view path) const;
  DosResult<void> set_attributes(std::string_view path, std::uint8_t attributes) const;
  DosResult<DosDateTime> get_datetime(std::uint16_t handle) const;
  DosResult<void> set_datetime(std::uint16_t handle, DosDateTime datetime) const;

  // The search runs in the DTA that 1Ah set; find_next continues the search held there.
  DosResult<void> set_dta(std::span<std::uint8_t> dta) const;
  DosResult<std::span<std::uint8_t>> get_dta() const;
  DosResult<void> find_first(std::string_view pattern, std::uint8_t attributes) const;
  DosResult<void> find_next() const;

  // FCB calls: the result byte, 00h or FFh, as DOS gives it in AL.
  std::uint8_t fcb_call(DosFunction function, std::span<std::uint8_t> fcb) const;

  // 36h: free space. The counts are as DOS gives them; a drive that is not there fails.
  struct DiskFree {
    std::uint16_t sectors_per_cluster = 0;
    std::uint16_t free_clusters = 0;
    std::uint16_t bytes_per_sector = 0;
    std::uint16_t total_clusters = 0;
    std::uint32_t free_bytes() const {
      return std::uint32_t(sectors_per_cluster) * bytes_per_sector * free_clusters;
    }
  };
  DosResult<DiskFree> disk_free(std::uint8_t drive) const;
  // 1Ch: sectors per cluster, bytes per sector, media descriptor.
  struct Allocation {
    std::uint8_t sectors_per_cluster = 0;
    std::uint16_t bytes_per_sector = 0;
    std::uint16_t clusters = 0;
    std::uint8_t media_descriptor = 0;
  };
  DosResult<Allocation> drive_allocation(std::uint8_t drive) const;
  DosResult<void> get_media_id(std::uint8_t drive, std::span<std::uint8_t> info) const;
  DosResult<void> set_media_id(std::uint8_t drive, std::span<std::uint8_t> info) const;
  // Everything written so far, on every drive, on stable storage.
  DosResult<void> flush_buffers() const;
  DosResult<void> select_disk(std::uint8_t drive) const;  // 0 = A
  std::uint8_t current_disk() const;                      // 0 = A

  // 4B00h and 4B03h. The exit code of a program that ran comes from 4Dh.
  DosResult<void> exec(std::string_view program, std::string_view command_tail) const;
  DosResult<void> load_overlay(std::string_view program, std::uint16_t segment) const;

 private:
  DosResult<DosReply> checked(DosCall& request) const;
  Route route_;
};

}  // namespace platform
