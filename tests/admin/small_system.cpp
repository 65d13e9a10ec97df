/*
 * Builds the small live system anew for each story and supplies the stories' helpers. A story
 * clears the old catalogue and control files, writes the files that C: should hold, and only then
 * has the records and backups made over them inside live(). The pending copy is queued by a
 * callback that build() runs partway, because that step needs members of the fixture while build()
 * is a free function. The helpers look the monitor up through the process at each call, so they
 * need a running live system and keep no handle between calls.
 */
#include "small_system.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "../common/monitor_stand_in.h"
#include "admin/keeper.h"
#include "admin/set.h"
#include "common/control_files.h"
#include "common/monitor_link.h"

namespace admin::testing {

using namespace formats;
using restore::testing::dos_date;
using restore::testing::text_of_size;

namespace {

constexpr std::uint32_t ZOLVED_AT = 0x2A210000;

// Binary mode keeps line ends and control bytes as they are, so that two snapshots compare byte
// for byte.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

common::System monitor_of(Live& system) {
  return common::locate_monitor(system.process, common::TMonitorCheck::check_optional);
}

// Puts the record straight into C:'s catalogue through the monitor's own control block, without
// making a backup.
void insert_record(Live& system, const TCatRec& record) {
  keyfile::TKeyFile& catalogue = monitor_of(system).monitor_control_block(1);
  EXPECT_EQ(keyfile::key_insert(system.process.calls(), catalogue, platform::bytes_of(record)),
            keyfile::KEY_OK);
}

// Disk numbers are handed out in the order of enrolment, so these four calls must keep their order
// to match the constants 1 to 4.
void build(Live& system, const std::function<void(Live&)>& queue_pending) {
  EXPECT_EQ(system.enrol('A'), SIMPLEX_DISK);
  EXPECT_EQ(system.enrol('A'), PAIR_MAIN);
  EXPECT_EQ(system.enrol('A', PAIR_MAIN), PAIR_COPY);
  EXPECT_EQ(system.enrol('B'), SECOND_SIMPLEX);

  system.add_file("BOOK.TXT");
  system.back_up("BOOK.TXT", "first draft", dos_date(1995, 3, 1, 9, 0), false);
  system.back_up("BOOK.TXT", "second draft", dos_date(1995, 4, 1, 9, 0), false);
  system.add_file("LEDGER.DAT", 0, ZOLVED_AT);
  // The 3000 bytes are split: 1536 go to disk 1, which leaves 1464 for disk 4.
  system.back_up("LEDGER.DAT", text_of_size(3000), dos_date(1995, 5, 2, 14, 30), false,
                 {{SIMPLEX_DISK, 1536}, {SECOND_SIMPLEX, 0}});
  system.add_file("PAIR.DOC", CAT_DUPLEX | ZLVNOZLV);
  system.back_up("PAIR.DOC", "both disks", dos_date(1995, 6, 3, 8, 15), false, {{PAIR_MAIN, 0}});
  system.add_file("PEND.DOC", CAT_DUPLEX);
  system.back_up("PEND.DOC", "main disk only", dos_date(1995, 7, 4, 17, 45), false, {{PAIR_MAIN, 0}});
  // Must follow PEND.DOC's backup, because the callback starts from that record's BACKPTR.
  queue_pending(system);
  system.add_file("OLD.TXT", CAT_DELETED);
  system.back_up("OLD.TXT", "gone from the disk", dos_date(1994, 12, 24, 12, 0), false);

  TCatRec letters = common::testing::directory_record(ROOT_DIRNUM, "LETTERS", LETTERS_DIRNUM);
  insert_record(system, letters);
  TCatRec may = common::testing::file_record(LETTERS_DIRNUM, "MAY.TXT");
  may.BACKMAX = BACKMAX_DEFAULT;
  insert_record(system, may);
}

}  // namespace

SmallSystem::SmallSystem() {
  pc.add_program("~KEEPER", keeper_main);
  pc.install_program("C:\\~KEEPER.EXE", "~KEEPER");
  pc.add_program("~SET", set_main);
  pc.install_program("C:\\~SET.EXE", "~SET");
}

void SmallSystem::story(const std::function<void(Live&)>& body) {
  // Each story starts from nothing: no catalogue, no control files, fresh diskettes.
  for (const char* name : {"~ZOLVE.DAT", "~ZOLVE.IDX", "~DISKS.CTL", "~BACKUPS.CTL"})
    std::filesystem::remove(pc.folder('C') / name);
  pc.write("C:\\BOOK.TXT", "second draft");
  pc.write("C:\\LEDGER.DAT", "");
  pc.write("C:\\PAIR.DOC", "both disks");
  pc.write("C:\\PEND.DOC", "main disk only");
  std::filesystem::create_directory(pc.folder('C') / "LETTERS");
  pc.write("C:\\LETTERS\\MAY.TXT", "dear all");
  live([&](Live& system) {
    // The piece of PEND.DOC went to the main disk only: the partner's copy is queued.
    build(system, [this](Live& live) {
      const std::uint32_t piece_number = record(live, ROOT_DIRNUM, "PEND.DOC").BACKPTR.get();
      const common::System monitor = monitor_of(live);
      TBackupRec piece = common::read_backups_ctl(live.process, monitor.backups_handle(), piece_number);
      piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS | PIECE_DUPLEX_PENDING);
      piece.BKPDT = 0;
      common::write_backups_ctl(live.process, monitor.backups_handle(), piece_number, piece);
      // The rest of the header is kept by reading it first. The flag in the piece and the three
      // PEND fields describe the same queue, so they have to be changed together.
      TBackupsHeader header = backups_header(live);
      header.PENDHEAD = piece_number;
      header.PENDDISK = PAIR_MAIN;
      header.PENDMODE = 1;
      write_backups_header(live, header);
      // The partner must be in A: before the removal. Its copy of the piece is a file named by the
      // decimal FILEID, and the check proves that the backup had written it there.
      live.insert(PAIR_COPY);
      EXPECT_TRUE(live.process.calls().remove("A:\\~ZOLVE\\" + std::to_string(piece.FILEID.get())));
    });
    // What building the system logged is dropped, so that the body starts with an empty log.
    pc.clear_log();
    body(system);
  });
}

// A tail that is not empty gets a leading blank, as DOS passes it: "X" becomes " X".
int SmallSystem::run(Live& system, const std::string& program, const std::string& tail) {
  const bool ran = static_cast<bool>(
      system.process.calls().exec("C:\\" + program + ".EXE", tail.empty() ? "" : " " + tail));
  EXPECT_TRUE(ran) << program;
  return system.process.dos().last_exit_code();
}

TDiskRec SmallSystem::disk(Live& system, std::uint16_t slot) {
  return common::read_disks_ctl(system.process, monitor_of(system).disks_handle(), slot);
}

TBackupsHeader SmallSystem::backups_header(Live& system) {
  return common::read_backups_header(system.process, monitor_of(system).backups_handle());
}

void SmallSystem::write_backups_header(Live& system, const TBackupsHeader& header) {
  common::write_backups_header(system.process, monitor_of(system).backups_handle(), header);
}

// A name that is not in the catalogue fails the test and is shown in the message.
TCatRec SmallSystem::record(Live& system, std::uint16_t dirnum, const std::string& name) {
  keyfile::TKeyFile& catalogue = monitor_of(system).monitor_control_block(1);
  TCatRec found{};
  const TCatKey key = make_cat_key(dirnum, name);
  EXPECT_EQ(keyfile::key_find(system.process.calls(), catalogue, platform::bytes_of(found),
                              platform::bytes_of(key)),
            keyfile::KEY_OK)
      << name;
  return found;
}

TMonitorBlock& SmallSystem::block(Live& system) {
  return monitor_of(system).block();
}

// Covers each regular file in C:'s root, so a change to BOOK.TXT shows as well, while files inside
// LETTERS are left out. The map sorts by name because directory iteration has no fixed order.
std::string SmallSystem::snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(pc.folder('C')))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = file_bytes(entry.path());
  std::string all;
  for (const auto& [name, bytes] : files) all += name + "\n" + bytes;
  return all;
}

}  // namespace admin::testing
