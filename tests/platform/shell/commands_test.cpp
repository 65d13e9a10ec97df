// The file commands: COPY keeps date-times and never empties its own source, DEL and REN go through
// the FCB calls, DIR has DOS's look, and failures give DOS's lines.

#include <vector>

#include "shell_fixture.h"

using namespace platform;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

// The seconds are zero, so the value fits the two-second steps of a DOS file time and an equality
// check after a round trip is exact. Day 5, month 12 and hour 22 also tell the country formats
// apart: DIR must give 12-05-95 10:30p, 05/12/95 22:30 or 95-12-05 22.30 for the same moment.
const DosDateTime WHEN = DosDateTime::from_parts(1995, 12, 5, 22, 30, 0);

}  // namespace

TEST_F(ShellTest, CopyKeepsTheDateTimeToAFileADirectoryAndThroughATemplate) {
  run("MD C:\\SUB");
  pc.write("C:\\A.TXT", "alpha");
  pc.write("C:\\B.TXT", "beta");
  // Only A.TXT gets the old stamp. B.TXT keeps whatever the write gave it, so only its contents
  // are checked further down.
  set_datetime("C:\\A.TXT", WHEN);

  run("COPY A.TXT C:\\SUB");
  run("COPY C:\\A.TXT C:\\SUB\\RENAMED.DAT");
  // The two copies above print names and a count as well; clearing here leaves only the template
  // copy for the screen check.
  pc.clear_log();
  // Each source gets a target of its own from the template, A.TXT to A.BAK and B.TXT to B.BAK, so
  // nothing is joined and the count is 2.
  run("COPY *.TXT *.BAK");

  EXPECT_EQ(pc.read("C:\\SUB\\A.TXT"), "alpha");
  EXPECT_EQ(datetime_of("C:\\SUB\\A.TXT"), WHEN);
  EXPECT_EQ(datetime_of("C:\\SUB\\RENAMED.DAT"), WHEN);
  EXPECT_EQ(pc.read("C:\\A.BAK"), "alpha");
  EXPECT_EQ(pc.read("C:\\B.BAK"), "beta");
  EXPECT_EQ(datetime_of("C:\\A.BAK"), WHEN);
  // The names come one to a line in the order copied, then the count right-aligned in nine
  // columns: eight blanks and the digit.
  EXPECT_THAT(pc.screen_log(), HasSubstr("A.TXT\r\nB.TXT\r\n        2 file(s) copied"));
}

TEST_F(ShellTest, CopyNeverEmptiesItsOwnSource) {
  pc.write("C:\\KEEP.TXT", "precious");
  pc.write("C:\\MORE.TXT", "more");
  // Three ways to reach the source again: its full path, no target at all (the same name in the
  // current directory), and a wildcard whose single target is one of the files it matches. The
  // same KEEP.TXT serves all three runs, so its contents are checked after each one, before the
  // next could hide the damage.
  for (const std::string line : {"COPY KEEP.TXT C:\\KEEP.TXT", "COPY KEEP.TXT", "COPY *.TXT KEEP.TXT"}) {
    pc.clear_log();
    run(line);
    EXPECT_THAT(pc.screen_log(), HasSubstr("File cannot be copied onto itself")) << line;
    EXPECT_EQ(pc.read("C:\\KEEP.TXT"), "precious") << line;
  }
}

TEST_F(ShellTest, CopyOfSeveralFilesToOneNameJoinsThem) {
  pc.write("C:\\A.TXT", "alpha,");
  pc.write("C:\\B.TXT", "beta");
  run("COPY *.TXT ALL.DAT");
  EXPECT_EQ(pc.read("C:\\ALL.DAT"), "alpha,beta");
  EXPECT_THAT(pc.screen_log(), HasSubstr("        1 file(s) copied"));
}

// BIG.DAT takes ten of the disk's 4 KB clusters, 40 KB of 64 KB, so at most 24 KB is left and a
// second 40 KB cannot fit. The test builds its own machine because the disk limit is an option
// given at construction, when the fixture's machine already exists.
TEST_F(ShellTest, ACopyThatFillsTheDiskLeavesNoHalfFile) {
  testing_support::TestMachineOptions options;
  options.size_limit = 64 * 1024;
  options.cluster = 4096;
  testing_support::TestMachine small(roomy(options));
  small.add_program("COMMAND", [](Process& process) { return shell_main(process); });
  small.install_program("C:\\COMMAND.COM", "COMMAND");
  small.write("C:\\BIG.DAT", std::string(40 * 1024, 'b'));

  small.dos->start("C:\\COMMAND.COM", " /C COPY BIG.DAT COPY.DAT");
  EXPECT_THAT(small.screen_log(), HasSubstr("Insufficient disk space"));
  EXPECT_THAT(small.screen_log(), HasSubstr("        0 file(s) copied"));
  // Some of the copy could be written before the disk ran full, so the partial target has to be
  // deleted again, not just reported.
  EXPECT_FALSE(small.exists("C:\\COPY.DAT"));
  EXPECT_EQ(small.read("C:\\BIG.DAT").size(), 40u * 1024);
}

class FileCommandCalls : public ShellTest {
 protected:
  // The base class has already installed the shell when this body runs, so the watcher goes in
  // front of a finished DOS and sees each INT 21h function the commands issue through the vector.
  FileCommandCalls() {
    // A watcher in front of DOS, as a resident program puts itself there.
    const std::uint32_t previous = pc.dos->int21_vector();
    constexpr std::uint32_t WATCHER = 0x9000'0000;
    // The function is noted before the call is handed to the previous entry, and that entry's
    // result is returned unchanged. Without the hand-over no DOS service would work while the
    // watcher is in place.
    pc.dos->register_int21_entry(WATCHER, [this, previous](DosCall& call) {
      functions.push_back(call.function);
      return pc.dos->call_int21_entry(previous, call);
    });
    // Registering only gives the address a handler; calls reach it once the vector points there.
    pc.dos->set_int21_vector(WATCHER);
    run("MD C:\\SUB");
    for (const char* name : {"C:\\SUB\\ONE.TXT", "C:\\SUB\\TWO.TXT", "C:\\SUB\\KEEP.DAT"})
      pc.write(name, "x");
    // The setup above runs a shell command too. Its calls are dropped so that the tests see only
    // what their own commands did.
    functions.clear();
  }
  std::vector<DosFunction> functions;
};

// An FCB holds a drive and a name but no path, so to rename or delete in SUB the shell has to make
// SUB the current directory, issue the call and go back.
TEST_F(FileCommandCalls, DelAndRenWorkThroughTheFcbCallsInAnotherDirectory) {
  run("REN SUB\\*.TXT *.OLD");
  EXPECT_TRUE(pc.exists("C:\\SUB\\ONE.OLD"));
  EXPECT_TRUE(pc.exists("C:\\SUB\\TWO.OLD"));
  run("DEL C:\\SUB\\*.OLD");
  EXPECT_FALSE(pc.exists("C:\\SUB\\ONE.OLD"));
  EXPECT_FALSE(pc.exists("C:\\SUB\\TWO.OLD"));
  EXPECT_TRUE(pc.exists("C:\\SUB\\KEEP.DAT"));

  EXPECT_THAT(functions, Contains(DosFunction::fcb_rename));
  EXPECT_THAT(functions, Contains(DosFunction::fcb_delete));
  // The handle-style calls take a path and would leave the same files behind, so only the recorded
  // function numbers show which way was taken.
  EXPECT_THAT(functions, Not(Contains(DosFunction::rename)));
  EXPECT_THAT(functions, Not(Contains(DosFunction::remove)));
  // The shell stood in C:\SUB only for the call.
  pc.clear_log();
  // The current directory belongs to DOS and outlives a shell, so a new shell would still stand in
  // SUB if the earlier ones had not gone back. The prompt reads C:\> and cannot match, which
  // leaves the answer of CD as the only source of the text.
  pc.type("CD\n");
  pc.dos->start("C:\\COMMAND.COM", "");
  EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\\r\n"));
}

// A bare directory name means every file in it, the same as SUB\*.*, and both forms ask. The
// answer is typed ahead because run() returns only when the command has ended; N keeps the files,
// and a small y counts as yes.
TEST_F(FileCommandCalls, DelOfEveryFileAsksFirst) {
  pc.type("N\n");
  run("DEL SUB");
  EXPECT_THAT(pc.screen_log(), HasSubstr("All files in directory will be deleted!\r\nAre you sure (Y/N)?"));
  EXPECT_TRUE(pc.exists("C:\\SUB\\KEEP.DAT"));

  pc.type("y\n");
  run("DEL SUB\\*.*");
  EXPECT_FALSE(pc.exists("C:\\SUB\\KEEP.DAT"));
  EXPECT_FALSE(pc.exists("C:\\SUB\\ONE.TXT"));
}

TEST_F(FileCommandCalls, RenToANameThatIsTakenChangesNothing) {
  run("REN SUB\\ONE.TXT TWO.TXT");
  EXPECT_THAT(pc.screen_log(), HasSubstr("Duplicate file name or file not found"));
  EXPECT_TRUE(pc.exists("C:\\SUB\\ONE.TXT"));
}

TEST_F(ShellTest, FailuresGiveDosLines) {
  pc.write("C:\\FILE.TXT", "x");
  run("MD C:\\FULL");
  pc.write("C:\\FULL\\IN.TXT", "x");
  // One command line and a piece of the text it must print; the RD message runs over two screen
  // lines and is matched with its line break.
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"CD NOWHERE", "Invalid directory"},
      {"MD FULL", "Unable to create directory"},
      {"RD FULL", "Invalid path, not directory,\r\nor directory not empty"},
      {"DEL NONE.TXT", "File not found"},
      {"REN NONE.TXT OTHER.TXT", "Duplicate file name or file not found"},
      {"TYPE NONE.TXT", "File not found - NONE.TXT"},
      {"COPY NONE.TXT X.TXT", "File not found - NONE.TXT"},
      {"Q:", "Invalid drive specification"},
      {"DIR Q:", "Invalid drive specification"},
      {"IF EXIST FILE.TXT ECHO yes", "Syntax error"},
  };
  // The cases share one machine, so a command that wrongly succeeded could change the ground for
  // those after it. FULL holds a file for this reason: MD finds the name taken and RD finds it not
  // empty.
  for (const auto& c : cases) {
    pc.clear_log();
    run(c.line);
    EXPECT_THAT(pc.screen_log(), HasSubstr(c.message)) << c.line;
  }
  EXPECT_TRUE(pc.exists("C:\\FULL\\IN.TXT"));
}

TEST_F(ShellTest, CdAndTypeShowWhereTheShellStandsAndWhatAFileHolds) {
  run("MD C:\\WORK");
  // 1Ah is the DOS end-of-file mark, where TYPE stops although the file goes on. It stands in a
  // literal of its own because a hex escape takes every hex digit that follows, and the "a" of
  // "after" is one.
  pc.write("C:\\WORK\\NOTE.TXT", std::string("line one\r\n") + "\x1A" + "after the end");
  pc.type("CD WORK\nCD\nTYPE NOTE.TXT\nCD..\nCD\n");
  pc.dos->start("C:\\COMMAND.COM", "");
  const std::string screen = pc.screen_log();
  // The prompt, the echoed command and its answer are matched in one piece, so the directory in
  // the prompt and the one CD reports must agree.
  EXPECT_THAT(screen, HasSubstr("C:\\WORK>CD\r\nC:\\WORK\r\n"));
  EXPECT_THAT(screen, HasSubstr("line one\r\n"));
  EXPECT_THAT(screen, Not(HasSubstr("after the end")));
  EXPECT_THAT(screen, HasSubstr("C:\\>CD\r\nC:\\\r\n"));
}

// The country number DOS would take from CONFIG.SYS, and the whole line DIR must then print for
// LEDGER.DAT.
struct DirCountry {
  int country;
  const char* line;
};

class DirLook : public testing::TestWithParam<DirCountry> {};

TEST_P(DirLook, ListsEntriesWithSizeDateAndTimeInTheCountrysOrder) {
  testing_support::TestMachineOptions options;
  // The country is fixed when the machine is built, so this suite builds its machine in the test
  // body instead of using ShellTest.
  options.dos.country = GetParam().country;
  testing_support::TestMachine pc(roomy(options));
  pc.add_program("COMMAND", [](Process& process) { return shell_main(process); });
  pc.install_program("C:\\COMMAND.COM", "COMMAND");
  pc.write("C:\\LEDGER.DAT", std::string(12345, 'l'));
  pc.run_as("TEST", [](Process& process) {
    auto handle = process.calls().open("C:\\LEDGER.DAT", OPEN_READ_WRITE);
    (void)process.calls().set_datetime(handle.value(), WHEN);
    (void)process.calls().close(*handle);
    (void)process.calls().make_directory("C:\\DOS");
    return 0;
  });
  pc.clear_log();
  pc.dos->start("C:\\COMMAND.COM", " /C DIR");

  const std::string screen = pc.screen_log();
  EXPECT_THAT(screen, HasSubstr("\r\n Volume in drive C "));
  EXPECT_THAT(screen, HasSubstr(" Volume Serial Number is 1C2D-3E4F\r\n"));
  EXPECT_THAT(screen, HasSubstr(" Directory of C:\\\r\n\r\n"));
  EXPECT_THAT(screen, HasSubstr(GetParam().line));
  EXPECT_THAT(screen, HasSubstr("DOS          <DIR>         "));
  // COMMAND.COM, LEDGER.DAT and the directory DOS make three: directories count as files here.
  EXPECT_THAT(screen, HasSubstr("        3 file(s)"));
  EXPECT_THAT(screen, HasSubstr(" bytes free\r\n"));
}

// Between them the rows vary the thousands separator (comma or blank), the order and separators of
// the date, and the 12-hour or 24-hour clock.
INSTANTIATE_TEST_SUITE_P(Countries, DirLook,
                         testing::Values(DirCountry{1, "LEDGER   DAT        12,345 12-05-95  10:30p\r\n"},
                                         DirCountry{44, "LEDGER   DAT        12,345 05/12/95  22:30\r\n"},
                                         DirCountry{46, "LEDGER   DAT        12 345 95-12-05  22.30\r\n"}));
