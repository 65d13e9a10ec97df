// The catalogue seen from the disk, told to a live system: the real monitor catalogues what programs
// create and open, and a few files are put straight into the drive's folder behind its back.

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "checks/xaudit.h"
#include "resident_fixture.h"

namespace checks {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class Xaudit : public resident_testing::ResidentMachine {
 protected:
  void SetUp() override {
    install();
    machine.add_program("~XAUDIT", xaudit_main);
    machine.install_program("C:\\ZOLVE\\~XAUDIT.EXE", "~XAUDIT");
    ASSERT_EQ(activate(), 0);
    // What the installation laid down before the monitor ran is catalogued once, so that each story
    // starts from a clean catalogue.
    xaudit(" /R");
    ASSERT_EQ(xaudit(""), 0) << machine.screen_log();
    machine.clear_log();
  }

  int xaudit(const std::string& tail) { return machine.dos->start("C:\\ZOLVE\\~XAUDIT.EXE", tail); }

  // A file that no program made: the monitor never saw it.
  void put_straight(const std::string& relative, std::string_view bytes = "loose") {
    const std::filesystem::path path = machine.folder('C') / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

TEST_F(Xaudit, FindsACatalogueThatMatchesTheDiskClean) {
  machine.write("C:\\LETTER.TXT", "dear");
  as("TEST", [](platform::Process& process) { return process.calls().make_directory("C:\\WORK") ? 0 : 1; });
  machine.write("C:\\WORK\\PLAN.DOC", "plan");

  EXPECT_EQ(xaudit(" /S"), 0);
  const std::string log = machine.screen_log();
  EXPECT_THAT(log, HasSubstr("Number of files found "));
  EXPECT_THAT(log, HasSubstr("Number of files not found 0\r\n"));
  EXPECT_THAT(log, HasSubstr("Number of Directories not found 0\r\n"));
  EXPECT_THAT(log, HasSubstr("No errors found."));
  EXPECT_THAT(log, Not(HasSubstr("*Error*")));
}

// After a recovery the boot disk holds DOS's own files, which SYS wrote, and the databases the recovery
// set aside: no finding, and nothing for the repair to catalogue. A file of the same name elsewhere is
// a user's like any other.
TEST_F(Xaudit, DosBootFilesAndTheDatabasesARecoverySetAsideAreNoFinding) {
  for (const std::string relative :
       {"IO.SYS", "DOS.SYS", "~ZOLVE.DTS", "~ZOLVE.IDS", "ZOLVE/BACKUPS.CTS", "ZOLVE/DISKS.CTS",
        "ZOLVE/~RECOVER.UND", "WORK/IO.SYS", "WORK/DISKS.CTS"})
    put_straight(relative);
  ASSERT_EQ(as("TEST",
               [](platform::Process& process) {
                 for (const char* path : {"C:\\IO.SYS", "C:\\DOS.SYS"})
                   if (!process.calls().set_attributes(
                           path, platform::ATTR_READ_ONLY | platform::ATTR_HIDDEN | platform::ATTR_SYSTEM))
                     return 1;
                 return 0;
               }),
            0);
  for (const std::string tail : {" /R", ""}) {
    machine.clear_log();
    xaudit(tail);
    const std::string log = machine.screen_log();
    for (const char* name : {"C:\\IO.SYS", "DOS.SYS", "~ZOLVE.DTS", "~ZOLVE.IDS", "BACKUPS.CTS",
                             "ZOLVE\\DISKS.CTS", "~RECOVER.UND"})
      EXPECT_THAT(log, Not(HasSubstr(name))) << tail;
    if (tail.empty()) {
      EXPECT_THAT(log, HasSubstr("No errors found.")) << log;
    } else {
      EXPECT_THAT(log, HasSubstr("C:\\WORK\\IO.SYS"));
      EXPECT_THAT(log, HasSubstr("C:\\WORK\\DISKS.CTS"));
    }
  }
}

// What the repair met of the system's own files is never to be moved out, and what ~COMPACT makes and
// removes on its way is not a file of the drive's.
TEST_F(Xaudit, RepairRecordsTheSystemsOwnFilesAsNeverMovedOutAndCompactsWorkFilesAreNoFinding) {
  for (const std::string_view path : {"\\~ZOLVE.DAT", "\\ZOLVE\\~DISKS.CTL", "\\ZOLVE\\~ZOLVE.PRM"}) {
    const std::optional<formats::TCatRec> own = record(path);
    ASSERT_TRUE(own) << path;
    EXPECT_EQ(own->FLAGS & formats::ZLVNOZLV, formats::ZLVNOZLV) << path;
    EXPECT_EQ(own->BACKMAX, formats::BACKMAX_NONE) << path;
  }
  for (const char* left : {"~ZOLVEZ.DAT", "~ZOLVEZ.IDX", "~ZOLVE.SVD", "~ZOLVE.SVI"}) put_straight(left);
  EXPECT_EQ(xaudit(" /R"), 0) << machine.screen_log();
  EXPECT_FALSE(record("\\~ZOLVEZ.DAT"));
}

// A run stopped during its duplex copies leaves its staging directory, which the next run clears: the
// repair must not catalogue it, or its records would outlive it. Elsewhere the name is a user's.
TEST_F(Xaudit, RepairPassesOverTheStagingDirectoryThatAStoppedRunLeft) {
  put_straight("~ZOLVE.TMP/2", "staged piece");
  put_straight("WORK/~ZOLVE.TMP/NOTE.TXT");

  EXPECT_EQ(xaudit(" /R"), 3);
  const std::string log = machine.screen_log();
  EXPECT_THAT(log, Not(HasSubstr("C:\\~ZOLVE.TMP")));
  EXPECT_THAT(log, HasSubstr("*Error* C:\\WORK\\~ZOLVE.TMP\\NOTE.TXT "));
  EXPECT_FALSE(record("\\~ZOLVE.TMP"));
  EXPECT_FALSE(record("\\~ZOLVE.TMP\\2"));
  EXPECT_TRUE(record("\\WORK\\~ZOLVE.TMP\\NOTE.TXT"));
}

TEST_F(Xaudit, ReportsFilesAndDirectoriesThatOnlyTheDiskHasAndSkipsTemporaryFiles) {
  put_straight("LOOSE.TXT");
  put_straight("SCRATCH.TMP");
  put_straight("NEW/INSIDE.TXT");
  put_straight("NEW/DEEPER/BOTTOM.TXT");

  EXPECT_EQ(xaudit(" /S"), 3);
  const std::string log = machine.screen_log();
  EXPECT_THAT(log, AllOf(HasSubstr("*Error* C:\\LOOSE.TXT "), HasSubstr(" File not found\r\n"),
                         HasSubstr("*Error* C:\\NEW "), HasSubstr(" Directory Not found\r\n")));
  // Below a directory that has no record nothing is looked up, and its subdirectories are not entered.
  EXPECT_THAT(log, Not(HasSubstr("INSIDE.TXT")));
  EXPECT_THAT(log, Not(HasSubstr("DEEPER")));
  EXPECT_THAT(log, Not(HasSubstr("SCRATCH")));
  EXPECT_THAT(log, HasSubstr("Number of files not found 1\r\n"));
  EXPECT_THAT(log, HasSubstr("Number of Directories not found 1\r\n"));
  EXPECT_THAT(log, HasSubstr("2 Error(s) found.\r\n"));
}

TEST_F(Xaudit, RepairOpensEachMissingFileSoThatTheMonitorCataloguesIt) {
  put_straight("LOOSE.TXT");
  put_straight("NEW/INSIDE.TXT");
  put_straight("NEW/DEEPER/BOTTOM.TXT");

  EXPECT_EQ(xaudit(" /R"), 3);
  const std::string repaired = machine.screen_log();
  EXPECT_THAT(repaired, HasSubstr(" File not found - Fixed"));
  EXPECT_THAT(repaired, HasSubstr("*Error* C:\\NEW\\INSIDE.TXT "));
  EXPECT_THAT(repaired, HasSubstr("*Error* C:\\NEW\\DEEPER\\BOTTOM.TXT "));
  EXPECT_THAT(repaired, Not(HasSubstr("Fix failed")));
  EXPECT_TRUE(record("\\LOOSE.TXT"));
  EXPECT_TRUE(record("\\NEW\\DEEPER\\BOTTOM.TXT"));

  machine.clear_log();
  EXPECT_EQ(xaudit(""), 0);
  EXPECT_THAT(machine.screen_log(), HasSubstr("No errors found."));
}

TEST_F(Xaudit, HelpListsTheRepairOnlyWithRAndABadSwitchIsRefused) {
  EXPECT_EQ(xaudit(" /?"), 0);
  EXPECT_THAT(machine.screen_log(),
              AllOf(HasSubstr(" ~XAUDIT [/P] [/S] \r\n"), Not(HasSubstr("Repair mode"))));
  machine.clear_log();
  EXPECT_EQ(xaudit(" /? /R"), 0);
  EXPECT_THAT(machine.screen_log(), HasSubstr("Repair mode can currently fix -\r\n\r\n File not found\r\n"));
  machine.clear_log();
  EXPECT_EQ(xaudit(" /Q"), 9);
  EXPECT_THAT(machine.screen_log(), HasSubstr("Invalid Parameter"));
}

TEST_F(Xaudit, PausesAfterTwentyThreeLinesAndCtrlCAtThePauseEndsWithZero) {
  for (int i = 0; i < 30; ++i) put_straight("F" + std::to_string(i) + ".TXT");
  machine.answer("\x03");
  EXPECT_EQ(xaudit(" /P"), 0);
  const std::string log = machine.screen_log();
  const std::size_t pause = log.find("Press any key to continue . . .");
  ASSERT_NE(pause, std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = log.find("*Error*"); at < pause; at = log.find("*Error*", at + 1)) ++lines;
  EXPECT_EQ(lines, 23u);
  EXPECT_THAT(log.substr(pause), HasSubstr("^C"));
  EXPECT_THAT(log, Not(HasSubstr("Error(s) found.")));
}

}  // namespace
}  // namespace checks
