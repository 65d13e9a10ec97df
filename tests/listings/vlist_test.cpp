/*
 * Runs ~VLIST over the small system and checks its text and exit code, and in several tests that
 * the files it read are untouched. The listing goes by directory and file, each file's generations
 * newest first with its backup policy below them. Edits to machine.files take effect when run lays
 * the system out, and they stay for later runs in the same test.
 */
#include "listing_fixture.h"

#include "ends_within.h"

namespace listings::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Vlist, ListsEveryGenerationNewestFirstWithItsDisksAndThePolicy) {
  ListingMachine machine;
  const ListingRun run = machine.run("~VLIST", "C:\\ /S");
  EXPECT_EQ(run.code, 0);
  // Size is that of the original file, counted once even when its pieces lie on two disks, as with
  // BIGFILE.DB. The pending REPORT.TXT is already generation 1, while the deleted copy of GONE.TXT
  // is no generation at all. Directory totals add up to the last ones: 740000 + 9600 = 749600 and
  // 805000 + 17600 = 822600.
  EXPECT_EQ(run.output,
            "\r\n"
            " ~ZOLVE Backup statistics for C:\\\r\n"
            "\r\n"
            "Filename Ext ---BackDate---- ---Dos-Date----       Size Gen Comp  Disk(s)\r\n"
            "BIGFILE  DB  11-02-95 10:15p 05-30-95  8:00a     700000   1   N      1     4\r\n"
            " Max gens = 1  Simplex\r\n"
            "\r\n"
            "LEDGER   DAT 12-20-95 11:45p 10-10-95  2:25p      40000   1   Y      1\r\n"
            "             09-02-95  8:00p 09-01-95 12:00p      35000   2   Y      1\r\n"
            "             08-02-95  8:00p 08-01-95 12:00p      30000   3   Y      1\r\n"
            " Max gens = 3  Comp ratio =  2.50  Simplex\r\n"
            "\r\n"
            "         2 File(s) listed      740000 total bytes in 1st Gen\r\n"
            "         4 Gen(s) listed       805000 total bytes backed up\r\n"
            "\r\n"
            " ~ZOLVE Backup statistics for C:\\DOCS\r\n"
            "\r\n"
            "Filename Ext ---BackDate---- ---Dos-Date----       Size Gen Comp  Disk(s)\r\n"
            "GONE     TXT 09-10-95  9:00p 09-09-95  9:00a        600   1   N      1\r\n"
            " Max gens = 2  Simplex\r\n"
            "\r\n"
            "REPORT   TXT    (Pending)    12-24-95  5:55p       9000   1   Y      2\r\n"
            "             12-02-95  7:00p 12-01-95  9:00a       8000   2   Y      2\r\n"
            " Max gens = no Limit  Comp ratio =  1.80  Duplex\r\n"
            "\r\n"
            "         2 File(s) listed        9600 total bytes in 1st Gen\r\n"
            "         3 Gen(s) listed        17600 total bytes backed up\r\n"
            "\r\n"
            "Total files listed:\r\n"
            "         4 File(s) listed      749600 total bytes in 1st Gen\r\n"
            "         7 Gen(s) listed       822600 total bytes backed up\r\n");
  EXPECT_TRUE(run.unchanged);
}

TEST(Vlist, FilesWithoutBackupsShowOnlyWhenAskedFor) {
  ListingMachine machine;
  // A limit of 0 is printed as Don't Backup; it is still set in the second run below.
  machine.files.record("AUTOEXEC.BAT").BACKMAX = 0;
  const ListingRun run = machine.run("~VLIST", "C:\\A*.* /N");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output,
            "\r\n"
            " ~ZOLVE Backup statistics for C:\\\r\n"
            "\r\n"
            "Filename Ext ---BackDate---- ---Dos-Date----       Size Gen Comp  Disk(s)\r\n"
            "AUTOEXEC BAT  (no backups) \r\n"
            " Max gens = Don't Backup  Simplex\r\n"
            "\r\n"
            "         1 File(s) listed           0 total bytes in 1st Gen\r\n"
            "         0 Gen(s) listed            0 total bytes backed up\r\n");

  // Without /N a file that has no backups counts as not found, so a pattern that matches nothing
  // else ends with code 1 instead of an empty listing.
  const ListingRun without = machine.run("~VLIST", "C:\\A*.*");
  EXPECT_EQ(without.code, 1);
  EXPECT_EQ(without.output, "\r\nFile not found\r\n");
}

TEST(Vlist, BadSwitchesAndPathsStopWithTheirMessageAndChangeNothing) {
  // Code 9 is for a bad switch, code 1 for a drive or path that cannot be listed. /NS is refused
  // although /N and /S are each valid alone.
  const struct {
    const char* tail;
    int code;
    const char* output;
  } cases[] = {
      {"/D", 9, "Invalid Parameter\r\n"},
      {"C:\\ /NS", 9, "Invalid Parameter\r\n"},
      {"B:", 1, "Drive B: Not monitored\r\n"},
      {"C:\\NOWHERE\\*.*", 1, "Path not Found\r\n"},
  };
  ListingMachine machine;
  for (const auto& c : cases) {
    const ListingRun run = machine.run("~VLIST", c.tail);
    EXPECT_EQ(run.code, c.code) << c.tail;
    EXPECT_EQ(run.output, c.output) << c.tail;
    EXPECT_TRUE(run.unchanged) << c.tail;
  }
}

// A damaged ~BACKUPS.CTL whose chains come back on themselves: LEDGER.DAT's oldest generation leads
// back to its newest, and BIGFILE.DB's last piece claims to go on in its first. Each file's list ends
// where it would meet a record again.
TEST(Vlist, AChainThatComesBackOnItselfEndsAtARecordAlreadyListed) {
  ListingMachine machine;
  machine.files.piece(1).NEXTPTR = 8;
  // The flag makes the link lead to a further piece of the same generation, so this loop lies
  // within one generation, while the one through record 1 runs across generations.
  machine.files.piece(5).FLAGS = formats::PIECE_CONTINUES;
  machine.files.piece(5).NEXTPTR = 4;
  ListingRun run;
  // The time limit turns a listing that goes round for ever into a failed test.
  testing_support::ends_within(std::chrono::seconds(10), [&] { run = machine.run("~VLIST", "C:\\*.D*"); });
  EXPECT_EQ(run.code, 0);
  EXPECT_THAT(run.output,
              HasSubstr("BIGFILE  DB  11-02-95 10:15p 05-30-95  8:00a     700000   1   N      1     4\r\n"
                        " Max gens = 1  Simplex\r\n"));
  EXPECT_THAT(run.output,
              HasSubstr("             08-02-95  8:00p 08-01-95 12:00p      30000   3   Y      1\r\n"
                        " Max gens = 3  Comp ratio =  2.50  Simplex\r\n"));
  // The total is the same as with sound chains, 700000 + 40000 + 35000 + 30000 = 805000, so no
  // record was counted twice.
  EXPECT_THAT(run.output, HasSubstr("         4 Gen(s) listed       805000 total bytes backed up\r\n"));
}

TEST(Vlist, DatesPrintInTheCountrysOrder) {
  const struct {
    int country;
    const char* line;
  } cases[] = {
      {1, "LEDGER   DAT 12-20-95 11:45p 10-10-95  2:25p"},
      {44, "LEDGER   DAT 20/12/95 23:45  10/10/95 14:25 "},
      {46, "LEDGER   DAT 95-12-20 23.45  95-10-10 14.25 "},
  };
  // The 20th of December shows the order of day and month plainly, as 20 cannot be a month. With a
  // 24-hour clock a blank takes the place of the a or p, which keeps the columns in line.
  for (const auto& c : cases) {
    ListingMachine machine(c.country);
    EXPECT_THAT(machine.run("~VLIST", "C:\\LEDGER.DAT").output, HasSubstr(c.line)) << c.country;
  }
}

TEST(Vlist, UsageAndLegendEndAtOnce) {
  ListingMachine machine;
  // The switch is enough without a path, and the exit code is 0, not the 9 of an unknown switch.
  const ListingRun usage = machine.run("~VLIST", "/?");
  EXPECT_EQ(usage.code, 0);
  EXPECT_THAT(usage.output, StartsWith("Displays a list of ~ZOLVE Backup stats for files.\r\n\r\n"
                                       "~VLIST [drive:][path][filename] [/N] [/P] [/S]\r\n"));
  const ListingRun legend = machine.run("~VLIST", "/L");
  EXPECT_EQ(legend.code, 0);
  EXPECT_THAT(legend.output,
              HasSubstr(" Gen        - The generation number of this backup, 1 is latest\r\n"));
}

}  // namespace
}  // namespace listings::testing
