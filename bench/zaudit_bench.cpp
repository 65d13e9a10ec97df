// How long ~ZAUDIT takes over a big system, beside `find -ls` of the same folder, and how much memory it
// takes: 50,000 files in 100 directories, 20,000 of them with a backup piece, the pieces spread over 100
// pool disks. The catalogue is built by the installer's scan of the drive, the control files are written
// as a backup run leaves them, and a stand-in for the monitor holds them open; the check makes every DOS
// existence test, and its output goes to NUL.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/common/monitor_stand_in.h"
#include "checks/zaudit.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/open_system.h"
#include "formats/control_files.h"
#include "install/catalogue_scan.h"
#include "install/installer_state.h"
#include "laid_backups.h"
#include "measure.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

constexpr int FILES = 50'000;
constexpr int DIRECTORIES = 100;
constexpr int PIECES = 20'000;
constexpr int DISKS = 100;

}  // namespace

int main() {
  std::printf("making %d files in %d directories ...\n", FILES, DIRECTORIES);
  testing_support::TestMachine pc;
  pc.add_program("~ZAUDIT", checks::zaudit_main);
  pc.install_program("C:\\~ZAUDIT.EXE", "~ZAUDIT");
  const fs::path root = pc.folder('C');
  for (int d = 0; d < DIRECTORIES; ++d) fs::create_directory(root / ("DIR" + std::to_string(d)));
  for (int file = 0; file < FILES; ++file)
    std::ofstream(
        root / ("DIR" + std::to_string(file % DIRECTORIES)) / ("F" + std::to_string(100000 + file) + ".DAT"),
        std::ios::binary)
        << "data";
  const double find = find_seconds(root);

  double check = 0;
  double quick = 0;
  long peak_kb = 0;
  long before_kb = 0;
  int exit_code = -1;
  int pieces = 0;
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
    pieces = lay_backups(process, catalogue, "C:\\", PIECES, DISKS);
    block.DSKHANDLE = *common::open_file_rw(process, "C:\\~DISKS.CTL");
    block.BKPHANDLE = *common::open_file_rw(process, "C:\\~BACKUPS.CTL");
    common::testing::answer_installation_check(dos, 0xC0, monitor.block);
    const auto nul = process.calls().open("NUL", platform::OPEN_READ_WRITE);
    if (!nul || !process.calls().force_duplicate(*nul, 1)) return 1;

    reset_peak();
    before_kb = status_kb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const bool ran = static_cast<bool>(process.calls().exec("C:\\~ZAUDIT.EXE", " /LI"));
    check = seconds_since(start);
    peak_kb = status_kb("VmHWM:");
    exit_code = ran ? dos.last_exit_code() : -1;
    const auto quick_start = std::chrono::steady_clock::now();
    (void)process.calls().exec("C:\\~ZAUDIT.EXE", " /LI /Q");
    quick = seconds_since(quick_start);
    return 0;
  });

  const double growth_mb = static_cast<double>(peak_kb - before_kb) / 1024.0;
  std::printf("  %d files, %d pieces on %d disks\n", FILES, pieces, DISKS);
  std::printf("  %-28s %7.3f s\n", "find -ls > /dev/null", find);
  std::printf("  %-28s %7.3f s  (%.2f of find -ls), exit code %d\n", "~ZAUDIT /LI > NUL", check, check / find,
              exit_code);
  std::printf("  %-28s %7.3f s  (%.2f of find -ls)\n", "~ZAUDIT /LI /Q > NUL", quick, quick / find);
  std::printf("  memory taken by the check: %.1f MB at its peak (whole process %.1f MB)\n", growth_mb,
              static_cast<double>(peak_kb) / 1024.0);
  const bool within = exit_code == 0 && check <= 5 * find && growth_mb <= 32;
  std::printf("%s\n",
              within ? "~ZAUDIT is within 5 times find -ls and 32 MB" : "~ZAUDIT is OUTSIDE its bounds");
  return within ? 0 : 1;
}
