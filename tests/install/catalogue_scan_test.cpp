/*
 * Runs the installer's drive scan on a test machine and checks the catalogue records and screen
 * text it leaves. Each test puts files on the machine's drives, runs the scan inside
 * with_installer, whose result is the installer's exit code, and then reads the records back with
 * catalogue(). A build needs the catalogue files to exist before the scan starts, while a search
 * works without them and reports through the installer's candidates array.
 */
#include "install/catalogue_scan.h"

#include <fstream>

#include "common/open_system.h"
#include "install_fixture.h"

namespace install {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class CatalogueScan : public InstallerMachine {
 protected:
  using InstallerMachine::InstallerMachine;
  // In build mode the empty catalogue is created first, from a base name such as D:\~ZOLVE that
  // yields ~ZOLVE.DAT and ~ZOLVE.IDX in the root. ASSERT_TRUE returns from the lambda alone, so a
  // failed creation skips the scan and is reported as a test failure.
  int build(char drive, ScanMode mode) {
    return with_installer([&](Installer& installer) {
      if (mode == ScanMode::build) {
        ASSERT_TRUE(common::create_catalogue(installer.process, std::string(1, drive) + ":\\~ZOLVE"));
      }
      build_drive_catalogue(installer, drive, mode);
    });
  }
};

// What one record should hold. parent is the number of the directory the entry lies in, 0 for the
// root. dirkey is compared with BACKPTR, which carries a directory's own number, the next free
// number in the control record, and 0 for a file.
struct Expected {
  std::string name;
  char kind;
  std::uint16_t parent;
  std::uint8_t flags;
  std::uint8_t backmax;
  std::uint32_t dirkey;
};

TEST_F(CatalogueScan, NumbersDirectoriesDepthFirstAndMarksTheSystemsOwnFiles) {
  for (const char* directory : {"C:\\A", "C:\\A\\B", "C:\\C", "C:\\X.TMP"})
    pc.run_as("TEST", [&](platform::Process& p) { return p.calls().make_directory(directory) ? 0 : 1; });
  // SWAP.SWP, EDIT.$$$ and JUNK.TMP get no record. X.TMP is a directory, so its extension does not
  // matter: it gets a number, and the LOG inside it gets a record.
  for (const char* file : {"C:\\A\\COMMAND.COM", "C:\\A\\B\\NOTES.TXT", "C:\\C\\~DISKS.CTL",
                           "C:\\C\\SWAP.SWP", "C:\\C\\EDIT.$$$", "C:\\X.TMP\\LOG", "C:\\JUNK.TMP"})
    pc.write(file, "x");
  // A name DOS opens as the printer, made on the host: no file of the drive.
  std::ofstream(pc.folder() / "C" / "PRN.LOG") << "x";

  ASSERT_EQ(build('C', ScanMode::build), 0);

  // Records come back ordered by parent number and then by name, so B, in directory 1, follows the
  // whole root. The numbers follow the walk instead: A is 1, B inside it 2, and C only then 3.
  std::vector<Expected> expected = {
      {"", 'C', 0, 0, 0, 5},  // the control record: NEXTKEY after directories 1 to 4
      {"A", 'D', 0, 0, 0, 1},
      {"AUTOEXEC.BAT", 'F', 0, 0x20, 1, 0},
      {"C", 'D', 0, 0, 0, 3},
      {"CONFIG.SYS", 'F', 0, 0x20, 1, 0},
      {"X.TMP", 'D', 0, 0, 0, 4},
      {"~ZOLVE.DAT", 'F', 0, 0x20, 0, 0},
      {"~ZOLVE.IDX", 'F', 0, 0x20, 0, 0},
      {"B", 'D', 1, 0, 0, 2},
      {"COMMAND.COM", 'F', 1, 0, 1, 0},  // a system file only in the root
      {"NOTES.TXT", 'F', 2, 0, 1, 0},
      {"~DISKS.CTL", 'F', 3, 0x20, 0, 0},  // in any directory
      {"LOG", 'F', 4, 0, 1, 0},
  };
  const auto records = catalogue('C');
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const formats::TCatRec& record = records[i];
    SCOPED_TRACE(expected[i].name);
    // The control record has no name to compare; its key is checked as a whole below.
    if (record.RECIND != 'C') {
      EXPECT_EQ(name_of(record.DATKEY), expected[i].name);
    }
    EXPECT_EQ(record.RECIND, expected[i].kind);
    EXPECT_EQ(record.DATKEY.DIRNUM.get(), expected[i].parent);
    EXPECT_EQ(record.FLAGS, expected[i].flags);
    EXPECT_EQ(record.BACKMAX, expected[i].backmax);
    EXPECT_EQ(record.BACKPTR.get(), expected[i].dirkey);
    EXPECT_EQ(record.ACCDT.get(), 0u);
    if (record.RECIND == 'C') {
      EXPECT_EQ(record.DATKEY, formats::TCatKey{});
      EXPECT_EQ(record.gendate(), "95/12/12");
    } else {
      EXPECT_EQ(record.ACCWHO.view(), "        ");
    }
  }
  EXPECT_THAT(shown(), HasSubstr("Processing subdirectory ---> B"));
  // The thirteen records less the control record and four directories leave eight files, so the
  // skipped names are not counted either.
  EXPECT_THAT(shown(), HasSubstr("8 Files and 4 Directories Processed"));
}

TEST_F(CatalogueScan, AnEmptyDriveHoldsItsTwoCatalogueFilesAndTheControlRecord) {
  pc.add_hard_disk('D');
  ASSERT_EQ(build('D', ScanMode::build), 0);
  const auto records = catalogue('D');
  // The catalogue's two files are already on the drive when the scan runs, so they are listed in
  // their own catalogue. No directory has taken a number, which leaves 1 as the next.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].RECIND, 'C');
  EXPECT_EQ(records[0].BACKPTR.get(), 1u);
  EXPECT_EQ(name_of(records[1].DATKEY), "~ZOLVE.DAT");
  EXPECT_EQ(name_of(records[2].DATKEY), "~ZOLVE.IDX");
  EXPECT_THAT(shown(), HasSubstr("2 Files and 0 Directories Processed"));
}

TEST_F(CatalogueScan, SearchModeFindsIgnoreCandidatesAndWritesNothing) {
  pc.add_hard_disk('D');
  pc.run_as("TEST", [&](platform::Process& p) { return p.calls().make_directory("D:\\TOOLS") ? 0 : 1; });
  for (const char* file : {"D:\\TOOLS\\NAV.EXE", "D:\\GREP.BAT", "D:\\NAVIGATE.EXE", "D:\\SCAN.OVL"})
    pc.write(file, "x");

  std::array<Candidate, IGNORE_CANDIDATES.size()> flags{};
  ASSERT_EQ(with_installer([&](Installer& installer) {
              // The indices follow IGNORE_CANDIDATES: 0 is FILEFIND, 1 GREP, 3 SCAN and 5 NAV.
              installer.candidates[1] = Candidate::CAND_LISTED;  // GREP, named by the parameter file already
              build_drive_catalogue(installer, 'D', ScanMode::search);
              // The array is copied out inside the lambda, where the installer can be reached.
              flags = installer.candidates;
            }),
            0);
  EXPECT_EQ(flags[5], Candidate::CAND_FOUND);   // NAV
  // SCAN.OVL is enough to find SCAN, so the extension plays no part in the match.
  EXPECT_EQ(flags[3], Candidate::CAND_FOUND);   // SCAN
  // GREP.BAT is on the drive, yet a name that the parameter file already holds must not drop back
  // to found, or an update would propose it again.
  EXPECT_EQ(flags[1], Candidate::CAND_LISTED);  // GREP stays listed
  EXPECT_EQ(flags[0], Candidate::CAND_ABSENT);
  EXPECT_FALSE(pc.exists("D:\\~ZOLVE.IDX"));
  EXPECT_THAT(shown(), HasSubstr("Searching subdirectory ---> TOOLS"));
  // No catalogue was created, so the count is just the four files written above.
  EXPECT_THAT(shown(), HasSubstr("4 Files and 1 Directories Processed"));
}

TEST_F(CatalogueScan, TheInstallDirectoryGetsTheParameterFilesRecordOnce) {
  pc.run_as("TEST", [&](platform::Process& p) { return p.calls().make_directory("C:\\~ZOLVE") ? 0 : 1; });
  pc.write("C:\\~ZOLVE\\~DISKS.CTL", "x");
  pc.write("C:\\~ZOLVE\\~ZOLVE.PRM", "*\r\n");
  ASSERT_EQ(with_installer([&](Installer& installer) {
              // The scan meets ~ZOLVE.PRM on the disk in the very directory that is named here as
              // the install directory, and the two must not add up to two records.
              installer.install_dir = "C:\\~ZOLVE";
              ASSERT_TRUE(common::create_catalogue(installer.process, "C:\\~ZOLVE"));
              build_drive_catalogue(installer, 'C', ScanMode::build);
            }),
            0);
  // Counting instead of stopping at the first match makes a duplicate show.
  int parameter_files = 0;
  for (const formats::TCatRec& record : catalogue('C')) {
    if (name_of(record.DATKEY) != "~ZOLVE.PRM") continue;
    ++parameter_files;
    EXPECT_EQ(record.FLAGS, 0x20);
    EXPECT_EQ(record.BACKMAX, 0);
  }
  EXPECT_EQ(parameter_files, 1);
}

class SmallDisk : public CatalogueScan {
 protected:
  // Eight clusters of 8192 bytes make a disk of 65536 bytes. The function is static because its
  // result goes to the base class's constructor, before this object exists.
  static testing_support::TestMachineOptions eight_clusters() {
    testing_support::TestMachineOptions options;
    options.size_limit = 8 * 8192;
    return options;
  }
  SmallDisk() : CatalogueScan(eight_clusters()) {}
};

TEST_F(SmallDisk, AFullDiskEndsTheInstallationWithDiskOutOfSpace) {
  // The catalogue is created in a run of its own, so that the index has its cluster before the
  // filler files take the rest.
  ASSERT_EQ(with_installer([&](Installer& installer) {
              ASSERT_TRUE(common::create_catalogue(installer.process, "C:\\~ZOLVE"));
            }),
            0);
  // AUTOEXEC.BAT, CONFIG.SYS, the index and these fill every cluster: the data file cannot grow.
  for (int i = 0; i < 5; ++i) pc.write("C:\\FILL" + std::to_string(i), "x");
  const int code =
      with_installer([&](Installer& installer) { build_drive_catalogue(installer, 'C', ScanMode::build); });
  // The scan ends the installer with exit code 1 in the middle of its work, so the closing line
  // with the totals is never shown.
  EXPECT_EQ(code, 1);
  EXPECT_THAT(shown(), HasSubstr("Disk out of space"));
  EXPECT_THAT(shown(), Not(HasSubstr("Processed")));
}

}  // namespace
}  // namespace install
