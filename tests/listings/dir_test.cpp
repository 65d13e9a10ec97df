/*
 * Runs the directory listing program on a small prepared system and checks its screen text and
 * exit code, and in places that the control files stayed as they were. A test may first change the
 * machine's catalogue records or its monitor block. The control files and catalogue are written
 * afresh for each run, so one machine can serve a whole table of cases. Full texts are compared
 * where the layout matters, names alone where only choice and order do.
 */
#include <sstream>

#include "listing_fixture.h"

namespace listings::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The names of the entries a listing shows, in its order: the first word of each line below a heading.
std::vector<std::string> listed_names(const std::string& output) {
  std::vector<std::string> names;
  std::istringstream lines(output);
  // A run with /S prints several lists, so the flag goes up at each column heading and down at
  // each count line.
  bool in_list = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Filename")) {
      in_list = true;
    } else if (line.find("File(s) listed") != std::string::npos) {
      in_list = false;
    } else if (in_list) {
      // getline leaves the carriage return on the line; cutting at the first blank drops it
      // together with the extension.
      names.push_back(line.substr(0, line.find(' ')));
    }
  }
  return names;
}

// Only the zolved-out files count as saved, and the sum fits sizes rounded up to units of 8192
// bytes: BIGFILE's 700000 becomes 704512, LEDGER's 40000 becomes 40960, together 745472.
TEST(Dir, ListsEveryDirectoryWithItsSumsAndTheTotals) {
  ListingMachine machine;
  const ListingRun run = machine.run("~DIR", "C:\\ /S");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output,
            "\r\n"
            " ~ZOLVE statistics for C:\\\r\n"
            "\r\n"
            "Filename Ext Accwho-- ----AccDate---- ---ZolveDate--- --Size---\r\n"
            "AUTOEXEC BAT COMMAND  12-31-95  1:05p (non-zolveable)\r\n"
            "BIGFILE  DB  EXCEL    06-01-95  9:30a 11-02-95 10:15p    700000 \r\n"
            "DOCS         COMMAND  12-01-95 10:00a   <direcory>   \r\n"
            "LEDGER   DAT LOTUS    10-10-95  2:20p 12-20-95 11:45p     40000 \r\n"
            "         4 File(s) listed      745472 bytes saved\r\n"
            "\r\n"
            " ~ZOLVE statistics for C:\\DOCS\r\n"
            "\r\n"
            "Filename Ext Accwho-- ----AccDate---- ---ZolveDate--- --Size---\r\n"
            "GONE     TXT EDIT     09-09-95  9:09a   (zolved in)  \r\n"
            "NEW      TXT                            (zolved in)  \r\n"
            "REPORT   TXT WORD     12-24-95  6:00p   (zolved in)  \r\n"
            "         3 File(s) listed           0 bytes saved\r\n"
            "\r\n"
            "Total files listed:\r\n"
            "         7 File(s) listed      745472 bytes saved\r\n");
  EXPECT_TRUE(run.unchanged);
}

// The bytes used are the unrounded lengths on the disk, 11 for AUTOEXEC.BAT and 3 for NEW.TXT.
// BIGFILE.DB has no file there and LEDGER.DAT an empty one, so the sizes and DOS dates shown for
// them are those of the catalogue, and they add nothing to that sum.
TEST(Dir, WithDosInfoShowsWhatDosHoldsAndTheBytesStillOnTheDisk) {
  ListingMachine machine;
  // REPORT.TXT leaves the disk but stays in the catalogue, which shows as (not found); GONE.TXT is
  // flagged deleted in the catalogue itself and shows as (deleted).
  machine.pc.run_as("TEST", [](platform::Process& process) {
    return process.calls().remove("C:\\DOCS\\REPORT.TXT") ? 0 : 1;
  });
  // Removing a file changes the folder's own modification time on the host, so the date that DOCS
  // must show is set again afterwards.
  set_host_time(machine.pc.folder('C') / "DOCS", 1995, 11, 30, 16, 40);
  const ListingRun run = machine.run("~DIR", "C:\\ /S /D");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output,
            "\r\n"
            " ~ZOLVE statistics for C:\\\r\n"
            "\r\n"
            "Filename Ext Accwho-- ----AccDate---- ---ZolveDate--- --Size--- ----DosDate----\r\n"
            "AUTOEXEC BAT COMMAND  12-31-95  1:05p (non-zolveable)        11 12-30-95  8:00a\r\n"
            "BIGFILE  DB  EXCEL    06-01-95  9:30a 11-02-95 10:15p    700000 05-30-95  8:00a\r\n"
            "DOCS         COMMAND  12-01-95 10:00a   <direcory>              11-30-95  4:40p\r\n"
            "LEDGER   DAT LOTUS    10-10-95  2:20p 12-20-95 11:45p     40000 10-10-95  2:25p\r\n"
            "         4 File(s) listed      745472 bytes saved\r\n"
            "                                   11 bytes used\r\n"
            "\r\n"
            " ~ZOLVE statistics for C:\\DOCS\r\n"
            "\r\n"
            "Filename Ext Accwho-- ----AccDate---- ---ZolveDate--- --Size--- ----DosDate----\r\n"
            "GONE     TXT EDIT     09-09-95  9:09a   (zolved in)               (deleted)\r\n"
            "NEW      TXT                            (zolved in)           3 12-28-95 11:00a\r\n"
            "REPORT   TXT WORD     12-24-95  6:00p   (zolved in)              (not found)\r\n"
            "         3 File(s) listed           0 bytes saved\r\n"
            "                                    3 bytes used\r\n"
            "\r\n"
            "Total files listed:\r\n"
            "         7 File(s) listed      745472 bytes saved\r\n"
            "                                   14 bytes used\r\n");
}

// A date keeps what was accessed on that day or later: LEDGER, accessed on 10-10-95, passes
// /A10-10-95 and fails /A-10-10-95. NEW has no access date and counts as earlier. A minus reaches
// only the next attribute, so in /A-S-D10-01-95 the date is not negated.
TEST(Dir, FiltersAndSortKeysChooseAndOrderTheEntries) {
  // The names must match in order, not just as a set. /OS puts the entries that are not zolved out
  // first, then BIGFILE with 700000 bytes before LEDGER with 40000, so S is not a sort by rising
  // size.
  const struct {
    const char* tail;
    std::vector<std::string> names;
  } cases[] = {
      {"C:\\ /S /A-A", {"NEW"}},
      {"C:\\ /S /AS", {"BIGFILE", "LEDGER"}},
      {"C:\\ /A-D", {"AUTOEXEC", "BIGFILE", "LEDGER"}},
      {"C:\\ /A:+D", {"DOCS"}},
      {"C:\\ /S /A10-10-95", {"AUTOEXEC", "DOCS", "LEDGER", "REPORT"}},
      {"C:\\ /S /A-10-10-95", {"BIGFILE", "GONE", "NEW"}},
      {"C:\\ /S /A-S-D10-01-95", {"AUTOEXEC", "REPORT"}},
      {"C:\\ /O-A", {"AUTOEXEC", "DOCS", "LEDGER", "BIGFILE"}},
      {"C:\\ /OGN", {"DOCS", "AUTOEXEC", "BIGFILE", "LEDGER"}},
      {"C:\\ /OS", {"AUTOEXEC", "DOCS", "BIGFILE", "LEDGER"}},
      {"C:\\ /O-W", {"LEDGER", "BIGFILE", "AUTOEXEC", "DOCS"}},  // equal keys keep catalogue order
      {"C:\\ /OE", {"DOCS", "AUTOEXEC", "LEDGER", "BIGFILE"}},
      {"C:\\ /OA /O-N", {"LEDGER", "DOCS", "BIGFILE", "AUTOEXEC"}},     // a second /O starts again
      {"C:\\ /ON12-01-95", {"AUTOEXEC", "BIGFILE", "DOCS", "LEDGER"}},  // a date among the keys is ignored
      {"C:\\DOCS", {"GONE", "NEW", "REPORT"}},
      {"C:", {"AUTOEXEC", "BIGFILE", "DOCS", "LEDGER"}},
      {"C:\\L*", {"LEDGER"}},
      {"C:\\DOCS\\REPORT", {"REPORT"}},
  };
  ListingMachine machine;
  for (const auto& c : cases) {
    const ListingRun run = machine.run("~DIR", c.tail);
    EXPECT_EQ(run.code, 0) << c.tail;
    EXPECT_THAT(listed_names(run.output), ElementsAreArray(c.names)) << c.tail << "\n" << run.output;
  }
}

TEST(Dir, NothingMatchingSaysFileNotFoundAndEndsNormally) {
  ListingMachine machine;
  // DOCS exists, so finding nothing in it is a normal end with code 0; a directory that does not
  // exist stops with code 1 instead.
  const ListingRun run = machine.run("~DIR", "C:\\DOCS\\*.BAK /S");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output, "\r\nFile not found\r\n");
}

TEST(Dir, BadSwitchesAndPathsStopWithTheirMessageAndChangeNothing) {
  const struct {
    const char* tail;
    int code;
    const char* output;
  } cases[] = {
      {"/A:", 9, "Parameter format not correct - /A:\r\n"},
      {"C:\\ /S /O-", 9, "Parameter format not correct - /S /O-\r\n"},
      {"/X", 9, "Invalid Parameter\r\n"},
      {"/DS", 9, "Invalid Parameter\r\n"},
      {"/A13/45", 9, "Invalid Parameter\r\n"},
      {"/OQ", 9, "Invalid Parameter\r\n"},
      {"A:\\*.*", 1, "Drive A: Not monitored\r\n"},
      {"C:\\NOWHERE\\*.*", 1, "Path not Found\r\n"},
  };
  ListingMachine machine;
  for (const auto& c : cases) {
    const ListingRun run = machine.run("~DIR", c.tail);
    EXPECT_EQ(run.code, c.code) << c.tail;
    EXPECT_EQ(run.output, c.output) << c.tail;
    EXPECT_TRUE(run.unchanged) << c.tail;
  }
}

TEST(Dir, NeedsAMonitorOfItsOwnBuildButNotTheUtilityFlag) {
  ListingMachine machine;
  machine.adjust_block = [](formats::TMonitorBlock& block) { block.UTILBUSY = 1; };
  EXPECT_EQ(machine.run("~DIR", "C:\\").code, 0);
  // The hook stays set from run to run, so this assignment replaces the one above and UTILBUSY is
  // no longer forced to 1.
  machine.adjust_block = [](formats::TMonitorBlock& block) { block.GENDATE.assign("94/06/01"); };
  const ListingRun run = machine.run("~DIR", "C:\\");
  EXPECT_EQ(run.code, 7);
  EXPECT_EQ(run.output, "This programs Gendate 95/12/12 <> ~ZOLVE Gendate 94/06/01\r\n");
}

TEST(Dir, DatesReadAndPrintInTheCountrysOrder) {
  // Each filter writes the same day in its country's order. Read month first, 01/12/95 would be
  // January 12 and would let BIGFILE and LEDGER through as well, so the two expected names prove
  // the order.
  const struct {
    int country;
    const char* filter;  // the first of December 1995
    const char* line;
    const char* usage;
  } cases[] = {
      {1, "/A12-01-95", "AUTOEXEC BAT COMMAND  12-31-95  1:05p (non-zolveable)",
       "               S  Zolved-out files             MM-DD-YY Accessed on or after"},
      {44, "/A01/12/95", "AUTOEXEC BAT COMMAND  31/12/95 13:05  (non-zolveable)",
       "               S  Zolved-out files             DD/MM/YY Accessed on or after"},
      {46, "/A95-12-01", "AUTOEXEC BAT COMMAND  95-12-31 13.05  (non-zolveable)",
       "               S  Zolved-out files             YY-MM-DD Accessed on or after"},
  };
  for (const auto& c : cases) {
    // The country is fixed when the machine is built, so each row needs a machine of its own.
    ListingMachine machine(c.country);
    const ListingRun run = machine.run("~DIR", std::string("C:\\ ") + c.filter);
    EXPECT_THAT(run.output, HasSubstr(std::string(c.line) + "\r\n")) << c.country;
    EXPECT_THAT(listed_names(run.output), ElementsAreArray({"AUTOEXEC", "DOCS"})) << c.country;
    EXPECT_THAT(machine.run("~DIR", "/?").output, HasSubstr(std::string(c.usage) + "\r\n")) << c.country;
  }
}

TEST(Dir, UsageAndLegendEndAtOnce) {
  ListingMachine machine;
  // /X alone is refused with code 9; here /? comes first and ends the program normally.
  const ListingRun usage = machine.run("~DIR", "/? /X");
  EXPECT_EQ(usage.code, 0);
  EXPECT_THAT(usage.output, StartsWith("Displays a list of ~ZOLVE stats for files and subdirectories.\r\n\r\n"
                                       "~DIR [drive:][path][filename] [/A[[:]attributes]] [/D]\r\n"));
  EXPECT_THAT(usage.output, HasSubstr("               -  Prefix meaning \"not\"\r\n"));
  const ListingRun legend = machine.run("~DIR", "/L");
  EXPECT_EQ(legend.code, 0);
  EXPECT_THAT(legend.output,
              StartsWith("\r\n AccDate   - The date and time this file was last accessed\r\n"));
  EXPECT_THAT(legend.output, HasSubstr(" ZolveDate - The date and time this file was Zolved-out\r\n\r\n"));
}

TEST(Dir, PausesEveryScreenfulNamingTheDirectoryAndCtrlCEndsIt) {
  ListingMachine machine;
  // Five more entries place the page break: 10 lines for the root, 4 of heading, 8 entries and the
  // count line make 23, and the prompt follows, just before the bytes used. The five have no file
  // on the disk, so the sum stays at 9003, from REPORT.TXT's 9000 and NEW.TXT's 3.
  for (const char* name : {"A1.TXT", "A2.TXT", "A3.TXT", "A4.TXT", "A5.TXT"}) {
    // A copy, not a reference: push_back may move the catalogue's storage and leave a reference
    // dangling.
    formats::TCatRec record = machine.files.record("NEW.TXT", 1);
    record.DATKEY = formats::make_cat_key(1, name);
    machine.files.catalogue.push_back(record);
  }
  // One key is enough, as the few lines left after the first pause do not fill another screen.
  machine.pc.answer(" ");
  const ListingRun paused = machine.run("~DIR", "C:\\ /S /D /P");
  EXPECT_EQ(paused.code, 0);
  EXPECT_THAT(paused.output, HasSubstr("         8 File(s) listed           0 bytes saved\r\n"
                                       "Press any key to continue . . .\r\n\r\n(Continuing C:\\DOCS)\r\n"
                                       "                                 9003 bytes used\r\n"));
  machine.pc.answer("\x03");
  const ListingRun stopped = machine.run("~DIR", "C:\\ /S /D /P");
  EXPECT_EQ(stopped.code, 0);
  EXPECT_THAT(stopped.output, ::testing::EndsWith("Press any key to continue . . .\r\n^C\r\n"));
}

}  // namespace
}  // namespace listings::testing
