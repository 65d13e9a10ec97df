// The disks the run may write to: a list of simplex disks and a list of duplex pairs (each entry is the
// main disk; its partner gets the copies later), built from ~DISKS.CTL. The disks already in their drives
// come first, so that a run starts without a prompt; the others follow by free space, largest first.

#include <algorithm>
#include <array>
#include <optional>

#include "common/backup_chain.h"
#include "common/control_files.h"
#include "common/disk_mount.h"
#include "common/dos_helpers.h"
#include "common/release.h"
#include "evict/run.h"

namespace evict {

using namespace formats;

namespace {

void order_list(std::vector<TPoolDisk>& disks) {
  // Mounted disks first, the one read last first; then the others by free space, ties in slot order.
  std::vector<TPoolDisk> ordered;
  for (auto it = disks.rbegin(); it != disks.rend(); ++it)
    if (it->mounted) ordered.push_back(*it);
  std::vector<TPoolDisk> others;
  for (const TPoolDisk& disk : disks)
    if (!disk.mounted) others.push_back(disk);
  std::stable_sort(others.begin(), others.end(),
                   [](const TPoolDisk& a, const TPoolDisk& b) { return a.SPACE > b.SPACE; });
  ordered.insert(ordered.end(), others.begin(), others.end());
  disks = std::move(ordered);
}

void start_list(Run& run, PoolList& list) {
  list.current = 0;
  if (list.disks.empty() || !list.disks.front().mounted) return;
  list.current = 1;
  run.mounted_drive = list.disks.front().DISKDRV;
  run.mounted_volser = list.disks.front().VOLSER;
}

}  // namespace

void build_pool(Run& run) {
  // One probe per drive; with /M nothing is probed and no disk counts as mounted.
  std::array<std::optional<Chars<11>>, 26> labels{};
  std::array<bool, 26> probed{};
  const OnMonitor monitor(run);
  const TDisksHeader header = common::read_disks_header(run.process, run.disks());
  run.pool_serial = header.POOLSER;
  run.simplex.disks.clear();
  run.duplex.disks.clear();
  for (std::uint32_t slot = 1; slot < header.NEXTSLOT; ++slot) {
    const TDiskRec disk = common::read_disks_ctl(run.process, run.disks(), slot);
    if (disk.DISKDRV == ' ') continue;  // the second disk of a pair
    const bool wanted = disk.space() >= 1024 && !disk.inactive() && disk.NXTFILEN != 0;
    if (!wanted && slot != run.header.PENDDISK) continue;
    TPoolDisk entry;
    entry.slot = static_cast<std::uint16_t>(slot);
    entry.SPACE = disk.space();
    entry.DUPLEXID = disk.DUPLEXID;
    entry.DCHAIN = disk.DCHAIN;
    entry.NUMFILES = disk.NUMFILES;
    entry.VOLSER = disk.VOLSER;
    entry.NXTFILEN = disk.NXTFILEN;
    entry.CLSIZE = disk.CLSIZE;
    entry.DISKDRV = disk.DISKDRV;
    entry.FLAGS = disk.FLAGS;
    const int index = disk.DISKDRV - 'A';
    if (!run.options.simulate && index >= 0 && index < 26) {
      if (!probed[static_cast<std::size_t>(index)]) {
        probed[static_cast<std::size_t>(index)] = true;
        if (auto info = common::get_media_id(run.process, static_cast<std::uint8_t>(index + 1)))
          labels[static_cast<std::size_t>(index)] = info->LABEL;
      }
      entry.mounted = labels[static_cast<std::size_t>(index)] == disk.VOLSER;
    }
    if (entry.DUPLEXID == 0) {
      run.simplex.disks.push_back(entry);
    } else {
      entry.partner_VOLSER = common::read_disks_ctl(run.process, run.disks(), entry.DUPLEXID).VOLSER;
      run.duplex.disks.push_back(entry);
    }
  }
  order_list(run.simplex.disks);
  order_list(run.duplex.disks);
  start_list(run, run.simplex);
  start_list(run, run.duplex);
}

void free_pool(Run& run) {
  run.simplex.disks.clear();
  run.duplex.disks.clear();
  run.simplex.current = run.duplex.current = 0;
}

std::uint32_t alloc_backup_record(Run& run) {
  const OnMonitor monitor(run);
  std::uint32_t number = run.header.FREECHAIN;
  if (number != 0) {
    // Still at the head of the free chain, the record loses its old piece's number: a stop before the
    // new piece is written leaves a record that no run takes for that piece, but gives back.
    TBackupRec taken = common::read_backups_ctl(run.process, run.backups(), number);
    run.header.FREECHAIN = taken.NEXTPTR;
    if (!taken.file_gone()) {
      taken.FILEID = 0;
      common::write_backups_ctl(run.process, run.backups(), number, taken);
    }
  } else {
    number = run.header.NEXTFREE;
    run.header.NEXTFREE = run.header.NEXTFREE + 1;
  }
  run.write_header();
  return number;
}

void write_disk_record(Run& run, const TPoolDisk& disk) {
  const OnMonitor monitor(run);
  common::update_disks_ctl(run.process, run.disks(), disk.slot, disk.record());
}

std::string piece_path(char drive, std::uint32_t number) {
  return std::string(1, drive) + ":\\~ZOLVE\\" + std::to_string(number);
}

void purge_delete_chain(Run& run, TPoolDisk& disk, bool free_records) {
  const OnMonitor monitor(run);
  std::vector<std::uint32_t> purged;
  common::BackupChain chain(run.process, run.backups(), disk.DCHAIN);
  while (const std::optional<common::ChainLink> link = chain.next()) {
    purged.push_back(link->number);
    if (link->piece.file_gone()) continue;  // a purge stopped after its files went
    const std::string path = piece_path(disk.DISKDRV, link->piece.FILEID.get());
    if (!common::delete_file(run.process, path)) run.line("Warning :- Cannot find " + path);
  }
  if (!free_records || purged.empty()) return;
  // The files are gone, and the records say so before they leave the chain: a stop between the disk
  // record and the free chain leaves records on neither, which the next run gives back as free, where
  // their old contents would pass for pieces of a backup.
  for (const std::uint32_t number : purged) {
    TBackupRec piece = common::read_backups_ctl(run.process, run.backups(), number);
    if (piece.file_gone()) continue;
    piece.FILEID = 0;
    common::write_backups_ctl(run.process, run.backups(), number, piece);
  }
  const std::uint32_t last = purged.back();
  // The chain leaves the disk record before it joins the free chain, so that no record is ever on both.
  const std::uint32_t first = disk.DCHAIN;
  disk.DCHAIN = 0;
  common::update_disks_ctl(run.process, run.disks(), disk.slot, disk.record(), true);
  TBackupRec tail = common::read_backups_ctl(run.process, run.backups(), last);
  tail.NEXTPTR = run.header.FREECHAIN;
  common::write_backups_ctl(run.process, run.backups(), last, tail);
  run.header.FREECHAIN = first;
  run.write_header();
}

void delete_files_left_on(Run& run, const TPoolDisk& disk) {
  const OnMonitor monitor(run);
  common::BackupChain chain(run.process, run.backups(), disk.DCHAIN);
  while (const std::optional<common::ChainLink> link = chain.next())
    if (!link->piece.file_gone())
      (void)common::delete_file(run.process, piece_path(disk.DISKDRV, link->piece.FILEID.get()));
}

bool make_sure_of_disk(Run& run, const Chars<11>& label, char drive) {
  const OnOwn own(run);
  const auto info = common::get_media_id(run.process, static_cast<std::uint8_t>(drive - 'A' + 1));
  const bool there = info && info->LABEL == label && info->SERIAL.get() == run.pool_serial;
  if (!there) settle(run);  // what was written is settled before the prompt
  if (!there && !common::mount_disk(run.process, label.view(), drive, run.pool_serial)) return false;
  run.mounted_drive = drive;
  run.mounted_volser = label;
  return true;
}

void release_old_generations(Run& run, common::CatalogueCopy& catalogue, TCatRec& record) {
  if (record.BACKCUR <= record.BACKMAX || record.BACKMAX == BACKMAX_UNLIMITED) return;
  auto cache_of = [](const PoolList& list) {
    std::vector<common::CachedDisk> cache;
    for (const TPoolDisk& disk : list.disks)
      cache.push_back({disk.slot, disk.SPACE, disk.DCHAIN, disk.NUMFILES});
    return cache;
  };
  std::vector<common::CachedDisk> simplex = cache_of(run.simplex);
  std::vector<common::CachedDisk> duplex = cache_of(run.duplex);
  {
    const OnMonitor monitor(run);
    common::release_generations(catalogue, record, static_cast<std::uint16_t>(record.BACKMAX + 1), 999,
                                simplex, duplex);
  }
  auto copy_back = [](PoolList& list, const std::vector<common::CachedDisk>& cache) {
    for (std::size_t i = 0; i < cache.size(); ++i) {
      list.disks[i].SPACE = cache[i].space;
      list.disks[i].DCHAIN = cache[i].dchain;
      list.disks[i].NUMFILES = cache[i].numfiles;
    }
  };
  copy_back(run.simplex, simplex);
  copy_back(run.duplex, duplex);
}

}  // namespace evict
