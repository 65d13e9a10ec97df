// The browser on a large drive, against ls -lR of the same folders: a drive of 50,000 files opening
// (the tree read and the first view), and a directory of 20,000 files sorted again. The aim is that each
// takes no longer than ls -lR.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "browser_fixture.h"
#include "measure.h"

namespace {

using Clock = std::chrono::steady_clock;
using browser_testing::TCatRec;

// The best of three runs of a shell command, in seconds.
double time_command(const std::string& command) {
  // The start value is larger than a real run, so the first run replaces it. One failing run gives
  // -1 for the whole measurement.
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    best = std::min(best, seconds_since(start));
  }
  return best;
}

class Bench : public browser_testing::BrowserMachine {
 public:
  void TestBody() override {}

  int run() {
    // 250 directories of 120 files and one of 20,000: 50,000 files, each on the disk and in the catalogue.
    std::vector<TCatRec> records;
    // A fixed seed makes the dates, sizes and extensions repeat from run to run.
    std::mt19937 random(12);
    // Each call makes a pair that must agree: a catalogue record and a file of the same name in
    // the matching folder. The file on the disk stays empty; DOSSIZE exists in the record only.
    const auto add_file = [&](std::uint16_t dirnum, const std::filesystem::path& folder,
                              const std::string& name) {
      TCatRec record = browser_testing::file(dirnum, name);
      // Days stop at 28 so that each date is valid in every month; the years run from 1990 to
      // 1995.
      record.ACCDT = platform::DosDateTime::from_parts(1990 + static_cast<int>(random() % 6),
                                                       1 + static_cast<int>(random() % 12),
                                                       1 + static_cast<int>(random() % 28), 12, 0, 0)
                         .packed;
      record.DOSSIZE = static_cast<std::uint32_t>(random() % 100000);
      // About one record in four gets a ZLVDT, equal to its ACCDT.
      if (random() % 4 == 0) record.ZLVDT = record.ACCDT;
      records.push_back(record);
      std::ofstream(folder / name);
    };
    const std::filesystem::path root = machine.folder('C');
    for (int d = 0; d < 250; ++d) {
      char name[16];
      std::snprintf(name, sizeof name, "D%03d", d);
      // Numbers start at 1 because 0 stands for the parent of these top directories. D000 gets 1
      // and D249 gets 250, which leaves 251 for BIG.
      const auto dirnum = static_cast<std::uint16_t>(d + 1);
      records.push_back(browser_testing::directory(0, name, dirnum));
      std::filesystem::create_directory(root / name);
      for (int f = 0; f < 120; ++f) add_file(dirnum, root / name, "F" + std::to_string(f) + ".TXT");
    }
    records.push_back(browser_testing::directory(0, "BIG", 251));
    std::filesystem::create_directory(root / "BIG");
    for (int f = 0; f < 20'000; ++f) {
      char name[16];
      std::snprintf(name, sizeof name, "B%05d.%03d", f, static_cast<int>(random() % 50));
      add_file(251, root / "BIG", name);
    }
    // The records were made folder by folder, so they are put in the byte order of DATKEY before
    // start gets them. memcmp compares the bytes as unsigned values.
    std::sort(records.begin(), records.end(), [](const TCatRec& a, const TCatRec& b) {
      return std::memcmp(&a.DATKEY, &b.DATKEY, sizeof a.DATKEY) < 0;
    });
    const auto made = Clock::now();
    start(records);
    std::printf("catalogue of %zu records made in %.1f s\n", records.size(), seconds_since(made));

    double open = 0, by_name = 0, by_size = 0;
    // The callback stores its times in the variables above by reference; they are read only after
    // as_browser has returned.
    as_browser([&](browser::MonitorLink& link) {
      {
        // The inner block ends this window's life before the one for BIG is made, so the two never
        // exist together.
        browser::ChildWindow drive(link, frame, measuring);
        drive.open_new(1);
        // The clock starts after open_new, so only open_drive is timed. This local start hides the
        // method of the same name that was called above.
        const auto start = Clock::now();
        drive.open_drive();
        open = seconds_since(start);
        std::printf("drive opened: %zu directories in the tree, %u files Zolved-Out\n",
                    drive.tree_items.size(), drive.ZolvedOutCount);
      }
      browser::ChildWindow big(link, frame, measuring);
      big.open_new(1);
      // The path is set between open_new and open_drive, so that the drive opens on BIG. This
      // opening is not timed; only the two sorts are.
      big.Path = "C:\\BIG\\*.*";
      big.open_drive();
      auto start = Clock::now();
      // Both calls differ only in their last two values; the report below gives the first as by
      // name, descending, and the second as by size.
      big.apply_file_options({63, 127, 0, 1});
      by_name = seconds_since(start);
      start = Clock::now();
      big.apply_file_options({63, 127, 5, 0});
      by_size = seconds_since(start);
      std::printf("directory of %zu entries sorted\n", big.file_items.size() - 1);
    });

    const double ls_drive = time_command("ls -lR '" + root.string() + "' >/dev/null");
    const double ls_big = time_command("ls -lR '" + (root / "BIG").string() + "' >/dev/null");
    std::printf(
        "open a drive of 50,000 files: %.3f s; ls -lR of its folder %.3f s; ratio %.2f (aim: at most 1)\n",
        open, ls_drive, open / ls_drive);
    std::printf(
        "re-sort 20,000 files by name, descending: %.3f s; by size: %.3f s; ls -lR of the folder %.3f s; "
        "ratios %.2f and %.2f (aim: at most 1)\n",
        by_name, by_size, ls_big, by_name / ls_big, by_size / ls_big);
    // The ratios are for reading only: a result outside the aim does not change the exit code.
    return 0;
  }
};

}  // namespace

int main() {
  Bench bench;
  return bench.run();
}
