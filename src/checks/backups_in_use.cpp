/*
 * Turns the backup control file into a map from file key to the record numbers of that file's
 * pieces. The constructor reads in a fixed order: the record limit, then the marks for the free
 * and delete chains, then the grouping of what is left. names and directories answer from that map
 * alone, while chain_of reads the pieces again to find the head and follow NEXTPTR.
 */
#include "checks/backups_in_use.h"

#include <algorithm>
#include <cstring>

#include "common/control_files.h"

namespace checks {

using formats::TBackupRec;

// NEXTFREE is taken as signed and cut to the whole records the file holds: NEXTFREE 500 in a file
// of 120 records and a bit gives 120, so 119 is the last number read. Zero or a negative value
// gives 1, which leaves loops that start at 1 nothing to do.
std::uint32_t BackupsInUse::readable_records(const platform::Process& process, std::uint16_t backups) {
  const formats::TBackupsHeader header = common::read_backups_header(process, backups);
  std::int64_t records = static_cast<std::int32_t>(header.NEXTFREE.get());
  if (const auto end = process.calls().seek(backups, 0, platform::SeekFrom::end))
    records = std::min<std::int64_t>(records, *end / static_cast<std::int64_t>(sizeof(TBackupRec)));
  return static_cast<std::uint32_t>(std::max<std::int64_t>(1, records));
}

BackupsInUse::BackupsInUse(const common::System& system, char drive)
    : process_(system.process()), backups_(system.backups_handle()), disks_(system.disks_handle()) {
  records_ = readable_records(process_, backups_);
  chained_.assign(records_, false);
  // Stopping at a marked record ends a loop and skips a tail that two chains share. The range test
  // must come before chained_[at], or a damaged pointer would index past the vector.
  const auto mark = [&](std::uint32_t first) {
    for (std::uint32_t at = first, steps = 0; at != 0 && at < records_ && !chained_[at] && steps < records_;
         ++steps) {
      chained_[at] = true;
      at = common::read_backups_ctl(process_, backups_, at).NEXTPTR.get();
    }
  };
  mark(common::read_backups_header(process_, backups_).FREECHAIN.get());
  slots_ = common::read_disks_header(process_, disks_).NEXTSLOT.get();
  for (std::uint16_t slot = 1; slot < slots_; ++slot)
    mark(common::read_disks_ctl(process_, disks_, slot).DCHAIN.get());
  for (std::uint32_t n = 1; n < records_; ++n) {
    if (chained_[n]) continue;
    const TBackupRec piece = common::read_backups_ctl(process_, backups_, n);
    // A record whose file is gone was purged, and a run stopped before it reached the free chain: the
    // next run gives it back. It is no backup of the file it still names.
    if (piece.BASEDRV == drive && !piece.file_gone()) pieces_[key_of(piece.BASEKEY)].push_back(n);
  }
}

BackupsInUse::Key BackupsInUse::key_of(const formats::TCatKey& key) {
  Key bytes{};
  std::memcpy(bytes.data(), &key, bytes.size());
  return bytes;
}

std::optional<BackupChainOfFile> BackupsInUse::chain_of(const formats::TCatKey& key) const {
  const auto found = pieces_.find(key_of(key));
  if (found == pieces_.end()) return std::nullopt;
  const std::vector<std::uint32_t>& numbers = found->second;
  // The head is the piece that no other piece of the file leads to; of two such, the later backup.
  std::set<std::uint32_t> led_to;
  std::map<std::uint32_t, TBackupRec> read;
  for (const std::uint32_t n : numbers) {
    read[n] = common::read_backups_ctl(process_, backups_, n);
    led_to.insert(read[n].NEXTPTR.get());
  }
  BackupChainOfFile chain;
  // A later head must have a strictly later date, so of two with equal dates the lower record
  // number stays.
  for (const std::uint32_t n : numbers)
    if (!led_to.contains(n) && (chain.head == 0 || static_cast<std::int32_t>(read[n].BKPDT.get()) >
                                                       static_cast<std::int32_t>(chain.first.BKPDT.get()))) {
      chain.head = n;
      chain.first = read[n];
    }
  if (chain.head == 0) return std::nullopt;  // the file's pieces lead round in a loop

  std::set<std::uint32_t> met;
  for (std::uint32_t at = chain.head; at != 0 && at < records_ && !chained_[at] && met.insert(at).second;) {
    const TBackupRec piece = common::read_backups_ctl(process_, backups_, at);
    if (!(piece.BASEKEY == key) || piece.BASEDRV != chain.first.BASEDRV) break;
    // A piece that continues is not counted, so three pieces of which the first two continue make
    // one generation.
    if (!piece.continues()) {
      ++chain.generations;
      chain.newest_whole = true;
    }
    chain.latest_backup =
        std::max(chain.latest_backup, piece.BKPDT.get(), [](std::uint32_t a, std::uint32_t b) {
          return static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b);
        });
    // generations is eight bits wide: one more would wrap 255 to 0.
    if (chain.generations == 255) break;
    at = piece.NEXTPTR.get();
  }
  const std::uint16_t slot = chain.first.DISKID.get();
  if (slot != 0 && slot < slots_)
    chain.duplex = common::read_disks_ctl(process_, disks_, slot).DUPLEXID.get() != 0;
  return chain;
}

std::set<std::uint16_t> BackupsInUse::directories() const {
  std::set<std::uint16_t> numbers;
  for (const auto& [key, pieces] : pieces_) {
    // Low byte first: 2Ch 01h gives 300.
    const auto number = static_cast<std::uint16_t>(key[0] | key[1] << 8);
    if (number != formats::ROOT_DIRNUM) numbers.insert(number);
  }
  return numbers;
}

// True also where chain_of finds no head because the pieces lead round in a loop.
bool BackupsInUse::names(std::uint16_t directory, std::string_view name) const {
  return pieces_.contains(key_of(formats::make_cat_key(directory, name)));
}

std::optional<char> BackupsInUse::drive_of_backup(const platform::Process& process, std::uint16_t backups,
                                                  std::uint32_t records, const formats::TCatRec& record) {
  const std::uint32_t at = record.BACKPTR.get();
  if (record.RECIND != formats::CAT_FILE || at == 0 || at >= records) return std::nullopt;
  const TBackupRec piece = common::read_backups_ctl(process, backups, at);
  // A BACKPTR that leads to another file's piece says nothing about this record's drive.
  if (!(piece.BASEKEY == record.DATKEY)) return std::nullopt;
  return piece.BASEDRV;
}

}  // namespace checks
