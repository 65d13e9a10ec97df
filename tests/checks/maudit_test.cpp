// ~MAUDIT as a user meets it: each single damage of ~DISKS.CTL gives its message and exit code, the one
// repair clears the flag bits that nobody assigns, and a pool that has been through backups, move-outs,
// renames and deletes is clean for both control-file checkers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "admin/del.h"
#include "admin/ren.h"
#include "checks/maudit.h"
#include "checks/vaudit.h"
#include "common/control_files.h"
#include "common/monitor_link.h"
#include "evict/run.h"
#include "listing_fixture.h"
#include "resident_fixture.h"
#include "restore/restore.h"
#include "restore_fixture.h"

namespace checks {
namespace {

using namespace formats;
using listings::testing::ListingMachine;
using listings::testing::ListingRun;
using listings::testing::PoolFiles;
using ::testing::HasSubstr;
using ::testing::Not;

// Holds one simulated PC for each test. A test changes machine.files, which hold the small pool,
// and then calls machine.run, which hands back the exit code, the screen output and whether the
// files stayed unchanged.
class Maudit : public ::testing::Test {
 protected:
  // The name given to add_program ties the entry point to the name that install_program puts
  // behind the EXE path, so the two must agree.
  Maudit() {
    machine.pc.add_program("~MAUDIT", maudit_main);
    machine.pc.install_program("C:\\~MAUDIT.EXE", "~MAUDIT");
  }
  // Disk record 1 as the run left it in ~DISKS.CTL.
  TDiskRec first_disk_written() {
    // Disk records follow the header without a gap, so record 1 starts at offset
    // sizeof(TDisksHeader). The bytes are copied out because a pointer into the string need not be
    // aligned for TDiskRec. The file must hold at least one record, as the length is not tested
    // here.
    const std::string disks = machine.pc.read("C:\\~DISKS.CTL");
    TDiskRec disk{};
    std::memcpy(&disk, disks.data() + sizeof(TDisksHeader), sizeof disk);
    return disk;
  }
  ListingMachine machine;
};

TEST_F(Maudit, TheSmallPoolIsCleanAndAFullListingDumpsEveryDisk) {
  ListingRun run = machine.run("~MAUDIT", "");
  EXPECT_EQ(run.code, 0) << run.output;
  // The whole output is compared, so a clean run may print nothing beside this line.
  EXPECT_EQ(run.output, "No errors found.\r\n");

  run = machine.run("~MAUDIT", "/F");
  EXPECT_EQ(run.code, 0) << run.output;
  // Nxtfilen=7 means that disk 1 has given file numbers 1 to 6. Numfiles=5 counts the live ones,
  // and the sixth is the released piece 3 at the head of the delete chain. The damage rows for
  // NXTFILEN and NUMFILES below build on these numbers.
  EXPECT_THAT(run.output, HasSubstr("Record=   1 Space=790016 Duplexid=0 Nxtfilen=7 Dchain=3 Numfiles=5\r\n"
                                    "            Volser=~ZOLVE    1 Diskdrv=A Clsize=512\r\n"
                                    "\r\n"
                                    "Record=   2 Space=1447936 Duplexid=3"));
  EXPECT_THAT(run.output, HasSubstr("Record=   4"));
}

// One row of the table: the damage is done to a fresh small pool, the program runs with the given
// tail, and the rest of the row says what must come out.
struct Damage {
  const char* what;
  std::function<void(PoolFiles&)> damage;
  const char* tail;
  std::vector<const char*> lines;  // shown, in this order
  int code;
  // Null means that the row forbids no text, which lets most rows leave the member off.
  const char* absent = nullptr;
};

TEST_F(Maudit, EachSingleDamageGivesItsMessageAndExitCode) {
  // In these rows code 0 is a clean pool, 1 means informatory messages alone and 2 means at least
  // one error. The level switch decides what is shown, not what is counted: CLSIZE 32768 gives
  // code 1 with and without /LI. A label number may differ from its record number by one, so disk
  // 4 passes with 3, 5 or $4 and fails with 6.
  const Damage damages[] = {
      {"negative free space", [](PoolFiles& f) { f.disk(1).set_space(-1); }, "", {"*Error* SPACE < 0"}, 2},
      {"a partner one beyond the pool is reported and the run goes on",
       [](PoolFiles& f) { f.disk(1).DUPLEXID = 5; },
       "",
       {"*Error* DUPLEXID > nextslot", "Record=   1", "1 Error messages"},
       2},
      {"a label of another product",
       [](PoolFiles& f) { f.disk(1).VOLSER.assign("~ZOLVA    1"); },
       "",
       {"*Error* VOLSER name invalid"},
       2},
      {"the label number of the next slot passes",
       [](PoolFiles& f) { f.disk(4).VOLSER.assign("~ZOLVE    5"); },
       "",
       {"No errors found."},
       0},
      {"and of the slot before",
       [](PoolFiles& f) { f.disk(4).VOLSER.assign("~ZOLVE    3"); },
       "",
       {"No errors found."},
       0},
      {"a hexadecimal label number",
       [](PoolFiles& f) { f.disk(4).VOLSER.assign("~ZOLVE   $4"); },
       "",
       {"No errors found."},
       0},
      {"a label number two away",
       [](PoolFiles& f) { f.disk(4).VOLSER.assign("~ZOLVE    6"); },
       "",
       {"*Error* VOLSER number invalid", "Record=   4"},
       2},
      {"a label without a number",
       [](PoolFiles& f) { f.disk(4).VOLSER.assign("~ZOLVE"); },
       "",
       {"*Error* VOLSER number invalid"},
       2},
      {"a cluster size no disk has, at /LI",
       [](PoolFiles& f) { f.disk(1).CLSIZE = 32768; },
       "/LI",
       {"*Informatry* CLSIZE invalid", "1 Informatory messages"},
       1},
      {"the same is counted but not shown at /LW",
       [](PoolFiles& f) { f.disk(1).CLSIZE = 32768; },
       "",
       {"1 Informatory messages"},
       1,
       "*Informatry*"},
      {"a duplex copy without its partner",
       [](PoolFiles& f) { f.disk(3).DUPLEXID = 0; },
       "",
       {"*Error* DUPLEXID <> Duplexid of duplex(0)", "*Error* DUPLEXID for Duplex is 0", "2 Error messages"},
       2},
      {"free space on a duplex copy",
       [](PoolFiles& f) { f.disk(3).set_space(512); },
       "",
       {"*Error* SPACE on Duplex <> 0", "Record=   3"},
       2},
      {"a pair mounted in a hard disk's drive",
       [](PoolFiles& f) { f.disk(2).DISKDRV = 'C'; },
       "/LI",
       {"*Informatry* DISKDRV invalid", "Record=   2", "*Informatry* DISKDRV invalid", "Record=   3"},
       1},
      {"a piece of another disk on the delete chain",
       [](PoolFiles& f) { f.disk(1).DCHAIN = 5; },
       "",
       {"*Error* DCHAIN contains invalid entry", "1 Error messages"},
       2},
      {"a file number already given",
       [](PoolFiles& f) { f.disk(1).NXTFILEN = 6; },
       "",
       {"*Error* NXTFILEN <= total files (6)"},
       2},
      {"a wrong count of live files",
       [](PoolFiles& f) { f.disk(1).NUMFILES = 6; },
       "",
       {"*Error* NUMFILES <> actual files (5)"},
       2},
      {"a disk whose every piece was released must count none",
       [](PoolFiles& f) {
         // Builds the delete chain 10, 6, end for disk 2. The zero in piece 6 closes the chain;
         // without an end the run would report a loop instead.
         f.piece(6).NEXTPTR = 0;
         f.piece(10).NEXTPTR = 6;
         f.disk(2).DCHAIN = 10;
         // Released pieces are not live files, so with both pieces on the delete chain the right
         // count is 0.
         f.disk(2).NUMFILES = 0;
         // The catalogue side of the same release: the record of REPORT.TXT points at no backup
         // any more.
         f.record("REPORT.TXT", 1).BACKPTR = 0;
       },
       "",
       {"No errors found."},
       0},
      {"a delete chain that loops ends the run",
       [](PoolFiles& f) { f.piece(3).NEXTPTR = 3; },
       "",
       {"*Error* Loop Detected on Logical Delete Chain, Disk 1 Record 3", "1 Error messages"},
       2,
       "Record=   2"},
      // A run stopped between counting a new record and writing it: the record is not in use.
      {"a record counted but never written",
       [](PoolFiles& f) { f.backups_header.NEXTFREE = 12; },
       "",
       {"No errors found."},
       0},
      {"a free chain that loops ends the run",
       [](PoolFiles& f) { f.piece(7).NEXTPTR = 7; },
       "",
       {"*Error* Loop Detected on Free Chain, Record 7", "1 Error messages"},
       2,
       "Record="},
      {"flag bits nobody assigns are only reported without /R",
       [](PoolFiles& f) { f.disk(1).FLAGS = 0x81; },
       "",
       {"*Error* FLAGS are set for unasigned bits", "Record=   1", "1 Error messages"},
       2,
       "repaired"},
  };
  for (const Damage& d : damages) {
    // Each row starts from an undamaged pool. Without this the damages would add up and the
    // message counts, such as "1 Error messages", would no longer hold.
    machine.files = listings::testing::small_system();
    d.damage(machine.files);
    const ListingRun run = machine.run("~MAUDIT", d.tail);
    EXPECT_EQ(run.code, d.code) << d.what << "\n" << run.output;
    std::size_t at = 0;
    for (const char* line : d.lines) {
      const std::size_t found = run.output.find(line, at);
      EXPECT_NE(found, std::string::npos) << d.what << ": " << line << "\n" << run.output;
      // The next search starts one character past this match, so a text listed twice must also
      // appear twice. The row for DISKDRV needs this, as it expects the same message for records 2
      // and 3. A missing line leaves the position alone, and the lines after it are still looked
      // for.
      if (found != std::string::npos) at = found + 1;
    }
    // The test for null comes first because HasSubstr makes a std::string from its argument, which
    // must not be a null pointer.
    if (d.absent) {
      EXPECT_THAT(run.output, Not(HasSubstr(d.absent))) << d.what;
    }
    // No row passes /R, so a run that finds damage must still leave the files as they were.
    EXPECT_TRUE(run.unchanged) << d.what;
  }
}

TEST_F(Maudit, RepairClearsTheUnassignedFlagBitsAndKeepsInactive) {
  // 0x81 sets two bits, and DISK_INACTIVE is the one that must survive. A repair that simply wrote
  // 0 would silence the message but lose the inactive state.
  machine.files.disk(1).FLAGS = 0x81;
  ListingRun run = machine.run("~MAUDIT", "/R");
  // The exit code tells what was found, not what is left, so a repaired error still gives 2.
  EXPECT_EQ(run.code, 2);
  EXPECT_THAT(run.output, HasSubstr("*Error* FLAGS are set for unasigned bits\r\nRecord=   1 Space=790016"));
  EXPECT_THAT(run.output, HasSubstr("1 Error messages\r\n1 Records repaired\r\n"));
  // Looks at the written file and not at the message, since "Records repaired" alone does not show
  // which bits were kept.
  EXPECT_EQ(first_disk_written().FLAGS, DISK_INACTIVE);
}

// A count of live files that the pieces do not bear out, as an older ~BACKUPS.CTL put back leaves it:
// the repair writes the count that the pieces give, as the next run would.
TEST_F(Maudit, RepairSetsTheCountOfLiveFilesThatThePiecesGive) {
  // The pieces of disk 1 give five live files, so 6 is one too many and the repair has to arrive
  // at 5.
  machine.files.disk(1).NUMFILES = 6;
  ListingRun run = machine.run("~MAUDIT", "/R");
  EXPECT_EQ(run.code, 2);
  EXPECT_THAT(run.output, HasSubstr("*Error* NUMFILES <> actual files (5)"));
  EXPECT_THAT(run.output, HasSubstr("1 Records repaired\r\n"));
  EXPECT_EQ(first_disk_written().NUMFILES, 5);
}

TEST_F(Maudit, HelpListsTheRepairOnlyWithRAndBadSwitchesAreRefused) {
  ListingRun run = machine.run("~MAUDIT", "/?");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output,
            " ~MAUDIT does an integrity check of the ~DISKS database\r\n"
            "\r\n"
            " ~MAUDIT [/F] [/Lx] [/P]\r\n"
            "\r\n"
            " /F     Lists the files on the specified disk(s)\r\n"
            " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)\r\n"
            " /P     Pauses after each screen of data\r\n");
  // With /R the same help text is followed by the list of repairs; the plain /? above is compared
  // whole and so shows that the list is missing there.
  run = machine.run("~MAUDIT", "/R /?");
  EXPECT_THAT(run.output, HasSubstr("screen of data\r\n\r\nRepair mode can currently fix -\r\n\r\n"
                                    "FLAGS are set for unasigned bits\r\nNUMFILES <> actual files\r\n"));
  // An unknown level, an unknown switch and a slash with nothing behind it. Each gives the one
  // line and code 9, so no check has begun.
  for (const char* tail : {"/LF", "/Q", "/F/"}) {
    run = machine.run("~MAUDIT", tail);
    EXPECT_EQ(run.code, 9) << tail;
    EXPECT_EQ(run.output, "Invalid Parameter\r\n") << tail;
  }
}

TEST_F(Maudit, RefusesToRunBesideAnotherUtility) {
  // The hook changes the monitor's block that the program looks at, here as if another utility had
  // marked itself busy.
  machine.adjust_block = [](TMonitorBlock& block) { block.UTILBUSY = 1; };
  const ListingRun run = machine.run("~MAUDIT", "");
  // Code 1 is also the code for informatory messages, so the text below is what tells a refusal
  // from a finished check.
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.output, "~ZOLVE Utility running in another Window\r\n");
}

TEST_F(Maudit, ForcedOpenChecksTheCopiesInTheCurrentDirectory) {
  // The damage shows that the copies were really read: a clean pool could not give this message.
  // /E does not appear in the help text.
  machine.files.disk(1).NUMFILES = 6;
  const ListingRun run = machine.run("~MAUDIT", "/E", true);
  EXPECT_EQ(run.code, 2) << run.output;
  EXPECT_THAT(run.output, HasSubstr("*Error* NUMFILES <> actual files (5)"));
}

constexpr std::uint32_t POOL_SERIAL = 0x5A4F4C56;

// The real monitor watching C:, one pool diskette in A:, and the real runs, ~DEL and ~REN.
class ControlChecks : public resident_testing::ResidentMachine {
 protected:
  // This work is done in SetUp because ASSERT_EQ needs a function that returns void, which a
  // constructor is not. When the assertion fails, GoogleTest skips the test body, so no test runs
  // without an active monitor.
  void SetUp() override {
    install();
    // The list type is spelled out because a range-for cannot deduce it from nested braces. Each
    // pair ties a program name to its entry point.
    for (const auto& [name, main] :
         std::initializer_list<std::pair<const char*, int (*)(platform::Process&)>>{
             {"~EVICT", evict::evict_main},
             {"~BACKUP", evict::backup_main},
             {"~DEL", admin::del_main},
             {"~REN", admin::ren_main},
             {"~VAUDIT", vaudit_main},
             {"~MAUDIT", maudit_main}}) {
      machine.add_program(name, main);
      machine.install_program(std::string("C:\\ZOLVE\\") + name + ".EXE", name);
    }
    ASSERT_EQ(activate(), 0) << machine.screen_log();
    enrol_pool_disk(POOL_SERIAL);
  }

  // Clearing the log first makes log() show this run alone, which the exact comparisons further
  // down rely on. The tail gets a leading space, as DOS passes it.
  int run(const std::string& program, const std::string& tail) {
    machine.clear_log();
    return machine.dos->start("C:\\ZOLVE\\" + program + ".EXE", " " + tail);
  }
  std::string log() const { return machine.screen_log(); }
};

TEST_F(ControlChecks, APoolThatWentThroughBackupsMoveOutsRenamesAndDeletesIsClean) {
  // Kept in a variable because the last step compares the file with it after it has been moved
  // out.
  const std::string plan = restore::testing::text_of_size(20'000);
  machine.write("C:\\LEDGER.TXT", "ledger of day 1");
  machine.write("C:\\PLAN.TXT", plan);
  machine.write("C:\\OLD.TXT", "old notes");
  machine.write("C:\\NOISE.BIN", restore::testing::noise_of_size(5'000));
  ASSERT_EQ(run("~BACKUP", "C:\\*.*"), 0) << log();
  machine.write("C:\\LEDGER.TXT", "ledger of day 2, a little longer");
  ASSERT_EQ(run("~BACKUP", "C:\\LEDGER.TXT"), 0) << log();  // the older generation is released
  ASSERT_EQ(run("~EVICT", "C:\\PLAN.TXT"), 0) << log();
  ASSERT_EQ(run("~REN", "C:\\NOISE.BIN C:\\NOISE.OLD"), 0) << log();
  ASSERT_EQ(run("~DEL", "C:\\LEDGER.TXT 1"), 0) << log();
  // Released pieces wait on the disk's delete chain for the next run that mounts it.
  EXPECT_EQ(run("~VAUDIT", ""), 0) << log();
  // This must be the last run before the next line, which reads the disk dump from the log. A
  // chain head other than 0 shows that released pieces were really waiting while both checkers
  // found the pool clean.
  EXPECT_EQ(run("~MAUDIT", "/F"), 0) << log();
  EXPECT_THAT(log(), Not(HasSubstr("Dchain=0 ")));
  // The file is removed through a process's own DOS calls, so that the resident monitor can see
  // the delete, instead of being taken from the simulated disk directly.
  as("TEST", [](platform::Process& process) { return process.calls().remove("C:\\OLD.TXT") ? 0 : 1; });
  // Answers are queued before the program starts, since run returns only when the program has
  // ended.
  machine.answer("Y\r");
  ASSERT_EQ(run("~DEL", "C:\\OLD.TXT /D"), 0) << log();
  machine.write("C:\\NOISE.OLD", "new noise");
  ASSERT_EQ(run("~BACKUP", "C:\\*.*"), 0) << log();  // released records are taken again

  EXPECT_EQ(run("~VAUDIT", ""), 0) << log();
  EXPECT_EQ(log(), "No errors found.\r\n");
  EXPECT_EQ(run("~MAUDIT", ""), 0) << log();
  EXPECT_EQ(log(), "No errors found.\r\n");
  // PLAN.TXT was moved out by ~EVICT, yet reading it must give all 20,000 bytes. The Enter is
  // queued beforehand for a prompt that the read may raise.
  machine.answer("\r");
  EXPECT_EQ(machine.read("C:\\PLAN.TXT"), plan);
}

}  // namespace
}  // namespace checks
