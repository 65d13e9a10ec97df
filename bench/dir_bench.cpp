// How long ~DIR C:\ /S takes over a big catalogue, beside `ls -lR` of the same folder: 50,000 files in
// 800 directories, listed in catalogue order and sorted by name, and 20,000 files in one directory, whose
// cost per file must be no more than in the spread-out tree. The catalogue is built by the installer's scan
// of the drive, and a stand-in for the monitor answers the installation check; the listing goes to the
// text screen, as at a console.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/common/monitor_stand_in.h"
#include "common/open_system.h"
#include "install/catalogue_scan.h"
#include "install/installer_state.h"
#include "listings/dir.h"
#include "measure.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

// Keeps the end of what the screen showed, where the totals stand.
class Tail : public platform::ScreenObserver {
 public:
  void teletype(std::string_view text) override {
    text_ += text;
    if (text_.size() > 4096) text_.erase(0, text_.size() - 512);
  }
  void cells_written(int, int, std::string_view) override {}
  void before_key_wait() override {}
  void popup(bool) override {}
  std::string last_lines() const { return text_.substr(text_.size() > 160 ? text_.size() - 160 : 0); }

 private:
  std::string text_;
};

struct Drive {
  std::vector<fs::path> directories;
  int files = 0;
};

void make_files(const Drive& drive) {
  for (int file = 0; file < drive.files; ++file)
    std::ofstream(drive.directories[static_cast<std::size_t>(file) % drive.directories.size()] /
                      ("F" + std::to_string(100000 + file * 7919 % 100000) + ".DAT"),
                  std::ios::binary)
        << "data";
}

double ls_seconds(const fs::path& folder) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "ls -lR '" + folder.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) std::printf("ls failed\n");
  return seconds_since(start);
}

struct Timings {
  double unsorted = 0;
  double sorted = 0;
};

// Builds the catalogue, then runs the two listings with a stand-in monitor.
enum class Output { screen, null, file };

Timings list_drive(testing_support::TestMachine& pc, Tail& tail, Output output) {
  Timings timings;
  pc.run_as("BENCH", [&](platform::Process& process) {
    {
      install::Installer installer(process, true);
      if (!common::create_catalogue(process, "C:\\~ZOLVE")) return 1;
      install::build_drive_catalogue(installer, 'C', install::ScanMode::build);
    }
    platform::Dos& dos = process.dos();
    common::testing::MonitorStandIn monitor(process, "C");
    formats::TMonitorBlock& block = monitor.get(process);
    auto& catalogue = dos.memory().at<keyfile::TKeyFile>(block.BUFSEG, block.DBOFFS[0]);
    if (keyfile::key_open(process.calls(), catalogue, "C:\\~ZOLVE") != keyfile::KEY_OK) return 1;
    common::testing::answer_installation_check(dos, 0xC0, monitor.block);

    // As "> NUL" or "> C:\LIST.TXT" would leave it.
    if (output != Output::screen) {
      const auto target = output == Output::null ? process.calls().open("NUL", platform::OPEN_READ_WRITE)
                                                 : process.calls().create("C:\\LIST.TXT");
      if (!target || !process.calls().force_duplicate(*target, 1)) return 1;
    }
    for (auto [tail_text, seconds] :
         {std::pair{" C:\\ /S", &timings.unsorted}, {" C:\\ /S /O-N", &timings.sorted}}) {
      const auto start = std::chrono::steady_clock::now();
      const bool ran = static_cast<bool>(process.calls().exec("C:\\~DIR.EXE", tail_text));
      *seconds = seconds_since(start);
      std::printf("  ~DIR%-12s exit code %d%s\n", tail_text, ran ? dos.last_exit_code() : -1,
                  ran ? "" : " (did not run)");
    }
    std::printf("  ... %s\n", tail.last_lines().c_str());
    return 0;
  });
  return timings;
}

struct Result {
  int files;
  double ls;
  Timings dir;       // to the screen
  Timings dir_null;  // to NUL
  Timings dir_file;  // to a file on C:
};

Result measure(const char* title, int files, int directories) {
  std::printf("%s: making %d files in %d directories ...\n", title, files, directories);
  testing_support::TestMachine pc;
  Tail tail;
  pc.pc.screen.set_observer(&tail);
  pc.add_program("~DIR", listings::dir_main);
  pc.install_program("C:\\~DIR.EXE", "~DIR");
  Drive drive;
  drive.files = files;
  const fs::path root = pc.folder('C');
  for (int top = 0; directories > 1 && top < 40; ++top) {
    const fs::path parent = root / ("DIR" + std::to_string(top));
    fs::create_directory(parent);
    drive.directories.push_back(parent);
    for (int sub = 0; sub < directories / 40 - 1; ++sub) {
      drive.directories.push_back(parent / ("SUB" + std::to_string(sub)));
      fs::create_directory(drive.directories.back());
    }
  }
  if (directories == 1) {
    drive.directories.push_back(root / "BIG");
    fs::create_directory(drive.directories.back());
  }
  make_files(drive);
  const double ls = ls_seconds(root);
  return {files, ls, list_drive(pc, tail, Output::screen), list_drive(pc, tail, Output::null),
          list_drive(pc, tail, Output::file)};
}

void report(const Result& result) {
  auto per_file = [&](double seconds) { return seconds / result.files * 1e6; };
  auto line = [&](const char* what, double seconds) {
    std::printf("  %-32s %7.3f s  %6.2f us per file  (%.2f of ls -lR)\n", what, seconds, per_file(seconds),
                seconds / result.ls);
  };
  std::printf("  %-32s %7.3f s  %6.2f us per file\n", "ls -lR > /dev/null", result.ls, per_file(result.ls));
  line("~DIR C:\\ /S > NUL", result.dir_null.unsorted);
  line("~DIR C:\\ /S /O-N > NUL", result.dir_null.sorted);
  line("~DIR C:\\ /S > C:\\LIST.TXT", result.dir_file.unsorted);
  line("~DIR C:\\ /S /O-N > C:\\LIST.TXT", result.dir_file.sorted);
  line("~DIR C:\\ /S on the screen", result.dir.unsorted);
  line("~DIR C:\\ /S /O-N on the screen", result.dir.sorted);
}

}  // namespace

int main() {
  const Result spread = measure("tree", 50'000, 800);
  report(spread);
  const Result one = measure("one directory", 20'000, 1);
  report(one);
  auto each = [](const Result& result, double seconds) { return seconds / result.files; };
  std::printf("one directory against the tree, per file: %.2f unsorted, %.2f sorted (to NUL)\n",
              each(one, one.dir_null.unsorted) / each(spread, spread.dir_null.unsorted),
              each(one, one.dir_null.sorted) / each(spread, spread.dir_null.sorted));
  const bool faster = spread.dir_null.unsorted < spread.ls && spread.dir_null.sorted < spread.ls;
  std::printf("%s\n", faster ? "~DIR is faster than ls -lR, sorted or not" : "~DIR is SLOWER than ls -lR");
  return faster ? 0 : 1;
}
