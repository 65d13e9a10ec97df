// Catalogues copied back onto the wrong drives, told to a live system with C: and D: monitored: the
// records name no drive, their backups do, so the checkers refuse to look further and ~COMPACT rebuilds
// each catalogue from the data file that holds its records.

#include <filesystem>

#include <gmock/gmock.h>

#include "checks/compact.h"
#include "checks/vaudit.h"
#include "checks/xaudit.h"
#include "checks/zaudit.h"
#include "evict/run.h"
#include "resident_fixture.h"
#include "test_machine.h"

namespace checks {
namespace {

namespace fs = std::filesystem;
using formats::TCatRec;
using platform::Process;
using ::testing::HasSubstr;

// Sets up a live machine with C: and D: both monitored, then damages their catalogues while the
// system is down and checks who notices and who repairs. SetUp moves one file out on each drive,
// so each catalogue holds a record with backups, which is what ties it to a drive. The tests then
// change the data files through reboot_after and run the checkers and ~COMPACT through run.
class WrongDrive : public resident_testing::ResidentMachine {
 protected:
  void SetUp() override {
    machine.add_hard_disk('D');
    install();
    monitor_drive_d();
    for (const auto& [name, main] :
         std::initializer_list<std::pair<std::string, int (*)(Process&)>>{{"~EVICT", evict::evict_main},
                                                                          {"~ZAUDIT", zaudit_main},
                                                                          {"~VAUDIT", vaudit_main},
                                                                          {"~XAUDIT", xaudit_main},
                                                                          {"~COMPACT", compact_main}}) {
      machine.add_program(name, main);
      machine.install_program("C:\\ZOLVE\\" + name + ".EXE", name);
    }
    ASSERT_EQ(activate(), 0) << machine.screen_log();
    enrol_pool_disk(0x5A4F4C56);
    for (const auto& [path, bytes] : files) {
      machine.write(path, bytes);
      ASSERT_EQ(run("~EVICT", path), 0) << machine.screen_log();
      // Measured in the host's folder, because a read through the machine would open the stub and
      // bring the data back.
      ASSERT_EQ(fs::file_size(host(path)), 0u);
    }
  }

  // Clears the log first, so that what a test finds in it comes from this program alone.
  int run(const std::string& program, const std::string& tail) {
    machine.clear_log();
    return machine.dos->start("C:\\ZOLVE\\" + program + ".EXE", " " + tail);
  }
  // Drops the three characters of drive and root: "D:\DATA.TXT" becomes DATA.TXT in the folder of
  // D.
  fs::path host(const std::string& path) const { return machine.folder(path[0]) / path.substr(3); }

  // The data files changed behind the system's back, as a copy from a user's own backup does it; the
  // machine then boots again on them.
  void reboot_after(const std::function<void()>& change) {
    // The restart must come before the change, so that no running monitor sees it, and activation
    // after it, so that the system starts on the changed files.
    machine.restart();
    change();
    ASSERT_EQ(activate(), 0) << machine.screen_log();
  }

  // The contents differ between the drives, so data restored from the wrong catalogue would not
  // compare equal.
  const std::map<std::string, std::string> files = {{"C:\\LEDGER.TXT", "ledger\r\n" + std::string(3000, 'l')},
                                                    {"D:\\DATA.TXT", "data\r\n" + std::string(2000, 'd')}};
};

TEST_F(WrongDrive, CheckersRefuseSwappedCataloguesAndCompactPutsEachBackOnItsDrive) {
  reboot_after([&] {
    const fs::path c = machine.folder('C') / "~ZOLVE.DAT", d = machine.folder('D') / "~ZOLVE.DAT";
    // The detour through SWAP is needed because a rename onto an existing file can replace it,
    // losing one catalogue.
    fs::rename(c, machine.folder('C') / "SWAP");
    fs::rename(d, c);
    fs::rename(machine.folder('C') / "SWAP", d);
  });
  for (const char* checker : {"~ZAUDIT", "~VAUDIT", "~XAUDIT"}) {
    EXPECT_EQ(run(checker, "/R"), 5) << checker;
    EXPECT_THAT(machine.screen_log(), HasSubstr("~ZOLVE database on drive C holds the records of drive D\r\n"
                                                "Use ~COMPACT /F to put each database back on its drive"))
        << checker;
  }

  EXPECT_EQ(run("~COMPACT", ""), 0) << machine.screen_log();
  EXPECT_THAT(machine.screen_log(), HasSubstr("~ZOLVE database on drive C is in D:\\~ZOLVE.DAT"));
  EXPECT_FALSE(fs::exists(machine.folder('C') / "~ZOLVE.SVD"));
  EXPECT_EQ(run("~ZAUDIT", "/LI"), 0) << machine.screen_log();
  EXPECT_EQ(run("~VAUDIT", ""), 0) << machine.screen_log();
  for (const auto& [path, bytes] : files) {
    // The key is queued before the read, since opening a stub may prompt for the pool disk.
    machine.answer("\r");
    EXPECT_EQ(machine.read(path), bytes) << path;
  }
}

TEST_F(WrongDrive, CompactRefusesWhenNoDataFileHoldsADrivesRecordsAndChangesNothing) {
  reboot_after([&] {
    // Both drives now hold D's records and C's are in neither data file, so there is nothing to
    // rebuild C from.
    fs::copy_file(machine.folder('D') / "~ZOLVE.DAT", machine.folder('C') / "~ZOLVE.DAT",
                  fs::copy_options::overwrite_existing);
  });
  // Taken after the reboot, so that the comparison covers only what ~COMPACT does.
  const std::string before = machine.read("C:\\~ZOLVE.DAT");
  EXPECT_EQ(run("~COMPACT", ""), 1) << machine.screen_log();
  EXPECT_THAT(machine.screen_log(),
              HasSubstr("~ZOLVE database on drive C holds the records of drive D\r\n~COMPACT Failed"));
  EXPECT_EQ(machine.read("C:\\~ZOLVE.DAT"), before);
  EXPECT_EQ(block().MONSTATE, formats::MON_ACTIVE);
}

}  // namespace
}  // namespace checks
