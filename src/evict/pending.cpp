// The duplex copies. Only one diskette drive is assumed, so a duplex piece goes to the main disk of its
// pair first and is queued on a chain in ~BACKUPS.CTL (newest first, linked through BKPDT); here the queued
// pieces are staged onto the hard disk, the partner is mounted, and the staged copies are written to it
// under the same numbers. A file's catalogue record is completed when its last piece has been copied: in
// ZolveOut mode only then does it become a stub. The header always holds the progress made so far, so a
// run that stops half-way leaves a chain that the next run's start goes on with.

#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "evict/run.h"
#include "platform/dos/dos.h"

namespace evict {

using namespace formats;

namespace {

std::int64_t free_space(Run& run, char drive) {
  const auto free = run.process.calls().disk_free(static_cast<std::uint8_t>(drive - 'A' + 1));
  return free ? free->free_bytes() : 0;
}

std::string name_and_extension(const TCatKey& key) {
  return std::string(key.FILENAME.view()) + " " + std::string(key.EXT.view());
}

// The directories of one drive's catalogue, to turn a key back into a path.
class DirectoryTable {
 public:
  std::string path_of(Run& run, int drive, const TCatKey& key) {
    if (drive != drive_) load(run, drive);
    std::string path;
    std::uint16_t at = key.DIRNUM;
    for (int depth = 0; at != ROOT_DIRNUM && depth < 64; ++depth) {
      const auto found = directories_.find(at);
      if (found == directories_.end()) break;
      path = "\\" + found->second.name + path;
      at = found->second.parent;
    }
    return std::string(1, run.system->drive_letter(drive)) + ":" + path + "\\" + common::dos_name_of_key(key);
  }

 private:
  struct Entry {
    std::string name;
    std::uint16_t parent = 0;
  };
  void load(Run& run, int drive) {
    directories_.clear();
    drive_ = drive;
    const OnMonitor monitor(run);
    common::CatalogueCopy& catalogue = run.catalogue(drive);
    TCatRec record{};
    keyfile::TKeyStatus status = catalogue.find(record, TCatKey{});
    if (status == keyfile::KEY_NOT_FOUND) status = catalogue.next(record);
    while (status == keyfile::KEY_OK) {
      if (record.RECIND == CAT_DIRECTORY)
        directories_[record.dirkey()] = {common::dos_name_of_key(record.DATKEY), record.DATKEY.DIRNUM};
      status = catalogue.next(record);
    }
  }
  int drive_ = 0;
  std::map<std::uint16_t, Entry> directories_;
};

class PendingCopies {
 public:
  explicit PendingCopies(Run& run) : run_(run) {}
  void run(bool start_of_run);

 private:
  void take_off_stopped_pieces();
  void forget_staging();
  void stage();
  void copy();
  void complete(const TBackupRec& piece, int drive);
  void copy_one(std::uint32_t number, TBackupRec& piece, bool partial_here);
  void copy_staged_file(std::uint32_t number, TBackupRec& piece, bool partial_here);
  void close_both(std::uint16_t output, const std::string& output_path, std::uint16_t input,
                  const std::string& input_path);
  [[noreturn]] void refuse_mount();

  Run& run_;
  std::size_t main_index_ = 0;
  TDiskRec main_{};
  TDiskRec partner_{};
  std::int64_t main_free_ = -1;
  // Where staging stopped because the hard disk was full: the record and how much of it was staged.
  bool partial_ = false;
  std::uint32_t partial_record_ = 0;
  std::int64_t partial_done_ = 0;
  std::uint32_t staged_to_ = 0;  // the last record the pass staged
  // The records the pass staged: a damaged chain that comes back to one of them ends at staged_to_.
  std::unordered_set<std::uint32_t> staged_;
  bool resumed_ = false;  // the partner piece of partial_record_ has its first part already
  bool start_of_run_ = false;
  bool swept_ = false;  // the main disk was cleared of what a stopped run wrote
  DirectoryTable directories_;
};

// Both files are closed whatever becomes of the first; a failure names the file and DOS's error.
void PendingCopies::close_both(std::uint16_t output, const std::string& output_path, std::uint16_t input,
                               const std::string& input_path) {
  const auto& calls = run_.process.calls();
  const auto output_closed = calls.close(output);
  const auto input_closed = calls.close(input);
  if (!output_closed)
    run_.stop(common::error_line(platform::code(output_closed.error()), common::OP_CLOSING, output_path),
              EXIT_RUN_FAILED);
  if (!input_closed)
    run_.stop(common::error_line(platform::code(input_closed.error()), common::OP_CLOSING, input_path),
              EXIT_RUN_FAILED);
}

void PendingCopies::refuse_mount() {
  {
    const OnOwn own(run_);
    common::clear_temp_dir(run_.process, run_.header.STAGEDRV);
  }
  run_.stop("Failure to mount disk", EXIT_RUN_FAILED);
}

// The chain is empty: the staging directory goes, and the header no longer names a pending disk.
void PendingCopies::forget_staging() {
  {
    const OnOwn own(run_);
    common::clear_temp_dir(run_.process, run_.header.STAGEDRV);
  }
  run_.header.PENDDISK = 0;
  run_.header.STAGEDRV = 0;
  run_.header.PENDPURGE = 0;
}

// At the start of a run, a piece that another piece of its backup follows, or that no generation owns,
// was queued by a run that stopped while it wrote the file: it is neither staged nor copied, only taken
// off the chain. A piece that a generation owns stays where it is on its main disk; the others are what
// the stopped run left, and go back onto their disk with the rest of it.
void PendingCopies::take_off_stopped_pieces() {
  Owners owners(run_);
  std::uint32_t kept = 0;  // the last piece that stays queued
  std::unordered_set<std::uint32_t> met;
  for (std::uint32_t at = run_.header.PENDHEAD; at != 0 && met.insert(at).second;) {
    const OnMonitor monitor(run_);
    TBackupRec piece = common::read_backups_ctl(run_.process, run_.backups(), at);
    const std::uint32_t next = piece.BKPDT;
    if (!piece.continues() && owners.of(piece, at) == Owner::generation) {
      kept = at;
      at = next;
      continue;
    }
    // The link that named the piece goes first: a stop in between leaves it off the chain, still marked.
    if (kept == 0) {
      run_.header.PENDHEAD = next;
      if (next == 0) forget_staging();
      run_.write_header();
    } else {
      TBackupRec before = common::read_backups_ctl(run_.process, run_.backups(), kept);
      before.BKPDT = next;
      common::write_backups_ctl(run_.process, run_.backups(), kept, before);
    }
    piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS & ~PIECE_DUPLEX_PENDING);
    piece.BKPDT = piece.DOSDT;  // a link no longer; the piece was never copied
    common::write_backups_ctl(run_.process, run_.backups(), at, piece);
    at = next;
  }
}

void PendingCopies::run(bool start_of_run) {
  TBackupsHeader& header = run_.header;
  start_of_run_ = start_of_run;
  if (start_of_run) {
    take_off_stopped_pieces();
    // Before any copy is made: what no generation owns goes onto its disk's delete chain, which is
    // then purged from both disks of its pair before they are compared.
    settle_left_behind(run_);
  }
  if (header.PENDHEAD == 0) return;
  {
    const OnOwn own(run_);
    if (header.STAGEDRV >= 'A' && header.STAGEDRV <= 'Z')
      common::clear_temp_dir(run_.process, header.STAGEDRV);
    char best = run_.system->drive_letter(1);
    std::int64_t most = -1;
    for (const char letter : run_.system->drive_letters()) {
      const std::int64_t space = free_space(run_, letter);
      if (space > most) most = space, best = letter;
    }
    header.STAGEDRV = best;
    (void)run_.process.calls().make_directory(std::string(1, best) + ":\\~ZOLVE.TMP");
  }
  run_.write_header();

  main_index_ = 0;
  for (std::size_t i = 1; i <= run_.duplex.count(); ++i)
    if (run_.duplex.at(i).slot == header.PENDDISK) main_index_ = i;
  if (main_index_ == 0) run_.stop("Pending Disk not found", EXIT_PENDING_FAILED);
  {
    const OnMonitor monitor(run_);
    main_ = common::read_disks_ctl(run_.process, run_.disks(), header.PENDDISK);
    partner_ = common::read_disks_ctl(run_.process, run_.disks(), main_.DUPLEXID);
  }
  run_.line("Pending backup processing beginning");
  if (run_.mounted_drive == main_.DISKDRV && run_.mounted_volser == main_.VOLSER)
    main_free_ = free_space(run_, main_.DISKDRV);

  while (header.PENDHEAD != 0) {
    stage();
    copy();
  }
  if (main_free_ >= 0 && free_space(run_, main_.DISKDRV) != main_free_)
    run_.line("Discrepency between freespace on main and duplex disks");
  run_.line("Pending backup processing ending");
}

void PendingCopies::stage() {
  if (!make_sure_of_disk(run_, main_.VOLSER, main_.DISKDRV)) refuse_mount();
  // What was given back goes from the main disk now, and from the partner when it is mounted for the
  // copies, where the records are freed, so that the two are alike when they are compared. The writer
  // purges the same way. A chain already purged from the main disk may have taken pieces since, given
  // back by a stopped run's leftovers or let go by a file written in between, whose files are still on
  // the main disk: the partner's purge frees their records, and they would stay there for good.
  TPoolDisk& main = run_.duplex.at(main_index_);
  const bool sweep = start_of_run_ && !swept_;
  if (sweep) {
    swept_ = true;
    remove_leftover_files(run_, run_.header.PENDDISK, main_.DISKDRV);
  }
  if (main.DCHAIN != 0 && run_.header.PENDPURGE == 1) {
    delete_files_left_on(run_, main);
  } else if (main.DCHAIN != 0 && sweep) {
    purge_delete_chain(run_, main, false);
    run_.header.PENDPURGE = 1;
    run_.write_header();
  }
  main_free_ = free_space(run_, main_.DISKDRV);
  const bool resuming = partial_;
  partial_ = false;
  bool staged_any = false;
  staged_.clear();
  for (std::uint32_t at = run_.header.PENDHEAD; at != 0 && staged_.insert(at).second;) {
    TBackupRec piece;
    {
      const OnMonitor monitor(run_);
      piece = common::read_backups_ctl(run_.process, run_.backups(), at);
    }
    const OnOwn own(run_);
    const auto& calls = run_.process.calls();
    run_.process.write("Staging " + name_and_extension(piece.BASEKEY) + " ");
    const std::string staged =
        std::string(1, run_.header.STAGEDRV) + ":\\~ZOLVE.TMP\\" + std::to_string(piece.FILEID.get());
    const std::string source = piece_path(main_.DISKDRV, piece.FILEID.get());
    auto output = common::create_file(run_.process, staged);
    if (!output)
      run_.stop(common::error_line(platform::code(output.error()), common::OP_CREATING, staged),
                EXIT_RUN_FAILED);
    auto input = common::open_file_read(run_.process, source);
    if (!input)
      run_.stop(common::error_line(platform::code(input.error()), common::OP_OPENING, source),
                EXIT_RUN_FAILED);
    std::int64_t done = 0;
    if (resuming && at == partial_record_) {
      done = partial_done_;
      (void)calls.seek(*input, static_cast<std::int32_t>(done), platform::SeekFrom::start);
    }
    common::CopyProgress progress;
    common::copy_data(run_.process, *input, *output, progress, true);
    if (progress.read_error != platform::DosError::none)
      run_.stop(common::error_line(platform::code(progress.read_error), common::OP_READING, source),
                EXIT_PENDING_FAILED);
    if (progress.write_error != platform::DosError::none)
      run_.stop(common::error_line(platform::code(progress.write_error), common::OP_WRITING, staged),
                EXIT_PENDING_FAILED);
    if (progress.total > 0) staged_any = true;
    if (auto datetime = calls.get_datetime(*input)) (void)calls.set_datetime(*output, *datetime);
    close_both(*output, staged, *input, source);
    staged_to_ = at;
    if (!progress.end_reached) {
      // A hard disk that takes nothing at all would never let the chain empty.
      if (!staged_any) run_.stop("Unexpected full disk Writing " + staged, EXIT_PENDING_FAILED);
      partial_ = true;
      partial_record_ = at;
      partial_done_ = done + progress.total;
      run_.process.write("Partial");
      run_.pager->page_line();
      return;
    }
    run_.process.write("Complete");
    run_.pager->page_line();
    at = piece.BKPDT;
  }
}

void PendingCopies::copy() {
  if (!make_sure_of_disk(run_, partner_.VOLSER, main_.DISKDRV)) refuse_mount();
  if (run_.header.PENDPURGE == 1) {
    run_.header.PENDPURGE = 0;
    TPoolDisk& main = run_.duplex.at(main_index_);
    if (main.DCHAIN != 0) purge_delete_chain(run_, main, true);
    run_.write_header();
  }
  for (std::uint32_t at = run_.header.PENDHEAD; at != 0;) {
    TBackupRec piece;
    {
      const OnMonitor monitor(run_);
      piece = common::read_backups_ctl(run_.process, run_.backups(), at);
    }
    const bool partial_here = partial_ && at == partial_record_;
    const std::uint32_t next = piece.BKPDT;
    const bool last = at == staged_to_;
    if (last && !partial_here && staged_.contains(next)) piece.BKPDT = 0;  // the chain came back here
    copy_one(at, piece, partial_here);
    if (partial_here || last) return;
    at = next;
  }
}

// The staged file onto the partner disk; the piece a stopped run left partly copied is appended to.
void PendingCopies::copy_staged_file(std::uint32_t number, TBackupRec& piece, bool partial_here) {
  const OnOwn own(run_);
  const auto& calls = run_.process.calls();
  run_.process.write("Copying " + name_and_extension(piece.BASEKEY) + " ");
  const std::string target = piece_path(main_.DISKDRV, piece.FILEID.get());
  const std::string staged =
      std::string(1, run_.header.STAGEDRV) + ":\\~ZOLVE.TMP\\" + std::to_string(piece.FILEID.get());
  std::uint16_t output = 0;
  if (resumed_ && number == partial_record_) {
    auto opened = common::open_file_rw(run_.process, target);
    if (!opened)
      run_.stop(common::error_line(platform::code(opened.error()), " Appending ", target), EXIT_RUN_FAILED);
    output = *opened;
    if (auto end = calls.seek(output, 0, platform::SeekFrom::end); !end)
      run_.stop(common::error_line(platform::code(end.error()), " Positioning ", target), EXIT_RUN_FAILED);
  } else {
    auto created = common::create_file(run_.process, target);
    if (!created)
      run_.stop(common::error_line(platform::code(created.error()), common::OP_CREATING, target),
                EXIT_RUN_FAILED);
    output = *created;
  }
  auto input = common::open_file_read(run_.process, staged);
  if (!input)
    run_.stop(common::error_line(platform::code(input.error()), common::OP_OPENING, staged), EXIT_RUN_FAILED);
  common::CopyProgress progress;
  common::copy_data(run_.process, *input, output, progress, true);
  if (progress.read_error != platform::DosError::none)
    run_.stop(common::error_line(platform::code(progress.read_error), common::OP_READING, staged),
              EXIT_PENDING_FAILED);
  if (progress.write_error != platform::DosError::none)
    run_.stop(common::error_line(platform::code(progress.write_error), common::OP_WRITING, target),
              EXIT_PENDING_FAILED);
  if (!progress.end_reached) run_.stop("Unexpected full disk Writing " + target, EXIT_PENDING_FAILED);
  if (auto datetime = calls.get_datetime(*input)) {
    (void)calls.set_datetime(output, *datetime);
    if (!partial_here) piece.BKPDT = datetime->packed;
  }
  // The copy is on the partner disk before its record says so and its staged file goes.
  if (auto committed = calls.commit(output); !committed)
    run_.stop(common::error_line(platform::code(committed.error()), common::OP_WRITING, target),
              EXIT_PENDING_FAILED);
  close_both(output, target, *input, staged);
  (void)common::delete_file(run_.process, staged);
}

void PendingCopies::copy_one(std::uint32_t number, TBackupRec& piece, bool partial_here) {
  const int drive = run_.system->drive_index(piece.BASEDRV);
  if (drive == 0) run_.stop("Internal error", EXIT_RUN_FAILED);
  if (!partial_here) run_.header.PENDHEAD = piece.BKPDT;
  copy_staged_file(number, piece, partial_here);
  resumed_ = partial_here;
  if (!partial_here && !piece.continues()) complete(piece, drive);
  run_.line(partial_here ? "Partial" : "Complete");
  if (partial_here) return;
  if (run_.header.PENDHEAD == 0) forget_staging();
  // The chain leaves the piece before the piece loses its link: a stop in between leaves it marked but
  // copied, which the next run's start settles, where the other order would leave the chain's head
  // naming a piece whose link is a date.
  run_.write_header();
  // Completing the file may have let its older generations go, which links this piece, the last of the
  // newest one, to what follows them: the record is read again, and only what the copy settles changes.
  const OnMonitor monitor(run_);
  TBackupRec copied = common::read_backups_ctl(run_.process, run_.backups(), number);
  copied.BKPDT = piece.BKPDT;
  copied.FLAGS = static_cast<std::uint8_t>(copied.FLAGS & ~PIECE_DUPLEX_PENDING);
  common::write_backups_ctl(run_.process, run_.backups(), number, copied);
}

// The file's last piece is on both disks: its catalogue record becomes whole. A file is emptied only when
// the catalogue's newest backup is this one and the file still has its size and date-time; a file that was
// already emptied (a copy made again after a stop) is left as it is.
void PendingCopies::complete(const TBackupRec& piece, int drive) {
  common::CatalogueCopy& catalogue = run_.catalogue(drive);
  TCatRec record{};
  {
    const OnMonitor monitor(run_);
    const keyfile::TKeyStatus status = catalogue.find(record, piece.BASEKEY);
    if (status != keyfile::KEY_OK)
      run_.stop(common::error_line(status, common::OP_READING, common::database_object(piece.BASEDRV)),
                EXIT_RUN_FAILED);
  }
  const bool zolve_out = run_.header.PENDMODE == 0;
  const bool already_out = record.ZLVDT != 0;
  std::string path;
  bool empty_now = false;
  if (zolve_out && !already_out && record.BACKPTR != 0 && record.DOSDT == piece.DOSDT &&
      record.DOSSIZE == piece.DOSSIZE) {
    path = directories_.path_of(run_, drive, record.DATKEY);
    empty_now = still_as_backed_up(run_, path, record.dos_size(), record.DOSDT);
  }
  if (empty_now) record.ZLVDT = run_.now();
  record.FLAGS = static_cast<std::uint8_t>(record.FLAGS & ~CAT_DELETED);
  store_record(run_, catalogue, record);
  const std::uint8_t before = record.BACKCUR;
  release_old_generations(run_, catalogue, record);
  if (record.BACKCUR != before) store_record(run_, catalogue, record);
  if (empty_now) (void)empty_file(run_, catalogue, record, path);
}

}  // namespace

void process_pending(Run& run, bool start_of_run) {
  // The staging directory is the run's own: were it catalogued, a stop between a staged copy's removal
  // and the monitor's upkeep would leave a record of a file that is gone.
  const OwnCallsUntracked untracked(run);
  PendingCopies pending(run);
  pending.run(start_of_run);
}

}  // namespace evict
