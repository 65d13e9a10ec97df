// Writing one file: pieces on pool disks, one after another until the data is stored, compressed or as it
// stands; a record in ~BACKUPS.CTL for each; the disk records kept current; then the catalogue record, and
// in ZolveOut mode the stub. Once the first piece is recorded, any failure takes the file's new pieces
// back onto their disks' delete chains, so the catalogue never names a generation that is not whole.

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/control_files.h"
#include "common/disk_mount.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "evict/run.h"
#include "platform/dos/dos.h"

namespace evict {

using namespace formats;

namespace {

// The record on the disk before anything relies on it: a file is emptied only once its record says
// where its data went, so a commit that fails ends the run as a failed update does. The handles are the
// monitor's, whichever process the caller had current: under the run's own process the same numbers are
// none of the catalogue's, or another file altogether.
void commit_catalogue(Run& run, common::CatalogueCopy& catalogue) {
  const OnMonitor monitor(run);
  for (const std::uint16_t handle :
       {catalogue.control_block().DATHANDLE.get(), catalogue.control_block().IDXHANDLE.get()}) {
    if (auto committed = run.process.calls().commit(handle); !committed)
      run.stop(common::error_line(platform::code(committed.error()), common::OP_UPDATING,
                                  common::database_object(catalogue.letter())),
               EXIT_RUN_FAILED);
  }
}

std::string name_and_extension(const TCatKey& key) {
  return std::string(key.FILENAME.view()) + " " + std::string(key.EXT.view());
}

std::string pad_left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Files settled together, at most: more would only leave more pieces unnamed after a power cut.
constexpr std::size_t BATCH_FILES = 32;

std::int32_t drive_free_space(Run& run, char drive) {
  const auto free = run.process.calls().disk_free(static_cast<std::uint8_t>(drive - 'A' + 1));
  if (!free) return 0;
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(free->free_bytes(), std::numeric_limits<std::int32_t>::max()));
}

// Takes the file's new pieces off the pending chain and onto their disks' delete chains. The pending
// chain is followed from its head through this file's pieces, so it stays right even when pending copies
// were made while the file was being written and some of its pieces carry a date where a link was.
void roll_back(Run& run, std::vector<std::uint32_t>& pieces, std::uint32_t stamp) {
  if (pieces.empty()) return;
  const OnMonitor monitor(run);
  const auto mine = [&pieces](std::uint32_t number) {
    return std::find(pieces.begin(), pieces.end(), number) != pieces.end();
  };
  bool queued = false;
  for (const std::uint32_t number : pieces) {
    const TBackupRec piece = common::read_backups_ctl(run.process, run.backups(), number);
    if ((piece.FLAGS & PIECE_DUPLEX_PENDING) == 0) continue;
    if (run.header.PENDHEAD != number) {
      common::halt(run.process, "Hell and high water", EXIT_HELL_AND_HIGH_WATER);
    }
    queued = true;
  }
  if (queued) {
    std::uint32_t head = run.header.PENDHEAD;
    while (head != 0 && mine(head)) head = common::read_backups_ctl(run.process, run.backups(), head).BKPDT;
    run.header.PENDHEAD = head;
    run.write_header();
  }
  for (const std::uint32_t number : pieces) {
    TBackupRec piece = common::read_backups_ctl(run.process, run.backups(), number);
    TDiskRec disk = common::read_disks_ctl(run.process, run.disks(), piece.DISKID);
    disk.set_space(disk.space() + piece.size());
    if (disk.NUMFILES > 0) disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES - 1);
    piece.NEXTPTR = disk.DCHAIN;
    piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS & ~(PIECE_CONTINUES | PIECE_DUPLEX_PENDING));
    if (queued) piece.BKPDT = stamp;  // a link no longer: the piece has left the pending chain
    disk.DCHAIN = number;
    common::write_backups_ctl(run.process, run.backups(), number, piece);
    common::update_disks_ctl(run.process, run.disks(), piece.DISKID, disk);
    for (PoolList* list : {&run.simplex, &run.duplex}) {
      for (TPoolDisk& entry : list->disks) {
        if (entry.slot != piece.DISKID) continue;
        entry.SPACE = disk.space();
        entry.NUMFILES = disk.NUMFILES;
        entry.DCHAIN = disk.DCHAIN;
      }
    }
  }
  pieces.clear();
}

// The writer's state for one file.
class FileWriter {
 public:
  FileWriter(Run& run, const FileToWrite& file, const lzhuf::EncodedStream* made_ahead,
             common::CatalogueCopy& catalogue)
      : run_(run), file_(file), made_ahead_(made_ahead), catalogue_(catalogue) {}

  void write();

 private:
  void read_record();
  void open_input();
  std::size_t choose_disk(PoolList& list);
  void fill_piece(std::uint16_t piece_handle, const std::string& path);
  void empty_piece(std::uint16_t piece_handle, const std::string& path);
  void record_piece(TPoolDisk& disk, std::uint16_t number);
  [[noreturn]] void fail(std::string_view text, int exit_code);
  // A whole stream larger than the file would take more of the disk than the file itself: the file is
  // stored plain instead, as one whose compression gave up at once.
  bool outgrows_file(std::size_t stream_bytes) const {
    return stream_bytes > static_cast<std::size_t>(file_.dos_size);
  }
  void write_piece(PoolList& list);
  void close_input();

  Run& run_;
  const FileToWrite& file_;
  const lzhuf::EncodedStream* made_ahead_;
  common::CatalogueCopy& catalogue_;
  TCatRec record_{};
  std::uint32_t older_ = 0;
  std::uint32_t stamp_ = 0;
  std::uint16_t input_ = 0;
  bool input_open_ = false;
  bool compressed_ = false;
  bool complete_ = false;
  bool first_ = true;
  bool simplex_ = true;
  bool batched_ = false;               // the pieces wait for the flush that settles the batch
  std::vector<std::uint32_t> pieces_;  // the file's new records, in chain order
  std::int64_t piece_bytes_ = 0;
  std::int64_t plain_done_ = 0;  // bytes of the file stored so far by the plain copy
  std::uint16_t first_clsize_ = 0;
};

void FileWriter::read_record() {
  const OnMonitor monitor(run_);
  const keyfile::TKeyStatus status = catalogue_.find(record_, file_.key);
  if (status != keyfile::KEY_OK)
    run_.stop(common::error_line(status, common::OP_READING, common::database_object(run_.letter)),
              EXIT_RUN_FAILED);
}

void FileWriter::open_input() {
  const OnOwn own(run_);
  auto handle = open_own_file(run_, file_.path);
  if (!handle)
    run_.stop(common::error_line(platform::code(handle.error()), common::OP_OPENING, file_.path),
              EXIT_RUN_FAILED);
  input_ = *handle;
  input_open_ = true;
}

// Keeps the list's disk while it is usable, else moves on to the next usable one, asking ~ENROL for more
// when the list runs out. Either way the disk in the drive is proved to be that disk before it is used.
std::size_t FileWriter::choose_disk(PoolList& list) {
  if (list.current != 0 && list.at(list.current).usable()) {
    TPoolDisk& disk = list.at(list.current);
    if (!make_sure_of_disk(run_, disk.VOLSER, disk.DISKDRV)) fail("Failure to mount disk", EXIT_RUN_FAILED);
    return list.current;
  }
  // Another disk, perhaps a prompt: the files written so far are settled first.
  settle(run_);
  if (list.current == 0) list.current = 1;
  process_pending(run_, false);
  auto search = [&list] {
    while (list.current <= list.count() && !list.at(list.current).usable()) ++list.current;
    return list.current <= list.count();
  };
  if (!search()) {
    const std::string word(list.word());
    const std::string arguments(list.enrol_arguments());
    free_pool(run_);
    run_.line("No more " + word + ", disks available");
    {
      const OnOwn own(run_);
      const common::LentToChild lent(*run_.system);
      common::run_program(run_.process, run_.program_dir + "\\~ENROL.EXE", arguments);
    }
    build_pool(run_);
    if (list.current == 0) list.current = 1;
    if (!search()) fail("Still no more disks available", EXIT_RUN_FAILED);
  }
  TPoolDisk& disk = list.at(list.current);
  bool mounted = false;
  {
    const OnOwn own(run_);
    mounted = common::mount_disk(run_.process, disk.VOLSER.view(), disk.DISKDRV, run_.pool_serial);
  }
  if (!mounted) fail("Failure to mount disk", EXIT_RUN_FAILED);
  run_.mounted_drive = disk.DISKDRV;
  run_.mounted_volser = disk.VOLSER;
  return list.current;
}

void FileWriter::fill_piece(std::uint16_t piece, const std::string& path) {
  const OnOwn own(run_);
  const auto& calls = run_.process.calls();
  lzhuf::TLzhufParams& codec = run_.codec;
  if (compressed_) {
    const std::uint32_t before = first_ ? 0 : codec.OUTCOUNT.get();
    codec.FUNC = first_ ? lzhuf::LZ_START : lzhuf::LZ_RESUME;
    codec.INHANDLE = input_;
    codec.OUTHANDLE = piece;
    codec.INSIZE = static_cast<std::uint32_t>(file_.dos_size);
    if (!made_ahead_) {
      lzhuf::lzhuf_encode(codec, run_.work, calls);
      if (first_ && codec.RESULT == lzhuf::LZ_DONE && outgrows_file(codec.OUTCOUNT.get())) {
        empty_piece(piece, path);
        codec.RESULT = lzhuf::LZ_NOT_COMPRESSIBLE;
      }
    } else if (made_ahead_->result == lzhuf::LZ_DONE && !outgrows_file(made_ahead_->bytes.size())) {
      lzhuf::lzhuf_write_encoded(codec, run_.work, made_ahead_->bytes, calls);
    } else {
      codec.RESULT = lzhuf::LZ_NOT_COMPRESSIBLE;
    }
    const std::uint16_t result = codec.RESULT;
    if (result == lzhuf::LZ_NOT_COMPRESSIBLE) {
      compressed_ = false;
      if (input_open_) (void)calls.seek(input_, 0, platform::SeekFrom::start);
    } else if (result == lzhuf::LZ_DONE || result == lzhuf::LZ_OUTPUT_FULL) {
      piece_bytes_ = codec.OUTCOUNT.get() - before;
      complete_ = result == lzhuf::LZ_DONE;
      return;
    } else {
      (void)calls.close(piece);
      fail("Bad RC from Compress, RC=" + std::to_string(result), EXIT_RUN_FAILED);
    }
  }
  // A plain copy goes on where the last disk stopped, the rest of its last block included.
  if (!input_open_) open_input();
  if (!first_) (void)calls.seek(input_, static_cast<std::int32_t>(plain_done_), platform::SeekFrom::start);
  common::CopyProgress progress;
  common::copy_data(run_.process, input_, piece, progress, true);
  piece_bytes_ = progress.total;
  plain_done_ += progress.total;
  if (progress.read_error != platform::DosError::none || progress.write_error != platform::DosError::none) {
    (void)calls.close(piece);
    const std::string text =
        progress.read_error != platform::DosError::none
            ? " " + file_.path + " Read error " + std::to_string(platform::code(progress.read_error))
            : " " + path + " Write error " + std::to_string(platform::code(progress.write_error));
    fail(text + " " + std::string(run_.function_name()) + " Failed", EXIT_RUN_FAILED);
  }
  complete_ = progress.end_reached;
}

// Cuts the piece back to nothing for the plain copy: what it kept of the stream would follow the file.
void FileWriter::empty_piece(std::uint16_t piece, const std::string& path) {
  const auto& calls = run_.process.calls();
  const auto cut = calls.cut_at(piece, 0);
  if (cut) return;
  (void)calls.close(piece);
  fail(common::error_line(platform::code(cut.error()), common::OP_WRITING, path), EXIT_RUN_FAILED);
}

void FileWriter::record_piece(TPoolDisk& disk, std::uint16_t number) {
  const std::uint32_t created = alloc_backup_record(run_);
  const OnMonitor monitor(run_);
  if (first_) {
    record_.BACKPTR = created;
  } else {
    const std::uint32_t previous = pieces_.back();
    TBackupRec before = common::read_backups_ctl(run_.process, run_.backups(), previous);
    before.NEXTPTR = created;
    before.FLAGS = static_cast<std::uint8_t>(before.FLAGS & ~PIECE_DUPLEX_PENDING);
    common::write_backups_ctl(run_.process, run_.backups(), previous, before);
  }
  TBackupRec piece{};
  piece.DISKID = disk.slot;
  piece.FILEID = number;
  piece.SIZE =
      static_cast<std::uint32_t>(common::round_up(static_cast<std::int32_t>(piece_bytes_), disk.CLSIZE));
  piece.DOSDT = file_.dos_datetime;
  piece.DOSSIZE = static_cast<std::uint32_t>(file_.dos_size);
  piece.NEXTPTR = older_;
  piece.BASEDRV = run_.letter;
  piece.BASEKEY = file_.key;
  piece.FLAGS =
      static_cast<std::uint8_t>((complete_ ? 0 : PIECE_CONTINUES) | (compressed_ ? PIECE_COMPRESSED : 0));
  if (simplex_) {
    piece.BKPDT = stamp_;
  } else {
    piece.BKPDT = run_.header.PENDHEAD;
    piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS | PIECE_DUPLEX_PENDING);
    run_.header.PENDHEAD = created;
    run_.header.PENDDISK = disk.slot;
    run_.header.PENDMODE = static_cast<std::uint8_t>(run_.mode);
    run_.header.PENDPURGE = 1;
  }
  // The piece before the chain's head names it: a stop in between leaves a piece that nothing owns, which
  // the next run's start gives back, where a head written first would name a record never written.
  common::write_backups_ctl(run_.process, run_.backups(), created, piece);
  if (!simplex_) run_.write_header();
  pieces_.push_back(created);
}

void FileWriter::fail(std::string_view text, int exit_code) {
  const std::string line(text);
  roll_back(run_, pieces_, stamp_);
  run_.stop(line, exit_code);
}

// The file's pieces go out; then it waits with the others of its batch to be named. A duplex file, or
// any file of a run that stops at a target, is settled at once, its pieces committed as they are written.
void FileWriter::write() {
  read_record();
  older_ = record_.BACKPTR;
  stamp_ = run_.now();
  // A stream made ahead is all a compressed file needs; the file is opened only when it is read now.
  if (!made_ahead_ || made_ahead_->result != lzhuf::LZ_DONE) open_input();
  simplex_ = run_.options.force_simplex || ((record_.FLAGS & CAT_DUPLEX) == 0 && !run_.options.force_duplex);
  batched_ = simplex_ && !run_.options.target;
  PoolList& list = simplex_ ? run_.simplex : run_.duplex;
  while (!complete_) write_piece(list);
  close_input();

  WrittenFile written;
  written.file = file_;
  written.record = record_;
  written.pieces = std::move(pieces_);
  pieces_.clear();
  written.stamp = stamp_;
  written.simplex = simplex_;
  written.compressed = compressed_;
  written.committed = !batched_;
  written.stream = compressed_ ? run_.codec.OUTCOUNT.get() : file_.dos_size;
  written.first_clsize = first_clsize_;
  run_.written.push_back(std::move(written));
  if (!batched_ || run_.written.size() >= BATCH_FILES) settle(run_);
}

// One piece onto the disk the list has next: its file, its disk record and its backup record.
void FileWriter::write_piece(PoolList& list) {
  const std::size_t index = choose_disk(list);
  if (first_) {
    compressed_ = file_.dos_size > list.at(index).CLSIZE;
    first_clsize_ = list.at(index).CLSIZE;
  }
  if (list.at(index).DCHAIN != 0 && (simplex_ || run_.header.PENDPURGE == 0))
    purge_delete_chain(run_, list.at(index), simplex_);

  TPoolDisk& disk = list.at(index);
  const std::uint16_t number = disk.NXTFILEN;
  const std::string path = piece_path(disk.DISKDRV, number);
  std::uint16_t piece = 0;
  {
    const OnOwn own(run_);
    auto created = common::create_file(run_.process, path);
    if (!created)
      fail(common::error_line(platform::code(created.error()), common::OP_CREATING, path), EXIT_RUN_FAILED);
    piece = *created;
  }
  disk.NXTFILEN = static_cast<std::uint16_t>(disk.NXTFILEN + 1);
  disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES + 1);
  fill_piece(piece, path);
  {
    const OnOwn own(run_);
    // On the disk before the catalogue names it: the file may be emptied once the catalogue does, and a
    // disk's write-back would otherwise come after that. A batch's pieces reach it with one flush.
    if (auto committed = batched_ ? platform::DosResult<void>{} : run_.process.calls().commit(piece);
        !committed) {
      (void)run_.process.calls().close(piece);
      fail(" " + path + " Write error " + std::to_string(platform::code(committed.error())) + " " +
               std::string(run_.function_name()) + " Failed",
           EXIT_RUN_FAILED);
    }
    if (auto closed = run_.process.calls().close(piece); !closed)
      fail(common::error_line(platform::code(closed.error()), common::OP_CLOSING, path), EXIT_RUN_FAILED);
    disk.SPACE = drive_free_space(run_, disk.DISKDRV);
  }
  write_disk_record(run_, disk);
  record_piece(disk, number);
  first_ = false;
}

void FileWriter::close_input() {
  if (!input_open_) return;
  const OnOwn own(run_);
  if (auto closed = run_.process.calls().close(input_); !closed)
    fail(common::error_line(platform::code(closed.error()), common::OP_CLOSING, file_.path), EXIT_RUN_FAILED);
}

// The file's record names the new generation; whether the file is to be emptied: it is Zolved-Out from
// now on only if it is still what was backed up.
bool name_the_generation(Run& run, WrittenFile& written) {
  TCatRec& record = written.record;
  const FileToWrite& file = written.file;
  record.DOSDT = file.dos_datetime;
  record.DOSSIZE = static_cast<std::uint32_t>(file.dos_size);
  if (record.BACKCUR < 255) record.BACKCUR = static_cast<std::uint8_t>(record.BACKCUR + 1);
  record.COMPRAT = written.compressed && written.stream > 0
                       ? static_cast<std::uint16_t>(std::int64_t(file.dos_size) * 100 / written.stream)
                       : 0;
  record.FLAGS = static_cast<std::uint8_t>(record.FLAGS & ~CAT_DELETED);
  const bool empty_now = written.simplex && run.zolve_out() &&
                         still_as_backed_up(run, file.path, file.dos_size, file.dos_datetime);
  if (empty_now) record.ZLVDT = written.stamp;
  return empty_now;
}

std::string statistics_line(const Run& run, const WrittenFile& written, std::int64_t freed) {
  const FileToWrite& file = written.file;
  std::string text = name_and_extension(file.key) + " " + pad_left(std::to_string(file.dos_size), 10) + " " +
                     common::date_time_text(file.dos_datetime, run.country, run.order) + " " +
                     pad_left(std::to_string(freed), 10) + " ";
  if (written.first_clsize >= file.dos_size) {
    text += "(Not-Cmp)";
  } else if (!written.compressed) {
    text += "(Bad-Cmp)";
  } else {
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, "%5.2f ", written.record.COMPRAT.get() / 100.0);
    text += ratio;
  }
  return text;
}

// Takes back the new pieces of every file from `first` on.
void roll_back_from(Run& run, std::vector<WrittenFile>& files, std::size_t first) {
  for (std::size_t i = first; i < files.size(); ++i) roll_back(run, files[i].pieces, files[i].stamp);
}

// The pieces' records and their disks' next file numbers reach the disk before the catalogue names the
// generations: a record that is reused from the free chain is written in place, and after a power cut
// the catalogue would otherwise lead to what the record held before, or a piece file be written over.
// Pieces not committed as they were written reach their disks first, with one flush of every drive.
void commit_pieces_and_records(Run& run, std::vector<WrittenFile>& files) {
  const bool flush =
      std::any_of(files.begin(), files.end(), [](const WrittenFile& w) { return !w.committed; });
  if (flush) {
    const OnOwn own(run);
    if (auto flushed = run.process.calls().flush_buffers(); !flushed) {
      roll_back_from(run, files, 0);
      run.stop(" " + files.front().file.path + " Write error " +
                   std::to_string(platform::code(flushed.error())) + " " + std::string(run.function_name()) +
                   " Failed",
               EXIT_RUN_FAILED);
    }
  }
  const OnMonitor monitor(run);
  for (const auto& [handle, object] :
       {std::pair{run.backups(), BACKUPS_CTL}, std::pair{run.disks(), DISKS_CTL}}) {
    if (auto committed = run.process.calls().commit(handle); !committed) {
      roll_back_from(run, files, 0);
      run.stop(common::error_line(platform::code(committed.error()), common::OP_WRITING, object),
               EXIT_RUN_FAILED);
    }
  }
}

}  // namespace

bool still_as_backed_up(Run& run, std::string_view path, std::int32_t size, std::uint32_t datetime) {
  const OnOwn own(run);
  const auto& calls = run.process.calls();
  std::array<std::uint8_t, 128> dta{};
  auto previous = calls.get_dta();
  (void)calls.set_dta(dta);
  const bool found = static_cast<bool>(calls.find_first(path, 0x27));
  const auto& entry = *reinterpret_cast<const platform::FindData*>(dta.data());
  const bool same =
      found && static_cast<std::int32_t>(entry.size.get()) == size && entry.datetime().packed == datetime;
  if (previous) (void)calls.set_dta(*previous);
  return same;
}

void store_record(Run& run, common::CatalogueCopy& catalogue, const TCatRec& record) {
  const OnMonitor monitor(run);
  int status = common::locked_update(catalogue, record, false);
  if (status == 1) status = common::locked_insert(catalogue, record);
  if (status != 0)
    run.stop(common::error_line(status, common::OP_UPDATING, common::database_object(catalogue.letter())),
             EXIT_RUN_FAILED);
  commit_catalogue(run, catalogue);
}

bool empty_file(Run& run, common::CatalogueCopy& catalogue, TCatRec& record, std::string_view path) {
  bool made = record.BACKPTR != 0 && still_as_backed_up(run, path, record.dos_size(), record.DOSDT);
  if (made) {
    const OnOwn own(run);
    made = common::make_stub(*run.system, path);
    // Emptied, with only its date left to set: the data is on the pool now, and the record must keep
    // saying so, or the empty file would pass for the real one.
    if (!made) made = !still_as_backed_up(run, path, record.dos_size(), record.DOSDT);
  }
  if (!made) {
    record.ZLVDT = 0;
    store_record(run, catalogue, record);
    run.line(std::string(path) + " could not be emptied, it stays on the hard disk");
    return false;
  }
  const OnMonitor monitor(run);
  common::drop_dir_cache_entry(*run.system, record.DATKEY, catalogue.drive());
  return true;
}

void settle(Run& run) {
  if (run.written.empty()) return;
  std::vector<WrittenFile> files = std::move(run.written);
  run.written.clear();
  common::CatalogueCopy& catalogue = run.catalogue(run.drive);
  commit_pieces_and_records(run, files);

  std::vector<bool> empty_now(files.size());
  std::size_t named = 0;
  int status = 0;
  {
    const OnMonitor monitor(run);
    for (; named < files.size(); ++named) {
      empty_now[named] = name_the_generation(run, files[named]);
      status = common::locked_update(catalogue, files[named].record, false);
      if (status == 1) status = common::locked_insert(catalogue, files[named].record);
      if (status != 0) break;
    }
  }
  // Those the catalogue names now have nothing to take back; the pieces of the others go back.
  roll_back_from(run, files, named);
  if (named > 0) commit_catalogue(run, catalogue);

  // Only now that the catalogue names the new generations: the release of old ones, the stub last.
  for (std::size_t i = 0; i < named; ++i) {
    WrittenFile& written = files[i];
    std::int64_t freed = common::round_up(written.file.dos_size, run.cluster);
    if (written.simplex) {
      const std::uint8_t before = written.record.BACKCUR;
      release_old_generations(run, catalogue, written.record);
      if (written.record.BACKCUR != before) store_record(run, catalogue, written.record);
      if (run.zolve_out() && !(empty_now[i] && empty_file(run, catalogue, written.record, written.file.path)))
        freed = 0;
    }
    const std::int64_t used =
        common::round_up(static_cast<std::int32_t>(written.stream), written.first_clsize);
    run.line(statistics_line(run, written, freed));
    run.directory.used += used;
    run.directory.freed += freed;
    run.free_now += freed;
  }
  if (status != 0)
    run.stop(common::error_line(status, common::OP_UPDATING, common::database_object(run.letter)),
             EXIT_RUN_FAILED);
}

bool writes_generation(const Run& run, const FileToWrite& file) {
  if (file.dos_size == 0) return false;
  if (file.unchanged()) return run.options.force && !run.zolve_out();
  return !(run.zolve_out() && run.options.already_backed_up);
}

FileOutcome write_file_backup(Run& run, const FileToWrite& file, const lzhuf::EncodedStream* made_ahead) {
  const std::string name = name_and_extension(file.key);
  if (file.dos_size == 0) {
    run.line(name + " has 0 size, not processed");
    return {};
  }
  const bool unchanged = file.unchanged();
  common::CatalogueCopy& catalogue = run.catalogue(run.drive);
  if (unchanged && run.zolve_out()) {
    run.line(name + " Current Backup used");
    TCatRec record{};
    {
      const OnMonitor monitor(run);
      const keyfile::TKeyStatus status = catalogue.find(record, file.key);
      if (status != keyfile::KEY_OK)
        run.stop(common::error_line(status, common::OP_READING, common::database_object(run.letter)),
                 EXIT_RUN_FAILED);
    }
    record.ZLVDT = run.now();
    record.FLAGS = static_cast<std::uint8_t>(record.FLAGS & ~CAT_DELETED);
    store_record(run, catalogue, record);
    FileOutcome outcome;
    if (empty_file(run, catalogue, record, file.path))
      outcome.freed = common::round_up(file.dos_size, run.cluster);
    return outcome;
  }
  if (unchanged && !run.options.force) {
    run.line(name + " Already backed up");
    return {};
  }
  if (run.zolve_out() && run.options.already_backed_up && !unchanged) {
    run.line(name + " In need of a backup");
    return {};
  }
  FileWriter writer(run, file, made_ahead, catalogue);
  writer.write();
  return {};
}

}  // namespace evict
