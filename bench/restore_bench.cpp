// How long ~RESTORE takes to bring back 1,000 Zolved-Out files, 16 MB in all, from one FAT16 backup
// image, against dar extracting the same files from its own compressed archive: the goal is at most
// twice dar's time, in at most 32 MB of memory. The generations are laid on the image compressed, as
// the backup run writes them; only the restore is timed.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "measure.h"
#include "restore_fixture.h"

namespace fs = std::filesystem;
using namespace restore::testing;

namespace {

constexpr int FILES = 1000;
constexpr std::size_t TOTAL = 16u << 20;

std::string file_name(int i) {
  return "F" + std::to_string(i) + ".DAT";
}

std::string contents(int i) {
  const std::size_t size = TOTAL / FILES + static_cast<std::size_t>(i % 7) * 512 - 1536;
  return i % 5 == 0 ? noise_of_size(size, static_cast<unsigned>(i))
                    : text_of_size(size + static_cast<std::size_t>(i));
}

}  // namespace

class Bench : public RestoreStory {
 public:
  void TestBody() override {}
  double run(const fs::path& image) {
    double elapsed = 0;
    for (int i = 0; i < FILES; ++i) pc.write("C:\\" + file_name(i), "");  // each file's stub
    live([&](Live& system) {
      system.enrol('A', 0, image);
      for (int i = 0; i < FILES; ++i) {
        system.add_file(file_name(i), 0, 0x2A210000);
        system.back_up(file_name(i), contents(i), dos_date(1995, 1, 1), i % 5 != 0);
      }
      pc.answer(" ");
      // What was just laid down is on the disk before the clock starts, as it is for any real restore;
      // dar's archive likewise.
      ::sync();
      const auto start = std::chrono::steady_clock::now();
      const int code = system.restore("C:\\*.DAT");
      elapsed = seconds_since(start);
      if (code != 0) std::printf("~RESTORE ended with exit code %d\n", code);
    });
    for (int i = 0; i < FILES; i += 97)
      if (read("C:\\" + file_name(i)) != contents(i)) std::printf("%s differs\n", file_name(i).c_str());
    return elapsed;
  }
};

int main() {
  const fs::path place = fs::temp_directory_path() / ("zolve_restore_bench_" + std::to_string(getpid()));
  fs::create_directories(place);
  const fs::path image = place / "pool.img";
  const std::string make = "mkfs.fat -C -F 16 -i 5A4F4C56 " + image.string() + " 65536 >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    std::printf("mkfs.fat is missing: no FAT16 image, no benchmark\n");
    return 0;
  }
  double ours = 0;
  {
    Bench bench;
    ours = bench.run(image);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::printf("~RESTORE of %d files, %zu MB: %.3f s, at most %.1f MB of memory\n", FILES, TOTAL >> 20, ours,
              megabytes);

  if (std::system("command -v dar >/dev/null 2>&1") != 0) {
    std::printf("dar is not installed: no comparison\n");
  } else {
    const fs::path tree = place / "tree";
    fs::create_directories(tree);
    for (int i = 0; i < FILES; ++i) std::ofstream(tree / file_name(i), std::ios::binary) << contents(i);
    const std::string archive = (place / "archive").string();
    std::system(("dar -Q -c " + archive + " -R " + tree.string() + " -z >/dev/null 2>&1").c_str());
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
      const fs::path out = place / ("out" + std::to_string(round));
      fs::create_directories(out);
      ::sync();
      const auto start = std::chrono::steady_clock::now();
      std::system(("dar -Q -x " + archive + " -R " + out.string() + " -O >/dev/null 2>&1").c_str());
      best = std::min(best, seconds_since(start));
    }
    std::printf("dar -x: %.3f s; ratio %.2f (goal at most 2)\n", best, ours / best);
  }
  std::printf("memory goal at most 32 MB: %s\n", megabytes <= 32 ? "met" : "not met");
  fs::remove_all(place);
  return 0;
}
