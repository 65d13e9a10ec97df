// Streams made ahead of the writer. Only the compressing leaves the run's thread: the files are found and
// read through DOS here, in the candidates' order, and each thread gets bytes in memory and gives back
// a stream in memory, which the writer puts on the pool disks exactly as it would have put the encoder's.

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "evict/run.h"
#include "platform/dos/dos.h"

namespace evict {

namespace {

// How far ahead the run reads: a file for each core, and never more bytes than the run can hold beside
// its own work. A file ahead holds its bytes and its stream, which is never much larger, so each counts
// twice; a file that takes more than the whole budget on its own is compressed as it is written.
constexpr std::size_t BYTES_AHEAD = 12 * 1024 * 1024;
constexpr std::size_t READ_SIZE = 32 * 1024;

// (Asking for the cores reads a file of the host.)
std::size_t files_ahead() {
  static const std::size_t files = std::max(1u, std::thread::hardware_concurrency());
  return files;
}

std::size_t held_for(std::int32_t size) {
  return 2 * static_cast<std::size_t>(size);
}

// Who has a stream: a thread that has begun to compress it, or the writer, which took it back before any
// thread began and compresses the file itself rather than wait for one.
enum Claim : int { waiting, compressing, taken };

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

struct EncodeAhead::Making {
  std::size_t index = 0;
  std::string path;
  std::int32_t size = 0;
  std::uint32_t datetime = 0;
  std::shared_ptr<std::atomic<int>> claim;
  std::future<lzhuf::EncodedStream> stream;
};

EncodeAhead::EncodeAhead(Run& run, std::string_view directory, std::span<const formats::TCatRec> candidates)
    : run_(run), directory_(directory), candidates_(candidates) {}

// A stream still being made is waited for: its thread reads only what it was handed.
EncodeAhead::~EncodeAhead() = default;

void EncodeAhead::reach(std::size_t index) {
  std::erase_if(making_, [&](Making& making) {
    if (making.index >= index) return false;
    int expected = waiting;
    (void)making.claim->compare_exchange_strong(expected, taken);
    held_ -= held_for(making.size);
    return true;
  });
  for (next_ = std::max(next_, index); next_ < candidates_.size() && making_.size() < files_ahead(); ++next_)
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
  auto claim = std::make_shared<std::atomic<int>>(waiting);
  making_.push_back({index, file->path, file->dos_size, file->dos_datetime, claim,
                     std::async(std::launch::async, [input = std::move(*bytes), claim] {
                       int expected = waiting;
                       if (!claim->compare_exchange_strong(expected, compressing))
                         return lzhuf::EncodedStream{};
                       return lzhuf::lzhuf_encode_in_memory(input);
                     })});
  return true;
}

std::optional<lzhuf::EncodedStream> EncodeAhead::take(const FileToWrite& file) {
  const auto found = std::find_if(making_.begin(), making_.end(),
                                  [&](const Making& making) { return making.path == file.path; });
  if (found == making_.end()) return std::nullopt;
  held_ -= held_for(found->size);
  const bool same = found->size == file.dos_size && found->datetime == file.dos_datetime;
  int expected = waiting;
  const bool begun = !found->claim->compare_exchange_strong(expected, taken);
  std::optional<lzhuf::EncodedStream> stream;
  if (same && begun) stream = found->stream.get();
  making_.erase(found);
  return stream;
}

}  // namespace evict
