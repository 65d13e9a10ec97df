#pragma once
// A DOS call as it travels through the INT 21h vector: the function number and its arguments as typed
// fields, never registers. The monitor replaces the vector, looks at the calls it cares for, and passes
// each on through the handler it replaced (its gate); so it can let a call through, undo it, or issue
// it again. Every file call of every program travels this way.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/disk/dos_error.h"

namespace platform {

enum class DosFunction : std::uint8_t {
  flush_buffers = 0x0D,
  select_disk = 0x0E,
  fcb_open = 0x0F,
  fcb_close = 0x10,
  fcb_find_first = 0x11,
  fcb_find_next = 0x12,
  fcb_delete = 0x13,
  fcb_create = 0x16,
  fcb_rename = 0x17,
  current_disk = 0x19,
  set_dta = 0x1A,
  drive_allocation = 0x1C,
  get_dta = 0x2F,
  disk_free = 0x36,
  make_directory = 0x39,
  remove_directory = 0x3A,
  change_directory = 0x3B,
  create = 0x3C,
  open = 0x3D,
  close = 0x3E,
  read = 0x3F,
  write = 0x40,
  remove = 0x41,
  seek = 0x42,
  attributes = 0x43,  // subfunction 0 get, 1 set
  duplicate = 0x45,
  force_duplicate = 0x46,
  current_directory = 0x47,
  exec = 0x4B,  // subfunction 0 load and execute, 3 load overlay, 5 set execution state
  find_first = 0x4E,
  find_next = 0x4F,
  rename = 0x56,
  file_datetime = 0x57,  // subfunction 0 get, 1 set
  commit = 0x68,
  media_id = 0x69,  // subfunction 0 get, 1 set
  extended_open = 0x6C,
};

// Access and sharing bits of an open mode (3Dh AL, 6Ch BX).
enum : std::uint16_t {
  OPEN_READ = 0x00,
  OPEN_WRITE = 0x01,
  OPEN_READ_WRITE = 0x02,
  OPEN_ACCESS_MASK = 0x07,
  SHARE_COMPAT = 0x00,
  SHARE_DENY_ALL = 0x10,
  SHARE_DENY_WRITE = 0x20,
  SHARE_DENY_READ = 0x30,
  SHARE_DENY_NONE = 0x40,
  SHARE_MASK = 0x70,
  OPEN_NO_INHERIT = 0x80,
  OPEN_NO_CRITICAL_ERROR = 0x2000,
  OPEN_AUTO_COMMIT = 0x4000,
};

// Actions of the extended open (6Ch DX): the low nibble when the file exists, the high one when not.
enum : std::uint16_t {
  ACTION_FAIL_IF_PRESENT = 0x00,
  ACTION_OPEN_IF_PRESENT = 0x01,
  ACTION_REPLACE_IF_PRESENT = 0x02,
  ACTION_CREATE_IF_ABSENT = 0x10,
};

// What an extended open did (6Ch CX).
enum : std::uint16_t { OPENED = 1, CREATED = 2, REPLACED = 3 };

enum class SeekFrom : std::uint8_t { start = 0, current = 1, end = 2 };

struct DosCall {
  DosFunction function{};
  std::uint8_t subfunction = 0;
  std::string path;      // the name a call works on (DS:DX, or DS:SI for 6Ch)
  std::string new_path;  // the new name of a rename (ES:DI)
  std::uint16_t handle = 0;
  std::uint16_t handle2 = 0;           // the target of a forced duplicate
  std::uint16_t mode = 0;              // open mode
  std::uint16_t attributes = 0;        // create and search attributes, or new attributes
  std::uint16_t action = 0;            // extended open
  std::int32_t offset = 0;             // seek distance
  std::uint32_t datetime = 0;          // set file date-time
  std::uint8_t drive = 0;              // 0 current, 1 = A
  std::span<std::uint8_t> buffer;      // read into, DTA, FCB, media-ID block
  std::span<const std::uint8_t> data;  // write from
  std::uint16_t segment = 0;           // load-overlay segment
};

struct DosReply {
  DosError error = DosError::none;  // the carry flag is set when this is not none
  std::uint32_t value = 0;          // AX: a handle, a count; DX:AX for a seek; the date-time for 5700h
  std::uint8_t al = 0;              // the result byte of the FCB calls (00h or FFh)
  std::uint16_t cx = 0;             // action taken by 6Ch; attributes of 4300h

  bool carry() const { return error != DosError::none; }
};

using Int21Handler = std::function<DosReply(DosCall&)>;

}  // namespace platform
