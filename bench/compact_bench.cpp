// How long ~XAUDIT and ~COMPACT take over a big system, beside `find -ls` of the same folder, and how
// much memory each takes: 50,000 files in 100 directories, 20,000 of them with a backup piece on one of
// 100 pool disks. The installer's scan builds the catalogue, the control files are laid as a backup run
// leaves them, and the real monitor is active over them. ~XAUDIT walks the whole tree and looks up every
// entry; ~COMPACT copies the catalogue and renumbers every piece, and ~COMPACT /F rebuilds it from the
// data file.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checks/compact.h"
#include "checks/xaudit.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/open_system.h"
#include "formats/control_files.h"
#include "install/catalogue_scan.h"
#include "install/installer_state.h"
#include "laid_backups.h"
#include "measure.h"
#include "resident/monitor_segment.h"
#include "resident/resident.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

// These divide evenly: 500 files in each directory, and 200 pieces on each disk.
constexpr int FILES = 50'000;
constexpr int DIRECTORIES = 100;
constexpr int PIECES = 20'000;
constexpr int DISKS = 100;

// One run of one program. The table in main fills all the members by position, so a new member in
// the middle would shift the values after it. growth_mb counts from the memory in use just before
// the run, while process_mb also includes the simulated machine itself.
struct Measure {
  std::string what;
  std::string program;
  std::string tail;
  double seconds = 0;
  double growth_mb = 0;
  double process_mb = 0;
  int exit_code = -1;
  int bound = 0;  // times find -ls
};

}  // namespace

int main() {
  std::printf("making %d files in %d directories ...\n", FILES, DIRECTORIES);
  testing_support::TestMachine pc;
  pc.add_program("~ZOLVE", resident::activator_main);
  pc.add_program("~RESIDE", resident::reside_image());
  pc.add_program("~XAUDIT", checks::xaudit_main);
  pc.add_program("~COMPACT", checks::compact_main);
  const fs::path root = pc.folder('C');
  fs::create_directory(root / "ZOLVE");
  pc.install_program("C:\\ZOLVE\\~ZOLVE.EXE", "~ZOLVE");
  pc.install_program("C:\\ZOLVE\\~RESIDE.EXE", "~RESIDE", resident::IMAGE_PARAGRAPHS);
  pc.install_program("C:\\ZOLVE\\~XAUDIT.EXE", "~XAUDIT");
  pc.install_program("C:\\ZOLVE\\~COMPACT.EXE", "~COMPACT");
  std::ofstream(root / "ZOLVE" / "~ZOLVE.PRM", std::ios::binary) << "* the benchmark's system\r\n";
  // Both control files begin as one header's length of spaces; lay_backups later calls create_file
  // on the same two paths.
  std::ofstream(root / "ZOLVE" / "~DISKS.CTL", std::ios::binary)
      << std::string(sizeof(formats::TDisksHeader), ' ');
  std::ofstream(root / "ZOLVE" / "~BACKUPS.CTL", std::ios::binary)
      << std::string(sizeof(formats::TBackupsHeader), ' ');
  for (int d = 0; d < DIRECTORIES; ++d) fs::create_directory(root / ("DIR" + std::to_string(d)));
  // Files go to the directories in turn. Adding 100000 keeps each name unique and of equal length,
  // from F100000.DAT to F149999.DAT, within the eight characters DOS allows.
  for (int file = 0; file < FILES; ++file)
    std::ofstream(
        root / ("DIR" + std::to_string(file % DIRECTORIES)) / ("F" + std::to_string(100000 + file) + ".DAT"),
        std::ios::binary)
        << "data";
  // The yardstick is taken once, before the catalogue is built and the control files are filled,
  // and all the bounds below are multiples of it.
  const double find = find_seconds(root);

  int pieces = 0;
  // The result tells which step failed: 1 for creating the catalogue, 2 for opening it, 3 for
  // closing it. It is printed if the setup fails.
  const int laid = pc.run_as("BENCH", [&](platform::Process& process) {
    {
      // The block ends the installer's life before the catalogue is opened again below.
      install::Installer installer(process, true);
      if (!common::create_catalogue(process, "C:\\~ZOLVE")) return 1;
      install::build_drive_catalogue(installer, 'C', install::ScanMode::build);
    }
    auto catalogue = std::make_unique<keyfile::TKeyFile>();
    // The structure carries its own size, which is filled in before key_open gets it.
    catalogue->CBSIZE = static_cast<std::uint16_t>(sizeof(keyfile::TKeyFile));
    if (keyfile::key_open(process.calls(), *catalogue, "C:\\~ZOLVE") != keyfile::KEY_OK) return 2;
    pieces = lay_backups(process, *catalogue, "C:\\ZOLVE\\", PIECES, DISKS);
    return keyfile::key_close(process.calls(), *catalogue) == keyfile::KEY_OK ? 0 : 3;
  });
  // The monitor starts only if the laying succeeded, and only after the catalogue has been closed,
  // so it finds the finished records.
  if (laid != 0 || pc.dos->start("C:\\ZOLVE\\~ZOLVE.EXE", "") != 0) {
    std::printf("the system could not be set up (%d):\n%s\n", laid, pc.screen_log().c_str());
    return 1;
  }

  // The order matters, as the programs share one system: ~XAUDIT sees the files as laid, and
  // ~COMPACT /F works on what the plain ~COMPACT left. The last number is the bound in multiples
  // of find -ls.
  std::vector<Measure> measures = {{"~XAUDIT", "C:\\ZOLVE\\~XAUDIT.EXE", "", 0, 0, 0, -1, 5},
                                   {"~COMPACT", "C:\\ZOLVE\\~COMPACT.EXE", "", 0, 0, 0, -1, 8},
                                   {"~COMPACT /F", "C:\\ZOLVE\\~COMPACT.EXE", " /F", 0, 0, 0, -1, 8}};
  for (Measure& m : measures) {
    // Clearing the log means that a failure prints this program's own output and not that of the
    // ones before it.
    pc.clear_log();
    // VmHWM is a high-water mark, so without the reset the setup or an earlier program could set
    // the peak. The reset and the VmRSS reading both come before the clock starts.
    reset_peak();
    const long before_kb = status_kb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    m.exit_code = pc.dos->start(m.program, m.tail);
    m.seconds = seconds_since(start);
    const long peak_kb = status_kb("VmHWM:");
    m.growth_mb = static_cast<double>(peak_kb - before_kb) / 1024.0;
    m.process_mb = static_cast<double>(peak_kb) / 1024.0;
    if (m.exit_code != 0) std::printf("%s:\n%s\n", m.what.c_str(), pc.screen_log().c_str());
  }

  std::printf("  %d files, %d pieces on %d disks\n", FILES, pieces, DISKS);
  std::printf("  %-22s %7.3f s\n", "find -ls > /dev/null", find);
  bool within = true;
  for (const Measure& m : measures) {
    // With find at 0.2 s, a bound of 5 allows 1.0 s. The 32 MB limit applies to the growth, not to
    // the whole process.
    const bool ok = m.exit_code == 0 && m.seconds <= m.bound * find && m.growth_mb <= 32;
    // One program outside its bounds settles the exit code, but the loop goes on and reports the
    // rest.
    within = within && ok;
    std::printf(
        "  %-22s %7.3f s  (%.2f of find -ls, at most %d), %.1f MB at its peak (whole process %.1f MB), "
        "exit code %d%s\n",
        m.what.c_str(), m.seconds, m.seconds / find, m.bound, m.growth_mb, m.process_mb, m.exit_code,
        ok ? "" : "  OUTSIDE ITS BOUNDS");
  }
  std::printf("%s\n", within ? "~XAUDIT and ~COMPACT are within their bounds" : "OUTSIDE the bounds");
  return within ? 0 : 1;
}
