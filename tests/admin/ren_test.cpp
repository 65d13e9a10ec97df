// ~REN told as stories to a live system: the real monitor watching C: and D:, a pool diskette, files moved
// out by the real ~EVICT, and programs that open the renamed files afterwards.

#include <gmock/gmock.h>

#include "admin/ren.h"
#include "common/control_files.h"
#include "common/monitor_link.h"
#include "common/open_system.h"
#include "evict/run.h"
#include "keyfile/key_file.h"
#include "resident_fixture.h"

namespace admin {
namespace {

using formats::TBackupRec;
using formats::TCatRec;
using platform::Process;
using ::testing::HasSubstr;

constexpr std::uint32_t POOL_SERIAL = 0x5A4F4C56;
constexpr std::uint32_t LEDGER_DATE = 0x2A6B5C21;  // 11 Mar 2001, 11:33:02

class Ren : public resident_testing::ResidentMachine {
 protected:
  void SetUp() override {
    machine.add_hard_disk('D');
    install();
    monitor_drive_d();
    machine.add_program("~EVICT", evict::evict_main);
    machine.install_program("C:\\ZOLVE\\~EVICT.EXE", "~EVICT");
    machine.add_program("~REN", ren_main);
    machine.install_program("C:\\ZOLVE\\~REN.EXE", "~REN");
    ASSERT_EQ(activate(), 0) << machine.screen_log();
    enrol_pool_disk(POOL_SERIAL);
  }

  // A file written by a program, dated, and moved out by ~EVICT.
  void move_out(const std::string& path, std::string_view bytes) {
    machine.write(path, bytes);
    as("TEST", [&](Process& process) {
      const auto handle = process.calls().open(path, platform::OPEN_READ_WRITE);
      EXPECT_TRUE(handle && process.calls().set_datetime(*handle, {LEDGER_DATE}));
      return handle && process.calls().close(*handle) ? 0 : 1;
    });
    ASSERT_EQ(machine.dos->start("C:\\ZOLVE\\~EVICT.EXE", " " + path), 0) << machine.screen_log();
    ASSERT_EQ(host_size(path), 0u) << machine.screen_log();
  }

  // The size of a file as the host holds it: a look that brings nothing back.
  std::uintmax_t host_size(const std::string& path) {
    return std::filesystem::file_size(machine.folder(path[0]) / path.substr(3));
  }

  int ren(const std::string& tail) { return machine.dos->start("C:\\ZOLVE\\~REN.EXE", " " + tail); }

  // A record of either drive, read through a copy of the monitor's control block.
  std::optional<TCatRec> record_on(char drive, std::string_view path) {
    std::optional<TCatRec> found;
    as("TEST", [&](Process& process) {
      common::System system = common::locate_monitor(process, common::TMonitorCheck::check_optional);
      common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
      const common::MonitorProcessScope scope(system);
      common::CatalogueCopy& copy = copies[system.drive_index(drive)];
      std::uint16_t parent = 0;
      for (std::size_t at = 1; at <= path.size();) {
        std::size_t end = path.find('\\', at);
        if (end == std::string_view::npos) end = path.size();
        TCatRec record{};
        if (copy.find(record, formats::make_cat_key(parent, path.substr(at, end - at))) != keyfile::KEY_OK) {
          found.reset();
          return 0;
        }
        found = record;
        parent = record.dirkey();
        at = end + 1;
      }
      return 0;
    });
    return found;
  }

  // A program opens the file and reads it; the popup's mount prompt gets Enter, the disk being in A:.
  std::string open_and_read(const std::string& path) {
    machine.answer("\r");
    return machine.read(path);
  }
};

TEST_F(Ren, AZolvedOutFileRenamedAndThenMovedToTheOtherDriveComesBackUnderItsNewName) {
  const std::string ledger = "ledger balance carried forward\r\n" + std::string(5000, 'x');
  move_out("C:\\LEDGER.TXT", ledger);
  const std::uint32_t backups = record_on('C', "\\LEDGER.TXT")->BACKPTR.get();

  EXPECT_EQ(ren("C:\\LEDGER.TXT C:\\BOOKS.TXT"), 0) << machine.screen_log();
  EXPECT_THAT(machine.screen_log(), HasSubstr("C:\\LEDGER.TXT Renamed"));
  EXPECT_THAT(machine.screen_log(), HasSubstr("1 File(s) renamed"));
  EXPECT_FALSE(record_on('C', "\\LEDGER.TXT"));  // nothing left worth keeping
  const TCatRec renamed = *record_on('C', "\\BOOKS.TXT");
  EXPECT_EQ(renamed.BACKPTR.get(), backups);
  EXPECT_NE(renamed.ZLVDT.get(), 0u);

  EXPECT_EQ(ren("C:\\BOOKS.TXT D:\\"), 0) << machine.screen_log();
  EXPECT_THAT(machine.screen_log(), HasSubstr("C:\\BOOKS.TXT Moved"));
  EXPECT_FALSE(machine.exists("C:\\BOOKS.TXT"));
  const TCatRec moved = *record_on('D', "\\BOOKS.TXT");
  EXPECT_EQ(moved.BACKPTR.get(), backups);
  EXPECT_NE(moved.ZLVDT.get(), 0u);

  EXPECT_EQ(host_size("D:\\BOOKS.TXT"), 0u);
  const std::string back = open_and_read("D:\\BOOKS.TXT");
  EXPECT_EQ(back.size(), ledger.size()) << machine.screen_log();
  EXPECT_TRUE(back == ledger);
  EXPECT_EQ(record_on('D', "\\BOOKS.TXT")->ZLVDT.get(), 0u);
}

TEST_F(Ren, AnEntryMappedOntoItselfIsNeverDeleted) {
  machine.write("C:\\A.TXT", "a");
  machine.write("C:\\B.TXT", "b");
  for (const char* tail : {"C:\\A.TXT C:\\A.TXT /RY", "C:\\*.TXT C:\\*.TXT /RY", "C:\\A.TXT C:\\ /RY"}) {
    machine.clear_log();
    EXPECT_EQ(ren(tail), 1) << tail;
    EXPECT_THAT(machine.screen_log(), HasSubstr("C:\\A.TXT Already exists")) << tail;
    EXPECT_THAT(machine.screen_log(), HasSubstr("File not Found")) << tail;
  }
  EXPECT_EQ(machine.read("C:\\A.TXT"), "a");
  EXPECT_EQ(machine.read("C:\\B.TXT"), "b");
}

TEST_F(Ren, RenamingOntoANameWithBackupsKeepsThemAsOlderGenerations) {
  const std::string ledger = "ledger " + std::string(3000, 'l');
  move_out("C:\\OLD.TXT", "old " + std::string(3000, 'o'));
  machine.write("C:\\OLD.TXT", "");  // the name gets new contents; its backup stays with its record
  machine.clear_log();
  move_out("C:\\LEDGER.TXT", ledger);
  const TCatRec before = *record_on('C', "\\OLD.TXT");
  ASSERT_NE(before.BACKPTR.get(), 0u);
  ASSERT_EQ(
      machine.run_as("TEST", [](Process& process) { return process.calls().remove("C:\\OLD.TXT") ? 0 : 1; }),
      0);

  EXPECT_EQ(ren("C:\\LEDGER.TXT C:\\OLD.TXT"), 0) << machine.screen_log();
  const TCatRec merged = *record_on('C', "\\OLD.TXT");
  EXPECT_EQ(merged.BACKCUR, 1);  // BACKMAX 1: the earlier file's generation was released, never the data
  EXPECT_NE(merged.ZLVDT.get(), 0u);
  const std::string back = open_and_read("C:\\OLD.TXT");
  EXPECT_TRUE(back == ledger) << machine.screen_log();
}

TEST_F(Ren, ABadCommandLineIsRefusedAndChangesNothing) {
  machine.write("C:\\A.TXT", "a");
  machine.run_as("TEST", [](Process& process) { return process.calls().make_directory("C:\\SUB") ? 0 : 1; });
  struct Case {
    const char* tail;
    int exit_code;
    const char* says;
  };
  for (const Case& c :
       {Case{"C:\\A.TXT", 9, "Invalid Parameter"}, Case{"C:\\A.TXT B.TXT /X", 9, "Invalid Parameter"},
        Case{"C:\\A.TXT B.TXT /RX", 9, "Invalid Parameter"},
        Case{"C:\\A.TXT B.TXT /? /Q", 9, "Invalid Parameter"},
        Case{"C:\\*.TXT C:\\NEW", 1, "Generic old name implies generic new name"},
        Case{"C:\\*.TXT C:\\SUB\\ /S", 1, "Will not do recursive rename"},
        Case{"C:\\*.TXT C:\\X.TXT /S", 1, "Generic old name implies generic new name"},
        Case{"C:\\A.TXT C:\\X.TXT /S", 1, "/S Option implies generic new name"},
        Case{"C:\\NONE.TXT C:\\X.TXT", 1, "File not Found"}}) {
    machine.clear_log();
    EXPECT_EQ(ren(c.tail), c.exit_code) << c.tail;
    EXPECT_THAT(machine.screen_log(), HasSubstr(c.says)) << c.tail;
  }
  EXPECT_EQ(machine.read("C:\\A.TXT"), "a");
  EXPECT_FALSE(machine.exists("C:\\B.TXT"));
  EXPECT_FALSE(machine.exists("C:\\X.TXT"));
  machine.clear_log();
  EXPECT_EQ(ren("/?"), 0);
  EXPECT_THAT(machine.screen_log(), HasSubstr(" /RP    Prompt before replacing existing files."));
}

}  // namespace
}  // namespace admin
