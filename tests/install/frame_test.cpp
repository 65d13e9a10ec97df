#include "common/open_system.h"
#include "install/catalogue_scan.h"
#include "install/control_files_setup.h"
#include "install_fixture.h"

namespace install {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Frame : public InstallerMachine {
 protected:
  using InstallerMachine::InstallerMachine;
};

struct SwitchCase {
  std::string tail;
  int code;
  std::string shows;
};

TEST_F(Frame, SwitchesAndParametersGiveUsageOrInvalidParameter) {
  const std::vector<SwitchCase> cases = {
      {" /?", 0, "Installs, Upgrades and Tailors ~ZOLVE"},
      {" /M /?", 0, "use the /F option"},
      {" /m/?", 0, "use the /F option"},
      {" SETUP", 0, "No parameters are required under normal conditions, just follow the directions"},
      {" /X", 9, "Invalid Parameter"},
      {" /FM", 9, "Invalid Parameter"},
      {" /", 9, "Invalid Parameter"},
      {" /? /X", 0, "Installs, Upgrades and Tailors ~ZOLVE"},
      {" SETUP /X", 9, "Invalid Parameter"},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::size_t before = shown().size();
    EXPECT_EQ(install("", c.tail), c.code);
    EXPECT_THAT(shown().substr(before), HasSubstr(c.shows));
  }
}

class OldDos : public Frame {
 protected:
  static testing_support::TestMachineOptions dos4() {
    testing_support::TestMachineOptions options;
    options.dos.major_version = 4;
    return options;
  }
  OldDos() : Frame(dos4()) {}
};

TEST_F(OldDos, OnlyDosFiveOrSixWillDo) {
  EXPECT_EQ(install(""), 1);
  EXPECT_THAT(shown(), HasSubstr("~ZOLVE Requires DOS 5 or 6\r\nInstallation Failed\r\n"));
}

// An installed system opened by path ("/F"): control files in C:\~ZOLVE and a catalogue of C:, with
// the stamps given.
class ForcedOpen : public Frame {
 protected:
  void make_system(std::string_view disks_stamp, std::string_view upgdate, std::string_view backups_stamp) {
    ASSERT_EQ(with_installer([&](Installer& installer) {
                (void)installer.process.calls().make_directory("C:\\~ZOLVE");
                create_backups_ctl(installer, "C:\\~ZOLVE");
                create_disks_ctl(installer, "C:\\~ZOLVE", "C");
                ASSERT_TRUE(common::create_catalogue(installer.process, "C:\\~ZOLVE"));
                build_drive_catalogue(installer, 'C', ScanMode::build);
              }),
              0);
    std::string disks = pc.read("C:\\~ZOLVE\\~DISKS.CTL");
    disks.replace(8, 8, disks_stamp);
    disks.replace(16, 8, upgdate);
    pc.write("C:\\~ZOLVE\\~DISKS.CTL", disks);
    std::string backups = pc.read("C:\\~ZOLVE\\~BACKUPS.CTL");
    backups.replace(8, 8, backups_stamp);
    pc.write("C:\\~ZOLVE\\~BACKUPS.CTL", backups);
  }
};

TEST_F(ForcedOpen, FilesOfTheProgramsOwnGendateAreAnInstalledSystem) {
  make_system("95/12/12", "94/06/01", "95/12/12");
  EXPECT_EQ(install("\nN\nN\nN\n", " /F"), 0);
  EXPECT_THAT(shown(), HasSubstr("T a i l o r i n g"));
  EXPECT_THAT(shown(), HasSubstr("Tailoring Abandoned"));
  EXPECT_THAT(shown(), Not(HasSubstr("I n s t a l l a t i o n")));
}

TEST_F(ForcedOpen, FilesPartlyOlderAndPartlyNewerAreAGendateInconsistency) {
  make_system("94/06/01", "94/06/01", "96/01/10");
  EXPECT_EQ(install("\n", " /F"), 1);
  EXPECT_THAT(shown(), HasSubstr("Gendate inconsistency"));
}

TEST_F(ForcedOpen, ANewerSystemIsDowngradedOnlyWhenAskedAndNotBelowItsLastUpgrade) {
  make_system("96/01/10", "94/06/01", "96/01/10");
  EXPECT_EQ(install("\n?\nN\n", " /F"), 0);
  EXPECT_THAT(shown(), HasSubstr("~ZOLVE is already newer than this program's Gendate of 95/12/12"));
  EXPECT_THAT(shown(), HasSubstr("Do you wish to DOWNGRADE ~ZOLVE to this date (Y,N)? "));
  EXPECT_THAT(shown(), HasSubstr("you really want to downgrade ~ZOLVE."));

  make_system("96/01/10", "96/01/01", "96/01/10");
  EXPECT_EQ(install("\n", " /F"), 1);
  EXPECT_THAT(shown(),
              HasSubstr("~ZOLVE Cannot be downgraded beyond last Database upgrade date of 96/01/01"));
}

TEST_F(ForcedOpen, ASystemThatCannotBeOpenedEndsWithExitCodeOne) {
  pc.run_as("TEST", [&](platform::Process& p) { return p.calls().make_directory("C:\\~ZOLVE") ? 0 : 1; });
  EXPECT_EQ(install("\n", " /F"), 1);
  EXPECT_THAT(shown(), HasSubstr("Error 2 Opening"));
}

TEST_F(Frame, FixedDisksComeInTheOrderOfDosChainAndDiskettesAreLeftOut) {
  pc.add_hard_disk('E');
  pc.add_hard_disk('D');
  std::string disks;
  ASSERT_EQ(with_installer([&](Installer& installer) { disks = list_fixed_disks(installer); }), 0);
  EXPECT_EQ(disks, "CDE");
}

}  // namespace
}  // namespace install
