#pragma once
// A walk along a chain of backup records, NEXTPTR by NEXTPTR, that meets each record once: a chain that
// comes back on itself in a damaged ~BACKUPS.CTL still ends, where it would meet a record again.

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "formats/control_files.h"
#include "platform/dos/process.h"

namespace common {

struct ChainLink {
  std::uint32_t number = 0;
  formats::TBackupRec piece{};
};

class BackupChain {
 public:
  BackupChain(const platform::Process& process, std::uint16_t backups, std::uint32_t first)
      : process_(process), backups_(backups), next_(first) {}

  // The next record of the chain, read as it is now; nothing at the end.
  std::optional<ChainLink> next();
  // The record that next() would read: 0 at the end of the chain or where it comes back on itself.
  std::uint32_t upcoming() const { return met_.contains(next_) ? 0 : next_; }

 private:
  const platform::Process& process_;
  std::uint16_t backups_;
  std::uint32_t next_;
  std::unordered_set<std::uint32_t> met_;
};

}  // namespace common
