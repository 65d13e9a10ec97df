#include "install_fixture.h"

#include <map>

namespace install {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Installation : public InstallerMachine {};

constexpr std::uint8_t F1_SCAN = 0x3B;

TEST_F(Installation, TypedAnswersInstallEverythingAndTheFrameStaysInPlace) {
  pc.pc.keyboard.type(platform::Key{0, F1_SCAN});  // help at the first question
  pc.type("Y\n\nY\nY\nY\n");

  EXPECT_EQ(install(""), 0);

  const std::string texts = shown();
  EXPECT_THAT(texts, HasSubstr("I n s t a l l a t i o n"));
  EXPECT_THAT(texts,
              HasSubstr("Monitor Fixed disks C (Y,N)? \r\n~ZOLVE has presented you with a list of disks"));
  EXPECT_THAT(texts, HasSubstr("will be prompted for each drive individualy."));
  EXPECT_THAT(texts, HasSubstr("C:\\~ZOLVE will be created"));
  EXPECT_THAT(texts, HasSubstr("In this computer the current value is 10"));
  EXPECT_THAT(texts, HasSubstr("Installation Complete"));

  for (const char* file :
       {"~ZOLVE.EXE", "~RESIDE.EXE", "~INSTALL.EXE", "~DISKS.CTL", "~BACKUPS.CTL", "~ZOLVE.PRM"})
    EXPECT_TRUE(pc.exists(std::string("C:\\~ZOLVE\\") + file)) << file;
  EXPECT_EQ(pc.read("C:\\AUTOEXEC.BAT"), "@ECHO OFF\r\nC:\\~ZOLVE\\~ZOLVE /P\r\nPATH C:\\DOS;C:\\~ZOLVE\r\n");
  EXPECT_EQ(pc.read("C:\\CONFIG.SYS"), "FILES=20\r\nBUFFERS=20\r\n");
  bool directory_recorded = false;
  for (const formats::TCatRec& record : catalogue('C'))
    directory_recorded = directory_recorded || (record.RECIND == 'D' && name_of(record.DATKEY) == "~ZOLVE");
  EXPECT_TRUE(directory_recorded);

  // The box and the panel above the dialogue, which scrolled beneath them.
  EXPECT_EQ(pc.pc.screen.character(0, 0), 0xC9);
  EXPECT_THAT(screen_row(2), HasSubstr("~ Z O L V E"));
  EXPECT_THAT(screen_row(2), HasSubstr("Press F1 for HELP"));
  EXPECT_THAT(screen_row(4), HasSubstr("Monitor drives:"));
  EXPECT_THAT(screen_row(6), HasSubstr("Installing into:"));
  EXPECT_THAT(screen_row(9), HasSubstr("Installation Complete"));
  EXPECT_EQ(pc.pc.screen.attribute(5, 3), 0x3F) << "a panel item: white on cyan";
  EXPECT_EQ(pc.pc.screen.attribute(8, 3), 0x34) << "the status line: red on cyan";
  EXPECT_EQ(pc.pc.screen.character(9, 79), 0xBC);
  EXPECT_EQ(pc.pc.screen.teletype_attribute, 0x07);
}

// What the installation leaves on a monitored drive is all catalogued, so that the checkers find it clean:
// the parameter file as the control files beside it, and the start-up files kept from before the edits.
TEST_F(Installation, CataloguesTheParameterFileAndTheStartUpFilesItKept) {
  EXPECT_EQ(install("Y\n\nY\nY\nY\n"), 0);
  ASSERT_TRUE(pc.exists("C:\\AUTOEXEC.BAK") && pc.exists("C:\\CONFIG.BAK"));
  std::map<std::string, formats::TCatRec> root;
  std::uint16_t installed = 0;
  for (const formats::TCatRec& record : catalogue('C')) {
    if (record.DATKEY.DIRNUM.get() == 0) root[name_of(record.DATKEY)] = record;
    if (record.RECIND == formats::CAT_DIRECTORY && name_of(record.DATKEY) == "~ZOLVE")
      installed = record.dirkey();
  }
  EXPECT_TRUE(root.contains("AUTOEXEC.BAK"));
  EXPECT_TRUE(root.contains("CONFIG.BAK"));
  bool parameters = false;
  for (const formats::TCatRec& record : catalogue('C'))
    if (record.DATKEY.DIRNUM.get() == installed && name_of(record.DATKEY) == "~ZOLVE.PRM") {
      parameters = true;
      EXPECT_EQ(record.FLAGS, formats::ZLVNOZLV);
      EXPECT_EQ(record.BACKMAX, formats::BACKMAX_NONE);
    }
  EXPECT_TRUE(parameters);
}

TEST_F(Installation, NothingIsWrittenBeforeTheLastQuestionIsAnsweredYes) {
  EXPECT_EQ(install("Y\n\nY\nY\nN\n"), 0);
  EXPECT_THAT(screen_row(9), HasSubstr("Installation Abandoned"));
  EXPECT_FALSE(pc.exists("C:\\~ZOLVE"));
  EXPECT_FALSE(pc.exists("C:\\~ZOLVE.IDX"));
  EXPECT_FALSE(pc.exists("C:\\AUTOEXEC.BAK"));
}

TEST_F(Installation, ChosenDrivesGetCataloguesAndTheOthersAreSearched) {
  pc.add_hard_disk('D');
  pc.write("D:\\GREP.EXE", "x");
  EXPECT_EQ(install("N\nY\nN\n\\TOOLS\nN\nN\nY\n"), 0);
  EXPECT_THAT(shown(), HasSubstr("C:\\TOOLS will be created"));
  EXPECT_TRUE(pc.exists("C:\\~ZOLVE.IDX"));
  EXPECT_FALSE(pc.exists("D:\\~ZOLVE.IDX"));
  EXPECT_EQ(pc.read("C:\\TOOLS\\~DISKS.CTL").substr(24), std::string("C\0\0\0\0", 5));
  EXPECT_THAT(pc.read("C:\\TOOLS\\~ZOLVE.PRM"), HasSubstr("\r\nIgnoreProgram  GREP\r\n"));
  EXPECT_EQ(pc.read("C:\\AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS;C:\\~ZOLVE\r\n");
  EXPECT_FALSE(pc.exists("C:\\CONFIG.BAK"));
}

TEST_F(Installation, PathsMustBeFullyQualifiedAndReachable) {
  EXPECT_EQ(install("Y\nTOOLS\nC:\\NO\\SUCH\n\n"), 1);  // the input then ends: Ctrl-C
  EXPECT_THAT(shown(), HasSubstr("Path must be fully qualified"));
  EXPECT_THAT(shown(), HasSubstr("Invalid Path C:\\NO\\SUCH"));
}

TEST_F(Installation, MoreThanFiveDrivesAreAskedOneByOne) {
  for (const char drive : {'B', 'D', 'E', 'F', 'G'}) pc.add_hard_disk(drive);
  // All six chosen one by one, so every disk is asked again; then B and C alone.
  EXPECT_EQ(install("Y\nY\nY\nY\nY\nY\nY\nY\nY\nN\nN\nN\nN\n\nN\nN\nY\n"), 0);
  EXPECT_THAT(shown(), HasSubstr("Cannot Monitor all these, Maximum number of Drives supported is 5"));
  EXPECT_EQ(pc.read("C:\\~ZOLVE\\~DISKS.CTL").substr(24), std::string("BC\0\0\0", 5));
}

TEST_F(Installation, AnInstalledButInactiveSystemIsReplacedOnlyWhenAsked) {
  ASSERT_EQ(install("Y\n\nY\nY\nY\n"), 0);
  EXPECT_EQ(install("Y\n\nN\n"), 0);
  EXPECT_THAT(shown(), HasSubstr("File C:\\~ZOLVE.IDX Already exists"));
  EXPECT_THAT(shown(), HasSubstr("~ZOLVE appears to be installed but not active, it should be active"));
  EXPECT_THAT(screen_row(9), HasSubstr("Install Abandoned"));
}

TEST_F(Installation, AMissingProgramOnTheDisketteFailsTheInstallation) {
  pc.run_as("TEST", [&](platform::Process& p) { return p.calls().remove("A:\\~RESIDE.EXE") ? 0 : 1; });
  EXPECT_EQ(install("Y\n\nN\nN\nY\n"), 1);
  EXPECT_THAT(shown(), HasSubstr("Error 2 Opening on last file"));
  EXPECT_THAT(screen_row(9), HasSubstr("Installation failed"));
  EXPECT_FALSE(pc.exists("C:\\~ZOLVE.IDX"));
}

}  // namespace
}  // namespace install
