// A long run of random file work by handle and by FCB, with a utility giving files backups in between,
// after which the catalogue must be an exact picture of the drive.

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include <gmock/gmock.h>

#include "common/monitor_link.h"
#include "resident_fixture.h"

namespace resident_testing {
namespace {

namespace fs = std::filesystem;
using formats::TCatRec;
using platform::DosCalls;
using platform::DosFunction;
using platform::Process;

// Each step works out its paths from what the host folder holds at that moment, so the folder
// serves as the model and no list of expected files is kept. The random calls go through the
// emulated DOS under the active monitor; the checks then set the folder tree under C:\RUN against
// the records read back by catalogue().
class RandomRun : public ResidentMachine {
 protected:
  void SetUp() override {
    // The system must be installed before activate() can start it, and C:\RUN is made only after
    // that, under the active monitor. expect_exact_picture() needs a record of \RUN to start from.
    install();
    ASSERT_EQ(activate(), 0);
    as("TEST", [](Process& p) { return p.calls().make_directory("C:\\RUN") ? 0 : 1; });
  }

  // The list starts with C:\RUN itself, so there is always something to pick. A host path such as
  // RUN/SUB becomes C:\RUN\SUB once the slashes are turned.
  std::string random_directory() {
    std::vector<std::string> directories{"C:\\RUN"};
    for (const auto& entry : fs::recursive_directory_iterator(machine.folder() / "RUN")) {
      if (entry.is_directory())
        directories.push_back("C:\\" + fs::relative(entry.path(), machine.folder()).string());
    }
    for (std::string& d : directories) std::replace(d.begin(), d.end(), '/', '\\');
    return directories[pick(directories.size())];
  }
  std::string random_name(bool directory) {
    static const char* const files[] = {"A.TXT", "B.TXT", "C.DAT", "D", "LONGNAME.DOC", "E.TXT"};
    static const char* const directories[] = {"SUB", "WORK", "OLD.DIR"};
    return directory ? directories[pick(3)] : files[pick(6)];
  }
  // The range is 0 to n - 1 inclusive, so n must be at least 1: with 0 the subtraction wraps round
  // to the largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // Many calls are bound to fail, such as removing a file that is not there, and their results are
  // ignored on purpose: a failed call has to leave the catalogue as exact as a successful one.
  void step() {
    const std::string directory = random_directory();
    const std::string file = directory + "\\" + random_name(false);
    const std::string other = random_directory() + "\\" + random_name(false);
    const std::string subdirectory = directory + "\\" + random_name(true);
    // SETUP is the name on the fixture's IgnoreProgram line. About one step in eight draws it, and
    // the picture must still come out exact.
    const std::string program = pick(8) == 0 ? "SETUP" : "WORKER";
    // Of 13 equal chances, creating takes 2, the FCB calls 3 and the backups 2 (11 and 12, by
    // default); the other cases have one each.
    switch (pick(13)) {
      case 0:
      case 1:
        as(program, [&](Process& p) {
          if (auto h = p.calls().create(file)) (void)p.calls().close(*h);
          return 0;
        });
        break;
      case 2:
        as(program, [&](Process& p) {
          if (auto h = p.calls().open(file, platform::OPEN_READ)) (void)p.calls().close(*h);
          return 0;
        });
        break;
      case 3:
        as(program, [&](Process& p) { return p.calls().remove(file) ? 0 : 1; });
        break;
      case 4:
        as(program, [&](Process& p) { return p.calls().rename(file, other) ? 0 : 1; });
        break;
      case 5:
        as(program, [&](Process& p) { return p.calls().make_directory(subdirectory) ? 0 : 1; });
        break;
      case 6:
        as(program, [&](Process& p) { return p.calls().remove_directory(subdirectory) ? 0 : 1; });
        break;
      case 7:
        as(program, [&](Process& p) {
          // Half of these renames take a name from the file list, so A.TXT can become a directory
          // and later file calls may meet it. That is why compare() checks the kind of a record as
          // well as its name.
          return p.calls().rename(subdirectory, directory + "\\" + random_name(pick(2) == 0)) ? 0 : 1;
        });
        break;
      case 8:
      case 9:
      case 10: {
        const std::string name = random_name(false);
        // In an FCB rename a "?" keeps the character already at that place, so this pattern turns
        // A.TXT into A.BAK.
        const std::string new_name = pick(2) ? random_name(false) : "????????.BAK";
        const DosFunction function = std::array{DosFunction::fcb_create, DosFunction::fcb_delete,
                                                DosFunction::fcb_rename, DosFunction::fcb_open}[pick(4)];
        as("COMMAND", [&](Process& p) {
          (void)p.calls().change_directory(directory);
          auto fcb = make_fcb(name, new_name);
          // A result of 0 means success. Only create and open leave the FCB open, so only they are
          // followed by a close.
          if (p.calls().fcb_call(function, fcb) == 0 &&
              (function == DosFunction::fcb_create || function == DosFunction::fcb_open))
            (void)p.calls().fcb_call(DosFunction::fcb_close, fcb);
          (void)p.calls().change_directory("C:\\");
          return 0;
        });
        break;
      }
      default:
        give_random_file_backups();
        break;
    }
  }

  // A utility's locked change in between: a random file record gets a backup.
  void give_random_file_backups() {
    std::vector<TCatRec> files;
    // Records marked gone are not filtered out, so one of them may be chosen too.
    for (const TCatRec& r : catalogue())
      if (r.RECIND == formats::CAT_FILE) files.push_back(r);
    if (files.empty()) return;
    TCatRec chosen = files[pick(files.size())];
    chosen.BACKCUR = 1;
    const int result = as("~SET", [&](Process& process) {
      common::System system = common::locate_monitor(process, common::TMonitorCheck::check_enabled);
      const common::UtilityLock lock(system);
      const common::MonitorProcessScope scope(system);
      common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
      TCatRec found{};
      // 99 sets a key that was not found apart from a status of the update itself.
      if (copies[1].find(found, chosen.DATKEY) != 0) return 99;
      return common::locked_update(copies[1], chosen, false);
    });
    // A failed ASSERT leaves only this function and the run goes on; HasFailure() in the test
    // picks it up at the next check.
    ASSERT_EQ(result, 0);
  }

  // Every name on the disk has a present record of its kind; every present record is on the disk; a
  // record marked gone is not, and is kept for a reason.
  void expect_exact_picture() {
    // Records are grouped by the directory number in their key. A directory's dirkey() is the
    // number its children carry, which is how compare() gets from one level to the next.
    std::map<std::uint16_t, std::vector<TCatRec>> children;
    for (const TCatRec& r : catalogue()) children[r.DATKEY.DIRNUM].push_back(r);
    const auto run = record("\\RUN");
    ASSERT_TRUE(run);
    compare(machine.folder() / "RUN", run->dirkey(), children, "C:\\RUN");
  }

  // The map is not const because looking up a directory without records adds an empty list. Such
  // an insertion leaves references to the other lists valid.
  void compare(const fs::path& folder, std::uint16_t number,
               std::map<std::uint16_t, std::vector<TCatRec>>& children, const std::string& where) {
    std::map<std::string, bool> on_disk;  // name -> is a directory
    for (const auto& entry : fs::directory_iterator(folder))
      on_disk[entry.path().filename().string()] = entry.is_directory();
    std::map<std::string, TCatRec> in_catalogue;
    for (const TCatRec& r : children[number]) {
      // Name and extension are padded with blanks, which are cut off here. For an all-blank field
      // find_last_not_of gives npos, and npos + 1 is 0, so the result is empty: D gets no period,
      // while A and TXT join as A.TXT.
      std::string name(
          r.DATKEY.FILENAME.view().substr(0, r.DATKEY.FILENAME.view().find_last_not_of(' ') + 1));
      const std::string_view ext =
          r.DATKEY.EXT.view().substr(0, r.DATKEY.EXT.view().find_last_not_of(' ') + 1);
      if (!ext.empty() && ext != " ") name += "." + std::string(ext);
      in_catalogue[name] = r;
    }
    for (const auto& [name, directory] : on_disk) {
      const auto found = in_catalogue.find(name);
      ASSERT_NE(found, in_catalogue.end()) << where << "\\" << name << " is not catalogued";
      EXPECT_EQ(found->second.RECIND, directory ? formats::CAT_DIRECTORY : formats::CAT_FILE)
          << where << "\\" << name;
      EXPECT_FALSE(found->second.FLAGS & formats::CAT_DELETED) << where << "\\" << name;
      if (directory) compare(folder / name, found->second.dirkey(), children, where + "\\" + name);
    }
    for (const auto& [name, r] : in_catalogue) {
      // These records have no file or directory on the disk. A file's record may stay only for its
      // backup, and a directory's only while records still hang beneath it; the contents of a gone
      // directory are not compared further.
      if (on_disk.contains(name)) continue;
      EXPECT_TRUE(r.FLAGS & formats::CAT_DELETED) << where << "\\" << name << " is catalogued but gone";
      if (r.RECIND == formats::CAT_FILE)
        EXPECT_EQ(r.BACKCUR, 1) << where << "\\" << name;
      else
        EXPECT_FALSE(children[r.dirkey()].empty()) << where << "\\" << name;
    }
  }

  // The fixed seed repeats a run on one build. Elsewhere the steps may differ, since the standard
  // leaves open how the distribution maps numbers, in what order a folder is listed and which
  // operand of + draws first.
  std::mt19937 random_{20240601};
};

TEST_F(RandomRun, LeavesTheCatalogueAnExactPictureOfTheDrive) {
  for (int i = 0; i < 1500; ++i) {
    step();
    // Checks fall after steps 249, 499 and so on up to 1499. A mismatch therefore arose within the
    // 250 steps before the number reported.
    if (i % 250 == 249) {
      expect_exact_picture();
      if (HasFailure()) FAIL() << "after step " << i;
    }
  }
  expect_exact_picture();
  EXPECT_EQ(block().MONSTATE, formats::MON_ACTIVE);
}

}  // namespace
}  // namespace resident_testing
