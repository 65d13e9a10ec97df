#pragma once
// The result of every keyed-file operation: a 16-bit number that callers print in their error lines
// ("Error " + code + ...) and tell apart only for 0, 1, the two "file not found" codes and a full disk.
// Codes built on a DOS error add its number to a base.

#include <cstdint>

#include "platform/disk/dos_error.h"

namespace keyfile {

using TKeyStatus = std::uint16_t;

inline constexpr TKeyStatus KEY_OK = 0;
inline constexpr TKeyStatus KEY_NOT_FOUND = 1;
inline constexpr TKeyStatus KEY_END = 1;
inline constexpr TKeyStatus KEY_DUPLICATE = 1;
inline constexpr TKeyStatus KEY_NO_BLOCK_ENTRY = 1234;
// A node's tree does not hold together: also what a node or block gives whose counts or links lie
// outside it, or whose links go round in a loop.
inline constexpr TKeyStatus KEY_TREE_BROKEN = 9994;
inline constexpr TKeyStatus KEY_SPLIT_SHAPE = 9995;
inline constexpr TKeyStatus KEY_SPLIT_THREAD = 9996;
inline constexpr TKeyStatus KEY_SPLIT_ORPHAN = 9997;
// A walk lost its way between blocks: no entry threads back, or the thread leads back in key order.
inline constexpr TKeyStatus KEY_THREAD_LOST = 10000;
inline constexpr TKeyStatus KEY_OPEN_IDX = 10000;     // + DOS error; also closing the index file
inline constexpr TKeyStatus KEY_READ_HEADER = 10100;  // + DOS error; also closing the data file
inline constexpr TKeyStatus KEY_OPEN_DAT = 10200;     // + DOS error
inline constexpr TKeyStatus KEY_CB_TOO_SMALL = 10300;
inline constexpr TKeyStatus KEY_NO_BUFFERS = 10301;  // also a node or block size the engine cannot use
inline constexpr TKeyStatus KEY_KEY_TOO_LONG = 10302;
inline constexpr TKeyStatus KEY_REC_TOO_LONG = 10303;
inline constexpr TKeyStatus KEY_SHORT_HEADER = 10304;
inline constexpr TKeyStatus KEY_SEEK = 10500;  // + DOS error
inline constexpr TKeyStatus KEY_IO = 10600;    // + DOS error
inline constexpr TKeyStatus KEY_SHORT_IO = 10700;

constexpr TKeyStatus with_dos_error(TKeyStatus base, platform::DosError error) {
  return static_cast<TKeyStatus>(base + platform::code(error));
}

// A catalogue may stand in a second place: a status that says only that a file of the pair is not
// there sends the caller on to look there.
constexpr bool key_file_missing(TKeyStatus status) {
  return status == KEY_OPEN_IDX + 2 || status == KEY_OPEN_DAT + 2;
}

// The status to report once the second place was tried: where that holds no catalogue either (a file
// of the pair is not there, or the directory itself, as on a drive that has no installation directory),
// what is missing from the first place, the one the user knows, tells what to put back.
constexpr TKeyStatus key_second_place(TKeyStatus first, TKeyStatus second) {
  const bool nothing_there =
      key_file_missing(second) || second == KEY_OPEN_IDX + 3 || second == KEY_OPEN_DAT + 3;
  return nothing_there ? first : second;
}

}  // namespace keyfile
