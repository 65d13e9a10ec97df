#pragma once
// The backups that ~BACKUPS.CTL holds for one drive's files, read from the control file alone: every
// record in use (on neither the free chain nor a disk's delete chain, and its file not gone) whose
// BASEDRV is the drive, grouped into chains by BASEKEY. A catalogue that lost records still has their
// backups here, and each backup names its file, so these chains tell which drive a catalogue's records
// belong to and let a lost file record be made again, pointing at its backups, where nothing else knows
// them.
//
// Reads through the monitor's handles (or a program's own), with that process current. Every walk is
// bounded by the number of records, so a damaged file with loops in its chains still ends.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "common/monitor_link.h"
#include "formats/catalogue.h"
#include "formats/control_files.h"

namespace checks {

// The chain of one file that no other piece of the same file leads to: its newest generation first.
struct BackupChainOfFile {
  std::uint32_t head = 0;
  formats::TBackupRec first{};      // the piece at head
  std::uint8_t generations = 0;     // whole generations from the head on
  bool newest_whole = false;        // the newest generation is all there
  std::uint32_t latest_backup = 0;  // the latest BKPDT along the chain
  bool duplex = false;              // the head's disk has a duplex partner
};

class BackupsInUse {
 public:
  BackupsInUse(const common::System& system, char drive);

  // The chain that names the file, when one does.
  std::optional<BackupChainOfFile> chain_of(const formats::TCatKey& key) const;
  // The directory numbers that the chains' files name, the root left out.
  std::set<std::uint16_t> directories() const;
  bool names(std::uint16_t directory, std::string_view name) const;
  // The drive that the piece a record's BACKPTR names belongs to, when that piece names the record's file.
  static std::optional<char> drive_of_backup(const platform::Process& process, std::uint16_t backups,
                                             std::uint32_t records, const formats::TCatRec& record);
  // The records that can be read: below NEXTFREE and inside the file.
  static std::uint32_t readable_records(const platform::Process& process, std::uint16_t backups);

 private:
  using Key = std::array<std::uint8_t, sizeof(formats::TCatKey)>;
  static Key key_of(const formats::TCatKey& key);

  const platform::Process& process_;
  std::uint16_t backups_;
  std::uint16_t disks_;
  std::uint16_t slots_ = 0;
  std::uint32_t records_ = 1;
  std::vector<bool> chained_;
  std::map<Key, std::vector<std::uint32_t>> pieces_;  // by BASEKEY, in record order
};

}  // namespace checks
