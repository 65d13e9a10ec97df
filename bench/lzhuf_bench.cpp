// How the codec's speed compares with gzip's on the same 16 MB of this machine's headers and
// programs: encoding should take at most 3 times as long as gzip -6, decoding at most 2.5 times as
// long as gzip -d. Both sides read and write real files; each time is the best of three runs.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "lzhuf/lzhuf.h"

namespace fs = std::filesystem;
using platform::DosCall;
using platform::DosError;
using platform::DosFunction;
using platform::DosReply;

namespace {

constexpr std::size_t CORPUS_SIZE = 16u << 20;

// Half headers, half programs, in a fixed order.
void gather(const fs::path& root, std::size_t limit, std::ofstream& out, std::size_t& written) {
  std::vector<fs::path> files;
  for (const auto& entry :
       fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
  }
  // A directory walk has no fixed order, so sorting is what makes the corpus the same for the same
  // set of files.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    // The limit is for the whole corpus so far, not for this call. The first call stops at 8 MB
    // and the second at 16 MB, so programs also make up for any shortage of headers.
    if (written >= limit) return;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    // The last file is cut to the space that is left, so the limit is met exactly and never
    // passed.
    const std::size_t take = std::min(bytes.size(), limit - written);
    out.write(bytes.data(), static_cast<std::streamsize>(take));
    written += take;
  }
}

fs::path make_corpus(const fs::path& place) {
  const fs::path corpus = place / "corpus";
  // A corpus from an earlier run is used again only if its size is exactly right; one that came
  // out short is gathered anew.
  if (fs::exists(corpus) && fs::file_size(corpus) == CORPUS_SIZE) return corpus;
  std::ofstream out(corpus, std::ios::binary);
  std::size_t written = 0;
  gather("/usr/include", CORPUS_SIZE / 2, out, written);
  gather("/usr/bin", CORPUS_SIZE, out, written);
  return corpus;
}

// The codec's DOS calls on host files.
DosReply host_call(DosCall& call) {
  // A handle here is simply the host's file descriptor, passed back in value and used as it is by
  // the later calls. Functions other than these five are refused.
  switch (call.function) {
    case DosFunction::open:
    case DosFunction::create: {
      // O_TRUNC empties the output of the run before, so a shorter result cannot keep an old tail.
      const int flags = call.function == DosFunction::open ? O_RDONLY : O_RDWR | O_CREAT | O_TRUNC;
      const int fd = ::open(call.path.c_str(), flags, 0644);
      if (fd < 0) return {.error = DosError::file_not_found};
      return {.value = static_cast<std::uint32_t>(fd)};
    }
    case DosFunction::read: {
      const ssize_t n = ::read(call.handle, call.buffer.data(), call.buffer.size());
      if (n < 0) return {.error = DosError::read_fault};
      return {.value = static_cast<std::uint32_t>(n)};
    }
    case DosFunction::write: {
      // Handle 1 is standard output: the bytes are dropped but reported as fully written, which
      // keeps them out of the benchmark's own report.
      if (call.handle == 1) return {.value = static_cast<std::uint32_t>(call.data.size())};
      // In DOS a write of no bytes sets the file's end at the current position. The host's write
      // would leave the file's length alone, so ftruncate does it.
      if (call.data.empty()) {
        const off_t here = ::lseek(call.handle, 0, SEEK_CUR);
        return ::ftruncate(call.handle, here) == 0 ? DosReply{} : DosReply{.error = DosError::write_fault};
      }
      const ssize_t n = ::write(call.handle, call.data.data(), call.data.size());
      if (n < 0) return {.error = DosError::write_fault};
      return {.value = static_cast<std::uint32_t>(n)};
    }
    case DosFunction::seek: {
      // The DOS origin codes 0, 1 and 2 for start, current position and end have the same values
      // as the host's SEEK constants, so subfunction passes through unchanged.
      const off_t at = ::lseek(call.handle, call.offset, call.subfunction);
      if (at < 0) return {.error = DosError::seek_error};
      return {.value = static_cast<std::uint32_t>(at)};
    }
    case DosFunction::close:
      ::close(call.handle);
      return {};
    default:
      return {.error = DosError::invalid_function};
  }
}

// The work is done three times in full, so it must be able to start over each time. Whatever it
// leaves behind, files and results alike, comes from the third run, which need not be the fastest.
double best_of_three(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Ending the program here keeps a command that failed early from being counted as a very quick
// run.
void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The folder is left in place at the end, which is what lets the next run find its corpus again.
  const fs::path place = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zolve-lzhuf-bench";
  fs::create_directories(place);
  const fs::path corpus = make_corpus(place);
  const std::string in = corpus.string(), packed = (place / "packed").string(),
                    unpacked = (place / "unpacked").string(), gz = (place / "corpus.gz").string(),
                    gunzipped = (place / "gunzipped").string();
  const platform::DosCalls dos(host_call);
  // The work areas are allocated once, outside the timed parts, and used again by each run.
  std::vector<std::uint8_t> encoder_work(lzhuf::ENCODER_WORK_SIZE), decoder_work(lzhuf::DECODER_WORK_SIZE);

  std::uint16_t encoded = 0, decoded = 0;
  // Opening, creating and closing the files are inside the timed work, as they are for gzip, whose
  // time also includes starting a shell and a process.
  const double encode = best_of_three([&] {
    lzhuf::TLzhufParams params;
    params.FUNC = lzhuf::LZ_START;
    params.INHANDLE = *dos.open(in, platform::OPEN_READ);
    params.OUTHANDLE = *dos.create(packed);
    params.WORKSIZE = lzhuf::ENCODER_WORK_SIZE;
    lzhuf::lzhuf_encode(params, encoder_work, dos);
    encoded = params.RESULT;
    dos.close(params.INHANDLE);
    dos.close(params.OUTHANDLE);
  });
  const double decode = best_of_three([&] {
    lzhuf::TLzhufParams params;
    params.FUNC = lzhuf::LZ_START;
    params.INHANDLE = *dos.open(packed, platform::OPEN_READ);
    params.OUTHANDLE = *dos.create(unpacked);
    params.WORKSIZE = lzhuf::DECODER_WORK_SIZE;
    // The decoder is told the length to produce, which must be that of the corpus that was
    // encoded.
    params.ORIGSIZE = static_cast<std::uint32_t>(CORPUS_SIZE);
    lzhuf::lzhuf_decode(params, decoder_work, dos);
    // The second call keeps the same params and work area and changes only FUNC and INHANDLE, so
    // it carries on from the first. RESULT is read after it, so running out of input does not by
    // itself fail the run.
    if (params.RESULT == lzhuf::LZ_INPUT_ENDED) {  // it reads ahead for bits past the end
      params.FUNC = lzhuf::LZ_RESUME;
      params.INHANDLE = 0;
      lzhuf::lzhuf_decode(params, decoder_work, dos);
    }
    decoded = params.RESULT;
    dos.close(params.OUTHANDLE);
  });
  // With -c gzip writes to its standard output and leaves the corpus in place, so all three runs
  // read the same input.
  const double gzip = best_of_three([&] { shell("gzip -6 -c '" + in + "' > '" + gz + "'"); });
  const double gunzip = best_of_three([&] { shell("gzip -d -c '" + gz + "' > '" + gunzipped + "'"); });

  std::ifstream a(in, std::ios::binary), b(unpacked, std::ios::binary);
  // Both ends are given, so files of different length count as different even if one begins with
  // the other.
  const bool same = std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {});

  std::printf("corpus           %zu bytes (headers, then programs)\n", CORPUS_SIZE);
  std::printf("stream           %ju bytes, gzip -6 %ju bytes\n", std::uintmax_t(fs::file_size(packed)),
              std::uintmax_t(fs::file_size(gz)));
  std::printf("encode           %.3f s  gzip -6 %.3f s  ratio %.2f (at most 3)\n", encode, gzip,
              encode / gzip);
  std::printf("decode           %.3f s  gzip -d %.3f s  ratio %.2f (at most 2.5)\n", decode, gunzip,
              decode / gunzip);
  std::printf("round trip       %s (results %u, %u)\n", same ? "equal" : "DIFFERENT", encoded, decoded);
  // Success needs an equal round trip and LZ_DONE from both directions. The speed ratios are only
  // printed and do not affect the exit code.
  return same && encoded == lzhuf::LZ_DONE && decoded == lzhuf::LZ_DONE ? 0 : 1;
}
