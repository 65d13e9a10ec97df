/*
 * Runs ~SHELF on the small system and compares its exit code and what it prints, byte for byte
 * where the layout matters. A test first changes machine.files or the monitor's block, then calls
 * run, which lays the system out anew; a change to machine.files therefore still holds for later
 * runs in the same test. The expected sizes, dates and counts come from small_system() and have to
 * change with it.
 */
#include <sstream>

#include "listing_fixture.h"

namespace listings::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* COLUMNS = "---Volume--  Freespace Files Drive ---Duplex--  Status\r\n";

// The Files column counts live pieces: disk 1 shows 5 though /F prints six rows, one of them the
// deleted GONE.TXT. Its 512 bytes stay out of the current total too: 12288 + 14336 + 600064 +
// 16384 + 1024 = 644096.
TEST(Shelf, ListsThePoolAndWithFilesThePiecesOnEachDisk) {
  ListingMachine machine;
  const ListingRun disks = machine.run("~SHELF", "");
  EXPECT_EQ(disks.code, 0);
  EXPECT_EQ(disks.output, std::string(COLUMNS) +
                              "~ZOLVE    1     790016     5   A      (none)    Active\r\n"
                              "~ZOLVE    2    1447936     2   A   ~ZOLVE    3  Active\r\n"
                              "~ZOLVE    3  ------Duplex of------ ~ZOLVE    2\r\n"
                              "~ZOLVE    4    1357312     1   B      (none)    Inactive\r\n");

  const ListingRun files = machine.run("~SHELF", "/F");
  EXPECT_EQ(files.code, 0);
  // With /F the heading comes again before each disk. BIGFILE.DB counts on both its disks, 600064
  // bytes on disk 1 and 100352 on disk 4. The pending copy has no date yet but is current, so disk
  // 2 gives 4608 + 5120 = 9728.
  EXPECT_EQ(files.output, std::string(COLUMNS) +
                              "~ZOLVE    1     790016     5   A      (none)    Active\r\n"
                              "File No. Filename Ext ---BackDate----       Size\r\n"
                              "       1 LEDGER   DAT 08-02-95  8:00p      12288 \r\n"
                              "       2 LEDGER   DAT 09-02-95  8:00p      14336 \r\n"
                              "       3 GONE     TXT 07-07-95  7:07a        512 (Deleted)\r\n"
                              "       4 BIGFILE  DB  11-02-95 10:15p     600064 \r\n"
                              "       5 LEDGER   DAT 12-20-95 11:45p      16384 \r\n"
                              "       6 GONE     TXT 09-10-95  9:00p       1024 \r\n"
                              "         5 File(s) Current     644096 bytes used\r\n"
                              "         1         Deleted        512 bytes to be freed\r\n" +
                              COLUMNS +
                              "~ZOLVE    2    1447936     2   A   ~ZOLVE    3  Active\r\n"
                              "File No. Filename Ext ---BackDate----       Size\r\n"
                              "       1 REPORT   TXT 12-02-95  7:00p       4608 \r\n"
                              "       2 REPORT   TXT    (Pending)          5120 \r\n"
                              "         2 File(s) Current       9728 bytes used\r\n"
                              "         0         Deleted          0 bytes to be freed\r\n" +
                              COLUMNS + "~ZOLVE    3  ------Duplex of------ ~ZOLVE    2\r\n" + COLUMNS +
                              "~ZOLVE    4    1357312     1   B      (none)    Inactive\r\n"
                              "File No. Filename Ext ---BackDate----       Size\r\n"
                              // record 7, disk 4's file 1, is on the free chain
                              "       3 BIGFILE  DB  11-02-95 10:15p     100352 \r\n"
                              "         1 File(s) Current     100352 bytes used\r\n"
                              "         0         Deleted          0 bytes to be freed\r\n");
  EXPECT_TRUE(files.unchanged);
}

// The labels a listing shows, and how many column headings it has.
std::pair<std::vector<std::string>, int> labels_and_headings(const std::string& output) {
  std::vector<std::string> labels;
  int headings = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("---Volume--")) ++headings;
    // The number stands right-aligned in the five characters after ~ZOLVE, so label 2 comes back
    // as four blanks and a 2. A duplex partner further along the line is not picked up.
    if (line.starts_with("~ZOLVE")) labels.push_back(line.substr(6, 5));
  }
  return {labels, headings};
}

// An end beyond the last label is no error, nor is a range without a disk: 7 gives exit code 0 and
// not even a heading.
TEST(Shelf, ARangeOfLabelNumbersChoosesTheDisks) {
  const struct {
    const char* range;
    std::vector<std::string> labels;
    int headings;
  } cases[] = {
      {"2", {"    2"}, 1},
      {"2-", {"    2", "    3", "    4"}, 1},
      {"-2", {"    1", "    2"}, 1},
      {"0-1", {"    1"}, 1},  // a start of 0 is 1
      {"3-999", {"    3", "    4"}, 1},
      {"7", {}, 0},  // beyond the last label given out
  };
  ListingMachine machine;
  for (const auto& c : cases) {
    const ListingRun run = machine.run("~SHELF", c.range);
    EXPECT_EQ(run.code, 0) << c.range;
    const auto [labels, headings] = labels_and_headings(run.output);
    EXPECT_THAT(labels, ElementsAreArray(c.labels)) << c.range;
    EXPECT_EQ(headings, c.headings) << c.range;
  }

  // Labels swapped between slots: the start's label is met second, and the heading comes only there.
  std::swap(machine.files.disk(1).VOLSER, machine.files.disk(2).VOLSER);
  // Disks are chosen by label number but listed in slot order. Slot 1 now carries label 2, which
  // lies within the range, so its line comes first and bare; the heading waits for label 1 in slot
  // 2.
  const std::string swapped = machine.run("~SHELF", "1-").output;
  EXPECT_THAT(labels_and_headings(swapped).first, ElementsAreArray({"    2", "    1", "    3", "    4"}));
  EXPECT_THAT(swapped, StartsWith("~ZOLVE    2     790016"));
  EXPECT_THAT(swapped, HasSubstr(std::string("Active\r\n") + COLUMNS + "~ZOLVE    1    1447936"));

  // No disk carries the start's label: no heading. A label that is no number stops nothing.
  machine.files.disk(2).VOLSER.assign("~ZOLVE  ???");
  // The swap still holds, so slot 2 had the one label 1 and now no disk has it. That disk is left
  // out, but slots 3 and 4 behind it are still listed.
  const auto [labels, headings] = labels_and_headings(machine.run("~SHELF", "1-").output);
  EXPECT_THAT(labels, ElementsAreArray({"    2", "    3", "    4"}));
  EXPECT_EQ(headings, 0);
}

// The chains decide whether a record is in use, not its FILEID: 15'001 and 15'003 both carry their
// own number there, yet the first is live and the second free.
TEST(Shelf, TellsFreeAndReleasedRecordsApartAtAnyNumber) {
  ListingMachine machine;
  PoolFiles& files = machine.files;
  files.pieces.resize(15'010);
  auto lay = [&](std::uint32_t record, std::uint16_t file, std::uint32_t next) {
    formats::TBackupRec& piece = files.piece(record);
    // Copying a whole valid piece first gives the new record a disk, name, date and size, so that
    // just the number and the link tell the four apart.
    piece = files.piece(6);  // a piece of REPORT.TXT on disk 2
    piece.FILEID = file;
    piece.NEXTPTR = next;
  };
  lay(15'001, 15'001, 0);  // live
  lay(15'002, 20'000, 0);  // released: on disk 2's delete chain
  lay(15'003, 15'003, 7);  // free: at the head of the free chain
  lay(15'004, 1, 0);       // free, with the number of a live piece on the same disk
  // The free chain now runs 15'003, 7, 15'004, so a free record must be recognised at the head, in
  // the middle and at the end.
  files.piece(7).NEXTPTR = 15'004;
  files.disk(2).DCHAIN = 15'002;
  files.backups_header.FREECHAIN = 15'003;
  files.backups_header.NEXTFREE = 15'011;

  const std::string output = machine.run("~SHELF", "2 /F").output;
  EXPECT_THAT(output, HasSubstr("   15001 REPORT   TXT 12-02-95  7:00p       4608 \r\n"));
  EXPECT_THAT(output, HasSubstr("   20000 REPORT   TXT 12-02-95  7:00p       4608 (Deleted)\r\n"));
  EXPECT_THAT(output, Not(HasSubstr("15003")));
  // Record 15'004 would print as another file 1, so its number cannot give it away, but the totals
  // would. The three live pieces make 4608 + 5120 + 4608 = 14336 bytes.
  EXPECT_THAT(output, HasSubstr("         3 File(s) Current      14336 bytes used\r\n"
                                "         1         Deleted       4608 bytes to be freed\r\n"));
}

TEST(Shelf, WithForceWorksOnCopiesInTheCurrentDirectoryWithoutTheMonitor) {
  ListingMachine machine;
  const std::string through_monitor = machine.run("~SHELF", "/F").output;
  const ListingRun forced = machine.run("~SHELF", "/F /E", true);
  EXPECT_EQ(forced.code, 0);
  EXPECT_EQ(forced.output, through_monitor);

  // The copies are there in this run too, but without /E they are not used: the program looks for
  // the monitor, finds none and stops with code 8.
  const ListingRun absent = machine.run("~SHELF", "", true);
  EXPECT_EQ(absent.code, 8);
  EXPECT_EQ(absent.output, "~ZOLVE Not active\r\n");
}

TEST(Shelf, WaitsForNoOtherUtility) {
  ListingMachine machine;
  machine.adjust_block = [](formats::TMonitorBlock& block) { block.UTILBUSY = 1; };
  const ListingRun run = machine.run("~SHELF", "");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.output, "~ZOLVE Utility running in another Window\r\n");
}

TEST(Shelf, BadRangesAndSwitchesStopWithInvalidParameterAndChangeNothing) {
  ListingMachine machine;
  // In turn: a start above its end, a letter, a third number, a dash without numbers, a number too
  // large for 32 bits, an unknown switch, and two switches behind one slash. The last tail shows
  // that a valid range and switch before the bad one still list nothing.
  for (const char* tail : {"5-3", "X", "1-2-3", "-", "99999999999", "/Q", "/FP", "2 /F /Z"}) {
    const ListingRun run = machine.run("~SHELF", tail);
    EXPECT_EQ(run.code, 9) << tail;
    EXPECT_EQ(run.output, "Invalid Parameter\r\n") << tail;
    EXPECT_TRUE(run.unchanged) << tail;
  }
}

TEST(Shelf, PausesNameTheSlotBeingListed) {
  ListingMachine machine;
  // The whole listing has 26 lines, the first 20 of them for slots 1 to 3, so the pause that names
  // 4 falls among the last six.
  machine.pc.answer("  ");
  const std::string output = machine.run("~SHELF", "/F /P").output;
  EXPECT_THAT(output, HasSubstr("Press any key to continue . . .\r\n\r\n(Continuing          4)\r\n"));
}

TEST(Shelf, DatesPrintInTheCountrysOrder) {
  const struct {
    int country;
    const char* line;
  } cases[] = {
      {1, "       3 GONE     TXT 07-07-95  7:07a        512 (Deleted)"},
      {44, "       3 GONE     TXT 07/07/95  7:07         512 (Deleted)"},
      {46, "       3 GONE     TXT 95-07-07  7.07         512 (Deleted)"},
  };
  // The country is fixed when the machine is made, so each case needs its own.
  for (const auto& c : cases) {
    ListingMachine machine(c.country);
    EXPECT_THAT(machine.run("~SHELF", "1 /F").output, HasSubstr(c.line)) << c.country;
  }
}

TEST(Shelf, UsageAndLegendEndAtOnce) {
  ListingMachine machine;
  const ListingRun usage = machine.run("~SHELF", "/?");
  EXPECT_EQ(usage.code, 0);
  EXPECT_THAT(usage.output, StartsWith(" ~SHELF displays a list of disks under the control of ~ZOLVE\r\n\r\n"
                                       " ~SHELF [nnnn[-nnnn]] [/F] [/L] [/P]\r\n"));
  const ListingRun legend = machine.run("~SHELF", "/L");
  EXPECT_EQ(legend.code, 0);
  EXPECT_THAT(legend.output,
              HasSubstr(" (Deleted) - Indicates that this file has expired, but still physically exists\r\n"
                        "             on the backup disk\r\n\r\n"));
}

}  // namespace
}  // namespace listings::testing
