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
// where its data went, so a commit that fails ends the run as a failed update does.
void commit_catalogue(Run& run, common::CatalogueCopy& catalogue) {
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

std::string piece_path(char drive, std::uint16_t number) {
  return std::string(1, drive) + ":\\~ZOLVE\\" + std::to_string(number);
}

std::string pad_left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::int32_t drive_free_space(Run& run, char drive) {
  const auto free = run.process.calls().disk_free(static_cast<std::uint8_t>(drive - 'A' + 1));
  if (!free) return 0;
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(free->free_bytes(), std::numeric_limits<std::int32_t>::max()));
}

// The writer's state for one file.
class FileWriter {
 public:
  FileWriter(Run& run, const FileToWrite& file, common::CatalogueCopy& catalogue)
      : run_(run), file_(file), catalogue_(catalogue) {}

  FileOutcome write();

 private:
  void read_record();
  void open_input();
  std::size_t choose_disk(PoolList& list);
  void fill_piece(std::uint16_t piece_handle, const std::string& path);
  void record_piece(TPoolDisk& disk, std::uint16_t number);
  [[noreturn]] void fail(std::string_view text, int exit_code);
  void commit_control_files();
  void roll_back();
  void write_piece(PoolList& list);
  void close_input();
  bool name_the_generation(std::int64_t stream);
  std::string statistics_line(std::int64_t freed) const;

  Run& run_;
  const FileToWrite& file_;
  common::CatalogueCopy& catalogue_;
  TCatRec record_{};
  std::uint32_t older_ = 0;
  std::uint32_t stamp_ = 0;
  std::uint16_t input_ = 0;
  bool compressed_ = false;
  bool complete_ = false;
  bool first_ = true;
  bool simplex_ = true;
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
}

// Keeps the list's disk while it is usable, else moves on to the next usable one, asking ~ENROL for more
// when the list runs out. Either way the disk in the drive is proved to be that disk before it is used.
std::size_t FileWriter::choose_disk(PoolList& list) {
  if (list.current != 0 && list.at(list.current).usable()) {
    TPoolDisk& disk = list.at(list.current);
    if (!make_sure_of_disk(run_, disk.VOLSER, disk.DISKDRV)) fail("Failure to mount disk", EXIT_RUN_FAILED);
    return list.current;
  }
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
    if (!file_.stream) {
      lzhuf::lzhuf_encode(codec, run_.work, calls);
    } else if (file_.stream->result == lzhuf::LZ_DONE) {
      lzhuf::lzhuf_write_encoded(codec, run_.work, file_.stream->bytes, calls);
    } else {
      codec.RESULT = file_.stream->result;
    }
    const std::uint16_t result = codec.RESULT;
    if (result == lzhuf::LZ_NOT_COMPRESSIBLE) {
      compressed_ = false;
      (void)calls.seek(input_, 0, platform::SeekFrom::start);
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
    run_.write_header();
  }
  common::write_backups_ctl(run_.process, run_.backups(), created, piece);
  pieces_.push_back(created);
}

// Takes the file's new pieces off the pending chain and onto their disks' delete chains. The pending
// chain is followed from its head through this file's pieces, so it stays right even when pending copies
// were made while the file was being written and some of its pieces carry a date where a link was.
void FileWriter::roll_back() {
  if (pieces_.empty()) return;
  const OnMonitor monitor(run_);
  const auto mine = [this](std::uint32_t number) {
    return std::find(pieces_.begin(), pieces_.end(), number) != pieces_.end();
  };
  bool queued = false;
  for (const std::uint32_t number : pieces_) {
    const TBackupRec piece = common::read_backups_ctl(run_.process, run_.backups(), number);
    if ((piece.FLAGS & PIECE_DUPLEX_PENDING) == 0) continue;
    if (run_.header.PENDHEAD != number) {
      common::halt(run_.process, "Hell and high water", EXIT_HELL_AND_HIGH_WATER);
    }
    queued = true;
  }
  if (queued) {
    std::uint32_t head = run_.header.PENDHEAD;
    while (head != 0 && mine(head)) head = common::read_backups_ctl(run_.process, run_.backups(), head).BKPDT;
    run_.header.PENDHEAD = head;
    run_.write_header();
  }
  for (const std::uint32_t number : pieces_) {
    TBackupRec piece = common::read_backups_ctl(run_.process, run_.backups(), number);
    TDiskRec disk = common::read_disks_ctl(run_.process, run_.disks(), piece.DISKID);
    disk.set_space(disk.space() + piece.size());
    if (disk.NUMFILES > 0) disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES - 1);
    piece.NEXTPTR = disk.DCHAIN;
    piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS & ~(PIECE_CONTINUES | PIECE_DUPLEX_PENDING));
    if (queued) piece.BKPDT = stamp_;  // a link no longer: the piece has left the pending chain
    disk.DCHAIN = number;
    common::write_backups_ctl(run_.process, run_.backups(), number, piece);
    common::update_disks_ctl(run_.process, run_.disks(), piece.DISKID, disk);
    for (PoolList* list : {&run_.simplex, &run_.duplex}) {
      for (TPoolDisk& entry : list->disks) {
        if (entry.slot != piece.DISKID) continue;
        entry.SPACE = disk.space();
        entry.NUMFILES = disk.NUMFILES;
        entry.DCHAIN = disk.DCHAIN;
      }
    }
  }
  pieces_.clear();
}

void FileWriter::fail(std::string_view text, int exit_code) {
  const std::string line(text);
  roll_back();
  run_.stop(line, exit_code);
}

// The pieces' records and their disks' next file numbers reach the disk before the catalogue names the
// generation: a record that is reused from the free chain is written in place, and after a power cut
// the catalogue would otherwise lead to what the record held before, or a piece file be written over.
void FileWriter::commit_control_files() {
  for (const auto& [handle, object] :
       {std::pair{run_.backups(), BACKUPS_CTL}, std::pair{run_.disks(), DISKS_CTL}}) {
    if (auto committed = run_.process.calls().commit(handle); !committed)
      fail(common::error_line(platform::code(committed.error()), common::OP_WRITING, object),
           EXIT_RUN_FAILED);
  }
}

FileOutcome FileWriter::write() {
  read_record();
  older_ = record_.BACKPTR;
  stamp_ = run_.now();
  open_input();
  simplex_ = run_.options.force_simplex || ((record_.FLAGS & CAT_DUPLEX) == 0 && !run_.options.force_duplex);
  PoolList& list = simplex_ ? run_.simplex : run_.duplex;
  while (!complete_) write_piece(list);
  close_input();

  const std::int64_t stream = compressed_ ? run_.codec.OUTCOUNT.get() : file_.dos_size;
  const bool empty_now = name_the_generation(stream);

  // Only now that the catalogue names the new generation: the release of old ones, the stub last.
  FileOutcome outcome;
  outcome.freed = common::round_up(file_.dos_size, run_.cluster);
  if (simplex_) {
    const std::uint8_t before = record_.BACKCUR;
    release_old_generations(run_, catalogue_, record_);
    if (record_.BACKCUR != before) store_record(run_, catalogue_, record_);
    if (run_.zolve_out() && !(empty_now && empty_file(run_, catalogue_, record_, file_.path)))
      outcome.freed = 0;
  }
  outcome.used = common::round_up(static_cast<std::int32_t>(stream), first_clsize_);
  run_.line(statistics_line(outcome.freed));
  return outcome;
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
    // On the disk before any record names it: the file may be emptied once the catalogue does, and a
    // disk's write-back would otherwise come after that.
    if (auto committed = run_.process.calls().commit(piece); !committed) {
      (void)run_.process.calls().close(piece);
      fail(" " + path + " Write error " + std::to_string(platform::code(committed.error())) + " " +
               std::string(run_.function_name()) + " Failed",
           EXIT_RUN_FAILED);
    }
    if (!run_.process.calls().close(piece))
      fail(common::error_line(6, common::OP_CLOSING, path), EXIT_RUN_FAILED);
    disk.SPACE = drive_free_space(run_, disk.DISKDRV);
  }
  write_disk_record(run_, disk);
  record_piece(disk, number);
  first_ = false;
}

void FileWriter::close_input() {
  const OnOwn own(run_);
  if (auto closed = run_.process.calls().close(input_); !closed)
    fail(common::error_line(platform::code(closed.error()), common::OP_CLOSING, file_.path), EXIT_RUN_FAILED);
}

// The file's record names the new generation, after the control files are committed. Whether the file
// is to be emptied: it is Zolved-Out from now on only if it is still what was backed up.
bool FileWriter::name_the_generation(std::int64_t stream) {
  record_.DOSDT = file_.dos_datetime;
  record_.DOSSIZE = static_cast<std::uint32_t>(file_.dos_size);
  if (record_.BACKCUR < 255) record_.BACKCUR = static_cast<std::uint8_t>(record_.BACKCUR + 1);
  record_.COMPRAT =
      compressed_ && stream > 0 ? static_cast<std::uint16_t>(std::int64_t(file_.dos_size) * 100 / stream) : 0;
  record_.FLAGS = static_cast<std::uint8_t>(record_.FLAGS & ~CAT_DELETED);
  const bool empty_now = simplex_ && run_.zolve_out() &&
                         still_as_backed_up(run_, file_.path, file_.dos_size, file_.dos_datetime);
  if (empty_now) record_.ZLVDT = stamp_;
  const OnMonitor monitor(run_);
  commit_control_files();
  int status = common::locked_update(catalogue_, record_, false);
  if (status == 1) status = common::locked_insert(catalogue_, record_);
  if (status != 0)
    fail(common::error_line(status, common::OP_UPDATING, common::database_object(run_.letter)),
         EXIT_RUN_FAILED);
  pieces_.clear();  // the catalogue names the generation now: nothing to take back
  commit_catalogue(run_, catalogue_);
  return empty_now;
}

std::string FileWriter::statistics_line(std::int64_t freed) const {
  std::string text = name_and_extension(file_.key) + " " + pad_left(std::to_string(file_.dos_size), 10) +
                     " " + common::date_time_text(file_.dos_datetime, run_.country, run_.order) + " " +
                     pad_left(std::to_string(freed), 10) + " ";
  if (first_clsize_ >= file_.dos_size) {
    text += "(Not-Cmp)";
  } else if (!compressed_) {
    text += "(Bad-Cmp)";
  } else {
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, "%5.2f ", record_.COMPRAT.get() / 100.0);
    text += ratio;
  }
  return text;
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

bool writes_generation(const Run& run, const FileToWrite& file) {
  if (file.dos_size == 0) return false;
  if (file.unchanged()) return run.options.force && !run.zolve_out();
  return !(run.zolve_out() && run.options.already_backed_up);
}

FileOutcome write_file_backup(Run& run, const FileToWrite& file) {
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
  FileWriter writer(run, file, catalogue);
  return writer.write();
}

}  // namespace evict
