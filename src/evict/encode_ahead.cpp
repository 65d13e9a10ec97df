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

struct EncodeAhead::Making {
  std::size_t index = 0;
  std::string path;
  std::int32_t size = 0;
  std::uint32_t datetime = 0;
  std::shared_ptr<EncodeJob> job;
};

EncodeAhead::EncodeAhead(Run& run, std::string_view directory, std::span<const formats::TCatRec> candidates)
    : run_(run), directory_(directory), candidates_(candidates) {}

// A stream still being made is left to its thread, which holds the job itself; whatever was not begun is
// taken back, so that no thread compresses a file nobody waits for.
EncodeAhead::~EncodeAhead() {
  for (Making& making : making_) {
    int expected = EncodeJob::waiting;
    (void)making.job->claim.compare_exchange_strong(expected, EncodeJob::taken);
  }
}

void EncodeAhead::reach(std::size_t index) {
  std::erase_if(making_, [&](Making& making) {
    if (making.index >= index) return false;
    int expected = EncodeJob::waiting;
    (void)making.job->claim.compare_exchange_strong(expected, EncodeJob::taken);
    held_ -= held_for(making.size);
    return true;
  });
  for (next_ = std::max(next_, index); next_ < candidates_.size() && making_.size() < FILES_AHEAD; ++next_)
    if (!start(candidates_[next_], next_)) break;
}

// False when the file must wait until the run holds fewer bytes ahead.
bool EncodeAhead::start(const formats::TCatRec& record, std::size_t index) {
  const std::optional<FileToWrite> file = file_to_write(run_, directory_, record);
  if (!file || !writes_generation(run_, *file)) return true;
  const std::size_t size = held_for(file->dos_size);
  if (size > BYTES_AHEAD) return true;
  if (held_ + size > BYTES_AHEAD) return false;
  std::optional<std::vector<std::uint8_t>> bytes = read_whole(run_, *file);
  if (!bytes) return true;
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
  making_.push_back({index, file->path, file->dos_size, file->dos_datetime, std::move(job)});
  return true;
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
