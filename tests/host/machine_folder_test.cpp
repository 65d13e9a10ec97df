/*
 * Makes machines in a scratch folder and loads them back, to check what a new machine holds and
 * which folders are refused. Most tests make a good machine first, then change its files or
 * machine.ini by hand and call make or load again. Refusals come as a HostFault, and several tests
 * also check that the disk was left as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>

#include "host/host_fault.h"
#include "host/shelf.h"
#include "machine_fixture.h"
#include "platform/disk/fat_volume.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using NewMachine = MachineFolder;

TEST_F(NewMachine, HasDosOnCTheInstallationDisketteInAAndTenBlanks) {
  make();
  const std::string autoexec = read(root / "C" / "AUTOEXEC.BAT");
  EXPECT_THAT(autoexec, HasSubstr("PATH C:\\DOS;C:\\~ZOLVE\r\n"));
  EXPECT_TRUE(fs::is_regular_file(root / "C" / "CONFIG.SYS"));
  EXPECT_TRUE(fs::is_directory(root / "C" / "DOS"));
  EXPECT_TRUE(fs::is_directory(root / "C" / "WINDOWS"));
  // Reads the link's own text, so this also holds the link to a path relative to the machine's
  // folder.
  EXPECT_EQ(fs::read_symlink(root / "A"), fs::path("shelf/install.img"));
  // symlink_status looks at the link itself, so even a link that leads nowhere would fail this
  // check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "B")));

  std::vector<std::string> images;
  for (const auto& entry : fs::directory_iterator(root / "shelf")) {
    images.push_back(entry.path().filename().string());
    EXPECT_EQ(fs::file_size(entry.path()), 1'474'560u) << entry.path();
    EXPECT_TRUE(platform::open_fat_image(entry.path()).has_value()) << entry.path();
  }
  // A folder is listed in no set order. Once sorted, the two-digit names put blank01 first,
  // blank10 at index 9 and install last, 11 in all.
  std::ranges::sort(images);
  EXPECT_EQ(images.front(), "blank01.img");
  EXPECT_EQ(images[9], "blank10.img");
  EXPECT_EQ(images.back(), "install.img");
  EXPECT_EQ(images.size(), 11u);

  const MachineConfig loaded = load_machine(root);
  EXPECT_EQ(loaded.country, 1);
  ASSERT_EQ(loaded.hard_disks.size(), 1u);
  EXPECT_EQ(loaded.hard_disks[0].folder, fs::canonical(root / "C"));
}

TEST_F(NewMachine, IsRefusedOverAMachineOrAFolderInUseAndChangesNothing) {
  make();
  write(root / "C" / "LEDGER.DAT", "figures");
  const std::string ini = read(root / "machine.ini");
  EXPECT_THROW(make(), HostFault);
  EXPECT_EQ(read(root / "machine.ini"), ini);
  EXPECT_EQ(read(root / "C" / "LEDGER.DAT"), "figures");

  // From here the root is a folder that was never a machine: it has no machine.ini, only
  // somebody's file.
  root = folder("letters");
  write(root / "mother.txt", "dear");
  EXPECT_THROW(make(), HostFault);
  EXPECT_EQ(fs::directory_iterator(root)->path().filename(), "mother.txt");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// Ctrl-C in the middle of `zolve new` leaves a half-made machine without machine.ini; the next
// `zolve new` (and so the next ./run.sh) makes it again where it would have refused the folder.
TEST_F(NewMachine, IsMadeAgainOverOneThatWasStoppedHalfWay) {
  make();
  fs::remove(root / "machine.ini");
  fs::remove_all(root / "shelf");
  // Puts the marker of an unfinished machine back by hand, since the finished make above is the
  // starting point. The second make must also take it away.
  write(root / ".unfinished", "");
  make();
  EXPECT_TRUE(fs::is_regular_file(root / "machine.ini"));
  EXPECT_TRUE(fs::is_regular_file(root / "shelf" / "blank10.img"));
  EXPECT_FALSE(fs::exists(root / ".unfinished"));
  EXPECT_EQ(load_machine(root).hard_disks.size(), 1u);
}

TEST_F(NewMachine, AddsAnExistingFolderAsAHardDiskAndWritesNothingIntoIt) {
  const fs::path ledgers = folder("ledgers");
  write(ledgers / "1993.DAT", "old");
  // The letter is given in lower case and must come back as 'D'.
  make({parse_disk_option("d=" + ledgers.string())});

  EXPECT_EQ(std::distance(fs::directory_iterator(ledgers), fs::directory_iterator()), 1);
  const MachineConfig loaded = load_machine(root);
  ASSERT_EQ(loaded.hard_disks.size(), 2u);
  EXPECT_EQ(loaded.hard_disks[1].letter, 'D');
  EXPECT_EQ(loaded.hard_disks[1].folder, fs::canonical(ledgers));
}

TEST_F(NewMachine, RefusesABadDiskOption) {
  // The folder exists, so the first option can be refused only for its letter. The others have no
  // "=", a digit for a letter, and a folder that isn't there.
  folder("ledgers");
  for (const std::string& option : {"C=" + (scratch / "ledgers").string(), std::string("ledgers"),
                                    "1=" + scratch.string(), "D=" + (scratch / "nowhere").string()}) {
    EXPECT_THROW(parse_disk_option(option), HostFault) << option;
  }
}

// One machine.ini section. It ends with a line break, so that sections can be joined, as the case
// with D: and E: does.
std::string disk(char letter, const std::string& folder) {
  return "[" + std::string(1, letter) + "]\nfolder = " + folder + "\ncluster = 8192\n";
}

// Each case gives D: (and maybe E:) a folder that the system would move its own files out of.
TEST_F(MachineFolder, RefusesAHardDiskFolderThatHoldsTheMachineADisketteOrAnotherDisk) {
  const struct {
    std::string name;
    std::function<std::string(MachineFolder&)> disks;  // sections added to machine.ini
    std::string said;
  } cases[] = {
      {"the machine's parent", [](MachineFolder& m) { return disk('D', m.scratch.string()); },
       "holds the machine"},
      {"the machine itself", [](MachineFolder&) { return disk('D', "."); }, "holds the machine"},
      {"a link to the machine's parent",
       [](MachineFolder& m) {
         // The path as written doesn't contain the machine's; only following the link shows that
         // it does.
         fs::create_directory_symlink(m.scratch, m.folder("links") / "up");
         return disk('D', (m.scratch / "links" / "up").string());
       },
       "holds the machine"},
      {"the shelf", [](MachineFolder&) { return disk('D', "shelf"); }, "holds the diskette in A:"},
      {"the diskette in B:",
       [](MachineFolder& m) {
         // This folder lies beside the machine, so the diskette that B links to is the only reason
         // to refuse it.
         const fs::path outside = m.folder("outside");
         fs::copy_file(m.root / "shelf" / "blank01.img", outside / "mine.img");
         fs::create_symlink(outside / "mine.img", m.root / "B");
         return disk('D', outside.string());
       },
       "holds the diskette in B:"},
      {"C:'s folder", [](MachineFolder&) { return disk('D', "C"); }, "holds the folder of"},
      {"a folder inside C:",
       [](MachineFolder& m) {
         // Here the later disk is the inner one: C: holds D:, so the message names D:. The check
         // must work in both directions.
         fs::create_directory(m.root / "C" / "SUB");
         return disk('D', "C/SUB");
       },
       "holds the folder of D:"},
      {"E: inside D:",
       [](MachineFolder& m) {
         m.folder("d/e");
         return disk('D', (m.scratch / "d").string()) + disk('E', (m.scratch / "d" / "e").string());
       },
       "holds the folder of E:"},
  };
  for (const auto& refused : cases) {
    // make() refuses a folder that already has a machine, and links or folders from the case
    // before could change the outcome, so each case starts from nothing.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    make();
    // The old text is read and the sections are built before write() opens the file, which empties
    // it. Building them may also create the folders and links they name.
    write(root / "machine.ini", read(root / "machine.ini") + refused.disks(*this));
    try {
      load_machine(root);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << refused.name;
    } catch (const HostFault& fault) {
      EXPECT_THAT(fault.what(), HasSubstr(refused.said)) << refused.name;
    }
  }
}

TEST_F(NewMachine, RefusesADiskFolderThatHoldsTheMachineBeforeWritingAnything) {
  // The scratch folder is the parent of a root that doesn't exist yet, so the refusal has to work
  // from the path alone.
  EXPECT_THROW(make({parse_disk_option("D=" + scratch.string())}), HostFault);
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(MachineFolder, AMissingMachineOrDiskFolderSaysWhatToDo) {
  try {
    load_machine(root);
    ADD_FAILURE();
  } catch (const HostFault& fault) {
    EXPECT_THAT(fault.what(), HasSubstr("zolve new"));
  }
  make({parse_disk_option("D=" + folder("ledgers").string())});
  // The folder must exist while the machine is made, and go afterwards, so that machine.ini names
  // a disk that is no longer there.
  fs::remove(scratch / "ledgers");
  try {
    load_machine(root);
    ADD_FAILURE();
  } catch (const HostFault& fault) {
    EXPECT_THAT(fault.what(), HasSubstr("of D: is not there"));
  }
}

}  // namespace
}  // namespace host
