// How long ~VAUDIT and ~MAUDIT take over a big pool, beside `find -ls` of a folder of as many files as the
// catalogue holds: 50,000 files in 100 directories, 20,000 of them with a backup piece, the pieces spread
// over 100 pool disks, some released onto their disks' delete chains and some on the free chain. Each
// checker may take at most 5 times as long as `find -ls`, and may hold at most 32 MB at its peak.
//
// The control files and the catalogue are laid out directly; a stand-in for the monitor answers the
// installation check and owns the handles, as the real one does. The peak is the most heap that was in
// use while the checker ran, counted from what it was before the checker started.

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "../tests/common/monitor_stand_in.h"
#include "checks/maudit.h"
#include "checks/vaudit.h"
#include "formats/control_files.h"
#include "measure.h"
#include "test_machine.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(void* block) {
  if (!block) throw std::bad_alloc();
  const std::size_t now = live_bytes += malloc_usable_size(block);
  std::size_t peak = peak_bytes;
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  note_allocation(block);
  return block;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* block) noexcept {
  if (!block) return;
  live_bytes -= malloc_usable_size(block);
  std::free(block);
}
void operator delete[](void* block) noexcept {
  operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  operator delete(block);
}

namespace {

namespace fs = std::filesystem;
using namespace formats;

constexpr int FILES = 50'000;
constexpr int DIRECTORIES = 100;
constexpr std::uint32_t PIECES = 20'000;
constexpr std::uint16_t DISKS = 100;
constexpr std::uint32_t BACKED_UP = 0x1F2A4C00;  // 10 Sep 1995

std::string file_name(int file) {
  return "F" + std::to_string(100000 + file) + ".DAT";
}

template <typename Record>
void append(std::string& file, const Record& record) {
  const auto bytes = platform::bytes_of(record);
  file.append(bytes.begin(), bytes.end());
}

// Piece n (from 1) belongs to file n - 1 and lies on disk (n - 1) % 100 + 1. Every 40th piece was
// released and waits on its disk's delete chain; every 40th, 20 later, is on the free chain.
bool released(std::uint32_t n) {
  return n % 40 == 0;
}
bool freed(std::uint32_t n) {
  return n % 40 == 20;
}

void lay_control_files(const fs::path& folder) {
  std::vector<TDiskRec> disks(DISKS + 1);
  std::vector<TBackupRec> pieces(PIECES + 1);
  std::uint32_t free_head = 0;
  for (std::uint32_t n = 1; n <= PIECES; ++n) {
    const auto slot = static_cast<std::uint16_t>((n - 1) % DISKS + 1);
    TBackupRec& piece = pieces[n];
    piece.DISKID = slot;
    piece.FILEID = static_cast<std::uint16_t>((n - 1) / DISKS + 1);
    piece.DOSSIZE = 4000;
    piece.DOSDT = BACKED_UP;
    piece.SIZE = 2048;
    piece.BKPDT = BACKED_UP + 1;
    piece.BASEDRV = 'C';
    const int file = static_cast<int>(n - 1);
    piece.BASEKEY = make_cat_key(static_cast<std::uint16_t>(file % DIRECTORIES + 1), file_name(file));
    piece.FLAGS = PIECE_COMPRESSED;
    TDiskRec& disk = disks[slot];
    disk.NXTFILEN = static_cast<std::uint16_t>(piece.FILEID.get() + 1);
    if (released(n)) {
      piece.NEXTPTR = disk.DCHAIN.get();
      disk.DCHAIN = n;
    } else if (freed(n)) {
      piece.NEXTPTR = free_head;
      free_head = n;
    } else {
      disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES.get() + 1);
    }
  }
  TDisksHeader disks_header{};
  disks_header.NEXTSLOT = DISKS + 1;
  disks_header.NEXTLABEL = DISKS + 1;
  disks_header.POOLSER = 0x5A4F4C56;
  disks_header.GENDATE.assign(GENDATE);
  disks_header.UPGDATE.assign(FIRST_UPGDATE);
  disks_header.DRIVES.assign("C", '\0');
  std::string disks_file;
  append(disks_file, disks_header);
  for (std::uint16_t slot = 1; slot <= DISKS; ++slot) {
    TDiskRec& disk = disks[slot];
    const std::string number = std::to_string(slot);
    disk.VOLSER.assign("~ZOLVE" + std::string(5 - number.size(), ' ') + number);
    disk.DISKDRV = 'A';
    disk.CLSIZE = 512;
    disk.set_space(1'000'000);
    append(disks_file, disk);
  }
  TBackupsHeader backups_header{};
  backups_header.FREECHAIN = free_head;
  backups_header.NEXTFREE = PIECES + 1;
  backups_header.GENDATE.assign(GENDATE);
  backups_header.FILLER.assign("");
  std::string backups_file;
  append(backups_file, backups_header);
  for (std::uint32_t n = 1; n <= PIECES; ++n) append(backups_file, pieces[n]);
  std::ofstream(folder / "~DISKS.CTL", std::ios::binary) << disks_file;
  std::ofstream(folder / "~BACKUPS.CTL", std::ios::binary) << backups_file;
}

// The catalogue, in key order, into the stand-in monitor's control block.
void lay_catalogue(platform::Process& process, keyfile::TKeyFile& catalogue) {
  std::vector<TCatRec> records;
  records.reserve(FILES + DIRECTORIES);
  for (int d = 1; d <= DIRECTORIES; ++d)
    records.push_back(
        common::testing::directory_record(0, "DIR" + std::to_string(d), static_cast<std::uint16_t>(d)));
  for (int file = 0; file < FILES; ++file) {
    TCatRec record =
        common::testing::file_record(static_cast<std::uint16_t>(file % DIRECTORIES + 1), file_name(file));
    record.BACKMAX = 1;
    const auto n = static_cast<std::uint32_t>(file + 1);
    if (n <= PIECES && !released(n) && !freed(n)) {
      record.BACKPTR = n;
      record.BACKCUR = 1;
      record.DOSDT = BACKED_UP;
      record.DOSSIZE = 4000;
    }
    records.push_back(record);
  }
  std::sort(records.begin(), records.end(), [](const TCatRec& a, const TCatRec& b) {
    return std::memcmp(&a.DATKEY, &b.DATKEY, sizeof a.DATKEY) < 0;
  });
  for (const TCatRec& record : records)
    if (keyfile::key_insert(process.calls(), catalogue, platform::bytes_of(record)) != keyfile::KEY_OK)
      std::printf("insert failed\n");
}

void make_folder(const fs::path& folder) {
  for (int d = 1; d <= DIRECTORIES; ++d) fs::create_directories(folder / ("DIR" + std::to_string(d)));
  for (int file = 0; file < FILES; ++file)
    std::ofstream(folder / ("DIR" + std::to_string(file % DIRECTORIES + 1)) / file_name(file)) << "data";
}

struct Measure {
  double seconds = 0;
  double megabytes = 0;
  int code = -1;
};

}  // namespace

int main() {
  testing_support::TestMachine pc;
  pc.add_program("~VAUDIT", checks::vaudit_main);
  pc.install_program("C:\\~VAUDIT.EXE", "~VAUDIT");
  pc.add_program("~MAUDIT", checks::maudit_main);
  pc.install_program("C:\\~MAUDIT.EXE", "~MAUDIT");
  const fs::path root = pc.folder('C');
  std::printf("making %d files in %d directories, %u pieces on %u disks ...\n", FILES, DIRECTORIES, PIECES,
              unsigned{DISKS});
  make_folder(root / "FILES");
  lay_control_files(root);
  const double find = find_seconds(root / "FILES");

  Measure vaudit, maudit;
  pc.run_as("BENCH", [&](platform::Process& process) {
    platform::Dos& dos = process.dos();
    common::testing::MonitorStandIn monitor(process, "C");
    keyfile::TKeyFile& catalogue = common::testing::open_monitor_catalogue(process, monitor, 1, "C:\\~ZOLVE");
    lay_catalogue(process, catalogue);
    TMonitorBlock& block = monitor.get(process);
    block.DSKHANDLE = *process.calls().open("C:\\~DISKS.CTL", platform::OPEN_READ_WRITE);
    block.BKPHANDLE = *process.calls().open("C:\\~BACKUPS.CTL", platform::OPEN_READ_WRITE);
    common::testing::answer_installation_check(dos, 0xC0, monitor.block);
    for (auto [program, result] : {std::pair{"~VAUDIT", &vaudit}, {"~MAUDIT", &maudit}}) {
      pc.clear_log();
      const std::size_t before = live_bytes;
      peak_bytes = before;
      const auto start = std::chrono::steady_clock::now();
      const bool ran = static_cast<bool>(process.calls().exec(std::string("C:\\") + program + ".EXE", ""));
      result->seconds = seconds_since(start);
      result->megabytes = static_cast<double>(peak_bytes - before) / (1024.0 * 1024.0);
      result->code = ran ? dos.last_exit_code() : -1;
      std::printf("  %s: exit code %d, %s", program, result->code, pc.screen_log().c_str());
    }
    return 0;
  });

  std::printf("  %-22s %7.3f s\n", "find -ls > /dev/null", find);
  bool within = true;
  for (auto [program, result] : {std::pair{"~VAUDIT", &vaudit}, {"~MAUDIT", &maudit}}) {
    const double ratio = result->seconds / find;
    const bool ok = result->code == 0 && ratio <= 5.0 && result->megabytes <= 32.0;
    within = within && ok;
    std::printf("  %-22s %7.3f s  (%.2f of find -ls)  peak %.2f MB  %s\n", program, result->seconds, ratio,
                result->megabytes, ok ? "within bounds" : "OUT OF BOUNDS");
  }
  return within ? 0 : 1;
}
