// ~BACKUP of 1,000 files and 16 MB onto one FAT16 pool disk, against dar -c -z on the same files: the
// time ratio (the aim is at most 1.5) and the peak memory of the whole process (the aim is 32 MB).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "run_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The same size and seed give the same text each time, because the standard fixes what
// std::mt19937 produces. Each file can thus have its own content and still be repeatable between
// runs.
std::string sample(std::size_t size, unsigned seed) {
  static const char* words[] = {"ledger ", "entry ",   "balance ", "forward ",
                                "total ",  "account ", "invoice "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += words[random() % 7];
    if (random() % 9 == 0) text += std::to_string(random() % 100000) + "\r\n";
  }
  // The loop stops only after a whole word or number is in, so the text may run past size; the cut
  // makes the length exact.
  return text.substr(0, size);
}

class Bench : public evict::testing::RunMachine {
 public:
  void TestBody() override {}
  int run() {
    std::vector<evict::testing::PlannedFile> planned;
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      // Fifty files go to each directory: file 0 is D00\F0000.TXT and file 999 is D19\F0999.TXT.
      std::snprintf(name, sizeof name, "C:\\DATA\\D%02d\\F%04d.TXT", i / 50, i);
      planned.push_back({name, sample(16'777, static_cast<unsigned>(i))});
    }
    files(planned);
    const std::filesystem::path image = pc.folder('C').parent_path() / "fat16.img";
    // mkfs.fat counts the size in blocks of 1,024 bytes, so 40960 makes a 40 MB image, with room
    // for all the samples.
    const std::string make =
        "mkfs.fat -C -F 16 -n '~ZOLVE    1' -i 5A4F4C56 '" + image.string() + "' 40960 >/dev/null";
    if (std::system(make.c_str()) != 0) return std::puts("mkfs.fat failed"), 1;
    enrol(false, 'A', image);

    const auto start = Clock::now();
    const int code = backup("C:\\DATA /S");
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    // The peak covers the process from its start, building the samples included, but no child
    // process. Linux gives it in kilobytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("~BACKUP: exit code %d, %.2f s, peak memory %.1f MB\n", code, ours,
                static_cast<double>(usage.ru_maxrss) / 1024.0);

    if (std::system("command -v dar >/dev/null 2>&1") != 0) {
      std::puts("dar is not installed: no comparison");
      return code;
    }
    const std::string archive = (pc.folder('C').parent_path() / "dar_archive").string();
    const std::string dar =
        "dar -Q -c '" + archive + "' -z -R '" + (pc.folder('C') / "DATA").string() + "' >/dev/null 2>&1";
    const auto dar_start = Clock::now();
    (void)std::system(dar.c_str());
    const double theirs = std::chrono::duration<double>(Clock::now() - dar_start).count();
    std::printf("dar -c -z: %.2f s; ratio %.2f (aim: at most 1.5)\n", theirs, ours / theirs);
    return code;
  }
};

}  // namespace

int main() {
  Bench bench;
  return bench.run();
}
