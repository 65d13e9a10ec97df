// ~VAUDIT as a user meets it: a pool that has been through backups, move-outs, renames and deletes is
// clean; each single damage of ~BACKUPS.CTL gives its message and exit code and leaves the run going
// unless it is fatal; and each repair leaves a catalogue that the next check finds clean, with every file
// still coming back from its backups.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "checks/maudit.h"
#include "checks/vaudit.h"
#include "common/control_files.h"
#include "common/monitor_link.h"
#include "keyfile/key_file.h"
#include "listing_fixture.h"
#include "small_system.h"

namespace checks {
namespace {

using namespace formats;
using admin::testing::PAIR_MAIN;
using admin::testing::SIMPLEX_DISK;
using listings::testing::dos_date;
using listings::testing::ListingMachine;
using listings::testing::ListingRun;
using listings::testing::PoolFiles;
using restore::testing::Live;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs ~VAUDIT against the small pool on a simulated PC. As each test gets a new fixture, changes
// to machine.files stay within one test; the table test resets them itself between rows.
class Vaudit : public ::testing::Test {
 protected:
  Vaudit() {
    machine.pc.add_program("~VAUDIT", vaudit_main);
    machine.pc.install_program("C:\\~VAUDIT.EXE", "~VAUDIT");
  }
  ListingMachine machine;
};

TEST_F(Vaudit, TheSmallPoolIsCleanAndAFullListingDumpsEveryRecord) {
  ListingRun run = machine.run("~VAUDIT", "");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.output, "No errors found.\r\n");
  EXPECT_TRUE(run.unchanged);

  run = machine.run("~VAUDIT", "/F");
  EXPECT_EQ(run.code, 0) << run.output;
  // The pool has backup records 1 to 10, so 11 is the next unused number. The damage rows for
  // NEXTPTR, NEXTFREE and FREECHAIN use that same limit.
  EXPECT_THAT(run.output, HasSubstr("Free Backups Slots exist\r\nNext unused Backup slot - 11\r\n"));
  // A file in two pieces: record 4 holds 600064 of the 700000 bytes, and Nextptr=5 leads to the
  // record that goes on with it.
  EXPECT_THAT(run.output, HasSubstr("Record=   4 Diskid=1 Fileid=4 Dossize=700000 Dosdt=05-30-95  8:00a"
                                    " Nextptr=5\r\n            Size= 600064 Bkpdt=11-02-95 10:15p"
                                    " Basekey=BIGFILE .DB  Flags=MN\r\n\r\n"));
  EXPECT_THAT(run.output, HasSubstr("Record=  10 Diskid=2"));
}

// One row of the table below. The damage works on the pool's files in memory before the run, and
// the remaining members describe the run's tail and its expected result.
struct Damage {
  const char* what;
  std::function<void(PoolFiles&)> damage;
  const char* tail;
  // A record number is right-aligned in four places, so "Record=   1" cannot match record 10 by
  // mistake.
  std::vector<const char*> lines;  // shown, in this order
  int code;
  const char* absent = nullptr;
};

TEST_F(Vaudit, EachSingleDamageGivesItsMessageAndExitCode) {
  // In these rows the exit code is the gravest finding: 0 clean, 1 informatory, 2 warning, 3
  // error, 4 fatal. A fatal finding ends the run before the summary, which is why those rows
  // forbid the word "messages". The stored sizes and links are judged as signed numbers, so
  // 0xFFFFFFFF counts as -1. A piece may exceed its file by one cluster: for 600 bytes and
  // clusters of 512, 1112 passes and 1113 is a warning.
  const Damage damages[] = {
      {"a disk one beyond the pool is reported and the run goes on",
       [](PoolFiles& f) { f.piece(9).DISKID = 5; },
       "",
       {"*Error* DISKID > Nextslot", "Record=   9 Diskid=5", "1 Error messages"},
       3},
      {"disk 0 is no disk", [](PoolFiles& f) { f.piece(9).DISKID = 0; }, "", {"*Error* DISKID = 0"}, 3},
      {"a file number the disk never gave",
       [](PoolFiles& f) { f.piece(9).FILEID = 7; },
       "",
       {"*Error* FILEID >= Next available slot in diskrec"},
       3},
      {"a negative size",
       [](PoolFiles& f) { f.piece(7).DOSSIZE = 0xFFFFFFFF; },
       "",
       {"*Error* DOSSIZE < 0"},
       3},
      {"an impossible file date, shown at /LI",
       [](PoolFiles& f) { f.piece(9).DOSDT = dos_date(1995, 2, 30); },
       "/LI",
       {"*Informatry* DOSDT invalid", "1 Informatry messages"},
       1},
      {"an impossible file date is counted but not shown at /LE",
       [](PoolFiles& f) { f.piece(9).DOSDT = dos_date(1995, 2, 30); },
       "/LE",
       {"1 Informatry messages"},
       1,
       "*Informatry*"},
      {"a link beyond the file",
       [](PoolFiles& f) { f.piece(7).NEXTPTR = 11; },
       "",
       {"*Error* NEXTPTR >= Nextfree (11)"},
       3},
      {"a negative link",
       [](PoolFiles& f) { f.piece(7).NEXTPTR = 0xFFFFFFFF; },
       "",
       {"*Error* NEXTPTR < 0"},
       3},
      {"a negative piece size",
       [](PoolFiles& f) { f.piece(7).SIZE = 0xFFFFFFFB; },
       "",
       {"*Error* SIZE < 0"},
       3},
      {"a piece of one cluster more than the file passes",
       [](PoolFiles& f) { f.piece(9).SIZE = 600 + 512; },
       "",
       {"No errors found."},
       0},
      {"one byte more is a warning",
       [](PoolFiles& f) { f.piece(9).SIZE = 600 + 512 + 1; },
       "",
       {"*Warning* SIZE > Dossize", "1 Warning messages"},
       2},
      {"an impossible backup date",
       [](PoolFiles& f) { f.piece(9).BKPDT = dos_date(1995, 4, 31); },
       "",
       {"*Error* BKPDT invalid"},
       3},
      {"a flag bit nobody assigns",
       [](PoolFiles& f) { f.piece(9).FLAGS = 0x01; },
       "",
       {"*Error* FLAGS are set for unasigned bits"},
       3},
      {"a drive that is not monitored",
       [](PoolFiles& f) { f.piece(9).BASEDRV = 'D'; },
       "",
       {"*Error* BASEDRV not monitored"},
       3},
      {"pieces of a file without a record",
       [](PoolFiles& f) {
         // The key is copied before anything is erased. A reference into the catalogue could come
         // to mean another record while erase_if moves the records that stay.
         const TCatKey gone = f.record("GONE.TXT", 1).DATKEY;
         // Only the catalogue record goes. Piece 9 stays in use with a key that leads nowhere,
         // which is the state the message describes.
         std::erase_if(f.catalogue, [&](const TCatRec& r) { return r.DATKEY == gone; });
       },
       "",
       {"*Error* BASEKEY has missing base record", "Record=   9", "1 Error messages"},
       3},
      {"a record without its chain",
       [](PoolFiles& f) { f.record("BIGFILE.DB").BACKPTR = 0; },
       "",
       {"Record=   4", "*Error* BASEKEY has missing backup chain", "Record=   5", "2 Error messages"},
       3},
      {"older generations cut off",
       [](PoolFiles& f) { f.piece(8).NEXTPTR = 0; },
       "",
       {"*Error* BASEKEY is not chained to BKPREC", "Record=   1", "Record=   2", "2 Error messages"},
       3},
      {"the free chain pointing at itself",
       [](PoolFiles& f) { f.piece(7).NEXTPTR = 7; },
       "",
       {"*Fatal* Duplicate Detected on Free Chain, Record 7"},
       4,
       "messages"},
      {"a record on the free chain and a delete chain",
       [](PoolFiles& f) { f.disk(4).DCHAIN = 7; },
       "",
       {"*Fatal* Duplicate Detected on Logical Delete Chain, Disk 4 Record 7"},
       4,
       "messages"},
      {"a file's chain that loops ends the run",
       [](PoolFiles& f) { f.piece(2).NEXTPTR = 8; },
       "",
       {"*Fatal* Loop Detected on Backup Chain, Record 8"},
       4,
       "messages"},
      // A run stopped between counting a new record and writing it: the record is not in use.
      {"a record counted but never written",
       [](PoolFiles& f) { f.backups_header.NEXTFREE = 12; },
       "",
       {"No errors found."},
       0},
      {"a free chain head beyond the file",
       [](PoolFiles& f) { f.backups_header.FREECHAIN = 11; },
       "",
       {"*Error* Next Free Record <= Deleted Record Count"},
       3},
      {"an orphan numbered above 15000 is checked as any other",
       [](PoolFiles& f) {
         // Records 11 to 15004 lie on the free chain after record 7.
         f.piece(7).NEXTPTR = 11;
         // Adds 14994 free records, each leading to the next, and the last one ends the chain with
         // 0. They must be on the free chain, or each would count as a piece in use and bring
         // messages of its own.
         for (std::uint32_t n = 11; n <= 15004; ++n) {
           // A copy of record 7, which is free itself, so the spare looks like any other free
           // record. Its link is replaced on the next line.
           TBackupRec spare = f.piece(7);
           spare.NEXTPTR = n < 15004 ? n + 1 : 0;
           f.pieces.push_back(spare);
         }
         // Appended after record 15004, so this piece becomes record 15005. It is sound but for
         // its key, for which the catalogue has no record, and so gives exactly one error.
         TBackupRec lost = f.piece(9);
         lost.BASEKEY = make_cat_key(1, "LOST.TXT");
         f.pieces.push_back(lost);
         // NEXTFREE is one past the last record in use: 15005 + 1.
         f.backups_header.NEXTFREE = 15006;
       },
       "",
       {"*Error* BASEKEY has missing base record", "Record=15005", "1 Error messages"},
       3},
  };
  for (const Damage& d : damages) {
    // A fresh pool for each row, so that an expected "1 Error messages" counts this row's damage
    // alone.
    machine.files = listings::testing::small_system();
    d.damage(machine.files);
    const ListingRun run = machine.run("~VAUDIT", d.tail);
    EXPECT_EQ(run.code, d.code) << d.what << "\n" << run.output;
    std::size_t at = 0;
    for (const char* line : d.lines) {
      const std::size_t found = run.output.find(line, at);
      EXPECT_NE(found, std::string::npos) << d.what << ": " << line << "\n" << run.output;
      // Later lines are searched from this match onward, which makes the order in the row binding.
      // After a miss the position stays where the last match was.
      if (found != std::string::npos) at = found;
    }
    // Most rows forbid nothing and hold null here, which must not reach HasSubstr.
    if (d.absent) {
      EXPECT_THAT(run.output, Not(HasSubstr(d.absent))) << d.what;
    }
    // Without /R the program only reports, whatever it finds, even when it ends on a fatal error.
    EXPECT_TRUE(run.unchanged) << d.what;
  }
}

TEST_F(Vaudit, HelpListsTheRepairsOnlyWithRAndBadSwitchesAreRefused) {
  ListingRun run = machine.run("~VAUDIT", "/?");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output,
            " ~VAUDIT does an integrity check of the ~BACKUPS database\r\n"
            "\r\n"
            " ~VAUDIT [/F] [/Lx] [/P]\r\n"
            "\r\n"
            " /F     Lists the files on the specified disk(s)\r\n"
            " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)\r\n"
            " /P     Pauses after each screen of data\r\n");
  // Both orders are tried because /? must take notice of an /R that comes after it as well as
  // before it.
  for (const char* tail : {"/? /R", "/R /?"}) {
    run = machine.run("~VAUDIT", tail);
    EXPECT_THAT(run.output,
                HasSubstr("Pauses after each screen of data\r\n\r\nRepair mode can currently fix -\r\n"
                          "\r\nBASEKEY has missing base record\r\nBASEKEY has missing backup chain\r\n"))
        << tail;
  }
  // An unknown level, a level left out, an unknown switch and a doubled letter are refused. The
  // last tail has no slash and is the exception handled in the loop.
  for (const char* tail : {"/LF", "/L", "/X", "/FF", "F"}) {
    run = machine.run("~VAUDIT", tail);
    // The conversion to std::string makes this a comparison of text; two plain character pointers
    // would be compared by address.
    if (std::string(tail) == "F") {
      EXPECT_EQ(run.code, 0) << tail;  // text before the first "/" is ignored
      continue;
    }
    EXPECT_EQ(run.code, 9) << tail;
    EXPECT_EQ(run.output, "Invalid Parameter\r\n") << tail;
  }
}

TEST_F(Vaudit, PausesEvery23LinesAndCtrlCAtThePauseEndsWithCodeZero) {
  // Ctrl-C is queued as the only key, so it answers the first pause.
  machine.pc.answer("\x03");
  const ListingRun run = machine.run("~VAUDIT", "/F /P");
  // Breaking off at the pause counts as a normal end, not as an error of the check.
  EXPECT_EQ(run.code, 0);
  const std::size_t first = run.output.find("Press any key to continue . . .");
  // Stops the test when the prompt is missing, because the position is used as an iterator offset
  // below and npos would lie far outside the text.
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(std::count(run.output.begin(), run.output.begin() + static_cast<std::ptrdiff_t>(first), '\n'),
            23);
  EXPECT_THAT(run.output, HasSubstr("^C\r\n"));
}

// Repairs on a live pool whose pieces really lie on diskettes.
class VauditRepair : public admin::testing::SmallSystem {
 protected:
  // Both checkers are installed on the same PC, since the small system must be clean for the one
  // as well as the other.
  VauditRepair() {
    pc.add_program("~VAUDIT", vaudit_main);
    pc.install_program("C:\\~VAUDIT.EXE", "~VAUDIT");
    pc.add_program("~MAUDIT", maudit_main);
    pc.install_program("C:\\~MAUDIT.EXE", "~MAUDIT");
  }

  // Starts with an empty log, so shown() afterwards gives only what this checker printed. The
  // result is its exit code.
  int check(Live& system, const std::string& program, const std::string& tail = "") {
    pc.clear_log();
    return run(system, program, tail);
  }

  // Generation n of a root file, brought back under another name from the disk in A:.
  std::string restored(Live& system, const std::string& name, std::uint16_t slot, int generation = 1) {
    // The disk that holds the generation must be in the drive before the restore starts. BACK.TXT
    // from an earlier call is then removed, so that an old copy cannot pass for a new one; its
    // absence is no failure.
    system.insert(slot);
    (void)system.process.calls().remove("C:\\BACK.TXT");
    // Spare key presses for whatever prompts the restore raises.
    pc.answer("      ");
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The test goes
    // on and the comparison by the caller fails too.
    EXPECT_EQ(system.restore("C:\\" + name + " C:\\BACK.TXT /G" + std::to_string(generation) + " /RY"), 0)
        << name << "\n"
        << shown();
    // The marker keeps a file that never arrived apart from one that came back empty.
    return pc.exists("C:\\BACK.TXT") ? pc.read("C:\\BACK.TXT") : "(none)";
  }

  // Lets a test alter the catalogue of the live system through the same locked calls that take a
  // CatalogueCopy. The scope object is named so that it lasts until the body has returned; as an
  // unnamed temporary it would end at once.
  void change(Live& system, const std::function<void(common::CatalogueCopy&)>& body) {
    common::System monitor = common::locate_monitor(system.process, common::TMonitorCheck::check_optional);
    common::CatalogueCopies copies = common::copy_catalogue_blocks(monitor);
    const common::MonitorProcessScope scope(monitor);
    body(copies[1]);
  }

  // Enrolment leaves the duplex copy of a pair without free space of its own; the small system gives
  // every disk some.
  void clear_copy_space(Live& system) {
    // Reads the whole record and writes it back with only the space changed. Otherwise ~MAUDIT
    // would report "SPACE on Duplex <> 0" for a system that is meant to be clean.
    TDiskRec copy = disk(system, admin::testing::PAIR_COPY);
    copy.set_space(0);
    common::update_disks_ctl(system.process, block(system).DSKHANDLE, admin::testing::PAIR_COPY, copy);
  }

  // The catalogue as it was before BOOK.TXT's last backup: its record names the older generation, which
  // it gives.
  std::uint32_t name_older_generation(Live& system) {
    // Only the catalogue record changes. The newest piece stays in ~BACKUPS.CTL and still leads to
    // the older one, so the newest generation is in use but not reachable from the record.
    // BOOK.TXT must have two generations of one piece each, as the older one is taken straight
    // from the newest piece's link.
    TCatRec book = record(system, ROOT_DIRNUM, "BOOK.TXT");
    const std::uint16_t handle = block(system).BKPHANDLE;
    const std::uint32_t older = common::read_backups_ctl(system.process, handle, book.BACKPTR.get()).NEXTPTR;
    const TBackupRec older_piece = common::read_backups_ctl(system.process, handle, older);
    // Pointer, count, date and size change together. The record then describes the older
    // generation in full, and the check has nothing to report but the unreachable newer piece.
    book.BACKPTR = older;
    book.BACKCUR = 1;
    book.DOSDT = older_piece.DOSDT.get();
    book.DOSSIZE = older_piece.DOSSIZE.get();
    change(system,
           [&](common::CatalogueCopy& copy) { EXPECT_EQ(common::locked_update(copy, book, false), 0); });
    return older;
  }

  // Every file of the pool but PEND.DOC, whose only piece waits for its copy, comes back whole.
  void everything_restores(Live& system) {
    // Generation 1 is the newest and 2 the one before it, so the pair of lines for BOOK.TXT also
    // shows that a repair kept the order of the chain. PAIR.DOC needs the main disk of the pair in
    // the drive, the others the single disk.
    EXPECT_EQ(restored(system, "BOOK.TXT", SIMPLEX_DISK), "second draft");
    EXPECT_EQ(restored(system, "BOOK.TXT", SIMPLEX_DISK, 2), "first draft");
    EXPECT_EQ(restored(system, "LEDGER.DAT", SIMPLEX_DISK), restore::testing::text_of_size(3000));
    EXPECT_EQ(restored(system, "OLD.TXT", SIMPLEX_DISK), "gone from the disk");
    EXPECT_EQ(restored(system, "PAIR.DOC", PAIR_MAIN), "both disks");
  }
};

TEST_F(VauditRepair, TheSmallSystemIsCleanForBothCheckers) {
  story([&](Live& system) {
    // Has to come before ~MAUDIT runs, which reports free space on a duplex copy as an error.
    clear_copy_space(system);
    EXPECT_EQ(check(system, "~VAUDIT"), 0) << shown();
    EXPECT_EQ(shown(), "No errors found.\r\n");
    EXPECT_EQ(check(system, "~MAUDIT"), 0) << shown();
    EXPECT_EQ(shown(), "No errors found.\r\n");
  });
}

TEST_F(VauditRepair, ALostRecordComesBackAtTheNewestPieceThoughAnOlderOneHasTheLowerNumber) {
  story([&](Live& system) {
    const TCatRec book = record(system, ROOT_DIRNUM, "BOOK.TXT");
    const std::uint32_t newest = book.BACKPTR.get();
    // The link is read while the record still exists; its number serves only to prove the
    // precondition that follows.
    const std::uint32_t older =
        common::read_backups_ctl(system.process, block(system).BKPHANDLE, newest).NEXTPTR;
    // The test means something only with the older piece at the lower number. A repair that took
    // the first piece it met in order of number would then choose the wrong generation.
    ASSERT_LT(older, newest);
    change(system,
           [&](common::CatalogueCopy& copy) { EXPECT_EQ(common::locked_delete(copy, book.DATKEY), 0); });

    // Code 3 although the repair succeeded: the code stands for the errors found. Whether the
    // repair holds is shown by the second run without /R.
    EXPECT_EQ(check(system, "~VAUDIT", "/R"), 3);
    EXPECT_THAT(shown(),
                HasSubstr("*Error* BASEKEY has missing base record\r\nBase record Added\r\nRecord="));
    const TCatRec added = record(system, ROOT_DIRNUM, "BOOK.TXT");
    EXPECT_EQ(added.BACKPTR.get(), newest);
    // Both generations are counted from the chain, although the record is new and its BACKMAX is
    // only 1.
    EXPECT_EQ(added.BACKCUR, 2);
    EXPECT_EQ(added.BACKMAX, 1);
    // The record made again is marked as that of a deleted file and carries a date for it in
    // ZLVDT. Its file date comes from the newest piece and so equals that of the lost record.
    EXPECT_EQ(added.FLAGS, CAT_DELETED);
    EXPECT_NE(added.ZLVDT.get(), 0u);
    EXPECT_EQ(added.DOSDT.get(), book.DOSDT.get());

    EXPECT_EQ(check(system, "~VAUDIT"), 0) << shown();
    // A clean check shows only that the control files agree; bringing the files back shows that
    // the pointers lead to the right data.
    everything_restores(system);
  });
}

// The backups of a system file whose record was lost: the record made again keeps it from being moved out.
TEST_F(VauditRepair, ALostRecordOfASystemFileComesBackNotZolveable) {
  story([&](Live& system) {
    const TCatRec book = record(system, ROOT_DIRNUM, "BOOK.TXT");
    // The record goes first and its pieces then get another key. They become the backups of a file
    // called CONFIG.SYS for which the catalogue has no record.
    change(system,
           [&](common::CatalogueCopy& copy) { EXPECT_EQ(common::locked_delete(copy, book.DATKEY), 0); });
    const std::uint16_t handle = block(system).BKPHANDLE;
    // Follows the chain from the newest piece to the link 0. Each piece must get the new key, or
    // one generation would still belong to BOOK.TXT. The links themselves stay as they are.
    for (std::uint32_t at = book.BACKPTR.get(); at != 0;) {
      TBackupRec piece = common::read_backups_ctl(system.process, handle, at);
      piece.BASEKEY = formats::make_cat_key(ROOT_DIRNUM, "CONFIG.SYS");
      common::write_backups_ctl(system.process, handle, at, piece);
      at = piece.NEXTPTR.get();
    }

    EXPECT_EQ(check(system, "~VAUDIT", "/R"), 3);
    EXPECT_THAT(shown(), HasSubstr("Base record Added"));
    // The same pieces under the name BOOK.TXT gave CAT_DELETED alone, so the added flag comes from
    // the file name.
    EXPECT_EQ(record(system, ROOT_DIRNUM, "CONFIG.SYS").FLAGS, formats::CAT_DELETED | formats::ZLVNOZLV);
    EXPECT_EQ(check(system, "~VAUDIT"), 0) << shown();
  });
}

// A run stopped between two pieces of a file leaves the first one recorded and the rest never written.
// No record may name it as a backup; the line says which program gives its space back.
TEST_F(VauditRepair, APartOfAFileThatAStoppedRunWroteIsLeftToTheNextRun) {
  story([&](Live& system) {
    TCatRec old = record(system, ROOT_DIRNUM, "OLD.TXT");
    const std::uint16_t handle = block(system).BKPHANDLE;
    TBackupRec piece = common::read_backups_ctl(system.process, handle, old.BACKPTR.get());
    // The flag says that another piece follows, while the link set next says that none does. This
    // contradiction marks the generation as incomplete. The cast is needed because the operator
    // widens the byte to int.
    piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS | formats::PIECE_CONTINUES);
    piece.NEXTPTR = 0;
    common::write_backups_ctl(system.process, handle, old.BACKPTR.get(), piece);
    // With pointer and count both cleared the record claims no backup, so the piece is in use but
    // belongs to no chain.
    old.BACKPTR = 0;
    old.BACKCUR = 0;
    change(system,
           [&](common::CatalogueCopy& copy) { EXPECT_EQ(common::locked_update(copy, old, false), 0); });

    // The error is reported and counted as usual even though /R leaves it alone.
    EXPECT_EQ(check(system, "~VAUDIT", "/R"), 3);
    EXPECT_THAT(shown(),
                HasSubstr("*Error* BASEKEY has missing backup chain\r\nNot repaired, a stopped run's "
                          "part of a file: the next ~BACKUP or ~EVICT gives it back\r\n"));
    // The pointer must stay 0: naming this piece would offer a restore that could give only the
    // beginning of the file.
    EXPECT_EQ(record(system, ROOT_DIRNUM, "OLD.TXT").BACKPTR.get(), 0u);
  });
}

TEST_F(VauditRepair, AChainCutFromItsRecordIsAttachedAgainAtItsFirstPiece) {
  story([&](Live& system) {
    TCatRec book = record(system, ROOT_DIRNUM, "BOOK.TXT");
    // Remembered before the pointer is cleared, as the expected place of the repair.
    const std::uint32_t newest = book.BACKPTR.get();
    // The pieces and the links between them stay whole; only the way from the record to the first
    // of them is lost.
    book.BACKPTR = 0;
    book.BACKCUR = 0;
    change(system,
           [&](common::CatalogueCopy& copy) { EXPECT_EQ(common::locked_update(copy, book, false), 0); });

    EXPECT_EQ(check(system, "~VAUDIT", "/R"), 3);
    EXPECT_THAT(shown(), HasSubstr("*Error* BASEKEY has missing backup chain\r\nBase record Updated\r\n"));
    const TCatRec attached = record(system, ROOT_DIRNUM, "BOOK.TXT");
    // The chain must be attached at its newest piece. Attached at the older one it would leave the
    // newest unreachable, and the count below would be 1 instead of 2.
    EXPECT_EQ(attached.BACKPTR.get(), newest);
    EXPECT_EQ(attached.BACKCUR, 2);

    EXPECT_EQ(check(system, "~VAUDIT"), 0) << shown();
    everything_restores(system);
  });
}

// The catalogue as it was before the last backup: the record names the older generation, and the newer
// one leads to it. The repair gives the record the whole chain again.
TEST_F(VauditRepair, ARecordThatNamesAnOlderGenerationTakesTheChainFromItsNewest) {
  story([&](Live& system) {
    // Must be read before the helper runs, which overwrites this pointer with the older number.
    const std::uint32_t newest = record(system, ROOT_DIRNUM, "BOOK.TXT").BACKPTR.get();
    name_older_generation(system);

    EXPECT_EQ(check(system, "~VAUDIT", "/R"), 3);
    EXPECT_THAT(shown(), HasSubstr("*Error* BASEKEY is not chained to BKPREC\r\nBase record Updated\r\n"));
    const TCatRec reaching = record(system, ROOT_DIRNUM, "BOOK.TXT");
    // The newer piece leads to the generation that the record names, so moving the pointer to it
    // keeps the older generation and brings the count back to 2.
    EXPECT_EQ(reaching.BACKPTR.get(), newest);
    EXPECT_EQ(reaching.BACKCUR, 2);

    EXPECT_EQ(check(system, "~VAUDIT"), 0) << shown();
    everything_restores(system);
  });
}

TEST_F(VauditRepair, ARepairThatCannotBeWrittenEndsWithCodeFive) {
  story([&](Live& system) {
    TCatRec book = record(system, ROOT_DIRNUM, "BOOK.TXT");
    book.BACKPTR = 0;
    change(system,
           [&](common::CatalogueCopy& copy) { EXPECT_EQ(common::locked_update(copy, book, false), 0); });
    // Set only after the change above, which needs the locked update itself. From here on the
    // checker can read the catalogue but not write to it.
    block(system).MONBUSY = 1;  // held by a monitor that never lets go
    // Code 5 replaces the 3 that the error found would give, so a caller can tell a failed repair
    // from a finished one.
    EXPECT_EQ(check(system, "~VAUDIT", "/R"), 5);
    EXPECT_THAT(shown(), HasSubstr("Error -1 Updating ~ZOLVE database on C\r\n"));
    // The success line may appear only after a write that worked.
    EXPECT_THAT(shown(), Not(HasSubstr("Base record Updated")));
  });
}

}  // namespace
// A run stopped on its way from the first piece of a new generation to the second leaves that piece
// leading to the older generation, which the record still names: the two are no one generation, and the
// record keeps the generation that is whole. So too when the file had not changed since the older
// backup (a forced backup), and the two carry the same date-time and size.
TEST_F(VauditRepair, AStoppedRunsFirstPieceIsNotTakenForANewerGeneration) {
  // In the second pass date-time and size of both pieces agree, so the program cannot tell the
  // generations apart by these and has to go by the flag.
  for (const bool unchanged : {false, true}) {
    // Names the pass in each failure message, since both run the same lines.
    SCOPED_TRACE(unchanged ? "the file unchanged since the older backup" : "the file changed");
    story([&](Live& system) {
      const std::uint32_t newest = record(system, ROOT_DIRNUM, "BOOK.TXT").BACKPTR.get();
      const std::uint16_t handle = block(system).BKPHANDLE;
      TBackupRec first_piece = common::read_backups_ctl(system.process, handle, newest);
      // The piece now claims a continuation, and its link does lead to an existing piece, but that
      // piece belongs to the older generation. By the links alone the two would look like one file
      // in two pieces.
      first_piece.FLAGS = static_cast<std::uint8_t>(first_piece.FLAGS | formats::PIECE_CONTINUES);
      if (unchanged) {
        const TBackupRec older_piece = common::read_backups_ctl(system.process, handle, first_piece.NEXTPTR);
        first_piece.DOSDT = older_piece.DOSDT.get();
        first_piece.DOSSIZE = older_piece.DOSSIZE.get();
      }
      common::write_backups_ctl(system.process, handle, newest, first_piece);
      // The record then names the whole older generation, as it would if the run had stopped
      // before updating the catalogue.
      const std::uint32_t older = name_older_generation(system);

      EXPECT_EQ(check(system, "~VAUDIT", "/R"), 3);
      EXPECT_THAT(shown(),
                  HasSubstr("*Error* BASEKEY is not chained to BKPREC\r\nNot repaired, a stopped run's"));
      // Unlike the repair of a complete newer generation, the pointer is left where it was.
      EXPECT_EQ(record(system, ROOT_DIRNUM, "BOOK.TXT").BACKPTR.get(), older);
      // Generation 1 is now the older backup, so its text must come back and not that of the
      // unfinished one.
      EXPECT_EQ(restored(system, "BOOK.TXT", SIMPLEX_DISK), "first draft");
    });
  }
}

}  // namespace checks
