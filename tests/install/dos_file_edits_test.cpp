/*
 * Checks how the installer edits CONFIG.SYS and AUTOEXEC.BAT. The word splitting and the two edits
 * are tested first as plain functions from lines to lines, without a machine. The BootFiles tests
 * then run the same edits on a test machine's files, where the new text goes to a $$$ file, the
 * old file becomes the BAK and the new one takes its name.
 */
#include "install/dos_file_edits.h"

#include "install/text_file.h"
#include "install_fixture.h"

namespace install {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view ACTIVATOR = "C:\\~ZOLVE\\~ZOLVE /P";

TEST(Words, ABlankSeparatesWordsAndATabBelongsToOne) {
  // Positions count from 1, and each call moves position to just behind the word it returns, in
  // upper case. LH, the tab and X fill places 3 to 6, which leaves 7. The line has 16 characters,
  // so 17 means its end, and further calls return an empty word and stay there.
  std::size_t position = 1;
  EXPECT_EQ(next_word("  lh\tx  share /f", position), "LH\tX");
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(next_word("  lh\tx  share /f", position), "SHARE");
  EXPECT_EQ(next_word("  lh\tx  share /f", position), "/F");
  EXPECT_EQ(position, 17u);
  EXPECT_EQ(next_word("  lh\tx  share /f", position), "");
  EXPECT_EQ(position, 17u);
  // Since places count from 1, 0 is free to mean that the line is blank throughout.
  EXPECT_EQ(first_non_blank("   "), 0u);
}

// value is -1 when no FILES line is recognised and 0 when its value is not a number. With several
// lines the first one counts: 8 in the fifth case, not 40.
struct FilesCase {
  Lines config;
  int value;
  Lines edited;
};

TEST(ConfigSys, FilesIsReadAndEveryFilesLineBecomesTwenty) {
  // Blanks before FILES are dropped and the text behind the number is kept. A blank before the
  // equals sign hides the line, so FILES = 30 stays as it is and a new line is added at the end.
  const std::vector<FilesCase> cases = {
      {{"files=15"}, 15, {"FILES=20"}},
      {{"  FILES=12 "}, 12, {"FILES=20 "}},
      {{"BUFFERS=20", "FILES = 30"}, -1, {"BUFFERS=20", "FILES = 30", "FILES=20"}},
      {{"FILES=X"}, 0, {"FILES=20"}},
      {{"FILES=8 REM low", "DEVICE=X", "files=40"}, 8, {"FILES=20 REM low", "DEVICE=X", "FILES=20"}},
      {{}, -1, {"FILES=20"}},
  };
  for (const FilesCase& c : cases) {
    SCOPED_TRACE(c.config.empty() ? "(empty)" : c.config.front());
    EXPECT_EQ(files_value(c.config), c.value);
    EXPECT_EQ(config_with_files_20(c.config), c.edited);
  }
}

struct AutoexecCase {
  std::string what;
  Lines before;
  Lines after;
};

TEST(AutoexecBat, TheActivatorLineComesAfterTheLeadingEchoRemAndShareLines) {
  const std::string a(ACTIVATOR);
  const std::string long_line = "SET PROMPT=" + std::string(300, 'x');
  // The line goes in front of the first line that is not ECHO, REM or SHARE, whatever their case.
  // An older activator is removed wherever it points, even behind LH, but it is recognised in
  // upper case only, and a PATH that merely contains the name is left alone.
  const std::vector<AutoexecCase> cases = {
      {"after share",
       {"@ECHO OFF", "REM start", "LH C:\\DOS\\SHARE.EXE", "PATH C:\\DOS"},
       {"@ECHO OFF", "REM start", "LH C:\\DOS\\SHARE.EXE", a, "PATH C:\\DOS"}},
      {"replaces an older one",
       {"@echo off", "D:\\OLD\\~ZOLVE /P", "PATH C:\\DOS"},
       {"@echo off", a, "PATH C:\\DOS"}},
      {"lower case is not one", {"c:\\old\\~zolve /p"}, {a, "c:\\old\\~zolve /p"}},
      {"a path naming it is kept",
       {"@ECHO OFF", "PATH C:\\DOS;C:\\~ZOLVE"},
       {"@ECHO OFF", a, "PATH C:\\DOS;C:\\~ZOLVE"}},
      {"loaded high", {"LH C:\\OLD\\~ZOLVE.EXE /P"}, {a}},
      {"an empty line is another line",
       {"ECHO hello", "", "PATH C:\\DOS"},
       {"ECHO hello", a, "", "PATH C:\\DOS"}},
      {"only leading lines: at the end",
       {"@ECHO OFF", "REM nothing else", "loadhigh share"},
       {"@ECHO OFF", "REM nothing else", "loadhigh share", a}},
      {"an empty file", {}, {a}},
      {"long lines kept whole", {long_line}, {a, long_line}},
  };
  for (const AutoexecCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(autoexec_with_activator(c.before, ACTIVATOR), c.after);
  }
  // Ties the constant used above to the text the installer builds from its directory.
  EXPECT_EQ(activator_line("C:\\~ZOLVE"), ACTIVATOR);
}

class BootFiles : public InstallerMachine {};

TEST_F(BootFiles, EditsKeepTheOldFilesAsBakAndLongLinesWhole) {
  const std::string long_line = "REM " + std::string(400, 'y');
  pc.write("C:\\AUTOEXEC.BAT", long_line + "\r\nPATH C:\\DOS\r\n\x1A");
  ASSERT_EQ(with_installer([&](Installer& installer) {
              edit_autoexec(installer, "C:\\~ZOLVE");
              edit_config(installer);
            }),
            0);
  // The old file ends with 1A, the DOS end-of-file character. The new file is written without it,
  // while the backup keeps the old bytes exactly.
  EXPECT_EQ(pc.read("C:\\AUTOEXEC.BAT"), long_line + "\r\nC:\\~ZOLVE\\~ZOLVE /P\r\nPATH C:\\DOS\r\n");
  EXPECT_EQ(pc.read("C:\\AUTOEXEC.BAK"), long_line + "\r\nPATH C:\\DOS\r\n\x1A");
  EXPECT_EQ(pc.read("C:\\CONFIG.SYS"), "FILES=20\r\nBUFFERS=20\r\n");
  EXPECT_EQ(pc.read("C:\\CONFIG.BAK"), "FILES=10\r\nBUFFERS=20\r\n");
  EXPECT_FALSE(pc.exists("C:\\AUTOEXEC.$$$"));
}

TEST_F(BootFiles, AMissingConfigSysFailsTheInstallation) {
  pc.run_as("TEST", [&](platform::Process& p) { return p.calls().remove("C:\\CONFIG.SYS") ? 0 : 1; });
  EXPECT_EQ(with_installer([&](Installer& installer) { read_files_value(installer); }), 1);
  // Error 2 is DOS's code for a file that was not found.
  EXPECT_THAT(shown(), HasSubstr("Error 2 Opening C:\\CONFIG.SYS"));
}

TEST_F(BootFiles, ANewFileThatCannotBePutInPlaceFailsAndTheOldOneStays) {
  // A directory where the backup goes: neither deleted nor renamed over, so the old file cannot move.
  pc.run_as("TEST",
            [&](platform::Process& p) { return p.calls().make_directory("C:\\AUTOEXEC.BAK") ? 0 : 1; });
  EXPECT_EQ(with_installer([&](Installer& installer) { edit_autoexec(installer, "C:\\~ZOLVE"); }), 1);
  EXPECT_THAT(shown(), HasSubstr(" Renaming C:\\AUTOEXEC.$$$"));
  // This is the text the test machine starts with, so the failed edit has changed nothing.
  EXPECT_EQ(pc.read("C:\\AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS;C:\\~ZOLVE\r\n");
}

}  // namespace
}  // namespace install
