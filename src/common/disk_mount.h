#pragma once
// Asking for a backup disk and proving it is the one: a pool disk is known by its volume label ("~ZOLVE"
// and its label number) together with the pool's volume serial number, and both must match. The prompt is
// always shown at least once, so that the user knows which disk the run is about to use.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos/process.h"
#include "platform/pc/little_endian.h"

namespace common {

// The buffer of DOS's media identification (6900h).
struct TMediaInfo {
  platform::le16 LEVEL;
  platform::le32 SERIAL;
  platform::Chars<11> LABEL;
  platform::Chars<8> FSTYPE;
};
static_assert(sizeof(TMediaInfo) == 25);

struct TDiskIdentity {
  platform::Chars<11> label;
  std::uint32_t serial = 0;
  bool operator==(const TDiskIdentity&) const = default;
};

// drive: 1 = A.
std::optional<TMediaInfo> get_media_id(const platform::Process& process, std::uint8_t drive);

// True when the wanted disk is in the drive; false when the user typed Ctrl-C at the prompt.
bool mount_disk(const platform::Process& process, std::string_view label, char drive,
                std::uint32_t pool_serial);

}  // namespace common
