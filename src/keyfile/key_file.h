#pragma once
// The keyed-file engine: fixed-length records kept in key order in an index file and a data file. Every
// catalogue is such a pair. The engine is written once: utilities hand it the program's DOS calls, and
// the resident monitor hands it its gate, so that the monitor's own requests never re-enter its hook.
//
// Each operation works on a control block that the caller laid out (the monitor's live in shared memory)
// and returns a TKeyStatus. The block remembers one node, one data block and a position inside that block,
// so finds, walks and changes can be mixed: find a key, then walk on from there; delete, then walk on.
// The engine never creates files; the creator of an empty pair writes the header.
//
// A caller holding a copy of another program's control block refreshes it by copying that block's
// HEADER and calling drop_buffers(); nothing else in the block outlives a change made elsewhere.

#include <cstdint>
#include <span>
#include <string_view>

#include "keyfile/key_layout.h"
#include "keyfile/key_status.h"
#include "platform/dos/dos_calls.h"

namespace keyfile {

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

// Opens base_name + ".IDX" and ".DAT" (the path without extension, at most 61 characters), reads the
// header into the block and leaves no position. The caller has set CBSIZE.
TKeyStatus key_open(const platform::DosCalls& dos, TKeyFile& file, std::string_view base_name);
// Writes the header with its statistics back and closes both files.
TKeyStatus key_close(const platform::DosCalls& dos, TKeyFile& file);

// Looks for the first key.size() bytes (at most KEYLEN) of a key. A full-length key: 0 with the record, or
// 1 with the position between its neighbours. A shorter key is a prefix: the first record whose first
// bytes are greater than or equal to it, as key_next gives it; the caller checks that it carries the prefix.
TKeyStatus key_find(const platform::DosCalls& dos, TKeyFile& file, Bytes record, ConstBytes key);
// The record after the position, or the first of the file when there is none; 1 at the end.
TKeyStatus key_next(const platform::DosCalls& dos, TKeyFile& file, Bytes record);
// The record before the position, or the last of the file when there is none; 1 at the start.
TKeyStatus key_prev(const platform::DosCalls& dos, TKeyFile& file, Bytes record);
// Overwrites the record with the same key; 1 when there is none.
TKeyStatus key_update(const platform::DosCalls& dos, TKeyFile& file, ConstBytes record);
// Removes the record with the first KEYLEN bytes of key; the position stays just before its follower.
TKeyStatus key_delete(const platform::DosCalls& dos, TKeyFile& file, ConstBytes key);
// Adds a record in key order, splitting its block and node as they fill; 1 when the key is present.
// Afterwards the position is on the new record.
TKeyStatus key_insert(const platform::DosCalls& dos, TKeyFile& file, ConstBytes record);

}  // namespace keyfile
