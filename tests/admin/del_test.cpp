// ~DEL told as stories to one machine: files on C: backed up in generations by the real run onto pool
// diskettes, generations deleted, what remains restored, and the space the deletion gave back taken again.

#include "admin/del.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/monitor_link.h"
#include "ends_within.h"
#include "restore/restore.h"
#include "run_fixture.h"

namespace admin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace formats;
using evict::testing::PlannedFile;

int count(const std::string& text, std::string_view part) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

class Del : public evict::testing::RunMachine {
 protected:
  int del(std::string_view tail) { return run("~DEL", del_main, tail); }
  int restore(std::string_view tail) { return run("~RESTORE", restore::restore_main, tail); }

  // A new content of the file with its own date, so that the next run takes it as a new generation.
  void change(const std::string& path, const std::string& bytes, int day) {
    pc.write(path, bytes);
    pc.run_as("TEST", [&](platform::Process& process) {
      const auto handle = process.calls().open(path, platform::OPEN_READ);
      (void)process.calls().set_datetime(*handle, platform::DosDateTime::from_parts(1995, 3, day, 12, 0, 0));
      (void)process.calls().close(*handle);
      return 0;
    });
  }

  // LEDGER.TXT with three generations: "one" the oldest, "three" the newest.
  void three_generations(std::uint8_t backmax = 5) {
    files({{"C:\\LEDGER.TXT", "", 1, 0, backmax}});
    enrol();
    for (const auto& [text, day] : {std::pair{"one", 1}, {"two", 2}, {"three", 3}}) {
      change("C:\\LEDGER.TXT", text, day);
      ASSERT_EQ(backup("C:\\LEDGER.TXT"), 0) << log();
    }
    ASSERT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 3);
  }

  // The text of generation n as ~RESTORE brings it back under another name.
  std::string generation(int n) {
    pc.clear_log();
    const int code = restore("C:\\LEDGER.TXT C:\\BACK.TXT /G" + std::to_string(n) + " /RY");
    EXPECT_EQ(code, 0) << log();
    return pc.exists("C:\\BACK.TXT") ? pc.read("C:\\BACK.TXT") : "(none)";
  }

  // Changes a record as a program of the system would.
  void update(const TCatRec& changed) {
    pc.run_as("TEST", [&](platform::Process& process) {
      common::System system = common::locate_monitor(process, common::TMonitorCheck::check_optional);
      common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
      const common::MonitorProcessScope scope(system);
      return common::locked_update(copies[1], changed, false);
    });
  }
  bool found(const std::string& path) {
    bool there = false;
    pc.run_as("TEST", [&](platform::Process& process) {
      common::System system = common::locate_monitor(process, common::TMonitorCheck::check_optional);
      common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
      const common::MonitorProcessScope scope(system);
      TCatRec record{};
      there = copies[1].find(record, make_cat_key(0, path.substr(3))) == keyfile::KEY_OK;
      return 0;
    });
    return there;
  }

  // Marks a piece as queued for its duplex copy, at the head of the pending chain, as a run that stopped
  // before copying leaves it.
  void queue_pending(std::uint32_t number) {
    pc.run_as("TEST", [&](platform::Process& process) {
      const std::uint16_t handle = *common::open_file_rw(process, "C:\\~ZOLVE\\~BACKUPS.CTL");
      TBackupsHeader header = common::read_backups_header(process, handle);
      TBackupRec queued = common::read_backups_ctl(process, handle, number);
      queued.FLAGS = static_cast<std::uint8_t>(queued.FLAGS | PIECE_DUPLEX_PENDING);
      queued.BKPDT = header.PENDHEAD.get();
      common::write_backups_ctl(process, handle, number, queued);
      header.PENDHEAD = number;
      header.PENDDISK = 1;
      header.STAGEDRV = 'C';
      common::write_backups_header(process, handle, header, true);
      (void)process.calls().close(handle);
      return 0;
    });
    pc.run_as("TEST", [](platform::Process& process) {
      (void)process.calls().make_directory("C:\\~ZOLVE.TMP");
      return 0;
    });
    pc.write("C:\\~ZOLVE.TMP\\1", "staged");
  }

 private:
  int run(const std::string& name, int (*main)(platform::Process&), std::string_view tail) {
    return pc.dos->start("C:\\~ZOLVE\\" + name + ".EXE", platform::ProgramImage{main, {}},
                         " " + std::string(tail));
  }
};

TEST_F(Del, EveryFormOfARangeLeavesTheOtherGenerationsRestorable) {
  three_generations();
  EXPECT_EQ(del("C:\\LEDGER.TXT 2"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("C:\\LEDGER.TXT 1 Backup(s) Deleted"));
  EXPECT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 2);
  EXPECT_EQ(generation(1), "three");
  EXPECT_EQ(generation(2), "one");

  EXPECT_EQ(del("C:\\LEDGER.TXT 1"), 0) << log();
  EXPECT_EQ(generation(1), "one");
  const TCatRec left = record("C:\\LEDGER.TXT");
  EXPECT_EQ(left.BACKCUR, 1);
  EXPECT_EQ(left.DOSDT.get(), piece(left.BACKPTR).DOSDT.get());

  EXPECT_EQ(del("C:\\LEDGER.TXT 2-9"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("C:\\LEDGER.TXT 0 Backup(s) Deleted"));
  EXPECT_EQ(generation(1), "one");
}

TEST_F(Del, TheBaseVersionOfAZolvedOutFileGoesOnlyWhenTheUserSaysSo) {
  three_generations();
  ASSERT_EQ(evict("C:\\LEDGER.TXT"), 0) << log();
  ASSERT_NE(record("C:\\LEDGER.TXT").ZLVDT.get(), 0u);

  EXPECT_EQ(del("C:\\LEDGER.TXT ALL /BN"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("C:\\LEDGER.TXT Base Backup kept "));
  EXPECT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 1);
  EXPECT_EQ(generation(1), "three");

  pc.clear_log();
  pc.type("yes\nn\n");  // asked again until the answer is one letter
  EXPECT_EQ(del("C:\\LEDGER.TXT ALL"), 0) << log();
  EXPECT_EQ(count(log(), "Base backup would be deleted. Delete it anyway(Y/N)?"), 2) << log();
  EXPECT_THAT(log(), HasSubstr(" 0 Backup(s) Deleted"));
  EXPECT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 1);
  EXPECT_TRUE(pc.exists("C:\\LEDGER.TXT"));

  pc.clear_log();
  EXPECT_EQ(del("C:\\LEDGER.TXT 2-3"), 0) << log();  // the base is not in the range: no question
  EXPECT_THAT(log(), Not(HasSubstr("Base")));

  EXPECT_EQ(del("C:\\LEDGER.TXT ALL /BY"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("C:\\LEDGER.TXT 1 Backup(s) Deleted"));
  EXPECT_FALSE(pc.exists("C:\\LEDGER.TXT"));  // a stub that could never come back
  const TCatRec kept = record("C:\\LEDGER.TXT");
  EXPECT_EQ(kept.BACKPTR.get(), 0u);  // kept for its policy of five generations,
  EXPECT_EQ(kept.ZLVDT.get(), 0u);    // as a file that is gone, not one whose data is on a disk
  // A file made later under the name, even past the monitor, is new data that the next backup takes.
  change("C:\\LEDGER.TXT", "four", 4);
  ASSERT_EQ(backup("C:\\LEDGER.TXT"), 0) << log();
  EXPECT_EQ(generation(1), "four");
}

TEST_F(Del, ReleasedSpaceIsTakenAgainByTheNextRun) {
  three_generations();
  const TDiskRec before = disk(1);
  const std::uint32_t next_free = backups_header().NEXTFREE.get();
  EXPECT_EQ(del("C:\\LEDGER.TXT 2-3"), 0) << log();
  const TDiskRec released = disk(1);
  EXPECT_GT(released.space(), before.space());
  EXPECT_NE(released.DCHAIN.get(), 0u);
  EXPECT_EQ(released.NUMFILES, before.NUMFILES - 2);

  change("C:\\LEDGER.TXT", "four", 4);
  ASSERT_EQ(backup("C:\\LEDGER.TXT"), 0) << log();
  EXPECT_EQ(disk(1).DCHAIN.get(), 0u);                    // the released pieces were deleted from the disk
  EXPECT_EQ(backups_header().NEXTFREE.get(), next_free);  // and their records given out again
  EXPECT_EQ(generation(1), "four");
  EXPECT_EQ(generation(2), "three");
}

TEST_F(Del, OrphanBackupsGoOnlyForFilesThatNoLongerExist) {
  files({{"C:\\LEDGER.TXT", "", 1}, {"C:\\GONE.TXT", "", 1}});
  enrol();
  change("C:\\LEDGER.TXT", "kept", 1);
  change("C:\\GONE.TXT", "gone", 1);
  ASSERT_EQ(backup("C:\\*.TXT"), 0) << log();
  // What the monitor does when the file is deleted: its record stays, flagged, for the backup.
  TCatRec gone = record("C:\\GONE.TXT");
  gone.FLAGS = static_cast<std::uint8_t>(gone.FLAGS | CAT_DELETED);
  update(gone);
  pc.run_as("TEST",
            [](platform::Process& process) { return process.calls().remove("C:\\GONE.TXT") ? 0 : 1; });

  pc.type("n\n");
  EXPECT_EQ(del("C:\\*.TXT /DP"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("C:\\GONE.TXT Backup without entry on disk. Delete it(Y/N)?"));
  EXPECT_EQ(record("C:\\GONE.TXT").BACKCUR, 1);

  pc.clear_log();
  EXPECT_EQ(del("C:\\*.TXT /DY"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("C:\\GONE.TXT 1 Backup(s) Deleted"));
  EXPECT_THAT(log(), Not(HasSubstr("LEDGER")));  // the file still exists
  EXPECT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 1);
  EXPECT_FALSE(found("C:\\GONE.TXT"));  // nothing left worth keeping
}

TEST_F(Del, ABadCommandLineIsRefusedAndChangesNothing) {
  three_generations();
  const std::string before = pc.read("C:\\~ZOLVE\\~BACKUPS.CTL");
  for (const char* tail :
       {"C:\\LEDGER.TXT", "C:\\LEDGER.TXT 3-2", "C:\\LEDGER.TXT 4-", "C:\\LEDGER.TXT -4", "C:\\LEDGER.TXT 0",
        "C:\\LEDGER.TXT 0-2", "C:\\LEDGER.TXT 40000", "C:\\LEDGER.TXT X", "C:\\LEDGER.TXT 1 /DY",
        "C:\\LEDGER.TXT /BN /DY", "C:\\LEDGER.TXT 1 /BX", "C:\\LEDGER.TXT 1 /DN", "C:\\LEDGER.TXT 1 /Q",
        "C:\\LEDGER.TXT 1 /SX", "C:\\LEDGER.TXT /N /BY", "C:\\LEDGER.TXT /N /DY"}) {
    pc.clear_log();
    EXPECT_EQ(del(tail), 9) << tail;
    EXPECT_THAT(log(), HasSubstr("Invalid Parameter")) << tail;
  }
  EXPECT_TRUE(pc.read("C:\\~ZOLVE\\~BACKUPS.CTL") == before);
  EXPECT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 3);

  pc.clear_log();
  EXPECT_EQ(del("A:\\X.TXT 1"), 1);
  EXPECT_THAT(log(), HasSubstr("Drive A: Not monitored"));
  EXPECT_EQ(del("/N"), 1);
  EXPECT_THAT(log(), HasSubstr("No pending records exist"));
  EXPECT_EQ(del("/?"), 0);
  EXPECT_THAT(log(), HasSubstr("  /N      Deletes PeNding duplex backups."));
}

TEST_F(Del, CancellingPendingCopiesReleasesOnlyThePendingGeneration) {
  three_generations();
  const TCatRec full = record("C:\\LEDGER.TXT");
  queue_pending(full.BACKPTR);

  EXPECT_EQ(del("C:\\LEDGER.TXT 2"), 1);
  EXPECT_THAT(log(), HasSubstr("Pending records exist"));

  EXPECT_EQ(del("/N"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("Number of pending backups deleted = 1"));
  EXPECT_EQ(backups_header().PENDHEAD.get(), 0u);
  EXPECT_EQ(backups_header().STAGEDRV, 0);
  EXPECT_FALSE(pc.exists("C:\\~ZOLVE.TMP"));
  EXPECT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 2);
  EXPECT_EQ(generation(1), "two");
  EXPECT_EQ(generation(2), "one");
}

// A piece queued twice: its link names itself, and a chain that comes back on itself ends there.
TEST_F(Del, APendingChainThatComesBackOnItselfIsCancelledOnce) {
  three_generations();
  const std::uint32_t newest = record("C:\\LEDGER.TXT").BACKPTR;
  queue_pending(newest);
  queue_pending(newest);
  ASSERT_EQ(piece(newest).BKPDT.get(), newest);

  testing_support::ends_within(std::chrono::seconds(10), [&] { EXPECT_EQ(del("/N"), 0) << log(); });
  EXPECT_THAT(log(), HasSubstr("Number of pending backups deleted = 1"));
  EXPECT_EQ(backups_header().PENDHEAD.get(), 0u);
  EXPECT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 2);
  EXPECT_EQ(generation(1), "two");
  EXPECT_EQ(generation(2), "one");
}

TEST_F(Del, APendingPieceTheRecordDoesNotYetNameTakesNoGoodGenerationWithIt) {
  three_generations();
  // A run stopped after writing the new piece, before the record named it: the piece is on no chain.
  const std::uint32_t stray = record("C:\\LEDGER.TXT").BACKPTR;
  TCatRec older = record("C:\\LEDGER.TXT");
  older.BACKPTR = piece(stray).NEXTPTR.get();
  older.BACKCUR = 2;
  update(older);
  queue_pending(stray);

  EXPECT_EQ(del("/N"), 0) << log();
  EXPECT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 2);
  EXPECT_EQ(generation(1), "two");
  EXPECT_EQ(generation(2), "one");
}

TEST_F(Del, APendingCopyOfAZolvedOutFilesDataKeepsTheData) {
  files({{"C:\\LEDGER.TXT", "", 1, 0, 1}});
  enrol();
  change("C:\\LEDGER.TXT", "only copy", 1);
  ASSERT_EQ(evict("C:\\LEDGER.TXT"), 0) << log();
  queue_pending(record("C:\\LEDGER.TXT").BACKPTR);

  EXPECT_EQ(del("/N"), 0) << log();
  const TCatRec kept = record("C:\\LEDGER.TXT");
  EXPECT_EQ(kept.BACKCUR, 1);
  EXPECT_EQ(piece(kept.BACKPTR).FLAGS & PIECE_DUPLEX_PENDING, 0);
  EXPECT_EQ(generation(1), "only copy");
}

}  // namespace
}  // namespace admin
