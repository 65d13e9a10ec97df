/*
 * Checks the files the installer writes into its directory: the headers of the two control files,
 * compared byte by byte, and the parameter file with its IgnoreProgram lines. The parameter file
 * depends on the candidates array, which the drive scan and read_parameter_file fill before
 * write_parameter_file turns it into lines. The tests set entries by hand to stand for a scan. An
 * update has to read the old file first, or names it already holds would be proposed again.
 */
#include "install/control_files_setup.h"

#include <cstring>

#include "install_fixture.h"

namespace install {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ControlFiles : public InstallerMachine {
 protected:
  // The control and parameter files are written into this directory, so it has to exist before a
  // test runs the installer.
  void SetUp() override {
    pc.run_as("TEST", [&](platform::Process& p) { return p.calls().make_directory("C:\\~ZOLVE") ? 0 : 1; });
  }
};

TEST_F(ControlFiles, NewHeadersDescribeAnEmptyPoolOnTheChosenDrives) {
  ASSERT_EQ(with_installer([&](Installer& installer) {
              create_backups_ctl(installer, "C:\\~ZOLVE");
              create_disks_ctl(installer, "C:\\~ZOLVE", "CE");
            }),
            0);
  const std::string disks = pc.read("C:\\~ZOLVE\\~DISKS.CTL");
  ASSERT_EQ(disks.size(), 29u);
  // The 29 bytes are 8 of binary fields, two dates of 8 with nothing between them, and 5 for the
  // drive letters, padded with zeros. The lengths are given to std::string because the zeros would
  // otherwise end the text early.
  EXPECT_EQ(disks, std::string("\x01\x00\x01\x00\x00\x00\x00\x00", 8) + "95/12/1294/06/01" +
                       std::string("CE\0\0\0", 5));
  const std::string backups = pc.read("C:\\~ZOLVE\\~BACKUPS.CTL");
  ASSERT_EQ(backups.size(), 39u);
  // Here 8 binary bytes, a date of 8, 9 zeros and 14 blanks make the 39.
  EXPECT_EQ(backups,
            std::string("\0\0\0\0\x01\0\0\0", 8) + "95/12/12" + std::string(9, '\0') + std::string(14, ' '));
}

TEST_F(ControlFiles, ANewParameterFileProposesTheProgramsTheScanFound) {
  ASSERT_EQ(with_installer([&](Installer& installer) {
              installer.candidates[1] = Candidate::CAND_FOUND;  // GREP
              installer.candidates[5] = Candidate::CAND_FOUND;  // NAV
              write_parameter_file(installer, "C:\\~ZOLVE", true);
            }),
            0);
  // A candidate that was found gets an active line, and one that was not gets the same line behind
  // an asterisk, as a comment to switch on by hand. UPDT and SETUP are active without having been
  // found.
  EXPECT_EQ(
      pc.read("C:\\~ZOLVE\\~ZOLVE.PRM"),
      "*\r\n* Initial Parameter file for ~ZOLVE\r\n* Created by Gen 95/12/12\r\n*\r\n"
      "* Programs requiring accesses to be ignored\r\n*\r\n"
      "* IgnoreProgram  FILEFIND\r\nIgnoreProgram  GREP\r\n* IgnoreProgram  LPSCAN\r\n"
      "* IgnoreProgram  SCAN\r\n* IgnoreProgram  SFIND\r\nIgnoreProgram  NAV\r\n* IgnoreProgram  TAPE\r\n"
      "* IgnoreProgram  NBWIN\r\n* IgnoreProgram  BACKUP\r\n* IgnoreProgram  VET\r\n"
      "* IgnoreProgram  FINDVIRU\r\n* IgnoreProgram  MSBACKUP\r\n* IgnoreProgram  MSBACKDB\r\n"
      "* IgnoreProgram  ~XAUDIT\r\n"
      "IgnoreProgram  UPDT      From Microsoft, used when installing Windows\r\n"
      "IgnoreProgram  SETUP     From various vendors\r\n"
      "* IgnoreProgram  LL3       If you feel that way inclined\r\n"
      "* IgnoreProgram  LLP       If you feel that way inclined\r\n"
      "* IgnoreProgram  PKZIP     If you feel that way inclined\r\n"
      "* IgnoreProgram  VIEW      If you feel that way inclined\r\n");
  // The text is first written under the name ~ZOLVE.$$$ and then renamed, so no such file may
  // remain.
  EXPECT_FALSE(pc.exists("C:\\~ZOLVE\\~ZOLVE.$$$"));
}

TEST_F(ControlFiles, AnUpdateKeepsTheOldLinesAndProposesOnlyWhatTheyDoNotName) {
  // The first line names GREP with a short keyword and in lower case, and still counts as naming
  // it. The second names NAV under another keyword, which is no IgnoreProgram line.
  const std::string old = "IgnProg  grep\r\nIgnoreZolved NAV\r\n* a comment\r\n\r\n";
  pc.write("C:\\~ZOLVE\\~ZOLVE.PRM", old);
  std::array<Candidate, IGNORE_CANDIDATES.size()> flags{};
  ASSERT_EQ(with_installer([&](Installer& installer) {
              installer.install_dir = "C:\\~ZOLVE";
              read_parameter_file(installer);
              // Set after the old file is read, so that the update has to add an IgnoreProgram
              // line for NAV beside the old IgnoreZolved one.
              installer.candidates[5] = Candidate::CAND_FOUND;  // NAV.EXE on a disk
              flags = installer.candidates;
              write_parameter_file(installer, "C:\\~ZOLVE", false);
            }),
            0);
  EXPECT_EQ(flags[1], Candidate::CAND_LISTED);
  const std::string updated = pc.read("C:\\~ZOLVE\\~ZOLVE.PRM");
  EXPECT_EQ(updated.substr(0, old.size()), old);
  // LPSCAN follows FILEFIND directly: GREP, which stands between them in a new file, is left out
  // because it is listed.
  EXPECT_THAT(
      updated.substr(old.size()),
      ::testing::StartsWith(
          "*\r\n* Updated by Gen 95/12/12\r\n*\r\n* IgnoreProgram  FILEFIND\r\n* IgnoreProgram  LPSCAN\r\n"));
  EXPECT_THAT(updated, HasSubstr("\r\nIgnoreProgram  NAV\r\n"));
  // The fixed lines such as UPDT belong to a new file; an update does not add them.
  EXPECT_THAT(updated, ::testing::Not(HasSubstr("UPDT")));
  EXPECT_EQ(pc.read("C:\\~ZOLVE\\~ZOLVE.BAK"), old);
}

TEST_F(ControlFiles, AnUpdateWithoutAnOldFileWritesACompleteNewOne) {
  // The false asks for an update, but with no old file to extend the result is the full initial
  // text.
  ASSERT_EQ(
      with_installer([&](Installer& installer) { write_parameter_file(installer, "C:\\~ZOLVE", false); }), 0);
  EXPECT_THAT(pc.read("C:\\~ZOLVE\\~ZOLVE.PRM"), HasSubstr("* Initial Parameter file for ~ZOLVE"));
}

TEST_F(ControlFiles, AParameterFileLineItCannotReadStopsTheRun) {
  pc.write("C:\\~ZOLVE\\~ZOLVE.PRM", "IgnoreProgram GREP\r\nIgnore NAV\r\n");
  const int code = with_installer([&](Installer& installer) {
    installer.install_dir = "C:\\~ZOLVE";
    read_parameter_file(installer);
  });
  EXPECT_EQ(code, 1);
  // The line at fault is shown just before the message, and the valid GREP line above it does not
  // save the run.
  EXPECT_THAT(shown(), HasSubstr("Ignore NAV\r\nError in PRM file"));
}

TEST_F(ControlFiles, AParameterFileThatCannotBePutInPlaceFailsTheInstallation) {
  // A directory holding the backup's name keeps the old file from being moved aside, so the new
  // one cannot take its place.
  pc.run_as("TEST",
            [&](platform::Process& p) { return p.calls().make_directory("C:\\~ZOLVE\\~ZOLVE.BAK") ? 0 : 1; });
  pc.write("C:\\~ZOLVE\\~ZOLVE.PRM", "* old\r\n");
  const int code =
      with_installer([&](Installer& installer) { write_parameter_file(installer, "C:\\~ZOLVE", true); });
  EXPECT_EQ(code, 1);
  EXPECT_THAT(shown(), HasSubstr(" Renaming C:\\~ZOLVE\\~ZOLVE.$$$"));
  // The failure comes before the old file is touched, so the user's settings survive it.
  EXPECT_EQ(pc.read("C:\\~ZOLVE\\~ZOLVE.PRM"), "* old\r\n");
}

}  // namespace
}  // namespace install
