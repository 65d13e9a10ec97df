// ~SET as a user meets it on the small system: one line per matching record with what was done, the
// record changed in the catalogue and nothing else about it, a second run that finds everything already
// so, Zolved-Out files that keep their Zolveable setting, and refusals that change nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "small_system.h"

namespace admin::testing {
namespace {

using namespace formats;

class Set : public SmallSystem {};

TEST_F(Set, UsageText) {
  story([&](Live& system) { EXPECT_EQ(run(system, "~SET", "/?"), 0); });
  EXPECT_EQ(shown(),
            "Sets attributes of ~ZOLVE files and subdirectories.\r\n"
            "\r\n"
            "~SET [drive:][path][filename] [/A[Y|N]] [/B[D|S]] [/Gnnn]\r\n"
            "     [/P] [/S]\r\n"
            "\r\n"
            "  [drive:][path][filename]\r\n"
            "              Specifies drive, directory, and/or files to set.\r\n"
            "  /A[Y|N]     Sets or clears the Zolveable Attribute\r\n"
            "  /B[D|S]     Sets Duplex or Simplex backups\r\n"
            "  /Gnnn       Sets number of backup generations to be kept\r\n"
            "              0=none, 1-254 gens, 255=forever\r\n"
            "  /P          Pauses after each screenful of information.\r\n"
            "  /S          Processes files in specified directory and all subdirectories.\r\n"
            "\r\n");
}

TEST_F(Set, ABadSwitchOrNumberIsAnInvalidParameterAndChangesNothing) {
  const char* const tails[] = {
      "*.*",                // nothing to set
      "*.* /P /S",          //
      "*.* /AY /AN",        // both
      "*.* /BD /BS",        //
      "*.* /A",             // /A needs Y or N
      "*.* /AX",            //
      "*.* /BX",            // /B needs D or S
      "*.* /G",             // no number
      "*.* /G /S",          // only a blank before the next switch
      "*.* /G  /S",         // only blanks
      "*.* /GX",            // a letter
      "*.* /G3X",           // the number is followed by something that is not a switch
      "*.* /G256",          // beyond one byte
      "*.* /G-1",           //
      "*.* /G99999999999",  // beyond 32 bits
      "*.* /Q",             // unknown
      "*.* /AY X",          //
      "*.* /",              //
  };
  story([&](Live& system) {
    const std::string before = snapshot();
    for (const char* tail : tails) {
      pc.clear_log();
      EXPECT_EQ(run(system, "~SET", tail), 9) << tail;
      EXPECT_EQ(shown(), "Invalid Parameter\r\n") << tail;
    }
    EXPECT_EQ(snapshot(), before);
  });
}

TEST_F(Set, TheGenerationNumberMayStandAfterBlanksOrBeforeTheNextSwitch) {
  const struct {
    const char* tail;
    std::uint8_t kept;
  } cases[] = {
      {"C:\\BOOK.TXT /G  7", 7}, {"C:\\BOOK.TXT /G7/BD", 7},  {"C:\\BOOK.TXT /G 12 /BD", 12},
      {"C:\\BOOK.TXT /G+9", 9},  {"C:\\BOOK.TXT /G$FE", 254},
  };
  for (const auto& c : cases) {
    story([&](Live& system) {
      EXPECT_EQ(run(system, "~SET", c.tail), 0) << c.tail;
      EXPECT_EQ(record(system, ROOT_DIRNUM, "BOOK.TXT").BACKMAX, c.kept) << c.tail;
    });
  }
}

TEST_F(Set, MatchingFilesAreSetOnceAndASecondRunFindsThemAlreadySo) {
  story([&](Live& system) {
    const TCatRec book = record(system, ROOT_DIRNUM, "BOOK.TXT");
    EXPECT_EQ(run(system, "~SET", "C:\\*.TXT /BD /G3"), 0);
    EXPECT_EQ(shown(),
              "BOOK     TXT Set Duplexed Set Gens=3\r\n"
              "OLD      TXT Set Duplexed Set Gens=3\r\n");
    const TCatRec set = record(system, ROOT_DIRNUM, "BOOK.TXT");
    EXPECT_EQ(set.FLAGS, CAT_DUPLEX);
    EXPECT_EQ(set.BACKMAX, 3);
    // The generations and the access stamp stay as they were.
    EXPECT_EQ(set.BACKPTR.get(), book.BACKPTR.get());
    EXPECT_EQ(set.BACKCUR, 2);
    EXPECT_EQ(set.DOSDT.get(), book.DOSDT.get());
    EXPECT_EQ(set.ACCDT.get(), book.ACCDT.get());
    EXPECT_EQ(record(system, ROOT_DIRNUM, "OLD.TXT").FLAGS, CAT_DELETED | CAT_DUPLEX);

    const std::string after = snapshot();
    pc.clear_log();
    EXPECT_EQ(run(system, "~SET", "c:\\*.txt /bd /g3"), 0);
    EXPECT_EQ(shown(),
              "BOOK     TXT Already Duplexed Already Gens=3\r\n"
              "OLD      TXT Already Duplexed Already Gens=3\r\n");
    EXPECT_EQ(snapshot(), after);
  });
}

TEST_F(Set, AZolvedOutFileKeepsItsZolveableSettingButTakesTheOthers) {
  story([&](Live& system) {
    EXPECT_EQ(run(system, "~SET", "C:\\LEDGER.DAT /AN /G0"), 0);
    EXPECT_EQ(run(system, "~SET", "C:\\PAIR.DOC /AY /BS /G255"), 0);
    const TCatRec ledger = record(system, ROOT_DIRNUM, "LEDGER.DAT");
    EXPECT_EQ(ledger.FLAGS, 0);
    EXPECT_EQ(ledger.BACKMAX, BACKMAX_NONE);
    EXPECT_EQ(record(system, ROOT_DIRNUM, "PAIR.DOC").FLAGS, 0);
  });
  EXPECT_EQ(shown(),
            "LEDGER   DAT Zolved out Set Gens=Do not backup\r\n"
            "PAIR     DOC Set Simplex Set Zolveable Already Gens=No limit\r\n");
}

// The files DOS starts from, the catalogue and the control files stay not Zolveable, and the files the
// monitor holds open keep no backups, whatever a wildcard over them asks; a setting back to the
// installer's is taken, and every other file is set as asked.
TEST_F(Set, TheSystemsOwnFilesKeepWhatTheInstallerGaveThem) {
  const struct {
    const char* name;
    std::uint8_t installed;
    std::uint8_t kept;
    const char* line;
  } files[] = {
      {"~ZOLVE.DAT", BACKMAX_NONE, BACKMAX_NONE, "~ZOLVE   DAT System file System file\r\n"},
      {"~BACKUPS.CTL", BACKMAX_NONE, BACKMAX_NONE, "~BACKUPS CTL System file System file\r\n"},
      {"COMMAND.COM", BACKMAX_DEFAULT, 3, "COMMAND  COM System file Set Gens=3\r\n"},
  };
  story([&](Live& system) {
    for (const auto& file : files) {
      TCatRec installed = system.add_file(file.name, ZLVNOZLV);
      installed.BACKMAX = file.installed;
      system.update(installed);
    }
    EXPECT_EQ(run(system, "~SET", "C:\\*.* /AY /G3"), 0);
    for (const auto& file : files) {
      const TCatRec kept = record(system, ROOT_DIRNUM, file.name);
      EXPECT_EQ(kept.FLAGS, ZLVNOZLV) << file.name;
      EXPECT_EQ(kept.BACKMAX, file.kept) << file.name;
      EXPECT_THAT(shown(), ::testing::HasSubstr(file.line));
    }
    const TCatRec pair = record(system, ROOT_DIRNUM, "PAIR.DOC");
    EXPECT_EQ(pair.FLAGS, CAT_DUPLEX);
    EXPECT_EQ(pair.BACKMAX, 3);

    pc.clear_log();
    EXPECT_EQ(run(system, "~SET", "C:\\~ZOLVE.DAT /AN /G0"), 0);
    EXPECT_EQ(shown(), "~ZOLVE   DAT Already Non-Zolveable Already Gens=Do not backup\r\n");
  });
}

TEST_F(Set, SubdirectoriesAreNamedBeforeTheirFirstMatchAndADirectoryIsSetLikeAFile) {
  story([&](Live& system) {
    EXPECT_EQ(run(system, "~SET", "C:\\M*.* /S /G2"), 0);
    EXPECT_EQ(record(system, LETTERS_DIRNUM, "MAY.TXT").BACKMAX, 2);
    // "." and ".." are taken out of the path first.
    ASSERT_TRUE(system.process.calls().change_directory("C:\\LETTERS"));
    EXPECT_EQ(run(system, "~SET", "..\\L*.* /AN"), 0);
    const TCatRec letters = record(system, ROOT_DIRNUM, "LETTERS");
    EXPECT_EQ(letters.FLAGS, ZLVNOZLV);
    EXPECT_EQ(letters.dirkey(), LETTERS_DIRNUM);
    EXPECT_EQ(run(system, "~SET", ".\\MAY.TXT /BD"), 0);
  });
  EXPECT_EQ(shown(),
            "C:\\LETTERS\r\n"
            "MAY      TXT Set Gens=2\r\n"
            "LEDGER   DAT Zolved out\r\n"
            "LETTERS      Set Non-Zolveable\r\n"
            "MAY      TXT Set Duplexed\r\n");
}

TEST_F(Set, APathOrAMonitorThatCannotBeUsedIsSaidAndChangesNothing) {
  const struct {
    const char* tail;
    std::uint8_t state;
    std::uint8_t utility_busy;
    int exit_code;
    const char* line;
  } cases[] = {
      {"A:\\*.* /G1", MON_ACTIVE, 0, 1, "Drive A: Not monitored\r\n"},
      {"C:\\NOWHERE\\*.* /G1", MON_ACTIVE, 0, 1, "Path not Found\r\n"},
      {"C:\\LETTERS\\Z*.* /G1", MON_ACTIVE, 0, 1, "File not Found\r\n"},
      {"C:\\*.* /G1", MON_ACTIVE, 1, 1, "~ZOLVE Utility running in another Window\r\n"},
      {"C:\\*.* /G1", MON_DISABLED, 0, 8, "~ZOLVE is disabled\r\n"},
  };
  for (const auto& c : cases) {
    story([&](Live& system) {
      block(system).MONSTATE = c.state;
      block(system).UTILBUSY = c.utility_busy;
      const std::string before = snapshot();
      EXPECT_EQ(run(system, "~SET", c.tail), c.exit_code) << c.tail;
      EXPECT_EQ(shown(), c.line) << c.tail;
      EXPECT_EQ(snapshot(), before) << c.tail;
      EXPECT_EQ(block(system).UTILBUSY, c.utility_busy) << c.tail;
    });
  }
}

TEST_F(Set, AnUpdateThatCannotTakeTheLockEndsTheRun) {
  story([&](Live& system) {
    block(system).MONBUSY = 1;  // left behind by a program that hung
    const std::string before = snapshot();
    EXPECT_EQ(run(system, "~SET", "C:\\*.TXT /G7"), 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(block(system).MONBUSY, 0);
    EXPECT_EQ(block(system).UTILBUSY, 0);
  });
  EXPECT_EQ(shown(), "BOOK     TXT Set Gens=7\r\nError -1 Updating ~ZOLVE Database on C\r\n");
}

}  // namespace
}  // namespace admin::testing
