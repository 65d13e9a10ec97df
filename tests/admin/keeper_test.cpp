// ~KEEPER as a user meets it on the small system: disks chosen by label number are taken out of use and
// put back, sent to another drive, and the two disks of the duplex pair trade labels, after which a
// restore asks for the other diskette and still gets the file back. Refused commands change nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "small_system.h"

namespace admin::testing {
namespace {

using namespace formats;
using ::testing::HasSubstr;
using ::testing::Not;

class Keeper : public SmallSystem {};

TEST_F(Keeper, UsageTextNeedsNoParameterAndNoMonitor) {
  story([&](Live& system) {
    block(system).MONSTATE = MON_DISABLED;
    EXPECT_EQ(run(system, "~KEEPER", "/?"), 0);
  });
  EXPECT_EQ(shown(),
            " ~KEEPER sets attributes of disks under the control of ~ZOLVE\r\n"
            "\r\n"
            " ~KEEPER nnnn[-nnnn] [/D[A|I]] [/Mx] [/S]\r\n"
            "\r\n"
            " nnnn[-nnnn]  Specifies the starting and optional ending range of the disks\r\n"
            "              to have their attributes altered\r\n"
            " /D[A|I]      Activates or Inactivates the specified disk(s) for output\r\n"
            " /Mx          Changes the drive on which the specified disk(s) will be mounted\r\n"
            " /S           Swaps duplex disks.\r\n");
}

TEST_F(Keeper, ABadSwitchRangeOrNumberIsAnInvalidParameterAndChangesNothing) {
  const char* const tails[] = {
      "/DI",              // no range
      "-3 /DI",           // a range must start with a number
      "7-3 /DI",          // start beyond the end
      "1-99 /DI 2",       // text after the switches
      "X /DI",            // not a number
      "1-Y /DI",          //
      "1 2 /DI",          //
      "99999999999 /DI",  // beyond 32 bits
      "1",                // nothing to do
      "1 /D",             // /D needs A or I
      "1 /DX",            //
      "1 /DI /DA",        // both
      "1 /M",             // no drive
      "1 /M1",            // not a drive letter
      "1 /Q",             // unknown
      "1 /",              //
      "1 S",              // no slash at all
  };
  story([&](Live& system) {
    const std::string before = snapshot();
    for (const char* tail : tails) {
      pc.clear_log();
      EXPECT_EQ(run(system, "~KEEPER", tail), 9) << tail;
      EXPECT_EQ(shown(), "Invalid Parameter\r\n") << tail;
    }
    EXPECT_EQ(snapshot(), before);
  });
}

TEST_F(Keeper, ARangeSelectsTheLabelsInItAndNeverTheSecondDiskOfAPair) {
  const struct {
    const char* tail;
    const char* lines;
  } cases[] = {
      {"1 /MB", "~ZOLVE    1 Mounts on B\r\n"},
      {"1- /MB", "~ZOLVE    1 Mounts on B\r\n"},
      {"2-3 /MB", "~ZOLVE    2 Mounts on B\r\n"},
      {"3 /MB", ""},
      {"0-99999 /MB",
       "~ZOLVE    1 Mounts on B\r\n~ZOLVE    2 Mounts on B\r\n~ZOLVE    4 Already mounts on B\r\n"},
      {"5-9 /MB", ""},
  };
  for (const auto& c : cases) {
    story([&](Live& system) {
      EXPECT_EQ(run(system, "~KEEPER", c.tail), 0) << c.tail;
      EXPECT_EQ(shown(), c.lines) << c.tail;
    });
  }
}

TEST_F(Keeper, DisksGoOutOfUseAndBackAndMoveToAnotherDrive) {
  story([&](Live& system) {
    EXPECT_EQ(run(system, "~KEEPER", "1-2 /di"), 0);
    EXPECT_EQ(run(system, "~KEEPER", "1 /DI"), 0);
    EXPECT_TRUE(disk(system, SIMPLEX_DISK).inactive());
    EXPECT_TRUE(disk(system, PAIR_MAIN).inactive());
    EXPECT_FALSE(disk(system, SECOND_SIMPLEX).inactive());
    EXPECT_EQ(run(system, "~KEEPER", "2 /DA"), 0);
    EXPECT_EQ(run(system, "~KEEPER", "2 /DA"), 0);
    EXPECT_FALSE(disk(system, PAIR_MAIN).inactive());
    // Messages in a fixed order, whatever the order of the switches.
    EXPECT_EQ(run(system, "~KEEPER", "4 /S /MA /DI"), 0);
    const TDiskRec fourth = disk(system, SECOND_SIMPLEX);
    EXPECT_TRUE(fourth.inactive());
    EXPECT_EQ(fourth.DISKDRV, 'A');
    EXPECT_EQ(fourth.VOLSER.view(), "~ZOLVE    4");
  });
  EXPECT_EQ(shown(),
            "~ZOLVE    1 Inactive\r\n"
            "~ZOLVE    2 Inactive\r\n"
            "~ZOLVE    1 Already Inactive\r\n"
            "~ZOLVE    2 Active\r\n"
            "~ZOLVE    2 Already Active\r\n"
            "~ZOLVE    4 InactiveMounts on ANot Duplex\r\n");
}

TEST_F(Keeper, APairTradesLabelsOnlyOnceItsCopyIsMadeAndStillRestores) {
  story([&](Live& system) {
    // While the partner lacks PEND.DOC's piece the main disk must stay the one the record names.
    const std::string before = snapshot();
    EXPECT_EQ(run(system, "~KEEPER", "2 /S"), 0);
    EXPECT_EQ(shown(), "~ZOLVE    2 Not Swapped, Duplex copy pending\r\n");
    EXPECT_EQ(snapshot(), before);

    // The copy made, the swap goes through: the records trade labels and nothing else.
    TBackupsHeader header = backups_header(system);
    header.PENDHEAD = 0;
    header.PENDDISK = 0;
    write_backups_header(system, header);
    const TDiskRec main_before = disk(system, PAIR_MAIN);
    pc.clear_log();
    EXPECT_EQ(run(system, "~KEEPER", "1-3 /S"), 0);
    EXPECT_EQ(shown(), "~ZOLVE    1 Not Duplex\r\n~ZOLVE    2 Swapped with ~ZOLVE    3\r\n");
    const TDiskRec main = disk(system, PAIR_MAIN);
    EXPECT_EQ(main.VOLSER.view(), "~ZOLVE    3");
    EXPECT_EQ(disk(system, PAIR_COPY).VOLSER.view(), "~ZOLVE    2");
    EXPECT_EQ(main.DISKDRV, 'A');
    EXPECT_EQ(main.space(), main_before.space());
    EXPECT_EQ(main.NXTFILEN.get(), main_before.NXTFILEN.get());

    // A range that ends at 2 now stops at the main record, which carries 3.
    pc.clear_log();
    EXPECT_EQ(run(system, "~KEEPER", "2 /MB"), 0);
    EXPECT_EQ(shown(), "");

    // The file on the pair comes back from the diskette labelled 3.
    EXPECT_TRUE(system.process.calls().remove("C:\\PAIR.DOC"));
    system.insert(PAIR_COPY);
    pc.answer(" ");
    EXPECT_EQ(system.restore("C:\\PAIR.DOC"), 0);
  });
  EXPECT_THAT(shown(), HasSubstr("Please mount ~ZOLVE    3 on A:"));
  EXPECT_THAT(shown(), Not(HasSubstr("Please mount ~ZOLVE    2")));
  EXPECT_EQ(pc.read("C:\\PAIR.DOC"), "both disks");
}

TEST_F(Keeper, RefusesToRunBesideAnotherUtilityOrWithoutAnEnabledMonitor) {
  const struct {
    std::uint8_t state;
    std::uint8_t utility_busy;
    int exit_code;
    const char* line;
  } cases[] = {
      {MON_ACTIVE, 1, 1, "~ZOLVE Utility running in another Window\r\n"},
      {MON_DISABLED, 0, 8, "~ZOLVE is disabled\r\n"},
  };
  for (const auto& c : cases) {
    story([&](Live& system) {
      block(system).MONSTATE = c.state;
      block(system).UTILBUSY = c.utility_busy;
      const std::string before = snapshot();
      EXPECT_EQ(run(system, "~KEEPER", "1-9 /DI"), c.exit_code);
      EXPECT_EQ(shown(), c.line);
      EXPECT_EQ(snapshot(), before);
      EXPECT_EQ(block(system).UTILBUSY, c.utility_busy);
    });
  }
}

TEST_F(Keeper, AnEmptyPoolEndsWithTheReadErrorOfItsFirstRecord) {
  live([&](Live& system) {
    EXPECT_EQ(run(system, "~KEEPER", "1 /DI"), 5);
    EXPECT_EQ(block(system).UTILBUSY, 0);
  });
  EXPECT_EQ(shown(), "Error 0<>29 Reading ~DISKS.CTL\r\n");
}

}  // namespace
}  // namespace admin::testing
