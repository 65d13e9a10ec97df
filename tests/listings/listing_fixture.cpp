#include "listing_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "../common/monitor_stand_in.h"
#include "keyfile/key_file.h"
#include "listings/dir.h"
#include "listings/shelf.h"
#include "listings/vlist.h"

namespace listings::testing {

namespace fs = std::filesystem;
using namespace formats;

std::uint32_t dos_date(int year, int month, int day, int hour, int minute) {
  return platform::DosDateTime::from_parts(year, month, day, hour, minute, 0).packed;
}

// The name is made into a key first, so it is matched in the form the catalogue stores. The
// reference points into the vector and holds only until the vector grows. An unknown name throws,
// so a mistyped one cannot go unnoticed.
TCatRec& PoolFiles::record(std::string_view name, std::uint16_t dirnum) {
  const TCatKey key = make_cat_key(dirnum, name);
  for (TCatRec& record : catalogue)
    if (record.DATKEY == key) return record;
  throw std::out_of_range(std::string(name));
}

namespace {

// Pads the number to five places, which gives the 11 characters of a DOS volume label: 4 becomes
// four blanks and a 4 after ~ZOLVE. At most five digits fit, as the pad count is unsigned.
std::string label_of(int number) {
  std::string digits = std::to_string(number);
  return "~ZOLVE" + std::string(5 - digits.size(), ' ') + digits;
}

TDiskRec disk(int number, char drive, std::int32_t space, std::uint16_t partner, std::uint16_t next_file,
              std::uint32_t dchain, std::uint16_t files, std::uint8_t flags = 0) {
  TDiskRec record{};
  record.set_space(space);
  record.DUPLEXID = partner;
  record.NXTFILEN = next_file;
  record.DCHAIN = dchain;
  record.NUMFILES = files;
  record.VOLSER.assign(label_of(number));
  record.DISKDRV = drive;
  record.CLSIZE = 512;
  record.FLAGS = flags;
  return record;
}

// The table in small_system fills these fields by position, so their order must match its rows. In
// next, records count from 1 and 0 ends a chain.
struct Piece {
  std::uint16_t disk;
  std::uint16_t file;
  std::int32_t dos_size;
  std::uint32_t dos_date;
  std::uint32_t next;
  std::int32_t size;
  std::uint32_t backed_up;
  const char* name;
  std::uint16_t dirnum;
  std::uint8_t flags;
};

TBackupRec piece(const Piece& p) {
  TBackupRec record{};
  record.DISKID = p.disk;
  record.FILEID = p.file;
  record.DOSSIZE = static_cast<std::uint32_t>(p.dos_size);
  record.DOSDT = p.dos_date;
  record.NEXTPTR = p.next;
  record.SIZE = static_cast<std::uint32_t>(p.size);
  record.BKPDT = p.backed_up;
  record.BASEDRV = 'C';
  record.BASEKEY = make_cat_key(p.dirnum, p.name);
  record.FLAGS = p.flags;
  return record;
}

// Also filled by position. An accessed or zolved of 0 means no such date.
struct Entry {
  const char* name;
  std::uint16_t dirnum;
  char kind;
  std::uint32_t accessed;
  const char* who;
  std::uint8_t flags;
  std::uint32_t zolved;
  std::int32_t dos_size;
  std::uint32_t dos_date;
  std::uint8_t backcur;
  std::uint8_t backmax;
  std::uint32_t backptr;  // DIRKEY of a directory
  std::int16_t ratio;
};

TCatRec entry(const Entry& e) {
  TCatRec record{};
  record.DATKEY = make_cat_key(e.dirnum, e.name);
  record.RECIND = e.kind;
  record.ACCDT = e.accessed;
  record.ACCWHO.assign(e.who, ' ');
  record.COMPRAT = static_cast<std::uint16_t>(e.ratio);
  record.FLAGS = e.flags;
  record.DOSDT = e.dos_date;
  record.DOSSIZE = static_cast<std::uint32_t>(e.dos_size);
  record.ZLVDT = e.zolved;
  record.BACKCUR = e.backcur;
  record.BACKMAX = e.backmax;
  record.BACKPTR = e.backptr;
  return record;
}

std::string as_text(const void* data, std::size_t size) {
  return {static_cast<const char*>(data), size};
}

// Read in binary so that the bytes come through unchanged; a file that cannot be opened gives an
// empty string.
std::string host_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Takes local time and sets access and modification time alike. The tm structure counts years from
// 1900 and months from 0, so November 1995 goes in as 95 and 10.
void set_host_time(const fs::path& path, int year, int month, int day, int hour, int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // Lets mktime work out whether summer time applied on that day; a fixed value could shift the
  // hour.
  local.tm_isdst = -1;
  const timespec when{std::mktime(&local), 0};
  const timespec times[2] = {when, when};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

namespace {

// The date is set after the write, while the handle is still open, so that the write cannot
// replace it. A failed create leaves only this helper, and the caller goes on.
void write_dated(platform::Process& process, const std::string& path, std::string_view bytes,
                 std::uint32_t datetime) {
  auto handle = process.calls().create(path);
  ASSERT_TRUE(handle) << path;
  (void)process.calls().write(*handle, bytes);
  (void)process.calls().set_datetime(*handle, {datetime});
  (void)process.calls().close(*handle);
}

}  // namespace

PoolFiles small_system() {
  PoolFiles files;
  TDisksHeader& disks = files.disks_header;
  disks.NEXTSLOT = 5;
  disks.NEXTLABEL = 5;
  disks.POOLSER = 0x5A4F4C56;
  disks.GENDATE.assign(GENDATE);
  disks.UPGDATE.assign(FIRST_UPGDATE);
  disks.DRIVES.assign("C", '\0');
  // Disks 2 and 3 name each other as partners. The numbers follow the pieces: disk 1 has used
  // files 1 to 6, so its next is 7, and 5 remain because file 3 is released and heads the delete
  // chain as record 3. Disk 2's space is the 1457664 data bytes of a 1.44 MB diskette less 4608
  // and 5120; disk 4's is the same less 100352.
  files.disks = {
      disk(1, 'A', 790'016, 0, 7, 3, 5),
      disk(2, 'A', 1'447'936, 3, 3, 0, 2),
      disk(3, ' ', 0, 2, 0, 0, 0),
      disk(4, 'B', 1'357'312, 0, 4, 0, 1, DISK_INACTIVE),
  };

  const std::uint32_t bigfile_date = dos_date(1995, 5, 30, 8, 0);
  const std::uint32_t bigfile_out = dos_date(1995, 11, 2, 22, 15);
  const std::uint32_t ledger_out = dos_date(1995, 12, 20, 23, 45);
  TBackupsHeader& backups = files.backups_header;
  backups.FREECHAIN = 7;
  // One past the ten records below.
  backups.NEXTFREE = 11;
  backups.GENDATE.assign(GENDATE);
  backups.FILLER.assign("", ' ');
  // A row's place, counted from 1, is its record number, so inserting a row breaks the links. A
  // link leads to the rest of the same generation if PIECE_CONTINUES is set, otherwise to the
  // older one: LEDGER.DAT runs 8, 2, 1, 0. Sizes are whole clusters of 512: BIGFILE.DB's 700000
  // bytes need 1368, split into 600064 and 100352 bytes.
  const Piece pieces[] = {
      // 1-2: LEDGER.DAT's older generations
      {1, 1, 30'000, dos_date(1995, 8, 1, 12, 0), 0, 12'288, dos_date(1995, 8, 2, 20, 0), "LEDGER.DAT", 0,
       PIECE_COMPRESSED},
      {1, 2, 35'000, dos_date(1995, 9, 1, 12, 0), 1, 14'336, dos_date(1995, 9, 2, 20, 0), "LEDGER.DAT", 0,
       PIECE_COMPRESSED},
      // 3: GONE.TXT's older generation, released and on disk 1's delete chain
      {1, 3, 500, dos_date(1995, 7, 7, 7, 0), 0, 512, dos_date(1995, 7, 7, 7, 7), "GONE.TXT", 1, 0},
      // 4-5: BIGFILE.DB in one generation over disks 1 and 4
      {1, 4, 700'000, bigfile_date, 5, 600'064, bigfile_out, "BIGFILE.DB", 0, PIECE_CONTINUES},
      {4, 3, 700'000, bigfile_date, 0, 100'352, bigfile_out, "BIGFILE.DB", 0, 0},
      // 6: REPORT.TXT's older generation on the duplex pair
      {2, 1, 8'000, dos_date(1995, 12, 1, 9, 0), 0, 4'608, dos_date(1995, 12, 2, 19, 0), "REPORT.TXT", 1,
       PIECE_COMPRESSED},
      // 7: on the free chain; it once was disk 4's file 1
      {4, 1, 100, dos_date(1995, 1, 1, 0, 0), 0, 512, dos_date(1995, 1, 2, 0, 0), "OLD.TXT", 0, 0},
      // 8: LEDGER.DAT's newest generation
      {1, 5, 40'000, dos_date(1995, 10, 10, 14, 25), 2, 16'384, ledger_out, "LEDGER.DAT", 0,
       PIECE_COMPRESSED},
      // 9: GONE.TXT's remaining generation
      {1, 6, 600, dos_date(1995, 9, 9, 9, 0), 0, 1'024, dos_date(1995, 9, 10, 21, 0), "GONE.TXT", 1, 0},
      // 10: REPORT.TXT's newest generation, its duplex copy still pending
      {2, 2, 9'000, dos_date(1995, 12, 24, 17, 55), 6, 5'120, dos_date(1995, 12, 24, 18, 30), "REPORT.TXT", 1,
       PIECE_COMPRESSED | PIECE_DUPLEX_PENDING},
  };
  for (const Piece& p : pieces) files.pieces.push_back(piece(p));

  // For a file, the last number but one is the record of its newest generation: LEDGER.DAT's 8
  // starts a chain of three, matching its backcur of 3. For DOCS it is the directory's own number,
  // 1, under which GONE, NEW and REPORT are filed. BIGFILE.DB has two pieces but counts one
  // generation.
  const Entry entries[] = {
      {"AUTOEXEC.BAT", 0, CAT_FILE, dos_date(1995, 12, 31, 13, 5), "COMMAND", ZLVNOZLV, 0, 0, 0, 0, 1, 0, 0},
      {"BIGFILE.DB", 0, CAT_FILE, dos_date(1995, 6, 1, 9, 30), "EXCEL", 0, bigfile_out, 700'000, bigfile_date,
       1, 1, 4, 0},
      {"DOCS", 0, CAT_DIRECTORY, dos_date(1995, 12, 1, 10, 0), "COMMAND", 0, 0, 0, 0, 0, 0, 1, 0},
      {"LEDGER.DAT", 0, CAT_FILE, dos_date(1995, 10, 10, 14, 20), "LOTUS", 0, ledger_out, 40'000,
       dos_date(1995, 10, 10, 14, 25), 3, 3, 8, 250},
      {"GONE.TXT", 1, CAT_FILE, dos_date(1995, 9, 9, 9, 9), "EDIT", CAT_DELETED, 0, 600,
       dos_date(1995, 9, 9, 9, 0), 1, 2, 9, 0},
      {"NEW.TXT", 1, CAT_FILE, 0, "", 0, 0, 0, 0, 0, 1, 0, 0},
      {"REPORT.TXT", 1, CAT_FILE, dos_date(1995, 12, 24, 18, 0), "WORD", CAT_DUPLEX, 0, 9'000,
       dos_date(1995, 12, 24, 17, 55), 2, 255, 10, 180},
  };
  for (const Entry& e : entries) files.catalogue.push_back(entry(e));
  return files;
}

// The country must be in the options before the machine is constructed, hence the lambda in the
// initializer.
ListingMachine::ListingMachine(int country)
    : pc([country] {
        testing_support::TestMachineOptions options;
        options.dos.country = country;
        return options;
      }()) {
  pc.add_program("~DIR", dir_main);
  pc.add_program("~VLIST", vlist_main);
  pc.add_program("~SHELF", shelf_main);
  pc.install_program("C:\\~DIR.EXE", "~DIR");
  pc.install_program("C:\\~VLIST.EXE", "~VLIST");
  pc.install_program("C:\\~SHELF.EXE", "~SHELF");
  pc.run_as("TEST", [](platform::Process& process) {
    EXPECT_TRUE(process.calls().make_directory("C:\\DOCS"));
    write_dated(process, "C:\\AUTOEXEC.BAT", "@ECHO OFF\r\n", dos_date(1995, 12, 30, 8, 0));
    // LEDGER.DAT is zolved out in the catalogue and has only an empty file here; BIGFILE.DB and
    // GONE.TXT get no file at all.
    write_dated(process, "C:\\LEDGER.DAT", "", 0);
    write_dated(process, "C:\\DOCS\\REPORT.TXT", std::string(9'000, 'r'), dos_date(1995, 12, 24, 17, 55));
    write_dated(process, "C:\\DOCS\\NEW.TXT", "new", dos_date(1995, 12, 28, 11, 0));
    return 0;
  });
  // Comes last, because creating files in DOCS changes the folder's time.
  set_host_time(pc.folder('C') / "DOCS", 1995, 11, 30, 16, 40);
}

// With force_copies the catalogue goes under the ~ZOLVEC name and no monitor is set up, so
// adjust_block is not called either.
ListingRun ListingMachine::run(const std::string& program, const std::string& tail, bool force_copies) {
  const std::string disks_ctl = as_text(&files.disks_header, sizeof(TDisksHeader)) +
                                as_text(files.disks.data(), files.disks.size() * sizeof(TDiskRec));
  const std::string backups_ctl = as_text(&files.backups_header, sizeof(TBackupsHeader)) +
                                  as_text(files.pieces.data(), files.pieces.size() * sizeof(TBackupRec));
  const std::string base = force_copies ? "C:\\~ZOLVEC" : "C:\\~ZOLVE";
  pc.write("C:\\~DISKS.CTL", disks_ctl);
  pc.write("C:\\~BACKUPS.CTL", backups_ctl);
  pc.run_as("TEST", [&](platform::Process& process) {
    EXPECT_TRUE(common::create_catalogue(process, base));
    keyfile::TKeyFile file{};
    // The zeroed structure carries no buffer size, so it is set before the open.
    file.CBSIZE = KEYFILE_STRIDE;
    EXPECT_EQ(keyfile::key_open(process.calls(), file, base), keyfile::KEY_OK);
    const TCatRec control = make_control_record(2);
    EXPECT_EQ(keyfile::key_insert(process.calls(), file, platform::bytes_of(control)), keyfile::KEY_OK);
    for (const TCatRec& record : files.catalogue)
      EXPECT_EQ(keyfile::key_insert(process.calls(), file, platform::bytes_of(record)), keyfile::KEY_OK);
    EXPECT_EQ(keyfile::key_close(process.calls(), file), keyfile::KEY_OK);
    return 0;
  });
  const fs::path c = pc.folder('C');
  const std::string idx_name = force_copies ? "~ZOLVEC.IDX" : "~ZOLVE.IDX";
  const std::string dat_name = force_copies ? "~ZOLVEC.DAT" : "~ZOLVE.DAT";
  auto snapshot = [&] {
    return host_bytes(c / "~DISKS.CTL") + host_bytes(c / "~BACKUPS.CTL") + host_bytes(c / idx_name) +
           host_bytes(c / dat_name);
  };
  // Taken once the catalogue is closed and before the monitor or the program opens the files, so a
  // write by either shows up as a change.
  const std::string before = snapshot();

  ListingRun result;
  pc.run_as("TEST", [&](platform::Process& process) {
    platform::Dos& dos = process.dos();
    // Both vectors are kept and put back at the end, so that this run's monitor does not answer in
    // the next one.
    const std::uint32_t int21 = dos.int21_vector();
    const std::uint32_t int2f = dos.int2f_vector();
    std::vector<std::uint16_t> handles;
    if (!force_copies) {
      common::testing::MonitorStandIn monitor(process, "C");
      TMonitorBlock& block = monitor.get(process);
      block.POOLSER = files.disks_header.POOLSER;
      // The block gives the catalogue's place as segment and offset, so it is opened right there
      // in DOS memory and not in a local variable.
      auto& catalogue = dos.memory().at<keyfile::TKeyFile>(block.BUFSEG, block.DBOFFS[0]);
      EXPECT_EQ(keyfile::key_open(process.calls(), catalogue, base), keyfile::KEY_OK);
      for (const char* name : {"C:\\~DISKS.CTL", "C:\\~BACKUPS.CTL"})
        handles.push_back(*process.calls().open(name, platform::OPEN_READ_WRITE));
      block.DSKHANDLE = handles[0];
      block.BKPHANDLE = handles[1];
      // Called after the defaults are filled in, so a test's change has the last word.
      if (adjust_block) adjust_block(block);
      common::testing::answer_installation_check(dos, 0xC0, monitor.block);
    }
    // Drops earlier screen text, so that the output is the program's alone.
    pc.clear_log();
    // A DOS command tail begins with the blank after the program name; an empty tail stays empty.
    EXPECT_TRUE(process.calls().exec("C:\\" + program + ".EXE", tail.empty() ? "" : " " + tail));
    result.code = dos.last_exit_code();
    result.output = pc.screen_log();
    for (const std::uint16_t handle : handles) (void)process.calls().close(handle);
    dos.set_int21_vector(int21);
    dos.set_int2f_vector(int2f);
    return 0;
  });
  result.unchanged = snapshot() == before;
  return result;
}

}  // namespace listings::testing
