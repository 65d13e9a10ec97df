// Which files of a directory the run takes, and in which order: those whose catalogue records pass the
// rules, oldest access first (ties in key order, the order the walker delivers them), until the drive has
// the free space asked for. The system's own files are never moved out: without the monitor's programs,
// its parameters, the catalogues and the control files nothing could ever be brought back. Nor are the
// files the monitor holds open backed up.

#include <algorithm>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/system_files.h"
#include "evict/run.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace evict {

using namespace formats;

namespace {

bool never_moved_out(Run& run, const std::string& path) {
  const std::string install = platform::upper_case(run.system->install_dir());
  for (const char* name : {"~ZOLVE.EXE", "~RESIDE.EXE", "~ZOLVE.PRM"})
    if (path == install + "\\" + name) return true;
  return common::held_by_monitor(*run.system, path);
}

struct Found {
  std::uint8_t attributes = 0;
  std::int32_t size = 0;
  std::uint32_t datetime = 0;
};

std::optional<Found> search(Run& run, const std::string& path) {
  const OnOwn own(run);
  const auto& calls = run.process.calls();
  std::array<std::uint8_t, 128> dta{};
  auto previous = calls.get_dta();
  (void)calls.set_dta(dta);
  std::optional<Found> found;
  if (calls.find_first(path, 0x3F)) {
    const auto& entry = *reinterpret_cast<const platform::FindData*>(dta.data());
    found = Found{entry.attributes, static_cast<std::int32_t>(entry.size.get()), entry.datetime().packed};
  }
  if (previous) (void)calls.set_dta(*previous);
  return found;
}

}  // namespace

std::string file_path(std::string_view directory, const TCatKey& key) {
  return common::path_of_key(directory, key);
}

bool Candidates::considered(const TCatRec& record, const Run& run) {
  if (record.RECIND != CAT_FILE || record.ZLVDT != 0) return false;
  if (run.options.cutoff != 0 && record.ACCDT.get() > run.options.cutoff) return false;
  if ((record.FLAGS & ZLVNOZLV) != 0 && run.mode == Mode::zolve_out) return false;
  return record.BACKMAX != BACKMAX_NONE;
}

void Candidates::put_in_order(std::vector<TCatRec>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const TCatRec& a, const TCatRec& b) { return a.ACCDT.get() < b.ACCDT.get(); });
}

void Candidates::add(const TCatRec& record, const Run& run) {
  if (record.RECIND == CAT_FILE && record.ZLVDT != 0) {
    zolved_out_.push_back(record.DATKEY);
  } else if (considered(record, run)) {
    list_.push_back(record);
  }
}

std::optional<FileToWrite> file_to_write(Run& run, std::string_view directory, const TCatRec& record) {
  const std::string path = file_path(directory, record.DATKEY);
  if (path.find('?') != std::string::npos) return std::nullopt;
  // A backup that took a catalogue or a control file would copy it in the middle of the monitor's work.
  if (run.zolve_out() ? never_moved_out(run, path) : common::held_by_monitor(*run.system, path))
    return std::nullopt;
  const std::optional<Found> found = search(run, path);
  if (!found || (found->attributes & 0x17) != 0)
    return std::nullopt;  // read-only, hidden, system, a directory

  FileToWrite file;
  file.path = path;
  file.dos_size = found->size;
  file.dos_datetime = found->datetime;
  file.key = record.DATKEY;
  file.backup_size = record.dos_size();
  file.backup_datetime = record.DOSDT;
  file.backup_pointer = record.BACKPTR;
  file.compression = record.compression_ratio();
  file.duplex = (record.FLAGS & CAT_DUPLEX) != 0;
  return file;
}

// A file that is Zolved-Out yet still holds data on the hard disk was left by a run that stopped between
// the record and the stub, by a ZolveIn that stopped half-way (its part of the file still has the stub's
// date-time 0), or was written over its stub past the monitor (while the system was not running, or
// through the host's folder); one that is empty but dated, by a run that stopped between emptying the
// file and dating the stub. The stub is made only when the record's newest backup is the one it says
// and the file is what that backup holds, by its size and date-time, or what a stopped run or ZolveIn
// leaves. Any other data is the file as it is now: its record says again that the data is on the disk,
// and the run takes the file as it takes any changed file.
void Candidates::finish_stubs(Run& run, std::string_view directory) {
  if (run.options.simulate) zolved_out_.clear();
  common::CatalogueCopy& catalogue = run.catalogue(run.drive);
  for (const TCatKey& key : zolved_out_) {
    TCatRec record{};
    bool backed_up = false;
    {
      const OnMonitor monitor(run);
      if (catalogue.find(record, key) != keyfile::KEY_OK || record.ZLVDT == 0) continue;
      if (record.BACKPTR != 0) {
        const TBackupRec newest = common::read_backups_ctl(run.process, run.backups(), record.BACKPTR);
        backed_up = newest.DOSDT == record.DOSDT && newest.DOSSIZE == record.DOSSIZE;
      }
    }
    const std::string path = file_path(directory, key);
    const std::optional<Found> found = search(run, path);
    if (!found || (found->attributes & platform::ATTR_DIRECTORY) != 0) continue;
    // A stub as it should be; and an empty file whose record names no backup has nothing to be made of.
    if (found->size == 0 && (found->datetime == 0 || !backed_up)) continue;
    const bool as_backed_up = found->size == record.dos_size() && found->datetime == record.DOSDT.get();
    if (backed_up && (found->size == 0 || found->datetime == 0 || as_backed_up)) {
      const OnOwn own(run);
      if (!common::make_stub(*run.system, path)) continue;
      run.free_now += common::round_up(found->size, run.cluster);
      const OnMonitor monitor(run);
      common::drop_dir_cache_entry(*run.system, record.DATKEY, catalogue.drive());
    } else {
      record.ZLVDT = 0;
      store_record(run, catalogue, record);
      // New data beside a backup that its record rightly names is a changed file, taken in this run.
      if (backed_up) add(record, run);
    }
  }
  zolved_out_.clear();
}

void Candidates::process(Run& run, const common::WalkPlace& place) {
  const std::string_view directory = place.directory;
  put_in_order(list_);
  if (!run.options.simulate) ahead_.enter(place, list_);
  for (std::size_t index = 0; index < list_.size(); ++index) {
    if (run.options.target && run.free_now >= *run.options.target) continue;
    std::optional<FileToWrite> file = file_to_write(run, directory, list_[index]);
    if (!file) continue;
    FileOutcome outcome;
    if (run.options.simulate) {
      outcome = simulate_file(run, *file);
    } else {
      ahead_.reach(index);
      const std::optional<lzhuf::EncodedStream> made_ahead = ahead_.take(*file);
      outcome = write_file_backup(run, *file, made_ahead ? &*made_ahead : nullptr);
      run.directory.used += outcome.used;
      run.directory.files += 1;
    }
    run.directory.freed += outcome.freed;
    run.free_now += outcome.freed;
  }
  settle(run);
  list_.clear();
}

}  // namespace evict
