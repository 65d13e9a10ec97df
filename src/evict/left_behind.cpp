// What a run that was stopped half-way leaves in the control files, settled at the start of the next run.
//
// A piece is written and recorded before its file's catalogue record names its generation, so a run that
// is killed or loses its power in between leaves records that no generation owns: a file's newest pieces,
// the earlier pieces of a file that was going on to another disk, a duplex piece still queued for its
// copy. Nothing will ever name them, so they go onto their disks' delete chains, and their space comes
// back when the disk is next mounted. A piece whose file has no catalogue record at all is left alone when
// its generation is whole: it may be all that is left of a file whose record was lost, and ~VAUDIT /R
// gives it a record again.
//
// The disk records are made to agree with the pieces too: a stop between a piece's record and its disk's
// record leaves a file number that the disk would give out once more, and a count of live files that is
// one off.

#include <algorithm>
#include <map>
#include <unordered_set>

#include "common/backup_chain.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "evict/run.h"
#include "platform/dos/dos.h"

namespace evict {

using namespace formats;

Owner Owners::of(const TBackupRec& piece, std::uint32_t number) {
  const int drive = run_.system->drive_index(piece.BASEDRV);
  if (drive == 0) return Owner::no_record;
  const std::string key(reinterpret_cast<const char*>(&piece.BASEKEY), sizeof piece.BASEKEY);
  auto [at, added] = chains_.try_emplace({drive, key});
  std::optional<Chain>& chain = at->second;
  if (added) {
    const OnMonitor monitor(run_);
    TCatRec record{};
    if (run_.catalogue(drive).find(record, piece.BASEKEY) == keyfile::KEY_OK && record.RECIND == CAT_FILE) {
      chain.emplace(Chain{drive, piece.BASEKEY, record.BACKCUR, 0, {}});
      common::BackupChain walk(run_.process, run_.backups(), record.BACKPTR);
      while (const std::optional<common::ChainLink> link = walk.next()) {
        chain->pieces.insert(link->number);
        if (!link->piece.continues()) ++chain->generations;
      }
    }
  }
  if (!chain) return Owner::no_record;
  return chain->pieces.contains(number) ? Owner::generation : Owner::none;
}

std::vector<const Owners::Chain*> Owners::files() const {
  std::vector<const Chain*> files;
  for (const auto& [name, chain] : chains_)
    if (chain) files.push_back(&*chain);
  return files;
}

namespace {

constexpr std::uint8_t FREE_CHAIN = 1;
constexpr std::uint8_t DELETE_CHAIN = 2;

class LeftBehind {
 public:
  explicit LeftBehind(Run& run) : run_(run), owners_(run) {}

  void settle() {
    remove_staging_directories();
    const OnMonitor monitor(run_);
    read_records();
    mark_chains();
    for (std::uint32_t n = 1; n < records_.size(); ++n)
      if (chain_[n] == 0) sort_out(n);
    keep_what_any_record_names();
    give_out_fresh_numbers();
    release_pieces();
    count_live_files();
    write_disks();
    count_generations();
  }

 private:
  // With nothing pending, a staging directory is what a stopped run left.
  void remove_staging_directories() {
    if (run_.header.PENDHEAD != 0) return;
    const OnOwn own(run_);
    const OwnCallsUntracked untracked(run_);
    for (const char letter : run_.system->drive_letters()) {
      const std::string directory = std::string(1, letter) + ":\\~ZOLVE.TMP";
      std::array<std::uint8_t, 128> dta{};
      const auto& calls = run_.process.calls();
      auto previous = calls.get_dta();
      (void)calls.set_dta(dta);
      const bool there = static_cast<bool>(calls.find_first(directory, platform::ATTR_DIRECTORY));
      if (previous) (void)calls.set_dta(*previous);
      if (there) (void)common::clear_temp_dir(run_.process, letter);
    }
  }

  // The records the file holds: a record counted in the header but never written is not in use.
  void read_records() {
    const auto& calls = run_.process.calls();
    std::uint32_t in_file = run_.header.NEXTFREE;
    if (const auto end = calls.seek(run_.backups(), 0, platform::SeekFrom::end))
      in_file =
          static_cast<std::uint32_t>(std::max<std::int32_t>(1, *end / std::int32_t{sizeof(TBackupRec)}));
    if (run_.header.NEXTFREE > in_file) {
      run_.header.NEXTFREE = in_file;
      header_changed_ = true;
    }
    records_.assign(std::max<std::uint32_t>(1, run_.header.NEXTFREE), TBackupRec{});
    for (std::uint32_t n = 1; n < records_.size(); ++n)
      records_[n] = common::read_backups_ctl(run_.process, run_.backups(), n);
    chain_.assign(records_.size(), 0);
    const TDisksHeader header = common::read_disks_header(run_.process, run_.disks());
    disks_.assign(std::max<std::uint16_t>(1, header.NEXTSLOT), TDiskRec{});
    changed_.assign(disks_.size(), false);
    for (std::uint32_t slot = 1; slot < disks_.size(); ++slot)
      disks_[slot] = common::read_disks_ctl(run_.process, run_.disks(), slot);
  }

  // A chain that comes back on itself ends where it would meet a record again.
  std::uint32_t mark(std::uint32_t first, std::uint8_t which) {
    std::uint32_t count = 0;
    for (std::uint32_t at = first; at != 0 && at < records_.size() && chain_[at] == 0; ++count) {
      chain_[at] = which;
      at = records_[at].NEXTPTR;
    }
    return count;
  }

  void mark_chains() {
    mark(run_.header.FREECHAIN, FREE_CHAIN);
    for (std::uint32_t slot = 1; slot < disks_.size(); ++slot) mark(disks_[slot].DCHAIN, DELETE_CHAIN);
    // The pieces still queued for their copies, which the pending copies go on with.
    pending_.assign(records_.size(), false);
    for (std::uint32_t at = run_.header.PENDHEAD; at != 0 && at < records_.size() && !pending_[at];
         at = records_[at].BKPDT)
      pending_[at] = true;
  }

  bool data_disk(std::uint32_t slot) const {
    return slot != 0 && slot < disks_.size() && disks_[slot].DISKDRV != ' ';
  }

  void sort_out(std::uint32_t n) {
    TBackupRec& piece = records_[n];
    if (pending_[n]) {  // its copy is still to come; its file's count of generations is checked all the same
      (void)owners_.of(piece, n);
      return;
    }
    if (piece.DISKID == 0 || piece.file_gone()) {  // taken for a piece that was never written
      free_.push_back(n);
      return;
    }
    if (!data_disk(piece.DISKID)) return;
    switch (owners_.of(piece, n)) {
      case Owner::no_record:
        if (!whole_from(n)) orphans_.push_back(n);  // part of a backup never finished: no file's data
        return;
      case Owner::generation:
        // Its copy was made, but the stop came before the record said so.
        if ((piece.FLAGS & PIECE_DUPLEX_PENDING) != 0) {
          piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS & ~PIECE_DUPLEX_PENDING);
          piece.BKPDT = piece.DOSDT;
          common::write_backups_ctl(run_.process, run_.backups(), n, piece);
        }
        return;
      case Owner::none:
        orphans_.push_back(n);
        return;
    }
  }

  // Whether the pieces from n on reach the end of their generation.
  bool whole_from(std::uint32_t n) const {
    const TBackupRec& first = records_[n];
    std::uint32_t at = n;
    for (std::size_t steps = 0; records_[at].continues(); ++steps) {
      at = records_[at].NEXTPTR;
      if (at == 0 || at >= records_.size() || chain_[at] != 0 || steps >= records_.size()) return false;
      if (records_[at].BASEDRV != first.BASEDRV || !(records_[at].BASEKEY == first.BASEKEY)) return false;
    }
    return true;
  }

  // A piece that its own file's record does not lead to may still be on another record's chain: a rename
  // stopped half-way gives the pieces their new name before the new record names them. Only a piece that
  // no record at all leads to goes; and none goes when a catalogue cannot be read through.
  void keep_what_any_record_names() {
    if (orphans_.empty()) return;
    std::vector<bool> named(records_.size(), false);
    for (int drive = 1; drive <= static_cast<int>(run_.system->drive_letters().size()); ++drive) {
      common::CatalogueCopy& catalogue = run_.catalogue(drive);
      TCatRec record{};
      keyfile::TKeyStatus status = catalogue.find(record, TCatKey{});
      if (status == keyfile::KEY_NOT_FOUND) status = catalogue.next(record);
      for (; status == keyfile::KEY_OK; status = catalogue.next(record)) {
        if (record.RECIND != CAT_FILE) continue;
        for (std::uint32_t at = record.BACKPTR; at != 0 && at < records_.size() && !named[at];
             at = records_[at].NEXTPTR)
          named[at] = true;
      }
      if (status != keyfile::KEY_END) {
        orphans_.clear();
        return;
      }
    }
    std::erase_if(orphans_, [&named](std::uint32_t n) { return named[n]; });
  }

  // A disk gives out no number that a record already has: its file may still be on the disk.
  void give_out_fresh_numbers() {
    std::vector<std::uint32_t> last(disks_.size(), 0);
    for (std::uint32_t n = 1; n < records_.size(); ++n)
      if (records_[n].DISKID < disks_.size())
        last[records_[n].DISKID] = std::max<std::uint32_t>(last[records_[n].DISKID], records_[n].FILEID);
    for (std::uint32_t slot = 1; slot < disks_.size(); ++slot) {
      TDiskRec& disk = disks_[slot];
      if (!data_disk(slot) || disk.NXTFILEN == 0 || disk.NXTFILEN > last[slot] || last[slot] >= 0xFFFF)
        continue;
      disk.NXTFILEN = static_cast<std::uint16_t>(last[slot] + 1);
      changed_[slot] = true;
    }
  }

  // The pieces are on the disk before the disk records that name them: a stop in between leaves them on
  // no chain, to be taken up again by the next run, never a delete chain that runs into a generation.
  void release_pieces() {
    for (const std::uint32_t n : orphans_) {
      TBackupRec& piece = records_[n];
      TDiskRec& disk = disks_[piece.DISKID];
      if ((piece.FLAGS & PIECE_DUPLEX_PENDING) != 0) piece.BKPDT = piece.DOSDT;  // a link no longer
      piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS & ~(PIECE_CONTINUES | PIECE_DUPLEX_PENDING));
      piece.NEXTPTR = disk.DCHAIN;
      disk.DCHAIN = n;
      const std::int64_t space = std::int64_t{disk.space()} + piece.size();
      disk.set_space(static_cast<std::int32_t>(std::min<std::int64_t>(space, INT32_MAX)));
      changed_[piece.DISKID] = true;
      chain_[n] = DELETE_CHAIN;
      common::write_backups_ctl(run_.process, run_.backups(), n, piece);
    }
    for (const std::uint32_t n : free_) {
      records_[n].NEXTPTR = run_.header.FREECHAIN;
      run_.header.FREECHAIN = n;
      chain_[n] = FREE_CHAIN;
      header_changed_ = true;
      common::write_backups_ctl(run_.process, run_.backups(), n, records_[n]);
    }
    if (orphans_.empty() && free_.empty() && !header_changed_) return;
    if (auto committed = run_.process.calls().commit(run_.backups()); !committed)
      run_.stop(common::error_line(platform::code(committed.error()), common::OP_WRITING, BACKUPS_CTL),
                EXIT_RUN_FAILED);
    if (header_changed_) common::write_backups_header(run_.process, run_.backups(), run_.header, true);
  }

  // Live files: the records that name the disk and lie on neither the free chain nor a delete chain.
  void count_live_files() {
    std::vector<std::int64_t> live(disks_.size(), 0);
    for (std::uint32_t n = 1; n < records_.size(); ++n)
      if (records_[n].DISKID < disks_.size() && chain_[n] != FREE_CHAIN) ++live[records_[n].DISKID];
    std::vector<std::uint32_t> seen(records_.size(), 0);  // the slot whose chain passed the record
    for (std::uint32_t slot = 1; slot < disks_.size(); ++slot) {
      for (std::uint32_t at = disks_[slot].DCHAIN; at != 0 && at < records_.size() && seen[at] != slot;
           at = records_[at].NEXTPTR) {
        seen[at] = slot;
        --live[slot];
      }
      if (!data_disk(slot) || live[slot] < 0 || live[slot] == disks_[slot].NUMFILES) continue;
      disks_[slot].NUMFILES = static_cast<std::uint16_t>(std::min<std::int64_t>(live[slot], 0xFFFF));
      changed_[slot] = true;
    }
  }

  void write_disks() {
    bool wrote = false;
    bool unlisted = false;
    for (std::uint32_t slot = 1; slot < disks_.size(); ++slot) {
      if (!changed_[slot]) continue;
      common::update_disks_ctl(run_.process, run_.disks(), slot, disks_[slot]);
      wrote = true;
      bool listed = false;
      for (PoolList* list : {&run_.simplex, &run_.duplex}) {
        for (TPoolDisk& entry : list->disks) {
          if (entry.slot != slot) continue;
          listed = true;
          entry.SPACE = disks_[slot].space();
          entry.DCHAIN = disks_[slot].DCHAIN;
          entry.NUMFILES = disks_[slot].NUMFILES;
          entry.NXTFILEN = disks_[slot].NXTFILEN;
        }
      }
      const TDiskRec& disk = disks_[slot];
      const bool usable =
          disk.DISKDRV != ' ' && disk.space() >= 1024 && !disk.inactive() && disk.NXTFILEN != 0;
      unlisted = unlisted || (!listed && usable);
    }
    if (wrote) (void)run_.process.calls().commit(run_.disks());
    // A disk that a stopped run filled was left out of the lists as full; the space given back makes it
    // usable again, and the run would otherwise ask for a new disk while this one has room.
    if (unlisted) {
      free_pool(run_);
      build_pool(run_);
    }
  }

  // A stop between the release of a file's old generations and its record's new count leaves a count
  // that the chain does not have.
  void count_generations() {
    for (const Owners::Chain* file : owners_.files()) {
      if (file->generations == file->backups || file->generations > 255) continue;
      common::CatalogueCopy& catalogue = run_.catalogue(file->drive);
      TCatRec record{};
      {
        const OnMonitor monitor(run_);
        if (catalogue.find(record, file->key) != keyfile::KEY_OK) continue;
      }
      record.BACKCUR = static_cast<std::uint8_t>(file->generations);
      store_record(run_, catalogue, record);
    }
  }

  Run& run_;
  Owners owners_;
  std::vector<TBackupRec> records_;
  std::vector<std::uint8_t> chain_;  // which chain a record lies on: 0 none, FREE_CHAIN, DELETE_CHAIN
  std::vector<bool> pending_;        // on the pending chain
  std::vector<TDiskRec> disks_;
  std::vector<bool> changed_;
  std::vector<std::uint32_t> orphans_;
  std::vector<std::uint32_t> free_;
  bool header_changed_ = false;
};

}  // namespace

void settle_left_behind(Run& run) {
  if (run.options.simulate) return;
  LeftBehind(run).settle();
}

}  // namespace evict
