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
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

constexpr int FILES = 50'000;
constexpr int DIRECTORIES = 100;
constexpr int PIECES = 20'000;
constexpr int DISKS = 100;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// The peak of resident memory starts again from what is resident now.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double find_seconds(const fs::path& folder) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "find '" + folder.string() + "' -ls > /dev/null";
  if (std::system(command.c_str()) != 0) std::printf("find failed\n");
  return seconds_since(start);
}

// Every file the scan catalogued until PIECES of them have a piece: one piece each, on the disks in turn.
int lay_backups(platform::Process& process, keyfile::TKeyFile& catalogue) {
  const auto disks = common::create_file(process, "C:\\~DISKS.CTL");
  const auto backups = common::create_file(process, "C:\\~BACKUPS.CTL");
  if (!disks || !backups) return 0;
  formats::TDisksHeader disks_header{};
  disks_header.NEXTSLOT = disks_header.NEXTLABEL = DISKS + 1;
  disks_header.GENDATE.assign(formats::GENDATE);
  disks_header.DRIVES.assign("C", '\0');
  common::update_disks_header(process, *disks, disks_header);
  std::vector<formats::TDiskRec> pool(DISKS + 1);
  for (int slot = 1; slot <= DISKS; ++slot) {
    char label[12];
    std::snprintf(label, sizeof label, "~ZOLVE%5d", slot);
    pool[static_cast<std::size_t>(slot)].VOLSER.assign(label);
    pool[static_cast<std::size_t>(slot)].DISKDRV = 'A';
    pool[static_cast<std::size_t>(slot)].CLSIZE = 512;
    pool[static_cast<std::size_t>(slot)].set_space(1'000'000);
  }

  formats::TCatRec record{};
  const std::array<std::uint8_t, 2> root = {0, 0};
  keyfile::TKeyStatus status =
      keyfile::key_find(process.calls(), catalogue, platform::bytes_of(record), root);
  std::uint32_t number = 0;
  while (status == keyfile::KEY_OK && number < PIECES) {
    status = keyfile::key_next(process.calls(), catalogue, platform::bytes_of(record));
    if (status != keyfile::KEY_OK || record.RECIND != formats::CAT_FILE) continue;
    ++number;
    const auto slot = static_cast<std::uint16_t>(1 + number % DISKS);
    formats::TDiskRec& disk = pool[slot];
    formats::TBackupRec piece{};
    piece.DISKID = slot;
    piece.FILEID = disk.NXTFILEN = static_cast<std::uint16_t>(disk.NXTFILEN + 1);
    piece.DOSSIZE = 4;
    piece.SIZE = 4;
    piece.BKPDT = record.ACCDT;
    piece.BASEDRV = 'C';
    piece.BASEKEY = record.DATKEY;
    disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES + 1);
    common::write_backups_ctl(process, *backups, number, piece);
    record.BACKPTR = number;
    record.BACKCUR = 1;
    record.DOSSIZE = 4;
    if (keyfile::key_update(process.calls(), catalogue, platform::bytes_of(record)) != keyfile::KEY_OK)
      return 0;
  }
  for (int slot = 1; slot <= DISKS; ++slot)
    common::update_disks_ctl(process, *disks, static_cast<std::uint32_t>(slot),
                             pool[static_cast<std::size_t>(slot)]);
  formats::TBackupsHeader header{};
  header.NEXTFREE = number + 1;
  header.GENDATE.assign(formats::GENDATE);
  header.FILLER.assign("", ' ');
  common::write_backups_header(process, *backups, header, true);
  (void)process.calls().close(*disks);
  (void)process.calls().close(*backups);
  return static_cast<int>(number);
}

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
    pieces = lay_backups(process, catalogue);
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
