// ~ZAUDIT told as stories to a live system: the real monitor watching C:, a pool diskette, files backed
// up, moved out, renamed, deleted and brought back by the real programs; then single damages, each with
// the line and exit code a user sees, and the repair that takes the finding away.

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "admin/del.h"
#include "admin/ren.h"
#include "checks/compact.h"
#include "checks/maudit.h"
#include "checks/vaudit.h"
#include "checks/xaudit.h"
#include "checks/zaudit.h"
#include "common/control_files.h"
#include "common/monitor_link.h"
#include "evict/run.h"
#include "keyfile/key_file.h"
#include "resident_fixture.h"
#include "restore/restore.h"

namespace checks {
namespace {

using formats::TBackupRec;
using formats::TCatRec;
using platform::Process;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint32_t POOL_SERIAL = 0x5A4F4C56;

struct Contents {
  std::string path;
  std::string bytes;
};

class Zaudit : public resident_testing::ResidentMachine {
 public:
  void SetUp() override {
    install();
    for (const auto& [name, main] :
         std::initializer_list<std::pair<std::string, int (*)(Process&)>>{{"~EVICT", evict::evict_main},
                                                                          {"~BACKUP", evict::backup_main},
                                                                          {"~REN", admin::ren_main},
                                                                          {"~DEL", admin::del_main},
                                                                          {"~RESTORE", restore::restore_main},
                                                                          {"~ZAUDIT", zaudit_main},
                                                                          {"~XAUDIT", xaudit_main},
                                                                          {"~VAUDIT", vaudit_main},
                                                                          {"~MAUDIT", maudit_main},
                                                                          {"~COMPACT", compact_main}}) {
      machine.add_program(name, main);
      machine.install_program("C:\\ZOLVE\\" + name + ".EXE", name);
    }
    ASSERT_EQ(activate(), 0) << machine.screen_log();
    enrol_pool_disk(POOL_SERIAL);
    lived_in_system();
  }

  int run(const std::string& program, const std::string& tail) {
    return machine.dos->start("C:\\ZOLVE\\" + program + ".EXE", " " + tail);
  }

  void dated(const std::string& path, const std::string& bytes, int day) {
    machine.write(path, bytes);
    as("TEST", [&](Process& process) {
      const auto handle = process.calls().open(path, platform::OPEN_READ_WRITE);
      EXPECT_TRUE(handle && process.calls().set_datetime(
                                *handle, platform::DosDateTime::from_parts(1995, 3, day, 12, 0, 0)));
      return handle && process.calls().close(*handle) ? 0 : 1;
    });
  }

  // Backups with two generations, one of them deleted again, move-outs in the root and in a directory,
  // a rename and a file deleted by a program: everything a system goes through in use.
  void lived_in_system() {
    as("TEST", [](Process& process) { return process.calls().make_directory("C:\\LETTERS") ? 0 : 1; });
    dated("C:\\BOOK.TXT", "chapter one\r\n", 1);
    keep_generations("\\BOOK.TXT");
    ASSERT_EQ(run("~BACKUP", "C:\\BOOK.TXT"), 0) << machine.screen_log();
    dated("C:\\BOOK.TXT", "chapter one\r\nchapter two\r\n", 2);
    ASSERT_EQ(run("~BACKUP", "C:\\BOOK.TXT"), 0) << machine.screen_log();
    dated("C:\\OLDBOOK.TXT", "first edition\r\n", 3);
    keep_generations("\\OLDBOOK.TXT");
    ASSERT_EQ(run("~BACKUP", "C:\\OLDBOOK.TXT"), 0) << machine.screen_log();
    dated("C:\\OLDBOOK.TXT", "second edition\r\n", 4);
    ASSERT_EQ(run("~BACKUP", "C:\\OLDBOOK.TXT"), 0) << machine.screen_log();
    dated("C:\\LEDGER.TXT", "ledger balance\r\n" + std::string(3000, 'x'), 5);
    ASSERT_EQ(run("~EVICT", "C:\\LEDGER.TXT"), 0) << machine.screen_log();
    dated("C:\\LETTERS\\MAY.TXT", "dear may\r\n" + std::string(2000, 'y'), 6);
    ASSERT_EQ(run("~EVICT", "C:\\LETTERS\\MAY.TXT"), 0) << machine.screen_log();
    dated("C:\\NOTES.TXT", "notes\r\n", 7);
    ASSERT_EQ(run("~BACKUP", "C:\\NOTES.TXT"), 0) << machine.screen_log();
    ASSERT_EQ(run("~REN", "C:\\NOTES.TXT C:\\MEMO.TXT"), 0) << machine.screen_log();
    dated("C:\\GONE.TXT", "soon gone\r\n", 8);
    ASSERT_EQ(run("~BACKUP", "C:\\GONE.TXT"), 0) << machine.screen_log();
    as("TEST", [](Process& process) { return process.calls().remove("C:\\GONE.TXT") ? 0 : 1; });
    ASSERT_EQ(run("~DEL", "C:\\OLDBOOK.TXT 2"), 0) << machine.screen_log();
    files = {{"C:\\BOOK.TXT", "chapter one\r\nchapter two\r\n"},
             {"C:\\OLDBOOK.TXT", "second edition\r\n"},
             {"C:\\LEDGER.TXT", "ledger balance\r\n" + std::string(3000, 'x')},
             {"C:\\LETTERS\\MAY.TXT", "dear may\r\n" + std::string(2000, 'y')},
             {"C:\\MEMO.TXT", "notes\r\n"}};
    machine.clear_log();
  }

  void keep_generations(const std::string& path) {
    TCatRec kept = at(path);
    kept.BACKMAX = 5;
    update(kept);
  }

  int zaudit(const std::string& tail = "") {
    machine.clear_log();
    return run("~ZAUDIT", tail);
  }
  std::string shown() const { return machine.screen_log(); }

  // Every file comes back as it was written: a moved-out one through the monitor, and each file's newest
  // backup through ~RESTORE under another name.
  void expect_every_file_restores(const std::string& except = "") {
    for (const Contents& file : files) {
      if (file.path == except) continue;
      machine.answer("\r");
      EXPECT_EQ(machine.read(file.path), file.bytes) << file.path;
    }
    machine.clear_log();
    EXPECT_EQ(run("~RESTORE", "C:\\BOOK.TXT C:\\BACK.TXT /G1 /RY"), 0) << shown();
    EXPECT_EQ(machine.read("C:\\BACK.TXT"), files[0].bytes);
  }

  // Catalogue and control files changed as a program of the system would, through the monitor.
  void with_system(const std::function<void(common::System&, common::CatalogueCopy&)>& change) {
    as("TEST", [&](Process& process) {
      common::System system = common::locate_monitor(process, common::TMonitorCheck::check_optional);
      common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
      const common::MonitorProcessScope scope(system);
      change(system, copies[1]);
      return 0;
    });
  }
  void update(const TCatRec& changed) {
    with_system([&](common::System&, common::CatalogueCopy& copy) {
      EXPECT_EQ(common::locked_update(copy, changed, true), 0);
    });
  }
  void insert(const TCatRec& added) {
    with_system([&](common::System&, common::CatalogueCopy& copy) {
      EXPECT_EQ(common::locked_insert(copy, added), 0);
    });
  }
  void remove(const formats::TCatKey& key) {
    with_system([&](common::System&, common::CatalogueCopy& copy) {
      EXPECT_EQ(common::locked_delete(copy, key), 0);
    });
  }
  TBackupRec piece(std::uint32_t number) {
    TBackupRec found{};
    with_system([&](common::System& system, common::CatalogueCopy&) {
      found = common::read_backups_ctl(system.process(), system.backups_handle(), number);
    });
    return found;
  }
  void write_piece(std::uint32_t number, const TBackupRec& changed) {
    with_system([&](common::System& system, common::CatalogueCopy&) {
      common::write_backups_ctl(system.process(), system.backups_handle(), number, changed, true);
    });
  }
  formats::TBackupsHeader backups_header() {
    formats::TBackupsHeader found{};
    with_system([&](common::System& system, common::CatalogueCopy&) {
      found = common::read_backups_header(system.process(), system.backups_handle());
    });
    return found;
  }
  void write_backups_header(const formats::TBackupsHeader& changed) {
    with_system([&](common::System& system, common::CatalogueCopy&) {
      common::write_backups_header(system.process(), system.backups_handle(), changed, true);
    });
  }
  formats::TDiskRec disk(std::uint32_t slot) {
    formats::TDiskRec found{};
    with_system([&](common::System& system, common::CatalogueCopy&) {
      found = common::read_disks_ctl(system.process(), system.disks_handle(), slot);
    });
    return found;
  }
  TCatRec at(const std::string& path) {
    const auto found = record(path);
    EXPECT_TRUE(found) << path;
    return found.value_or(TCatRec{});
  }
  // A new record of the root, made from a living one under another name.
  TCatRec root_record(std::string_view name, const TCatRec& like) {
    TCatRec made = like;
    made.DATKEY = formats::make_cat_key(0, name);
    return made;
  }

  std::filesystem::path host_folder() const { return machine.folder('C'); }

  std::vector<Contents> files;
};

TCatRec bare_file(std::uint8_t flags = 0) {
  TCatRec made{};
  made.RECIND = formats::CAT_FILE;
  made.BACKMAX = 1;
  made.FLAGS = flags;
  return made;
}

TEST_F(Zaudit, ASystemThatHasBeenInUseIsFoundClean) {
  ASSERT_NE(at("\\LEDGER.TXT").ZLVDT.get(), 0u);
  ASSERT_NE(at("\\LETTERS\\MAY.TXT").ZLVDT.get(), 0u);
  ASSERT_NE(at("\\GONE.TXT").FLAGS & formats::CAT_DELETED, 0);
  ASSERT_NE(disk(1).DCHAIN.get(), 0u) << at("\\OLDBOOK.TXT").BACKCUR << shown();
  EXPECT_EQ(zaudit("/LI /S"), 0) << shown();
  EXPECT_THAT(shown(), HasSubstr("No errors found."));
  EXPECT_THAT(shown(), HasSubstr("Number of Directory records = 1"));
  EXPECT_THAT(shown(), HasSubstr("Number of missing Directory records = 0"));
  expect_every_file_restores();
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
}

TEST_F(Zaudit, HelpListsTheRepairsOnlyWithTheRepairSwitchAndABadSwitchIsRefused) {
  EXPECT_EQ(zaudit("/?"), 0);
  EXPECT_THAT(shown(), HasSubstr(" ~ZAUDIT [/Lx] [/P] [/Q] [/S] "));
  EXPECT_THAT(shown(), Not(HasSubstr("Repair mode can currently fix -")));
  EXPECT_EQ(zaudit("/R /?"), 0);
  EXPECT_THAT(shown(), HasSubstr("Repair mode can currently fix -"));
  EXPECT_THAT(shown(), HasSubstr("DATKEY for Missing directory record"));
  for (const std::string bad : {"/D", "/LX", "/L", "/X"}) {
    EXPECT_EQ(zaudit(bad), 9) << bad;
    EXPECT_THAT(shown(), HasSubstr("Invalid Parameter"));
  }
}

TEST_F(Zaudit, PausesAfterTwentyThreeLinesAndThenAfterEveryTwentyTwo) {
  // Each gives its error line and a dump of three lines.
  for (int i = 0; i < 14; ++i) insert(root_record("BAD" + std::to_string(i) + ".TMP", bare_file()));
  machine.answer("  ");
  EXPECT_EQ(zaudit("/Q /P"), 3) << shown();
  const std::string log = shown();
  const std::string pause = "Press any key to continue . . .\r\n";
  const std::size_t first = log.find(pause);
  ASSERT_NE(first, std::string::npos);
  const std::size_t second = log.find(pause, first + 1);
  ASSERT_NE(second, std::string::npos);
  const auto lines = [&](std::size_t from, std::size_t to) {
    std::size_t count = 0;
    for (std::size_t at = log.find("\r\n", from); at < to; at = log.find("\r\n", at + 2)) ++count;
    return count;
  };
  EXPECT_EQ(lines(0, first), 23u);
  EXPECT_EQ(lines(first + pause.size(), second), 23u) << "the empty line after the key, and 22 more";
}

TEST_F(Zaudit, TheThresholdHidesLinesButNeitherTheCountNorTheExitCode) {
  TCatRec book = at("\\BOOK.TXT");
  book.FLAGS = static_cast<std::uint8_t>(book.FLAGS | 0x01);
  update(book);
  EXPECT_EQ(zaudit("/LE"), 2);
  EXPECT_THAT(shown(), Not(HasSubstr("*Warning*")));
  EXPECT_THAT(shown(), Not(HasSubstr("DATKEY=")));
  EXPECT_THAT(shown(), HasSubstr("1 Warning Messages"));
  EXPECT_EQ(zaudit("/LW"), 2);
  EXPECT_THAT(shown(), HasSubstr("*Warning* FLAGS invalid\r\nDATKEY=C:0,BOOK    .TXT RECIND=F"));
}

TEST_F(Zaudit, ARepairThatCannotTakeTheCatalogueIsReportedAndNotCounted) {
  insert(root_record("BOOK.TMP", bare_file()));
  block().MONBUSY = 1;  // the monitor is in the middle of a call and never lets go
  EXPECT_EQ(zaudit("/R"), 3);
  block().MONBUSY = 0;
  EXPECT_THAT(shown(), HasSubstr("Error -1 Updating ~ZOLVE Database on C"));
  EXPECT_THAT(shown(), Not(HasSubstr("*Deleted*")));
  EXPECT_THAT(shown(), Not(HasSubstr("Records repaired")));
  EXPECT_EQ(zaudit(""), 3);
  EXPECT_THAT(shown(), HasSubstr("*Error* DATKEY invalid"));
}

// A move-out stopped between the record and the stub: the file is what its newest backup holds, so the
// repair empties it, and it comes back from the pool when it is opened.
TEST_F(Zaudit, TheRepairMakesTheStubThatAStoppedMoveOutLeftUnmade) {
  TCatRec book = at("\\BOOK.TXT");
  book.ZLVDT = piece(book.BACKPTR).BKPDT;
  update(book);
  EXPECT_EQ(zaudit(), 2) << shown();
  EXPECT_THAT(shown(), HasSubstr("*Warning* ZolvedOut and DosSize <> 0"));
  EXPECT_EQ(zaudit("/R"), 2) << shown();
  EXPECT_THAT(shown(), HasSubstr("*Updated*"));
  EXPECT_EQ(std::filesystem::file_size(host_folder() / "BOOK.TXT"), 0u);
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  expect_every_file_restores();
}

// Data written over a stub past the monitor (while the system was not running, or through the host's
// folder) is the file now: the repair keeps it, and the record says the data is on the hard disk again.
TEST_F(Zaudit, TheRepairKeepsDataWrittenOverAStubPastTheMonitor) {
  const std::string written = "chapter one, written again past the monitor\r\n";
  machine.write("C:\\BOOK.TXT", written);
  TCatRec book = at("\\BOOK.TXT");
  book.ZLVDT = piece(book.BACKPTR).BKPDT;
  update(book);
  EXPECT_EQ(zaudit("/R"), 2) << shown();
  EXPECT_THAT(shown(), HasSubstr("*Warning* ZolvedOut and DosSize <> 0"));
  EXPECT_EQ(at("\\BOOK.TXT").ZLVDT.get(), 0u);
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  EXPECT_EQ(machine.read("C:\\BOOK.TXT"), written);
}

TEST_F(Zaudit, KeepsTheFilesOfADirectoryWhoseRecordWasLostAndXauditGivesItsRecordBack) {
  remove(formats::make_cat_key(0, "LETTERS"));
  EXPECT_EQ(zaudit("/R"), 3) << shown();
  EXPECT_THAT(shown(),
              HasSubstr("*Error* DATKEY Directory, no directory entry\r\n"
                        "*Error* BACKPTR exists for invalid record\r\n"
                        "Not repaired, it holds data: ~XAUDIT /R restores DIRECTORY 1 from the disk"));
  EXPECT_THAT(shown(), Not(HasSubstr("*Deleted*")));
  EXPECT_EQ(zaudit(), 3) << "the finding stands until the directory has its record";

  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", "/R"), 3) << shown();
  EXPECT_THAT(shown(),
              AllOf(HasSubstr("*Error* C:\\LETTERS "), HasSubstr(" Directory Not found - Fixed\r\n")));
  EXPECT_EQ(at("\\LETTERS").dirkey(), 1);
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", ""), 0) << shown();
  expect_every_file_restores();
}

// A block of the catalogue lost with a directory's record and its files' records: their backups still
// name them, so ~XAUDIT /R makes each record again from its chain, a Zolved-Out file as Zolved-Out,
// where opening its empty stub would catalogue it as a new, empty file.
TEST_F(Zaudit, XauditGivesFilesWhoseRecordsWereLostTheirRecordsBackFromTheirBackups) {
  const TCatRec may = at("\\LETTERS\\MAY.TXT");
  const TCatRec book = at("\\BOOK.TXT");
  for (const formats::TCatKey& key : {may.DATKEY, book.DATKEY, at("\\LETTERS").DATKEY}) remove(key);

  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", "/R"), 3) << shown();
  EXPECT_THAT(shown(), AllOf(HasSubstr(" Directory Not found - Fixed\r\n"), HasSubstr("MAY.TXT "),
                             HasSubstr("BOOK.TXT "), Not(HasSubstr("Fix failed"))));
  const TCatRec again = at("\\LETTERS\\MAY.TXT");
  EXPECT_EQ(again.BACKPTR.get(), may.BACKPTR.get());
  EXPECT_EQ(again.DOSSIZE.get(), may.DOSSIZE.get());
  EXPECT_TRUE(again.zolved_out());
  EXPECT_EQ(at("\\BOOK.TXT").BACKCUR, 2);
  EXPECT_FALSE(at("\\BOOK.TXT").zolved_out());
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  expect_every_file_restores();
}

// The record of a Zolved-Out file lost, and made again by the monitor as an empty file's when a program
// opened the stub: ~XAUDIT /R gives it back its backups, and the file its data.
TEST_F(Zaudit, XauditGivesARecordThatTheMonitorMadeAgainTheBackupsThatNameIt) {
  const TCatRec may = at("\\LETTERS\\MAY.TXT");
  remove(may.DATKEY);
  as("TEST", [](Process& process) {
    const auto handle = process.calls().open("C:\\LETTERS\\MAY.TXT", platform::OPEN_READ);
    return handle && process.calls().close(*handle) ? 0 : 1;
  });
  ASSERT_EQ(at("\\LETTERS\\MAY.TXT").BACKPTR.get(), 0u);

  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", "/R"), 3) << shown();
  EXPECT_THAT(shown(), HasSubstr("MAY.TXT                 Backups not catalogued - Fixed\r\n"));
  const TCatRec again = at("\\LETTERS\\MAY.TXT");
  EXPECT_EQ(again.BACKPTR.get(), may.BACKPTR.get());
  EXPECT_TRUE(again.zolved_out());
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  expect_every_file_restores();
}

// The directory's record lost, and made again by the monitor under a new number when a program next
// wrote there: ~XAUDIT /R gives it back the number that its files and their backups still name.
TEST_F(Zaudit, XauditGivesADirectoryThatTheMonitorNumberedAnewTheNumberItsFilesName) {
  const std::uint16_t lost = at("\\LETTERS").dirkey();
  remove(formats::make_cat_key(0, "LETTERS"));
  machine.restart();  // the monitor's directory cache no longer knows the number
  ASSERT_EQ(activate(), 0) << shown();
  machine.write("C:\\LETTERS\\JUNE.TXT", "dear june");
  ASSERT_NE(at("\\LETTERS").dirkey(), lost);

  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", "/R"), 3) << shown();
  EXPECT_THAT(shown(), AllOf(HasSubstr("*Error* C:\\LETTERS "),
                             HasSubstr(" Directory numbered apart from its files - Fixed\r\n")));
  EXPECT_EQ(at("\\LETTERS").dirkey(), lost);
  EXPECT_TRUE(record("\\LETTERS\\JUNE.TXT"));
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", ""), 0) << shown();
  expect_every_file_restores();
}

// An empty directory whose record was lost: nothing names its number, so it gets the next one, and the
// next new directory the one after.
TEST_F(Zaudit, XauditGivesAnEmptyDirectoryWhoseRecordWasLostANewNumber) {
  as("TEST", [](Process& process) { return process.calls().make_directory("C:\\EMPTY") ? 0 : 1; });
  const std::uint16_t number = at("\\EMPTY").dirkey();
  remove(formats::make_cat_key(0, "EMPTY"));

  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", "/R"), 3) << shown();
  EXPECT_THAT(shown(), AllOf(HasSubstr("*Error* C:\\EMPTY "), HasSubstr(" Directory Not found - Fixed\r\n")));
  const std::uint16_t given = at("\\EMPTY").dirkey();
  EXPECT_GT(given, number);
  as("TEST", [](Process& process) { return process.calls().make_directory("C:\\NEW") ? 0 : 1; });
  EXPECT_GT(at("\\NEW").dirkey(), given);
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", ""), 0) << shown();
}

TEST_F(Zaudit, ANextKeyBelowADirectoryInUseIsRaisedAndNoRecordUnderItGoes) {
  TCatRec control{};
  with_system([&](common::System&, common::CatalogueCopy& copy) {
    const std::array<std::uint8_t, 2> prefix{};
    ASSERT_EQ(copy.find(control, prefix), keyfile::KEY_OK);
  });
  control.set_dirkey(1);
  update(control);
  block().NEXTKEY[0] = 1;  // as the monitor took it from the catalogue at the boot
  EXPECT_EQ(zaudit(), 3) << shown();
  EXPECT_THAT(shown(), HasSubstr("*Error* DATKEY Directory >= CTL nextkey(1)"));

  EXPECT_EQ(zaudit("/R"), 3) << shown();
  EXPECT_THAT(shown(), HasSubstr("*Error* CTL nextkey(1) <= Directory in use(1)\r\n*Updated*\r\n"));
  EXPECT_THAT(shown(), Not(HasSubstr("*Deleted*")));
  EXPECT_THAT(shown(), HasSubstr("1 Records repaired"));
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  // The next new directory gets a number of its own.
  as("TEST", [](Process& process) { return process.calls().make_directory("C:\\NEW") ? 0 : 1; });
  machine.write("C:\\NEW\\A.TXT", "new");
  EXPECT_EQ(at("\\NEW").dirkey(), 2);
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  expect_every_file_restores();
}

// One byte of a directory record's name damaged: the record names a directory that the disk does not have,
// and the disk holds the directory, with the stubs of the record's Zolved-Out files, under the name that
// no record has. Whether or not ~ZAUDIT /R marked them deleted first, ~XAUDIT /R gives the record its
// name back, and the files come back where they were, with their data.
class DamagedDirectoryName : public Zaudit, public ::testing::WithParamInterface<bool> {
 protected:
  // A second Zolved-Out file beside MAY.TXT; then, with the system down, one byte of the record's name in
  // the data file: LETTERS becomes LEXTERS.
  std::uint16_t damage_the_name() {
    dated("C:\\LETTERS\\JUNE.TXT", "dear june\r\n" + std::string(1500, 'j'), 9);
    EXPECT_EQ(run("~EVICT", "C:\\LETTERS\\JUNE.TXT"), 0) << shown();
    files.push_back({"C:\\LETTERS\\JUNE.TXT", "dear june\r\n" + std::string(1500, 'j')});
    const std::uint16_t number = at("\\LETTERS").dirkey();
    machine.restart();
    {
      std::fstream data(host_folder() / "~ZOLVE.DAT", std::ios::in | std::ios::out | std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(data)), {});
      const std::size_t name = bytes.find("LETTERS ");
      EXPECT_NE(name, std::string::npos);
      EXPECT_EQ(bytes.find("LETTERS ", name + 1), std::string::npos);
      data.seekp(static_cast<std::streamoff>(name + 2));
      data.put('X');
    }
    EXPECT_EQ(activate(), 0) << shown();
    return number;
  }
};

TEST_P(DamagedDirectoryName, XauditGivesTheRecordItsNameBackAndTheFilesTheirData) {
  const std::uint16_t number = damage_the_name();
  EXPECT_EQ(zaudit(), 3) << shown();
  EXPECT_THAT(shown(), HasSubstr("*Error* Dos Directory not found"));
  if (GetParam()) {
    EXPECT_EQ(zaudit("/R"), 3) << shown();
    EXPECT_THAT(shown(), Not(HasSubstr("*Deleted*")));
  }

  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", ""), 3) << shown();
  EXPECT_THAT(shown(), AllOf(HasSubstr("*Error* C:\\LETTERS "), HasSubstr(" Directory Not found\r\n")));
  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", "/R"), 3) << shown();
  EXPECT_THAT(shown(), HasSubstr(" Directory Not found - Fixed\r\n"));
  EXPECT_THAT(shown(), Not(HasSubstr("MAY.TXT")));
  EXPECT_EQ(at("\\LETTERS").dirkey(), number);
  EXPECT_FALSE(record("\\LEXTERS"));
  for (const char* path : {"\\LETTERS", "\\LETTERS\\MAY.TXT", "\\LETTERS\\JUNE.TXT"})
    EXPECT_EQ(at(path).FLAGS & formats::CAT_DELETED, 0) << path;
  EXPECT_TRUE(at("\\LETTERS\\JUNE.TXT").zolved_out());

  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  for (const std::string checker : {"~XAUDIT", "~VAUDIT", "~MAUDIT"}) {
    machine.clear_log();
    EXPECT_EQ(run(checker, ""), 0) << checker << shown();
  }
  expect_every_file_restores();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutZauditRepairFirst, DamagedDirectoryName, ::testing::Bool());

// Two directory records whose Zolved-Out files have the stubs' names: either could be the damaged one, so
// the repair changes nothing, says so, and opens none of the stubs.
TEST_F(DamagedDirectoryName, TwoRecordsThatCouldBeTheDirectoryAreLeftAsTheyAre) {
  const std::uint16_t number = damage_the_name();
  TCatRec twin = at("\\LEXTERS");
  twin.DATKEY = formats::make_cat_key(0, "LETTERX");
  twin.set_dirkey(static_cast<std::uint16_t>(number + 10));
  insert(twin);
  for (const char* name : {"MAY.TXT", "JUNE.TXT"}) {
    TCatRec file = at(std::string("\\LEXTERS\\") + name);
    file.DATKEY = formats::make_cat_key(twin.dirkey(), name);
    file.BACKPTR = 0;
    file.BACKCUR = 0;
    insert(file);
  }

  machine.clear_log();
  EXPECT_EQ(run("~XAUDIT", "/R"), 3) << shown();
  EXPECT_THAT(shown(),
              HasSubstr(" Directory Not found - Not repaired, more than one directory record matches"));
  EXPECT_FALSE(record("\\LETTERS"));
  EXPECT_TRUE(record("\\LEXTERS\\MAY.TXT"));
  EXPECT_EQ(std::filesystem::file_size(host_folder() / "LETTERS" / "MAY.TXT"), 0u);
}

// A file rolled back to an older generation and backed up again is ordinary use, not damage.
TEST_F(Zaudit, AFileRolledBackToAnOlderGenerationAndBackedUpAgainIsFoundClean) {
  machine.answer("\r");  // the pool diskette is in A: already
  ASSERT_EQ(run("~RESTORE", "C:\\BOOK.TXT /G2 /RY"), 0) << shown();
  ASSERT_EQ(machine.read("C:\\BOOK.TXT"), "chapter one\r\n");
  ASSERT_EQ(run("~BACKUP", "C:\\BOOK.TXT"), 0) << shown();
  ASSERT_EQ(at("\\BOOK.TXT").BACKCUR, 3);
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  files[0].bytes = "chapter one\r\n";
  expect_every_file_restores();
}

// What a ~COMPACT that was killed before its swap leaves behind is no finding, not catalogued by a
// repair, and gone after the next ~COMPACT.
TEST_F(Zaudit, AKilledCompactsNewPairIsNoFindingAndTheNextCompactRemovesIt) {
  for (const char* left : {"~ZOLVEZ.IDX", "~ZOLVEZ.DAT"})
    std::ofstream(host_folder() / left, std::ios::binary) << std::string(600, 'z');
  machine.clear_log();
  run("~XAUDIT", "/R");
  EXPECT_THAT(shown(), Not(HasSubstr("~ZOLVEZ")));
  block().MONSTATE = formats::MON_OFF;  // so that starting ~COMPACT itself is not recorded first
  machine.clear_log();
  EXPECT_EQ(run("~COMPACT", ""), 0) << shown();
  EXPECT_FALSE(std::filesystem::exists(host_folder() / "~ZOLVEZ.IDX"));
  EXPECT_FALSE(std::filesystem::exists(host_folder() / "~ZOLVEZ.DAT"));
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  expect_every_file_restores();
}

// One damage to a lived-in system: the line it gives and the exit code; and, where ~ZAUDIT can repair
// it, the word of the repair, after which a check finds nothing and every file but the damaged one
// still comes back.
struct Damage {
  std::string name;
  std::function<void(Zaudit&)> apply;
  std::string message;
  int exit_code;
  std::string repair;  // "*Deleted*", "*Updated*", or empty when there is none
  std::string lost;    // the file whose record the repair takes away, if any
  std::string tail = "";
  int repairs = 1;
};

void PrintTo(const Damage& damage, std::ostream* out) {
  *out << damage.name;
}

std::uint32_t packed(int year, int month, int day) {
  return std::uint32_t(year - 1980) << 25 | std::uint32_t(month) << 21 | std::uint32_t(day) << 16;
}

const std::vector<Damage>& damages() {
  static const std::vector<Damage> table = {
      {"UnusedFlagBits",
       [](Zaudit& z) {
         TCatRec r = z.at("\\BOOK.TXT");
         r.FLAGS |= 0x01;
         z.update(r);
       },
       "*Warning* FLAGS invalid", 2, "", ""},
      {"ImpossibleAccessDate",
       [](Zaudit& z) {
         TCatRec r = z.at("\\BOOK.TXT");
         r.ACCDT = packed(1995, 13, 1);
         z.update(r);
       },
       "*Error* ACCDT invalid", 3, "", ""},
      {"LowerCaseName", [](Zaudit& z) { z.insert(z.root_record("memo.txt", bare_file())); },
       "*Informatry* DATKEY invalid", 1, "", "", "/LI /Q"},
      {"TemporaryExtension", [](Zaudit& z) { z.insert(z.root_record("BOOK.TMP", bare_file())); },
       "*Error* DATKEY invalid", 3, "*Deleted*", ""},
      {"DirectoryNotYetGiven",
       [](Zaudit& z) {
         TCatRec r = bare_file();
         r.DATKEY = formats::make_cat_key(9, "LOST.TXT");
         z.insert(r);
       },
       // The number is raised past 9, and the record of nothing under it goes.
       "*Error* DATKEY Directory >= CTL nextkey(2)", 3, "*Deleted*", "", "", 2},
      {"RecordOfNothing",
       [](Zaudit& z) { z.insert(z.root_record("STALE.TXT", bare_file(formats::CAT_DELETED))); },
       "*Error* Record exists, should not exist", 3, "*Deleted*", ""},
      {"FileGoneBehindTheMonitorsBack",
       [](Zaudit& z) { std::filesystem::remove(z.host_folder() / "MEMO.TXT"); }, "*Error* Dos file not found",
       3, "*Updated*", "C:\\MEMO.TXT"},
      {"DeletedFileBackBehindTheMonitorsBack",
       [](Zaudit& z) { std::ofstream(z.host_folder() / "GONE.TXT") << "back again"; },
       "*Error* Dos file found", 3, "*Updated*", ""},
      // A move-out stopped between the record and the stub, where the record does not agree with the
      // backup: the data stays where it is, and the record says so again.
      {"StubNeverMadeOfAFileUnlikeItsBackup",
       [](Zaudit& z) {
         TCatRec r = z.at("\\BOOK.TXT");
         r.ZLVDT = z.piece(r.BACKPTR).BKPDT;
         r.DOSSIZE = r.DOSSIZE + 1;
         z.update(r);
       },
       "*Warning* ZolvedOut and DosSize <> 0", 3, "*Updated*", ""},
      {"GenerationsMiscounted",
       [](Zaudit& z) {
         TCatRec r = z.at("\\BOOK.TXT");
         r.BACKCUR = 1;
         z.update(r);
       },
       "*Error* BACKCUR inconsistent with number of backups(2)", 3, "", ""},
      {"PieceOfAnotherFile",
       [](Zaudit& z) {
         const std::uint32_t n = z.at("\\BOOK.TXT").BACKPTR;
         TBackupRec p = z.piece(n);
         p.BASEKEY = formats::make_cat_key(0, "OTHER.TXT");
         z.write_piece(n, p);
       },
       "*Error* BACKPTR chain contains invalid BASEKEY", 3, "", ""},
      {"PieceAlsoFree",
       [](Zaudit& z) {
         const std::uint32_t n = z.piece(z.at("\\BOOK.TXT").BACKPTR).NEXTPTR;
         formats::TBackupsHeader h = z.backups_header();
         h.FREECHAIN = n;
         z.write_backups_header(h);
       },
       "*Error* BACKPTR record also in deleted Chain", 3, "", ""},
      {"PieceAbove15000AlsoFree",
       [](Zaudit& z) {
         TCatRec memo = z.at("\\MEMO.TXT");
         z.write_piece(15005, z.piece(memo.BACKPTR));
         memo.BACKPTR = 15005;
         z.update(memo);
         formats::TBackupsHeader h = z.backups_header();
         h.FREECHAIN = 15005;
         h.NEXTFREE = 15006;
         z.write_backups_header(h);
       },
       "*Error* BACKPTR record also in deleted Chain", 3, "", ""},
      {"FreeChainThroughADeleteChain",
       [](Zaudit& z) {
         formats::TBackupsHeader h = z.backups_header();
         h.FREECHAIN = z.disk(1).DCHAIN;
         z.write_backups_header(h);
       },
       "*Fatal* Duplicate Detected on Logical Delete Chain, Disk 1 Record ", 4, "", ""},
      {"DeleteChainLoops",
       [](Zaudit& z) {
         const std::uint32_t n = z.disk(1).DCHAIN;
         TBackupRec p = z.piece(n);
         p.NEXTPTR = n;
         z.write_piece(n, p);
       },
       ", the chain loops", 5, "", ""},
      // No use of the programs gives the pieces of one generation two dates.
      {"PiecesOfOneGenerationWithTwoDates",
       [](Zaudit& z) {
         const std::uint32_t n = z.at("\\BOOK.TXT").BACKPTR;
         TBackupRec p = z.piece(n);
         p.FLAGS |= formats::PIECE_CONTINUES;
         z.write_piece(n, p);
       },
       "*Error* DOSDT sequence error in backup", 3, "", ""},
      {"BackupChainLoops",
       [](Zaudit& z) {
         const std::uint32_t first = z.at("\\BOOK.TXT").BACKPTR;
         const std::uint32_t second = z.piece(first).NEXTPTR;
         TBackupRec p = z.piece(second);
         p.NEXTPTR = first;
         z.write_piece(second, p);
       },
       "*Fatal* BACKPTR chain loops at Record ", 5, "", ""},
      // A damaged link far past the end of ~BACKUPS.CTL is a read error, not a table grown to its number.
      {"BackupChainLeadsPastTheEndOfTheFile",
       [](Zaudit& z) {
         TBackupRec p = z.piece(z.at("\\BOOK.TXT").BACKPTR);
         p.NEXTPTR = 4'222'958'776;
         z.write_piece(z.at("\\BOOK.TXT").BACKPTR, p);
       },
       // The newest generation stays, and comes back.
       "*Error* BACKPTR chain leads past the end of ~BACKUPS.CTL(4222958776)", 3, "*Updated*", ""},
      // Noise over the tail of a record: the data is still on the disk and the chain is broken. One
      // repair says again where the data is and ends the chain, so that the next check is clean.
      {"StubNeverMadeAndChainLeadsPastTheEnd",
       [](Zaudit& z) {
         TCatRec r = z.at("\\BOOK.TXT");
         TBackupRec p = z.piece(r.BACKPTR);
         p.NEXTPTR = 4'222'958'776;
         z.write_piece(r.BACKPTR, p);
         r.ZLVDT = p.BKPDT;
         r.DOSSIZE = r.DOSSIZE + 1;
         z.update(r);
       },
       "*Error* BACKPTR chain leads past the end of ~BACKUPS.CTL(4222958776)", 3, "*Updated*", ""},
      {"DeleteChainLeadsPastTheEndOfTheFile",
       [](Zaudit& z) {
         const std::uint32_t n = z.disk(1).DCHAIN;
         TBackupRec p = z.piece(n);
         p.NEXTPTR = 4'222'958'776;
         z.write_piece(n, p);
       },
       "*Error* Logical Delete Chain, Disk 1 leads past the end of ~BACKUPS.CTL, Record ", 3, "*Updated*",
       ""},
      {"FreeChainHeadPastTheEndOfTheFile",
       [](Zaudit& z) {
         formats::TBackupsHeader h = z.backups_header();
         h.FREECHAIN = 40;
         z.write_backups_header(h);
       },
       "*Error* Free Chain leads past the end of ~BACKUPS.CTL, its head links 40", 3, "*Updated*", ""},
      {"DirectoryBeyondTheTables",
       [](Zaudit& z) {
         TCatRec r = bare_file();
         r.DATKEY = formats::make_cat_key(6000, "FAR.TXT");
         z.insert(r);
       },
       "*Fatal* Directory number 6000 beyond 5000 in 6000,FAR     TXT", 5, "", ""},
      // A directory record keeps its number where a file keeps its backups: deleting it gives back none.
      {"ReservedDirectoryNumberedLikeABackup",
       [](Zaudit& z) {
         TCatRec r{};
         r.RECIND = formats::CAT_DIRECTORY;
         r.DATKEY = formats::make_cat_key(0, "AUX");
         r.set_dirkey(static_cast<std::uint16_t>(z.at("\\BOOK.TXT").BACKPTR.get()));
         z.insert(r);
       },
       "*Error* DATKEY invalid", 3, "*Deleted*", "", "", 2},
      // A file record whose chain runs into another file's backups gives back only its own.
      {"TemporaryFileChainedToAnothersBackups",
       [](Zaudit& z) {
         TCatRec r = z.root_record("BOOK.$$$", z.at("\\BOOK.TXT"));
         z.insert(r);
       },
       "*Error* BACKPTR chain contains invalid BASEKEY", 3, "*Deleted*", ""},
  };
  return table;
}

class ZauditDamage : public Zaudit, public ::testing::WithParamInterface<Damage> {};

TEST_P(ZauditDamage, GivesItsMessageAndExitCodeAndTheRepairLeavesEveryOtherFileRestorable) {
  const Damage& damage = GetParam();
  damage.apply(*this);
  EXPECT_EQ(zaudit(damage.tail), damage.exit_code) << shown();
  EXPECT_THAT(shown(), HasSubstr(damage.message));
  if (damage.repair.empty()) return;

  EXPECT_EQ(zaudit(damage.tail + " /R"), damage.exit_code) << shown();
  EXPECT_THAT(shown(), HasSubstr(damage.repair));
  EXPECT_THAT(shown(), HasSubstr(std::to_string(damage.repairs) + " Records repaired"));
  EXPECT_EQ(zaudit("/LI"), 0) << shown();
  EXPECT_THAT(shown(), HasSubstr("No errors found."));
  expect_every_file_restores(damage.lost);
}

INSTANTIATE_TEST_SUITE_P(Damages, ZauditDamage, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

}  // namespace
}  // namespace checks
