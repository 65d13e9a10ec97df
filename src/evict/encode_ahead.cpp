// Streams made ahead of the writer. Only the compressing leaves the run's thread: the files are found and
// read through DOS here, in the candidates' order, and each thread gets bytes in memory and gives back
// a stream in memory, which the writer puts on the pool disks exactly as it would have put the encoder's.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "common/ahead_threads.h"
#include "evict/run.h"
#include "platform/dos/dos.h"

namespace evict {

namespace {

// How far ahead the run reads: as many files as fit in what the run can hold beside its own work, up to
// a whole directory. A file ahead holds its bytes and its stream, which is never much larger, so each
// counts twice; a file that takes more than the whole budget on its own is compressed as it is written.
constexpr std::size_t BYTES_AHEAD = 12 * 1024 * 1024;
constexpr std::size_t FILES_AHEAD = 256;
constexpr std::size_t READ_SIZE = 32 * 1024;

// A thread for each core. (Asking for the cores reads a file of the host.)
std::size_t encoding_threads() {
  static const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  return threads;
}

std::size_t held_for(std::int32_t size) {
  return 2 * static_cast<std::size_t>(size);
}

// The whole file, or none when it could not be read or did not hold the bytes its entry gives.
std::optional<std::vector<std::uint8_t>> read_whole(Run& run, const FileToWrite& file) {
  const OnOwn own(run);
  const auto& calls = run.process.calls();
  const auto handle = open_own_file(run, file.path);
  if (!handle) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.dos_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    const std::size_t room = std::min(READ_SIZE, bytes.size() - filled);
    const auto read = calls.read(*handle, std::span(bytes).subspan(filled, room));
    if (!read || *read == 0) break;
    filled += *read;
    if (filled == bytes.size()) break;
  }
  (void)calls.close(*handle);  // read only: nothing to lose
  // One byte more than the entry gives is asked for, so that a file that grew is not taken short.
  if (filled != static_cast<std::size_t>(file.dos_size)) return std::nullopt;
  bytes.pop_back();
  return bytes;
}

}  // namespace

// One file's stream. Who has it: a thread that has begun to compress it, or the writer, which took it
// back before any thread began and compresses the file itself rather than wait for one.
struct EncodeJob {
  enum Claim : int { waiting, compressing, taken };
  std::vector<std::uint8_t> input;
  std::atomic<int> claim = waiting;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  lzhuf::EncodedStream stream;
};

// A stream still being made is left to its thread, which holds the job itself; whatever was not begun is
// taken back, so that no thread compresses a file nobody waits for.
EncodeAhead::~EncodeAhead() {
  for (Making& making : making_) let_go(making);
}

void EncodeAhead::let_go(Making& making) {
  int expected = EncodeJob::waiting;
  (void)making.job->claim.compare_exchange_strong(expected, EncodeJob::taken);
  held_ -= held_for(making.size);
}

void EncodeAhead::enter(const common::WalkPlace& place, std::span<const formats::TCatRec> candidates) {
  entry_ = place.entry;
  directory_ = place.directory;
  candidates_ = candidates;
  ahead_ = place.ahead;
  next_ = 0;
  begun_.assign(candidates.size(), false);
  while (!upcoming_.empty() && upcoming_.front().entry <= entry_) upcoming_.pop_front();
  // What was read of this directory ahead of its turn is found again among its candidates, by name: the
  // directory's records may have changed since they were looked at.
  std::vector<std::string> paths;
  if (std::any_of(making_.begin(), making_.end(),
                  [&](const Making& making) { return making.entry == entry_; })) {
    for (const formats::TCatRec& record : candidates) paths.push_back(file_path(directory_, record.DATKEY));
  }
  std::erase_if(making_, [&](Making& making) {
    if (making.entry > entry_) return false;
    const auto found =
        making.entry == entry_ ? std::find(paths.begin(), paths.end(), making.path) : paths.end();
    if (found == paths.end()) {
      let_go(making);
      return true;
    }
    making.index = static_cast<std::size_t>(found - paths.begin());
    begun_[making.index] = true;
    return false;
  });
}

void EncodeAhead::reach(std::size_t index) {
  std::erase_if(making_, [&](Making& making) {
    if (making.entry != entry_ || making.index >= index) return false;
    let_go(making);
    return true;
  });
  for (next_ = std::max(next_, index); next_ < candidates_.size(); ++next_) {
    if (making_.size() >= FILES_AHEAD) return;
    if (begun_[next_]) continue;
    if (start(entry_, directory_, candidates_[next_], next_) == Started::no_room) return;
  }
  while (making_.size() < FILES_AHEAD && (!upcoming_.empty() || look_further())) {
    const Upcoming& upcoming = upcoming_.front();
    if (start(upcoming.entry, upcoming.directory, upcoming.record, 0) == Started::no_room) return;
    upcoming_.pop_front();
  }
}

// The candidates of the walk's next directory that has any, in the order the writer will take them.
bool EncodeAhead::look_further() {
  if (!ahead_) return false;
  while (const std::optional<common::WalkAhead::Directory> directory = ahead_->look()) {
    std::vector<formats::TCatRec> records;
    for (const formats::TCatRec& record : directory->records)
      if (Candidates::considered(record, run_)) records.push_back(record);
    Candidates::put_in_order(records);
    for (const formats::TCatRec& record : records)
      upcoming_.push_back({directory->entry, directory->path, record});
    if (!records.empty()) return true;
  }
  ahead_ = nullptr;
  return false;
}

EncodeAhead::Started EncodeAhead::start(int entry, std::string_view directory, const formats::TCatRec& record,
                                        std::size_t index) {
  const std::optional<FileToWrite> file = file_to_write(run_, directory, record);
  if (!file || !writes_generation(run_, *file)) return Started::not_wanted;
  const std::size_t size = held_for(file->dos_size);
  if (size > BYTES_AHEAD) return Started::not_wanted;
  if (held_ + size > BYTES_AHEAD) return Started::no_room;
  std::optional<std::vector<std::uint8_t>> bytes = read_whole(run_, *file);
  if (!bytes) return Started::not_wanted;
  held_ += size;
  auto job = std::make_shared<EncodeJob>();
  job->input = std::move(*bytes);
  if (!run_.encoders) run_.encoders = std::make_shared<common::AheadThreads>(encoding_threads());
  run_.encoders->give([job] {
    int expected = EncodeJob::waiting;
    if (!job->claim.compare_exchange_strong(expected, EncodeJob::compressing)) return;
    lzhuf::EncodedStream stream = lzhuf::lzhuf_encode_in_memory(job->input);
    {
      const std::lock_guard lock(job->mutex);
      job->stream = std::move(stream);
      job->input = {};
      job->finished = true;
    }
    job->done.notify_all();
  });
  making_.push_back({entry, index, file->path, file->dos_size, file->dos_datetime, std::move(job)});
  return Started::yes;
}

std::optional<lzhuf::EncodedStream> EncodeAhead::take(const FileToWrite& file) {
  const auto found = std::find_if(making_.begin(), making_.end(),
                                  [&](const Making& making) { return making.path == file.path; });
  if (found == making_.end()) return std::nullopt;
  held_ -= held_for(found->size);
  const bool same = found->size == file.dos_size && found->datetime == file.dos_datetime;
  EncodeJob& job = *found->job;
  int expected = EncodeJob::waiting;
  const bool begun = !job.claim.compare_exchange_strong(expected, EncodeJob::taken);
  std::optional<lzhuf::EncodedStream> stream;
  if (same && begun) {
    std::unique_lock lock(job.mutex);
    job.done.wait(lock, [&] { return job.finished; });
    stream = std::move(job.stream);
  }
  making_.erase(found);
  return stream;
}

}  // namespace evict
