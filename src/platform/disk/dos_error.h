#pragma once
// The DOS error codes, as numbers that programs print and compare. Every platform call that can fail
// returns one of these; the system's own codes are built on top of them.

#include <cstdint>
#include <expected>
#include <string_view>

namespace platform {

enum class DosError : std::uint16_t {
  none = 0,
  invalid_function = 1,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  memory_blocks_destroyed = 7,
  insufficient_memory = 8,
  invalid_memory_block = 9,
  invalid_environment = 10,
  invalid_format = 11,
  invalid_access = 12,
  invalid_data = 13,
  invalid_drive = 15,
  remove_current_directory = 16,
  not_same_device = 17,
  no_more_files = 18,
  write_protected = 19,
  unknown_unit = 20,
  drive_not_ready = 21,
  unknown_command = 22,
  crc_error = 23,
  seek_error = 25,
  unknown_media = 26,
  sector_not_found = 27,
  write_fault = 29,
  read_fault = 30,
  general_failure = 31,
  sharing_violation = 32,
  lock_violation = 33,
  wrong_disk = 34,
  file_exists = 80,
  cannot_make = 82,
  fail_on_int24 = 83,
};

constexpr std::uint16_t code(DosError error) {
  return static_cast<std::uint16_t>(error);
}

template <typename T>
using DosResult = std::expected<T, DosError>;

inline std::unexpected<DosError> fail(DosError error) {
  return std::unexpected(error);
}

}  // namespace platform
