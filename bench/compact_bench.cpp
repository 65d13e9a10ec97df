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
#include "resident/monitor_segment.h"
#include "resident/resident.h"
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

// One piece for each of the first PIECES files of the catalogue, on the disks in turn.
int lay_backups(platform::Process& process, keyfile::TKeyFile& catalogue) {
  const auto disks = common::create_file(process, "C:\\ZOLVE\\~DISKS.CTL");
  const auto backups = common::create_file(process, "C:\\ZOLVE\\~BACKUPS.CTL");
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
    formats::TDiskRec& disk = pool[static_cast<std::size_t>(slot)];
    disk.VOLSER.assign(label);
    disk.DISKDRV = 'A';
    disk.CLSIZE = 512;
    disk.set_space(1'000'000);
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
  std::ofstream(root / "ZOLVE" / "~DISKS.CTL", std::ios::binary)
      << std::string(sizeof(formats::TDisksHeader), ' ');
  std::ofstream(root / "ZOLVE" / "~BACKUPS.CTL", std::ios::binary)
      << std::string(sizeof(formats::TBackupsHeader), ' ');
  for (int d = 0; d < DIRECTORIES; ++d) fs::create_directory(root / ("DIR" + std::to_string(d)));
  for (int file = 0; file < FILES; ++file)
    std::ofstream(
        root / ("DIR" + std::to_string(file % DIRECTORIES)) / ("F" + std::to_string(100000 + file) + ".DAT"),
        std::ios::binary)
        << "data";
  const double find = find_seconds(root);

  int pieces = 0;
  const int laid = pc.run_as("BENCH", [&](platform::Process& process) {
    {
      install::Installer installer(process, true);
      if (!common::create_catalogue(process, "C:\\~ZOLVE")) return 1;
      install::build_drive_catalogue(installer, 'C', install::ScanMode::build);
    }
    auto catalogue = std::make_unique<keyfile::TKeyFile>();
    catalogue->CBSIZE = static_cast<std::uint16_t>(sizeof(keyfile::TKeyFile));
    if (keyfile::key_open(process.calls(), *catalogue, "C:\\~ZOLVE") != keyfile::KEY_OK) return 2;
    pieces = lay_backups(process, *catalogue);
    return keyfile::key_close(process.calls(), *catalogue) == keyfile::KEY_OK ? 0 : 3;
  });
  if (laid != 0 || pc.dos->start("C:\\ZOLVE\\~ZOLVE.EXE", "") != 0) {
    std::printf("the system could not be set up (%d):\n%s\n", laid, pc.screen_log().c_str());
    return 1;
  }

  std::vector<Measure> measures = {{"~XAUDIT", "C:\\ZOLVE\\~XAUDIT.EXE", "", 0, 0, 0, -1, 5},
                                   {"~COMPACT", "C:\\ZOLVE\\~COMPACT.EXE", "", 0, 0, 0, -1, 8},
                                   {"~COMPACT /F", "C:\\ZOLVE\\~COMPACT.EXE", " /F", 0, 0, 0, -1, 8}};
  for (Measure& m : measures) {
    pc.clear_log();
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
    const bool ok = m.exit_code == 0 && m.seconds <= m.bound * find && m.growth_mb <= 32;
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
