#include "restore/restore_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/disk_mount.h"
#include "common/dos_helpers.h"
#include "common/generation_reader.h"
#include "common/line_input.h"
#include "common/messages.h"
#include "common/system_files.h"
#include "lzhuf/lzhuf.h"
#include "platform/dos/dos.h"

namespace restore {

using common::ReadEnd;
using platform::DosError;

namespace {

// The most that wait for one flush: enough files that the flush costs little each, and few enough bytes
// that their lines come every second or so.
constexpr std::size_t UNSETTLED_FILES = 1024;
constexpr std::uint64_t UNSETTLED_BYTES = 32u << 20;

// Decoding ahead holds each file's piece and its decoded bytes until the file is written: never more
// than this in all, so that the restore stays well inside its memory. A file larger than that on its
// own is decoded as it is written.
constexpr std::size_t AHEAD_BYTES = 12u << 20;

// One thread for each core but the one that writes. (Asking for the cores reads a file of the host.)
std::size_t ahead_threads() {
  static const std::size_t threads = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::size_t{cores - 1} : std::size_t{1};
  }();
  return threads;
}

// Makes a process current for its life and puts back whichever was current before, so that it can be
// used both inside the walk (the monitor's process current) and outside it.
class PspTurn {
 public:
  PspTurn(platform::Dos& dos, std::uint16_t psp) : dos_(dos), saved_(dos.current_psp()) {
    dos.set_current_psp(psp);
  }
  ~PspTurn() { dos_.set_current_psp(saved_); }
  PspTurn(const PspTurn&) = delete;
  PspTurn& operator=(const PspTurn&) = delete;

 private:
  platform::Dos& dos_;
  std::uint16_t saved_;
};

// MONSTATE for the system's own calls that the monitor must not take for the user's.
class MonitorState {
 public:
  MonitorState(common::System& system, bool change, std::uint8_t state)
      : block_(system.block()), saved_(block_.MONSTATE), change_(change) {
    if (change_) block_.MONSTATE = state;
  }
  ~MonitorState() {
    if (change_) block_.MONSTATE = saved_;
  }
  MonitorState(const MonitorState&) = delete;
  MonitorState& operator=(const MonitorState&) = delete;

 private:
  formats::TMonitorBlock& block_;
  std::uint8_t saved_;
  bool change_;
};

std::string join(std::string_view directory, std::string_view rest) {
  while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  if (rest.empty()) return std::string(directory);
  if (!directory.empty() && directory.back() == '\\') return std::string(directory) + std::string(rest);
  return std::string(directory) + "\\" + std::string(rest);
}

// The scratch file a replacing restore writes: beside the target, with an extension the monitor leaves
// alone.
std::string scratch_path(const std::string& target) {
  const std::size_t slash = target.rfind('\\');
  return target.substr(0, slash + 1) + "~RESTORE.$$$";
}

struct Found {
  bool exists = false;
  std::uint32_t size = 0;
};

Found find_target(const platform::Process& process, const std::string& path) {
  std::array<std::uint8_t, sizeof(platform::FindData)> dta{};
  const platform::DosCalls& dos = process.calls();
  auto saved = dos.get_dta();
  (void)dos.set_dta(dta);
  Found found;
  if (dos.find_first(path, 0x3F)) {
    found.exists = true;
    platform::FindData data;
    std::memcpy(&data, dta.data(), sizeof data);
    found.size = data.size.get();
  }
  if (saved) (void)dos.set_dta(*saved);
  return found;
}

}  // namespace

struct Restorer::Target {
  std::string path;    // what the user gets
  std::string output;  // what is written: the path itself, or the scratch file that replaces it
  bool in_place_stub = false;
  std::uint16_t handle = 0;
  bool open = false;
};

// One file's piece, decoded by whichever comes first: a decoding thread, or the restore that needs it,
// which then reads the piece as it always has rather than wait for a thread that has not started.
struct DecodeJob {
  enum State : int { waiting, decoding, finished, taken };
  std::vector<std::uint8_t> input;
  std::uint32_t size = 0;
  std::atomic<int> state = waiting;  // waited on for the end of the decoding
  lzhuf::DecodedStream decoded;
};

struct Restorer::Ahead {
  std::uint32_t record = 0;
  std::string piece_path;
  std::uint32_t mounts = 0;
  std::size_t bytes = 0;
  std::shared_ptr<DecodeJob> job;
};

struct Restorer::Unsettled {
  TRestoreItem item;
  Target target;
};

Restorer::Restorer(common::System& system, common::CatalogueCopy& catalogue, const RestoreOptions& options,
                   common::Pager& pager, std::uint32_t pool_serial, std::uint8_t in_place_state)
    : system_(system),
      catalogue_(catalogue),
      options_(options),
      pager_(pager),
      pool_serial_(pool_serial),
      in_place_state_(in_place_state),
      work_(lzhuf::DECODER_WORK_SIZE) {}

Restorer::~Restorer() = default;

void Restorer::page(const std::string& line) {
  system_.process().write(line);
  pager_.page_line();
}

std::string Restorer::target_path(const TRestoreItem& item) const {
  if (!options_.renamed) return common::path_of_key(item.directory, item.DATKEY);
  const NamePattern& from = options_.path_pattern;
  const NamePattern& to = options_.new_pattern;
  auto pick = [](char path, char wanted, char own) {
    return path == '?' ? own : wanted == '?' ? path : wanted;
  };
  std::string name;
  for (std::size_t i = 0; i < 8; ++i) name += pick(from.name[i], to.name[i], item.DATKEY.FILENAME.view()[i]);
  std::string extension;
  for (std::size_t i = 1; i < 4; ++i)
    extension += pick(from.extension[i], to.extension[i], item.DATKEY.EXT.view()[i - 1]);
  name = common::trim_right(name);
  extension = common::trim_right(extension);
  const std::string beyond =
      item.directory.size() > start_directory_.size() ? item.directory.substr(start_directory_.size()) : "";
  return join(join(options_.new_directory, beyond), name + (extension.empty() ? "" : "." + extension));
}

bool Restorer::may_replace(const std::string& path) {
  switch (options_.replace) {
    case Replace::yes:
      return true;
    case Replace::no:
      page(path + " Not Replaced");
      return false;
    case Replace::prompt:
      break;
  }
  const platform::Process& process = system_.process();
  for (;;) {
    process.write(path + " Exists. Replace it (Y/N)?");
    std::string answer = common::read_line(process, true);
    if (!answer.empty() && answer[0] >= 'a' && answer[0] <= 'z')
      answer[0] = static_cast<char>(answer[0] - 32);
    if (answer == "Y") return true;
    if (answer == "N") return false;
  }
}

std::optional<char> Restorer::mount_backup_disk(std::uint16_t slot, const std::string& path) {
  const platform::Process& process = system_.process();
  formats::TDiskRec disk;
  char drive;
  {
    const PspTurn monitor(process.dos(), system_.block().WINTSRINFO.OWNERPSP);
    disk = common::read_disks_ctl(process, system_.disks_handle(), slot);
    drive = disk.DISKDRV;
    // The copy of a duplex pair is mounted where its main disk is.
    if (drive == ' ' || drive == '\0')
      drive = common::read_disks_ctl(process, system_.disks_handle(), disk.DUPLEXID).DISKDRV;
  }
  const PspTurn own(process.dos(), process.psp());
  if (!common::mount_disk(process, disk.VOLSER.view(), drive, pool_serial_)) {
    page(path + " Not restored, failure to mount disk");
    mounted_ = partner_ = 0;
    return std::nullopt;
  }
  ++mounts_;
  mounted_ = slot;
  partner_ = disk.DUPLEXID;
  mounted_drive_ = drive;
  return drive;
}

void Restorer::close_or_halt(std::uint16_t handle, const std::string& name) {
  if (auto closed = system_.process().calls().close(handle); !closed) {
    settle();
    common::halt(system_.process(),
                 common::error_line(platform::code(closed.error()), common::OP_CLOSING, name), 1);
  }
}

void Restorer::update_record(const TRestoreItem& item, bool deleted) {
  const platform::Process& process = system_.process();
  const PspTurn monitor(process.dos(), system_.block().WINTSRINFO.OWNERPSP);
  formats::TCatRec record{};
  const auto status = catalogue_.find(record, item.DATKEY);
  const std::string object = common::database_object(catalogue_.letter());
  if (status != keyfile::KEY_OK)
    common::halt(process, common::error_line(status, common::OP_READING, object), 1);
  if (deleted) {
    record.FLAGS = static_cast<std::uint8_t>(record.FLAGS | formats::CAT_DELETED);
  } else {
    record.ZLVDT = 0;
    record.FLAGS = static_cast<std::uint8_t>(record.FLAGS & ~formats::CAT_DELETED);
  }
  if (const int updated = common::locked_update(catalogue_, record, false); updated != 0)
    common::halt(process, common::error_line(updated, common::OP_UPDATING, object), 1);
}

void Restorer::abandon(const TRestoreItem& item, const Target& target, bool output_made) {
  const platform::Process& process = system_.process();
  failed_ = true;
  if (!output_made) return;
  if (target.open) (void)process.calls().close(target.handle);
  if (target.in_place_stub) {
    common::make_stub(system_, target.path);
    return;
  }
  {
    const MonitorState quiet(system_, target.output != target.path, in_place_state_);
    (void)common::delete_file(process, target.output);
  }
  if (item.DELETED && !options_.renamed && target.output == target.path) update_record(item, true);
}

// The reader's ways to the control files, the disks and the output, for one target. The functions
// outlive this call, so they hold the target and the process themselves, not this frame's names for them.
common::GenerationAccess Restorer::generation_access(Target& target, bool quiet) {
  common::GenerationAccess access;
  access.read_piece = [this, &process = system_.process()](std::uint32_t record) {
    const PspTurn monitor(process.dos(), system_.block().WINTSRINFO.OWNERPSP);
    return common::try_read_backups_ctl(process.calls(), system_.backups_handle(), record);
  };
  access.read_disk = [this, &process = system_.process()](std::uint16_t slot) {
    const PspTurn monitor(process.dos(), system_.block().WINTSRINFO.OWNERPSP);
    return common::try_read_disks_ctl(process.calls(), system_.disks_handle(), slot);
  };
  access.mount = [this, &target = target](std::uint16_t slot, const formats::TDiskRec&,
                                          common::DiskWanted why) -> std::optional<common::MountedDisk> {
    if (why == common::DiskWanted::piece && mounted_ != 0 && (slot == mounted_ || slot == partner_))
      return common::MountedDisk{mounted_drive_, partner_};
    settle();
    const std::optional<char> drive = mount_backup_disk(slot, target.path);
    if (!drive) return std::nullopt;
    return common::MountedDisk{*drive, partner_};
  };
  access.create_output = [this, &process = system_.process(), &target = target,
                          quiet]() -> platform::DosResult<std::uint16_t> {
    const MonitorState state(system_, quiet, in_place_state_);
    auto made = common::create_file_making_path(process, target.output);
    if (!made) return made;
    // A stub being filled keeps its date-time 0 until the file is whole, so that a restore stopped
    // half-way is not taken for data of the user's: the next open brings the whole file back.
    if (target.in_place_stub) {
      if (auto undated = process.calls().set_datetime(*made, {0}); !undated) {
        (void)process.calls().close(*made);
        return std::unexpected(undated.error());
      }
    }
    target.handle = *made;
    target.open = true;
    return made;
  };
  access.open_failure_is_read_error = false;
  access.spinner = true;
  access.decoded_ahead = [this](std::uint32_t record, const std::string& piece_path) {
    return decoded_ahead(record, piece_path);
  };
  return access;
}

// False when the file was abandoned; the faults that end the run do not come back.
bool Restorer::read_ended_well(const TRestoreItem& item, const Target& target,
                               const common::GenerationRead& read) {
  const platform::Process& process = system_.process();
  const std::string code = std::to_string(platform::code(read.error));
  if (read.end != ReadEnd::restored) settle();
  switch (read.end) {
    case ReadEnd::restored:
      return true;
    case ReadEnd::not_mounted:
      abandon(item, target, read.output_made);
      return false;
    case ReadEnd::open_failed:
      abandon(item, target, read.output_made);
      common::halt(process, common::error_line(code, common::OP_OPENING, read.piece_path), 1);
    case ReadEnd::create_failed:
      common::halt(process, common::error_line(code, common::OP_OPENING, target.path), 1);
    case ReadEnd::read_error:
      process.write_line(target.path + " Read error " + code + ", Cannot restore");
      abandon(item, target, read.output_made);
      return false;
    case ReadEnd::alternate_failed:
      process.write_line(target.path + " Read error on alternate disk, Cannot restore");
      abandon(item, target, read.output_made);
      return false;
    case ReadEnd::disk_full:
      process.write_line(target.path + " Disk Full error, Cannot restore");
      abandon(item, target, read.output_made);
      return false;
    case ReadEnd::write_error:
      if (read.decoder_result != 0)
        process.write_line("Decompression Error code is " + std::to_string(read.decoder_result));
      else
        process.write_line(target.path + " Disk Full error, Cannot restore");
      abandon(item, target, read.output_made);
      return false;
    case ReadEnd::decoder_error:
      process.write_line("Decompression Error code is " + std::to_string(read.decoder_result));
      abandon(item, target, read.output_made);
      return false;
  }
  return false;
}

// The whole generation is in, committed: only now does the old file make way for it.
void Restorer::replace_old_file(const Target& target) {
  const platform::Process& process = system_.process();
  const MonitorState state(system_, true, in_place_state_);
  if (auto removed = process.calls().remove(target.path); !removed) {
    (void)common::delete_file(process, target.output);
    failed_ = true;
    common::halt(process,
                 common::error_line(platform::code(removed.error()), common::OP_OPENING, target.path), 1);
  }
  if (auto renamed = process.calls().rename(target.output, target.path); !renamed)
    common::halt(process,
                 common::error_line(platform::code(renamed.error()), common::OP_OPENING, target.path), 1);
}

void Restorer::restore_file(const TRestoreItem& item) {
  const platform::Process& process = system_.process();
  const PspTurn own(process.dos(), process.psp());
  const bool in_place = item.ZOLVED && !options_.renamed;
  Target target;
  target.path = target_path(item);
  const Found found = find_target(process, target.path);
  // Only a missing file, or the stub of a Zolved-Out file, is written in place.
  target.in_place_stub = in_place && found.exists && found.size == 0;
  target.output = !found.exists || target.in_place_stub ? target.path : scratch_path(target.path);
  const bool quiet = target.in_place_stub || target.output != target.path;
  // A scratch file is committed on its own: it replaces the old file at once. With a pause at each
  // screenful, each file's line comes as it is restored, so that a Ctrl-C there stops where it shows.
  const bool waits = target.output == target.path && !options_.pause;
  // The catalogues and control files that the monitor holds open are never written over, whatever /R
  // says: a restore over one would take the running system's own records away from it.
  if (common::held_by_monitor(system_, target.path)) {
    settle();
    page(target.path + " Not Replaced");
    return;
  }
  // A file that does not wait goes after those that do, its question and its lines too. (A file that
  // is there and is not a stub never waits, so neither does one whose name a waiting file took.)
  if (!waits) settle();
  if (found.exists && !(options_.replace == Replace::yes || in_place) && !may_replace(target.path)) return;

  common::GenerationAccess access = generation_access(target, quiet);
  access.commit = !waits;
  const common::GenerationRead read = common::read_generation(process.calls(), item.RECNO, access, work_);
  if (!read_ended_well(item, target, read)) return;
  target.open = false;
  close_or_halt(target.handle, target.output);
  if (waits) {
    unsettled_.push_back({item, std::move(target)});
    unsettled_bytes_ += read.size;
    if (unsettled_.size() >= UNSETTLED_FILES || unsettled_bytes_ >= UNSETTLED_BYTES) settle();
    return;
  }
  if (target.output != target.path) replace_old_file(target);
  if (!options_.renamed && (item.ZOLVED || item.DELETED)) update_record(item, false);
  page(target.path + " Restored");
}

// Several files for each thread, so that a large file is begun well before its turn, while the
// threads are still at the small ones before it.
std::size_t Restorer::files_read_ahead() {
  return 4 * ahead_threads();
}

void Restorer::read_ahead(std::span<const TRestoreItem> upcoming) {
  // What was read for a file that has had its turn, or from a disk that is no longer the mounted one,
  // goes.
  std::erase_if(ahead_, [&](const Ahead& ahead) {
    const bool coming = std::any_of(upcoming.begin(), upcoming.end(),
                                    [&](const TRestoreItem& item) { return item.RECNO == ahead.record; });
    if (coming && ahead.mounts == mounts_) return false;
    int expected = DecodeJob::waiting;
    (void)ahead.job->state.compare_exchange_strong(expected, DecodeJob::taken);
    ahead_bytes_ -= ahead.bytes;
    return true;
  });
  if (mounted_ == 0) return;
  const platform::Process& process = system_.process();
  const platform::DosCalls& dos = process.calls();
  const PspTurn own(process.dos(), process.psp());
  if (passed_over_at_ != mounts_) {
    passed_over_.clear();
    passed_over_at_ = mounts_;
  }
  for (const TRestoreItem& item : upcoming) {
    if (ahead_.size() >= files_read_ahead()) break;
    if (item.MULTI || passed_over_.contains(item.RECNO) ||
        std::any_of(ahead_.begin(), ahead_.end(),
                    [&](const Ahead& ahead) { return ahead.record == item.RECNO; }))
      continue;
    std::optional<formats::TBackupRec> piece;
    {
      const PspTurn monitor(process.dos(), system_.block().WINTSRINFO.OWNERPSP);
      piece = common::try_read_backups_ctl(dos, system_.backups_handle(), item.RECNO);
    }
    if (!piece || piece->continues() || (piece->FLAGS & formats::PIECE_COMPRESSED) == 0 ||
        piece->dos_size() <= 0 || (piece->DISKID != mounted_ && piece->DISKID != partner_)) {
      passed_over_.insert(item.RECNO);
      continue;
    }
    const std::size_t stored = piece->SIZE.get();
    const std::size_t bytes = stored + static_cast<std::size_t>(piece->dos_size());
    if (bytes > AHEAD_BYTES) {
      passed_over_.insert(item.RECNO);
      continue;
    }
    if (ahead_bytes_ + bytes > AHEAD_BYTES) break;
    const std::string path = common::piece_path(mounted_drive_, piece->FILEID);
    const auto opened = dos.extended_open(
        path, platform::OPEN_READ | platform::SHARE_DENY_NONE | platform::OPEN_NO_CRITICAL_ERROR, 0,
        platform::ACTION_OPEN_IF_PRESENT);
    if (!opened) continue;
    // One byte more than the record gives is asked for, so that a piece that holds more is not taken.
    std::vector<std::uint8_t> input(stored + 1);
    std::size_t filled = 0;
    bool failed = false;
    while (filled < input.size()) {
      const auto read = dos.read(opened->handle, std::span(input).subspan(filled));
      if (!read) failed = true;
      if (!read || *read == 0) break;
      filled += *read;
    }
    (void)dos.close(opened->handle);  // read only: nothing to lose
    if (failed || filled > stored) continue;
    input.resize(filled);
    ahead_bytes_ += bytes;
    auto job = std::make_shared<DecodeJob>();
    job->input = std::move(input);
    job->size = static_cast<std::uint32_t>(piece->dos_size());
    if (!threads_) threads_ = std::make_unique<common::AheadThreads>(ahead_threads());
    threads_->give([job] {
      int expected = DecodeJob::waiting;
      if (!job->state.compare_exchange_strong(expected, DecodeJob::decoding)) return;
      job->decoded = lzhuf::lzhuf_decode_in_memory(job->input, job->size, true);
      job->input = {};
      job->state = DecodeJob::finished;
      job->state.notify_all();
    });
    ahead_.push_back({item.RECNO, path, mounts_, bytes, std::move(job)});
  }
}

const lzhuf::DecodedStream* Restorer::decoded_ahead(std::uint32_t record, const std::string& piece_path) {
  const auto found = std::find_if(ahead_.begin(), ahead_.end(), [&](const Ahead& ahead) {
    return ahead.record == record && ahead.piece_path == piece_path && ahead.mounts == mounts_;
  });
  if (found == ahead_.end()) return nullptr;
  DecodeJob& job = *found->job;
  int expected = DecodeJob::waiting;
  if (job.state.compare_exchange_strong(expected, DecodeJob::taken)) return nullptr;
  for (int state = job.state; state != DecodeJob::finished; state = job.state) job.state.wait(state);
  return job.decoded.complete ? &job.decoded : nullptr;
}

void Restorer::settle() {
  if (unsettled_.empty()) return;
  const platform::Process& process = system_.process();
  const PspTurn own(process.dos(), process.psp());
  const std::vector<Unsettled> files = std::exchange(unsettled_, {});
  unsettled_bytes_ = 0;
  // The flush keeps a record from saying a file is back before its bytes are on the disk. Where no
  // record changes, a power cut can cost only bytes that the backup still holds, and nothing waits for it.
  const bool records_change = std::any_of(files.begin(), files.end(), [&](const Unsettled& file) {
    return !options_.renamed && (file.item.ZOLVED || file.item.DELETED);
  });
  if (auto flushed = records_change ? process.calls().flush_buffers() : platform::DosResult<void>{};
      !flushed) {
    // None of them is known to be on the disk: each is undone as a restore whose last write failed.
    for (const Unsettled& file : files) {
      process.write_line(file.target.path + " Disk Full error, Cannot restore");
      abandon(file.item, file.target, true);
    }
    return;
  }
  // Every record first, so that a Ctrl-C typed while the lines are written leaves none of them behind.
  for (const Unsettled& file : files) {
    if (!options_.renamed && (file.item.ZOLVED || file.item.DELETED)) update_record(file.item, false);
  }
  for (const Unsettled& file : files) page(file.target.path + " Restored");
}

}  // namespace restore
