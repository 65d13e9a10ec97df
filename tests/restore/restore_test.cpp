/*
 * Runs ~RESTORE from its command tail to its exit code and checks what it leaves behind. Each test
 * puts files on C:, builds the pool and its backups through Live, queues the keystrokes and only
 * then starts the program, which takes them in order at its prompts. Catalogue records are checked
 * inside the story, while the system is there to read them; file contents and the screen log are
 * checked afterwards. The machine lasts for the whole test, so a later story sees the disks as the
 * one before left them. The exit codes expected are 0 for success, 1 for a failed or interrupted
 * run and 9 for bad parameters.
 */
#include "restore_fixture.h"

#include "ends_within.h"

namespace restore::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace formats;

// A nonzero ZLVDT marks a file as Zolved-Out. A finished restore sets it to zero, and a failed one
// has to leave this very value.
constexpr std::uint32_t ZOLVED_AT = 0x2A210000;

class Restore : public RestoreStory {};

TEST_F(Restore, ZolvedOutFilesComeBackByteForByteWithTheirDateTimes) {
  const std::string ledger = text_of_size(40'000);
  const std::string noise = noise_of_size(3'000);
  const std::uint32_t when = dos_date(1995, 3, 14, 9, 26);
  // An empty file is the stub of a Zolved-Out one. ONE.TXT gets none, because its record says
  // deleted.
  pc.write("C:\\LEDGER.DAT", "");
  pc.write("C:\\NOISE.BIN", "");
  live([&](Live& system) {
    system.enrol('A');
    system.add_file("LEDGER.DAT", 0, ZOLVED_AT);
    system.add_file("NOISE.BIN", 0, ZOLVED_AT);
    system.add_file("ONE.TXT", CAT_DELETED);
    system.back_up("LEDGER.DAT", ledger, when, true);
    // One step of a packed DOS time is two seconds, so the three files carry different times
    // without a new date for each.
    system.back_up("NOISE.BIN", noise, when + 1, false);
    system.back_up("ONE.TXT", "x", when + 2, false);
    // A single key for the single mount prompt: all three backups lie on one diskette.
    pc.answer(" ");
    EXPECT_EQ(system.restore("C:\\*.*"), 0);
    EXPECT_EQ(system.record("LEDGER.DAT").ZLVDT.get(), 0u);
    EXPECT_EQ(system.record("ONE.TXT").FLAGS & CAT_DELETED, 0);
    // LEDGER.DAT was backed up first and in one piece, so its generation is record 1.
    EXPECT_EQ(system.record("LEDGER.DAT").BACKPTR.get(), 1u);  // the backups stay
  });
  EXPECT_EQ(read("C:\\LEDGER.DAT"), ledger);
  EXPECT_EQ(read("C:\\NOISE.BIN"), noise);
  EXPECT_EQ(read("C:\\ONE.TXT"), "x");
  const std::string log = pc.screen_log();
  EXPECT_THAT(log, HasSubstr("Begin scan Phase\r\n"));
  EXPECT_THAT(log, HasSubstr("Please mount ~ZOLVE    1 on A:\r\nand press any key when ready . . .\r\n"));
  EXPECT_THAT(log, HasSubstr("C:\\LEDGER.DAT Restored\r\n"));
  // One disk, asked for once.
  EXPECT_EQ(log.find("Please mount"), log.rfind("Please mount"));
  // The date is read through a process of its own, since the story's process has ended by now.
  pc.run_as("TEST", [&](platform::Process& process) {
    auto handle = process.calls().open("C:\\LEDGER.DAT", platform::OPEN_READ);
    EXPECT_EQ(process.calls().get_datetime(*handle)->packed, when);
    (void)process.calls().close(*handle);
    return 0;
  });
}

TEST_F(Restore, AGenerationIsChosenByNumberOrByDate) {
  // Generations count back from the newest: /G1 is "third" and /G3 is "first", while 0 and 4 match
  // nothing. /A takes the newest one dated no later than the day given, so 02-15-94 gives the
  // backup of 1 February, and 12-31-93 comes before them all.
  const struct {
    const char* tail;
    const char* contents;
    const char* line;
  } cases[] = {
      {"C:\\BOOK.TXT /RY", "third", "Restored"},
      {"C:\\BOOK.TXT /RY /G1", "third", "Restored"},
      {"C:\\BOOK.TXT /RY /G3", "first", "Restored"},
      {"C:\\BOOK.TXT /RY /G4", "now", "BOOK     TXT Generation does not exist"},
      {"C:\\BOOK.TXT /RY /G0", "now", "BOOK     TXT Generation does not exist"},
      {"C:\\BOOK.TXT /RY /A 02-15-94", "second", "Restored"},
      {"C:\\BOOK.TXT /RY /A 01-02-94", "first", "Restored"},
      {"C:\\BOOK.TXT /RY /A 12-31-93", "now", "BOOK     TXT Backup for Asat Date does not exist"},
  };
  live([&](Live& system) {
    system.enrol('A');
    system.add_file("BOOK.TXT");
    system.back_up("BOOK.TXT", "first", dos_date(1994, 1, 1), false);
    // Compressed between two plain ones, so the choice must also pick up how that generation was
    // stored.
    system.back_up("BOOK.TXT", "second", dos_date(1994, 2, 1), true);
    system.back_up("BOOK.TXT", "third", dos_date(1994, 3, 1), false);
  });
  // The chain is laid once and each case runs in a fresh system over it. The file is set back to
  // "now" each time, so a refused request can be told from one that wrote something.
  for (const auto& c : cases) {
    pc.write("C:\\BOOK.TXT", "now");
    pc.clear_log();
    live([&](Live& system) {
      pc.answer(" ");
      system.restore(c.tail);
    });
    EXPECT_EQ(read("C:\\BOOK.TXT"), c.contents) << c.tail;
    EXPECT_THAT(pc.screen_log(), HasSubstr(c.line)) << c.tail;
  }
}

// A damaged ~BACKUPS.CTL whose chain comes back on itself: the oldest generation leading back to the
// newest, or the newest claiming to go on in itself. Each walk ends where it would meet a record again.
TEST_F(Restore, AChainThatComesBackOnItselfEnds) {
  // The sound chain is record 2 (newest) to record 1 (oldest) to 0. The first kind of damage makes
  // 1 point back to 2; the second makes 2 a piece that is continued by 2.
  enum class Damage { oldest_leads_to_newest, newest_goes_on_in_itself };
  const struct {
    Damage damage;
    const char* tail;
    const char* line;
  } cases[] = {
      {Damage::oldest_leads_to_newest, "C:\\BOOK.TXT /RY /A 12-31-93",
       "BOOK     TXT Backup for Asat Date does not exist"},
      {Damage::newest_goes_on_in_itself, "C:\\BOOK.TXT /RY /G2", "BOOK     TXT Generation does not exist"},
      {Damage::newest_goes_on_in_itself, "C:\\BOOK.TXT /M",
       "Disks required to restore selected files :-\r\n~ZOLVE    1\r\n"},
      {Damage::newest_goes_on_in_itself, "C:\\BOOK.TXT /RY", "C:\\BOOK.TXT Read error 30, Cannot restore"},
  };
  live([&](Live& system) {
    system.enrol('A');
    system.add_file("BOOK.TXT");
    system.back_up("BOOK.TXT", "first", dos_date(1994, 1, 1), false);
    system.back_up("BOOK.TXT", "second", dos_date(1994, 2, 1), false);
  });
  for (const auto& c : cases) {
    pc.write("C:\\BOOK.TXT", "now");
    pc.clear_log();
    // A walk that misses the loop would not return by itself, so the time limit turns a hang into
    // a failure.
    testing_support::ends_within(std::chrono::seconds(10), [&] {
      live([&](Live& system) {
        const std::uint32_t newest = system.record("BOOK.TXT").BACKPTR.get();
        const std::uint32_t oldest = system.piece(newest).NEXTPTR.get();
        // Kept so that both records can be put back after the run; otherwise the damage of one
        // case would carry over into the next.
        const TBackupRec sound[] = {system.piece(newest), system.piece(oldest)};
        if (c.damage == Damage::oldest_leads_to_newest) {
          TBackupRec piece = sound[1];
          piece.NEXTPTR = newest;
          system.update_piece(oldest, piece);
        } else {
          TBackupRec piece = sound[0];
          // Setting the flag turns NEXTPTR from a link to the older generation into a link to the
          // next piece of this one.
          piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS | PIECE_CONTINUES);
          piece.NEXTPTR = newest;
          system.update_piece(newest, piece);
        }
        pc.answer(" ");
        system.restore(c.tail);
        system.update_piece(newest, sound[0]);
        system.update_piece(oldest, sound[1]);
      });
    });
    // In none of the cases may the file change, not even with /RY, where reading starts before the
    // loop is met.
    EXPECT_EQ(read("C:\\BOOK.TXT"), "now") << c.tail;
    EXPECT_THAT(pc.screen_log(), HasSubstr(c.line)) << c.tail;
  }
}

TEST_F(Restore, AnExistingFileIsReplacedOnlyWhenAskedAndSurvivesAFailedRestore) {
  pc.write("C:\\PLAN.TXT", "mine");
  live([&](Live& system) {
    system.enrol('A');
    system.add_file("PLAN.TXT");
    system.back_up("PLAN.TXT", text_of_size(5000), dos_date(1995, 1, 1), true);
    // Without a replace switch the existing file is kept unasked, and that counts as success. No
    // mount key is queued for this run or the next, as neither should get as far as the diskette.
    EXPECT_EQ(system.restore("C:\\PLAN.TXT"), 0);
    // "yes" is not taken as Y, so the question is put a second time and "n" answers it. The log
    // check below expects both.
    pc.answer("yes\rn\r");
    EXPECT_EQ(system.restore("C:\\PLAN.TXT /RP"), 0);
    // The disk fails part-way: the read error leaves the file as it was.
    system.fail_reads_from(1, 1024);
    pc.answer(" ");
    EXPECT_EQ(system.restore("C:\\PLAN.TXT /RY"), 1);
  });
  EXPECT_EQ(read("C:\\PLAN.TXT"), "mine");
  // The name of the working file: the failed run must not leave it behind.
  EXPECT_FALSE(pc.exists("C:\\~RESTORE.$$$"));
  const std::string log = pc.screen_log();
  EXPECT_THAT(log, HasSubstr("C:\\PLAN.TXT Not Replaced\r\n"));
  EXPECT_THAT(
      log,
      HasSubstr("C:\\PLAN.TXT Exists. Replace it (Y/N)?yes\r\nC:\\PLAN.TXT Exists. Replace it (Y/N)?n\r\n"));
  EXPECT_THAT(log, HasSubstr("C:\\PLAN.TXT Read error 30, Cannot restore\r\n"));
}

// A backup that an earlier run took of the catalogue is never written over the catalogue in use, under
// its own name or another's; the files beside it come back as asked.
TEST_F(Restore, TheCatalogueInUseIsNeverWrittenOver) {
  live([&](Live& system) {
    system.enrol('A');
    // The catalogue's own data file is given a record and a backup like any other file, so that a
    // wildcard can select it.
    system.add_file("~ZOLVE.DAT", ZLVNOZLV);
    system.add_file("NOTES.TXT");
    system.back_up("~ZOLVE.DAT", "an old catalogue", dos_date(1995, 1, 1), false);
    system.back_up("NOTES.TXT", "notes", dos_date(1995, 1, 2), false);
    pc.answer(" ");
    // The first tail reaches the catalogue by selecting it, the second by giving NOTES.TXT its
    // name as the new one. /RY would replace any ordinary file without asking.
    for (const char* tail : {"C:\\*.* /RY", "C:\\NOTES.TXT C:\\~ZOLVE.DAT /RY"}) {
      pc.clear_log();
      EXPECT_EQ(system.restore(tail), 0) << tail;
      EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\~ZOLVE.DAT Not Replaced\r\n")) << tail;
    }
    // Reading a record back shows that the index and data file still work together after both
    // runs.
    EXPECT_EQ(system.record("NOTES.TXT").BACKCUR, 1);  // the catalogue still reads
  });
  EXPECT_EQ(read("C:\\NOTES.TXT"), "notes");
  // Neither the catalogue's own backup nor the renamed file's text may have landed in it.
  EXPECT_NE(read("C:\\~ZOLVE.DAT"), "an old catalogue");
  EXPECT_NE(read("C:\\~ZOLVE.DAT"), "notes");
}

// Files written in place wait for one flush of the disks before their records say they are back; a file
// that replaces another, and the question about it, come after the lines of those before it.
TEST_F(Restore, FilesWrittenInPlaceAreReportedInOrderAroundAQuestion) {
  pc.write("C:\\ALPHA.TXT", "");
  pc.write("C:\\BETA.TXT", "mine");
  pc.write("C:\\GAMMA.TXT", "");
  live([&](Live& system) {
    system.enrol('A');
    for (const char* name : {"ALPHA.TXT", "BETA.TXT", "GAMMA.TXT"}) {
      // BETA.TXT is an ordinary file with bytes of its own, so /RP must ask about it, while the
      // empty stubs on either side are filled without a question.
      system.add_file(name, 0, std::string_view(name) == "BETA.TXT" ? 0 : ZOLVED_AT);
      system.back_up(name, std::string("text of ") + name, dos_date(1995, 1, 1), false);
    }
    // The space answers the mount prompt and "y" with Enter answers the question about BETA.TXT.
    pc.answer(" y\r");
    EXPECT_EQ(system.restore("C:\\*.TXT /RP"), 0);
    EXPECT_EQ(system.record("ALPHA.TXT").ZLVDT.get(), 0u);
    EXPECT_EQ(system.record("GAMMA.TXT").ZLVDT.get(), 0u);
    // Again, with the middle one a Zolved-Out file that holds bytes: it replaces them without a question.
    for (const char* name : {"ALPHA.TXT", "BETA.TXT", "GAMMA.TXT"}) {
      // The files are marked Zolved-Out again by changing their records alone; the backups from
      // the first run serve for the second.
      formats::TCatRec record = system.record(name);
      record.ZLVDT = ZOLVED_AT;
      system.update(record);
      pc.write(std::string("C:\\") + name, std::string_view(name) == "BETA.TXT" ? "not a stub" : "");
    }
    // No replace switch and no answer queued this time: only the mount prompt may stop the run.
    pc.answer(" ");
    EXPECT_EQ(system.restore("C:\\*.TXT"), 0);
  });
  for (const char* name : {"ALPHA.TXT", "BETA.TXT", "GAMMA.TXT"})
    EXPECT_EQ(read(std::string("C:\\") + name), std::string("text of ") + name);
  // ALPHA.TXT's line has to come before the question, so the files still waiting must be flushed
  // and reported before BETA.TXT is asked about.
  EXPECT_THAT(pc.screen_log(),
              HasSubstr("C:\\ALPHA.TXT Restored\r\nC:\\BETA.TXT Exists. Replace it (Y/N)?y\r\n"
                        "C:\\BETA.TXT Restored\r\nC:\\GAMMA.TXT Restored\r\n"));
  EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\ALPHA.TXT Restored\r\nC:\\BETA.TXT Restored\r\n"
                                         "C:\\GAMMA.TXT Restored\r\n"));
}

// Files that wait for the flush are not restored when it fails: each is undone as a restore whose last
// write failed, its stub made again and its record still Zolved-Out.
TEST_F(Restore, AFailedFlushUndoesTheFilesThatWaitedForIt) {
  pc.write("C:\\ALPHA.TXT", "");
  pc.write("C:\\GAMMA.TXT", "");
  live([&](Live& system) {
    system.enrol('A');
    for (const char* name : {"ALPHA.TXT", "GAMMA.TXT"}) {
      system.add_file(name, 0, ZOLVED_AT);
      system.back_up(name, std::string("text of ") + name, dos_date(1995, 1, 1), false);
    }
    // Switched on once the backups are laid, so that the fault is there for the run itself.
    system.fail_flushes();
    pc.answer(" ");
    EXPECT_EQ(system.restore("C:\\*.TXT"), 1);
    // The exact stamp is compared, not just a nonzero one, so a record that was cleared and
    // stamped anew would fail here.
    EXPECT_EQ(system.record("ALPHA.TXT").ZLVDT.get(), ZOLVED_AT);
    EXPECT_EQ(system.record("GAMMA.TXT").ZLVDT.get(), ZOLVED_AT);
  });
  EXPECT_EQ(read("C:\\ALPHA.TXT"), "");
  EXPECT_EQ(read("C:\\GAMMA.TXT"), "");
  // The hook answers the flush with a write fault, and the program reports it in the words it uses
  // for a full disk, one line for each waiting file.
  EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\ALPHA.TXT Disk Full error, Cannot restore\r\n"
                                         "C:\\GAMMA.TXT Disk Full error, Cannot restore\r\n"));
  EXPECT_THAT(pc.screen_log(), Not(HasSubstr("Restored")));
}

// A missing file that is neither Zolved-Out nor deleted changes no record when it comes back: a cut
// could cost only bytes its backup still holds, so it waits for no flush, and a disk that cannot flush
// does not undo it.
TEST_F(Restore, AFileWhoseRecordStaysAsItIsWaitsForNoFlush) {
  live([&](Live& system) {
    system.enrol('A');
    // The default flags and stamp are zero and no stub is written: to the catalogue the file is
    // present, on the disk it is missing.
    system.add_file("LOST.TXT");
    system.back_up("LOST.TXT", "text of LOST.TXT", dos_date(1995, 1, 1), false);
    // The same fault undoes both files in the test before; an exit code of 0 here shows that this
    // restore did not depend on a flush.
    system.fail_flushes();
    pc.answer(" ");
    EXPECT_EQ(system.restore("C:\\LOST.TXT"), 0);
  });
  EXPECT_EQ(read("C:\\LOST.TXT"), "text of LOST.TXT");
  EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\LOST.TXT Restored\r\n"));
}

// Ctrl-C at the replace question ends the run with 1, at the screenful pause with 0: the file asked about
// keeps its own bytes, what was restored before the pause stays, nothing is left half-written.
TEST_F(Restore, CtrlCAtTheReplaceQuestionOrThePauseLosesNothing) {
  pc.write("C:\\PLAN.TXT", "mine");
  // Thirty Zolved-Out files fill more than a screen.
  std::vector<std::string> names;
  // The names run from F0.TXT to F29.TXT, so F*.TXT selects them all and leaves PLAN.TXT out.
  for (int n = 0; n < 30; ++n) names.push_back("F" + std::to_string(n) + ".TXT");
  for (const std::string& name : names) pc.write("C:\\" + name, "");
  std::map<std::string, bool> back;
  live([&](Live& system) {
    system.enrol('A');
    system.add_file("PLAN.TXT");
    system.back_up("PLAN.TXT", "backed up", dos_date(1995, 1, 1), true);
    for (const std::string& name : names) {
      system.add_file(name, 0, ZOLVED_AT);
      system.back_up(name, "text of " + name, dos_date(1995, 1, 2), false);
    }
    // The first run gets Ctrl-C at the replace question. The second needs a space for the diskette
    // first, and its Ctrl-C is then read at the pause that /P asks for.
    pc.answer("\x03");
    EXPECT_EQ(system.restore("C:\\PLAN.TXT /RP"), 1);
    pc.answer(" \x03");
    EXPECT_EQ(system.restore("C:\\F*.TXT /P"), 0);
    // Noted while the catalogue can still be read, then compared with the file contents after the
    // story.
    for (const std::string& name : names) back[name] = system.record(name).ZLVDT.get() == 0;
  });
  EXPECT_EQ(read("C:\\PLAN.TXT"), "mine");
  EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\PLAN.TXT Exists. Replace it (Y/N)?^C\r\n"));
  EXPECT_THAT(pc.screen_log(), HasSubstr("Press any key to continue . . .\r\n^C\r\n"));
  int restored = 0;
  for (const std::string& name : names) {
    // A record says Zolved-In only for a file whose bytes are there.
    EXPECT_EQ(read("C:\\" + name), back[name] ? "text of " + name : "") << name;
    restored += back[name];
  }
  // Some files but not all: the pause came in the middle of the run, and Ctrl-C there stopped the
  // rest.
  EXPECT_GT(restored, 0);
  EXPECT_LT(restored, 30);
  EXPECT_FALSE(pc.exists("C:\\~RESTORE.$$$"));
}

TEST_F(Restore, PiecesThatEndTooSoonAreAReadErrorAndTheStubComesBack) {
  const std::string ledger = text_of_size(30'000);
  pc.write("C:\\SHORT.DAT", "");
  pc.write("C:\\PLAIN.DAT", "");
  live([&](Live& system) {
    system.enrol('A');
    system.add_file("SHORT.DAT", 0, ZOLVED_AT);
    system.add_file("PLAIN.DAT", 0, ZOLVED_AT);
    // A fresh disk numbers its files from 1 in the order they are laid, so SHORT.DAT is ~ZOLVE\1
    // and PLAIN.DAT is ~ZOLVE\2. The writes below rely on that order.
    system.back_up("SHORT.DAT", ledger, dos_date(1995, 1, 1), true);
    system.back_up("PLAIN.DAT", "abc", dos_date(1995, 1, 1), false);
    // Cut the stream short, and make the plain generation claim more bytes than it holds.
    pc.write("A:\\~ZOLVE\\1", "\x12\x34");
    TCatRec plain = system.record("PLAIN.DAT");
    (void)plain;
    // The control record still gives a size of 3 bytes and the piece now holds 2, so the data runs
    // out one byte early.
    pc.write("A:\\~ZOLVE\\2", "ab");
    pc.answer(" ");
    EXPECT_EQ(system.restore("C:\\*.DAT"), 1);
    EXPECT_NE(system.record("SHORT.DAT").ZLVDT.get(), 0u);
    EXPECT_NE(system.record("PLAIN.DAT").ZLVDT.get(), 0u);
  });
  // Both files are empty again: whatever was decoded before the data ran out must not stay in
  // them.
  EXPECT_EQ(read("C:\\SHORT.DAT"), "");
  EXPECT_EQ(read("C:\\PLAIN.DAT"), "");
  EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\SHORT.DAT Read error 30, Cannot restore"));
  EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\PLAIN.DAT Read error 30, Cannot restore"));
  EXPECT_THAT(pc.screen_log(), Not(HasSubstr("Restored")));
}

// The files after the one being written are decoded ahead: each still comes back whole and in its turn,
// and a stream that does not decode whole fails as it would have, undoing only its own file.
TEST_F(Restore, FilesDecodedAheadComeBackInTurnAndABrokenOneFailsAlone) {
  std::vector<std::string> names, texts;
  for (int i = 0; i < 12; ++i) {
    // Numbers from 10 to 21 all have two digits, so the names sort in the order of the index,
    // which the log check relies on.
    names.push_back("FILE" + std::to_string(10 + i) + ".DAT");
    // Sizes grow from about 2,000 to 79,000 bytes, so decoding takes longer from file to file. The
    // index at the end gives each text its own ending, as the generated texts all begin alike.
    texts.push_back(text_of_size(2'000 + 7'000 * static_cast<std::size_t>(i)) + std::to_string(i));
    pc.write("C:\\" + names.back(), "");
  }
  live([&](Live& system) {
    system.enrol('A');
    for (std::size_t i = 0; i < names.size(); ++i) {
      system.add_file(names[i], 0, ZOLVED_AT);
      // FILE13.DAT is stored plain, so the run must pass from compressed files to a plain one and
      // back.
      system.back_up(names[i], texts[i], dos_date(1995, 1, 1), i != 3);
    }
    // The eighth file's stream loses its second half.
    const std::string broken = read("A:\\~ZOLVE\\8");
    // Index 7 is FILE17.DAT, whose piece is number 8 because file numbers start at 1.
    pc.write("A:\\~ZOLVE\\8", broken.substr(0, broken.size() / 2));
    pc.answer(" ");
    EXPECT_EQ(system.restore("C:\\*.DAT"), 1);
    EXPECT_NE(system.record(names[7]).ZLVDT.get(), 0u);
    // The file right after the broken one must be marked as back, so the failure did not spread to
    // its neighbour.
    EXPECT_EQ(system.record(names[8]).ZLVDT.get(), 0u);
  });
  const std::string log = pc.screen_log();
  EXPECT_THAT(log, HasSubstr("C:\\FILE17.DAT Read error 30, Cannot restore"));
  // Each search starts at the line found for the file before, so a line out of turn is not found
  // and the test fails. The broken file has no such line and is passed over.
  std::size_t at = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i == 7) {
      EXPECT_EQ(read("C:\\" + names[i]), "");
      continue;
    }
    EXPECT_EQ(read("C:\\" + names[i]), texts[i]) << names[i];
    const std::size_t line = log.find("C:\\" + names[i] + " Restored", at);
    ASSERT_NE(line, std::string::npos) << names[i];
    at = line;
  }
}

// A disk too small for one of the files (the copy the backup was made from is still on it): that one is
// decoded ahead, does not fit, and fails as it would have on its own, its stub made again; the files
// before and after it come back.
class RestoreOntoASmallDisk : public RestoreStory {
 protected:
  // The limit is 3,145,728 bytes. The 2,000,000-byte source copy that back_up leaves on C: leaves
  // room for at most 1,145,728 more, too little for BLARGE.TXT but ample for the two small files.
  RestoreOntoASmallDisk() : RestoreStory({.dos = {}, .size_limit = 3u << 20}) {}
};

TEST_F(RestoreOntoASmallDisk, AFileDecodedAheadThatDoesNotFitFailsAlone) {
  const std::vector<std::pair<std::string, std::string>> files = {{"AFIRST.TXT", text_of_size(3'000)},
                                                                  {"BLARGE.TXT", text_of_size(2'000'000)},
                                                                  {"CLAST.TXT", text_of_size(4'000)}};
  for (const auto& [name, text] : files) pc.write("C:\\" + name, "");
  live([&](Live& system) {
    system.enrol('A');
    for (const auto& [name, text] : files) system.add_file(name, 0, ZOLVED_AT);
    // BLARGE.TXT is backed up last on purpose: every compressed backup overwrites the same scratch
    // file, so only the last source stays on the disk. With another file last, the large one could
    // fit.
    for (const std::size_t i : {0, 2, 1})
      system.back_up(files[i].first, files[i].second, dos_date(1995, 1, 1), true);
    pc.answer(" ");
    EXPECT_EQ(system.restore("C:\\*.TXT"), 1);
    EXPECT_EQ(system.record("AFIRST.TXT").ZLVDT.get(), 0u);
    // The stamp is unchanged and the file below is empty, so the large file can be asked for again
    // once there is room.
    EXPECT_EQ(system.record("BLARGE.TXT").ZLVDT.get(), ZOLVED_AT);
    EXPECT_EQ(system.record("CLAST.TXT").ZLVDT.get(), 0u);
  });
  EXPECT_EQ(read("C:\\AFIRST.TXT"), files[0].second);
  EXPECT_EQ(read("C:\\BLARGE.TXT"), "");
  EXPECT_EQ(read("C:\\CLAST.TXT"), files[2].second);
  EXPECT_THAT(pc.screen_log(),
              HasSubstr("C:\\AFIRST.TXT Restored\r\nC:\\BLARGE.TXT Disk Full error, Cannot restore\r\n"
                        "C:\\CLAST.TXT Restored\r\n"));
}

TEST_F(Restore, AReadErrorGoesOnFromTheSamePlaceOnThePartnerDisk) {
  const std::string ledger = text_of_size(60'000);
  const std::string noise = noise_of_size(9'000);
  pc.write("C:\\LEDGER.DAT", "");
  pc.write("C:\\NOISE.BIN", "");
  live([&](Live& system) {
    const std::uint16_t main = system.enrol('A');
    // The partner shares drive A with its main disk, so going over to it means changing diskettes,
    // not drives.
    const std::uint16_t partner = system.enrol('A', main);
    system.add_file("LEDGER.DAT", CAT_DUPLEX, ZOLVED_AT);
    system.add_file("NOISE.BIN", CAT_DUPLEX, ZOLVED_AT);
    system.back_up("LEDGER.DAT", ledger, dos_date(1995, 5, 5), true);
    system.back_up("NOISE.BIN", noise, dos_date(1995, 5, 5), false);
    // Both files have data past byte 2,048 on the main disk, so each begins there and has to
    // finish on the partner.
    system.fail_reads_from(main, 2048);
    // Two diskettes for each file: the main disk, then the partner after the fault. The four
    // spaces answer the four mount prompts.
    system.swap_at_checks('A', {main, partner, main, partner});
    pc.answer("    ");
    EXPECT_EQ(system.restore("C:\\*.*"), 0);
  });
  // Comparing the whole contents would show bytes repeated or skipped at the point of the change,
  // in the compressed stream as well as in the plain one.
  EXPECT_EQ(read("C:\\LEDGER.DAT"), ledger);
  EXPECT_EQ(read("C:\\NOISE.BIN"), noise);
  EXPECT_THAT(pc.screen_log(), HasSubstr("Please mount ~ZOLVE    2 on A:"));
}

TEST_F(Restore, TheSamePlaceFailingOnBothDisksIsAReadErrorOnTheAlternate) {
  pc.write("C:\\LEDGER.DAT", "");
  live([&](Live& system) {
    const std::uint16_t main = system.enrol('A');
    const std::uint16_t partner = system.enrol('A', main);
    system.add_file("LEDGER.DAT", CAT_DUPLEX, ZOLVED_AT);
    system.back_up("LEDGER.DAT", text_of_size(20'000), dos_date(1995, 5, 5), true);
    system.fail_reads_from(main, 2048);
    // Both copies fail from the same byte, so the partner has nothing to add where the main disk
    // stopped.
    system.fail_reads_from(partner, 2048);
    // One change to the partner and no more: after its failure the run gives up on the file with a
    // message of its own.
    system.swap_at_checks('A', {main, partner});
    pc.answer("  ");
    EXPECT_EQ(system.restore("C:\\LEDGER.DAT"), 1);
  });
  EXPECT_EQ(read("C:\\LEDGER.DAT"), "");
  EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\LEDGER.DAT Read error on alternate disk, Cannot restore"));
}

TEST_F(Restore, AGenerationOverTwoDisksAsksForTheSecondAfterTheFirst) {
  const std::string big = text_of_size(120'000);
  pc.write("C:\\BIG.DAT", "");
  live([&](Live& system) {
    const std::uint16_t one = system.enrol('A');
    const std::uint16_t two = system.enrol('B');
    system.add_file("BIG.DAT", 0, ZOLVED_AT);
    // The first 4,096 bytes of the compressed stream go to the first disk and the rest to the
    // second, so the cut falls at an arbitrary point in the code and decoding has to carry on
    // across it.
    system.back_up("BIG.DAT", big, dos_date(1995, 6, 1), true, {{one, 4096}, {two, 0}});
    // One key for each diskette. They are in separate drives, so no swap is needed.
    pc.answer("  ");
    EXPECT_EQ(system.restore("C:\\BIG.DAT"), 0);
  });
  EXPECT_EQ(read("C:\\BIG.DAT"), big);
  const std::string log = pc.screen_log();
  EXPECT_LT(log.find("~ZOLVE    1 on A:"), log.find("~ZOLVE    2 on B:"));
}

TEST_F(Restore, AWrongOrMissingDisketteIsSaidAndCtrlCLeavesTheFileAlone) {
  pc.write("C:\\PLAN.TXT", "");
  live([&](Live& system) {
    const std::uint16_t one = system.enrol('A');
    const std::uint16_t two = system.enrol('A');
    system.add_file("PLAN.TXT", 0, ZOLVED_AT);
    system.add_file("OTHER.TXT", CAT_DELETED);
    system.back_up("PLAN.TXT", "plan", dos_date(1995, 1, 1), false, {{one, 0}});
    system.back_up("OTHER.TXT", "other", dos_date(1995, 1, 1), false, {{two, 0}});
    system.insert(two);
    pc.eject('B');
    // The space accepts the mount prompt with the wrong diskette in the drive, and Ctrl-C then
    // gives up on that disk. The space queued below is for the second disk's own prompt.
    pc.answer(" \x03");
    // PLAN.TXT's disk is refused; OTHER.TXT is still restored.
    system.swap_at_checks('A', {two, two, two});
    pc.answer(" ");
    // The run goes on to the other disk, but one file not restored is enough for an exit code of
    // 1.
    EXPECT_EQ(system.restore("C:\\*.TXT"), 1);
    EXPECT_NE(system.record("PLAN.TXT").ZLVDT.get(), 0u);
  });
  EXPECT_EQ(read("C:\\PLAN.TXT"), "");
  EXPECT_EQ(read("C:\\OTHER.TXT"), "other");
  const std::string log = pc.screen_log();
  EXPECT_THAT(log, HasSubstr("Incorrect Disk, disk mounted is ~ZOLVE    2\r\n"));
  EXPECT_THAT(log, HasSubstr("^C\r\nC:\\PLAN.TXT Not restored, failure to mount disk\r\n"));
}

TEST_F(Restore, AnEmptyDriveIsNotReady) {
  pc.write("C:\\PLAN.TXT", "");
  live([&](Live& system) {
    system.enrol('A');
    system.add_file("PLAN.TXT", 0, ZOLVED_AT);
    system.back_up("PLAN.TXT", "plan", dos_date(1995, 1, 1), false);
    // Only now, since back_up has to put the diskette in the drive to write the piece.
    pc.eject('A');
    // Ctrl-C is the only key queued, so the run ends at its request for the disk.
    pc.answer("\x03");
    EXPECT_EQ(system.restore("C:\\PLAN.TXT"), 1);
  });
  (void)0;
  EXPECT_THAT(pc.screen_log(), HasSubstr("^C\r\nC:\\PLAN.TXT Not restored, failure to mount disk"));
}

TEST_F(Restore, ANewNameLeavesTheOldRecordAloneEvenWhenItIsDeleted) {
  live([&](Live& system) {
    system.enrol('A');
    system.add_file("OLD.TXT", CAT_DELETED);
    system.add_file("KEEP.TXT", 0, ZOLVED_AT);
    system.back_up("OLD.TXT", "old text", dos_date(1995, 1, 1), false);
    system.back_up("KEEP.TXT", "kept", dos_date(1995, 1, 1), true);
    pc.answer(" ");
    // The second pattern gives the new names, so OLD.TXT comes back as OLD.BAK. The restored copy
    // is a different file, and so the original's record has to stay as it was.
    EXPECT_EQ(system.restore("C:\\*.TXT *.BAK"), 0);
    EXPECT_NE(system.record("OLD.TXT").FLAGS & CAT_DELETED, 0);
    EXPECT_NE(system.record("KEEP.TXT").ZLVDT.get(), 0u);
  });
  EXPECT_EQ(read("C:\\OLD.BAK"), "old text");
  EXPECT_EQ(read("C:\\KEEP.BAK"), "kept");
}

TEST_F(Restore, SimulateListsTheDisksAndRestoresNothing) {
  live([&](Live& system) {
    const std::uint16_t one = system.enrol('A');
    const std::uint16_t two = system.enrol('B');
    system.add_file("BIG.DAT", CAT_DELETED);
    system.add_file("NONE.DAT");
    // The first piece is on disk 2 and the second on disk 1, yet the list below is expected in
    // order of disk number, not of use.
    system.back_up("BIG.DAT", text_of_size(9000), dos_date(1995, 6, 1), true, {{two, 2048}, {one, 0}});
    // No key is queued: a simulated run must not ask for a diskette. A file without a backup is
    // mentioned but does not make the run fail.
    EXPECT_EQ(system.restore("C:\\*.DAT /M"), 0);
  });
  EXPECT_FALSE(pc.exists("C:\\BIG.DAT"));
  EXPECT_THAT(pc.screen_log(), HasSubstr("NONE     DAT No backup exists\r\n"));
  EXPECT_THAT(pc.screen_log(),
              HasSubstr("Disks required to restore selected files :-\r\n~ZOLVE    1\r\n~ZOLVE    2\r\n"));
}

TEST_F(Restore, BadSwitchesAreInvalidParameters) {
  // Each tail breaks the syntax in its own way, such as a missing number, trailing characters
  // after one, a generation together with a date, or a wildcard in a directory name.
  for (const char* tail :
       {"/G", "/G2X", "/G1 /A 01-01-95", "/C", "/DX", "/R", "/Q", "C:\\A*\\B.TXT NEW.TXT"}) {
    pc.clear_log();
    // The leading C:\*.* is valid by itself, so the refusal is due to what follows it. No disk or
    // file is set up, since the parameters should be rejected before either is needed.
    live([&](Live& system) { EXPECT_EQ(system.restore(std::string("C:\\*.* ") + tail), 9) << tail; });
    EXPECT_THAT(pc.screen_log(), HasSubstr("Invalid Parameter")) << tail;
  }
  // Asking for help is not an error, so it ends with 0 and needs no file name.
  live([&](Live& system) { EXPECT_EQ(system.restore("/?"), 0); });
  EXPECT_THAT(pc.screen_log(), HasSubstr("  /A MM-DD-YY Recover files as they where on this date.\r\n"));
}

}  // namespace
}  // namespace restore::testing
