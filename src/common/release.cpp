#include "common/release.h"

#include <limits>
#include <vector>

#include "common/backup_chain.h"
#include "common/control_files.h"
#include "common/messages.h"

namespace common {

using namespace formats;

namespace {

struct Piece {
  std::uint32_t number = 0;
  TBackupRec record;
};

// Generations first to last of a file's chain, and the pieces around them.
struct Range {
  std::vector<Piece> pieces;
  std::uint32_t before = 0;  // the piece before the range; 0 when the range starts at BACKPTR
  std::uint32_t after = 0;   // the piece after it
  std::uint16_t generations = 0;
};

Range find_range(const platform::Process& process, std::uint16_t backups, const TCatRec& record,
                 std::uint16_t first, std::uint16_t last) {
  Range range;
  BackupChain chain(process, backups, record.BACKPTR);
  for (unsigned g = 1; g <= last;) {
    const std::optional<ChainLink> link = chain.next();
    if (!link) break;
    const TBackupRec& piece = link->piece;
    if (g >= first) {
      range.pieces.push_back({link->number, piece});
      if (!piece.continues()) ++range.generations;
    } else {
      range.before = link->number;
    }
    if (!piece.continues()) ++g;
    range.after = chain.upcoming();
  }
  return range;
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t(a) + b;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

void refresh(std::span<CachedDisk> cache, std::uint16_t slot, const TDiskRec& disk) {
  for (CachedDisk& entry : cache) {
    if (entry.slot != slot) continue;
    entry.space = disk.space();
    entry.dchain = disk.DCHAIN;
    entry.numfiles = disk.NUMFILES;
    return;
  }
}

}  // namespace

Released release_generations(CatalogueCopy& catalogue, TCatRec& record, std::uint16_t first,
                             std::uint16_t last, std::span<CachedDisk> cache1, std::span<CachedDisk> cache2) {
  System& system = catalogue.system();
  const platform::Process& process = system.process();
  const MonitorProcessScope monitor(system);
  const std::uint16_t backups = system.backups_handle();
  const std::uint16_t disks = system.disks_handle();

  // A record met twice ends the walk, so a loop in a damaged chain ends too.
  const Range range = find_range(process, backups, record, first, last);
  if (range.pieces.empty()) return {};
  const std::uint32_t before = range.before;
  const std::uint32_t after = range.after;
  const std::uint16_t generations = range.generations;

  // The record as it will be once the range is gone.
  Released released{generations, false};
  record.BACKCUR = static_cast<std::uint8_t>(record.BACKCUR > generations ? record.BACKCUR - generations : 0);
  if (before == 0) record.BACKPTR = after;
  if (first == 1) {
    const bool zolveable = (record.FLAGS & ZLVNOZLV) == 0;
    const bool gone = record.zolved_out() || (record.FLAGS & CAT_DELETED) != 0;
    if (zolveable && gone && record.BACKPTR == 0 && record.BACKMAX == 1) {
      released.may_delete = true;
    } else if (after != 0) {
      const TBackupRec newest = read_backups_ctl(process, backups, after);
      record.DOSDT = newest.DOSDT;
      record.DOSSIZE = newest.DOSSIZE;
    } else {
      record.DOSDT = 0;
      record.DOSSIZE = 0;
    }
  }

  // Cut the range out of the file's chain, on disk, before any piece of it joins a delete chain.
  if (before == 0) {
    const int status = locked_update(catalogue, record, false);
    if (status != 0)
      halt(process, error_line(status, OP_UPDATING, database_object(catalogue.letter())), EXIT_FILE_ERROR);
    // Uncommitted, the record might still name the range once its pieces are on a delete chain.
    if (auto committed = process.calls().commit(catalogue.control_block().DATHANDLE); !committed)
      halt(process,
           error_line(platform::code(committed.error()), OP_UPDATING, database_object(catalogue.letter())),
           EXIT_FILE_ERROR);
  } else {
    TBackupRec previous = read_backups_ctl(process, backups, before);
    previous.NEXTPTR = after;
    write_backups_ctl(process, backups, before, previous, true);
  }

  // Each piece onto its disk's delete chain: the piece first, then the disk record that names it.
  for (const Piece& piece : range.pieces) {
    TBackupRec current = read_backups_ctl(process, backups, piece.number);
    TDiskRec disk = read_disks_ctl(process, disks, current.DISKID);
    current.FLAGS = static_cast<std::uint8_t>(current.FLAGS & ~PIECE_CONTINUES);
    disk.set_space(saturating_add(disk.space(), current.size()));
    if (disk.NUMFILES > 0) disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES - 1);
    current.NEXTPTR = disk.DCHAIN;
    disk.DCHAIN = piece.number;
    write_backups_ctl(process, backups, piece.number, current);
    update_disks_ctl(process, disks, current.DISKID, disk);
    refresh(cache1, current.DISKID, disk);
    refresh(cache2, current.DISKID, disk);
  }
  return released;
}

}  // namespace common
