// Upgrading, downgrading and tailoring an installed system, each followed by a boot of the real
// activator and monitor on the same disks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/open_system.h"
#include "formats/control_files.h"
#include "install/installer.h"
#include "install/installer_state.h"
#include "keyfile/key_file.h"
#include "platform/disk/folder_volume.h"
#include "platform/dos/program_file.h"
#include "resident/monitor_segment.h"
#include "resident/resident.h"
#include "resident_fixture.h"

namespace install {
namespace {

using formats::TBackupRec;
using formats::TBackupsHeader;
using formats::TCatRec;
using formats::TDiskRec;
using formats::TDisksHeader;
using ::testing::HasSubstr;
using ::testing::Not;

const platform::ProgramImage* boot_programs(std::string_view name) {
  static const platform::ProgramImage activator{resident::activator_main, {}};
  static const platform::ProgramImage reside = resident::reside_image();
  if (name == "~ZOLVE") return &activator;
  if (name == "~RESIDE") return &reside;
  return nullptr;
}

template <typename Record>
Record record_at(const std::string& file, std::size_t offset) {
  Record record{};
  std::memcpy(&record, file.data() + offset, sizeof(Record));
  return record;
}

template <typename Record>
std::string bytes(const Record& record) {
  const auto span = platform::bytes_of(record);
  return std::string(span.begin(), span.end());
}

std::string program_file(const std::string& name, const std::string& stamp) {
  const auto file = platform::make_program_file({name, stamp, resident::IMAGE_PARAGRAPHS});
  return std::string(file.begin(), file.end());
}

// The system installed on C: with an installation diskette of this program's gendate in A:.
class InstalledSystem : public resident_testing::ResidentMachine {
 protected:
  InstalledSystem() {
    machine.insert_blank_diskette('A');
    machine.write("A:\\ZLVFILES.LST", "~ZOLVE.EXE\r\n~RESIDE.EXE\r\n~INSTALL.EXE\r\n");
    machine.install_program("A:\\~ZOLVE.EXE", "~ZOLVE");
    machine.install_program("A:\\~RESIDE.EXE", "~RESIDE", resident::IMAGE_PARAGRAPHS);
    machine.install_program("A:\\~INSTALL.EXE", "~INSTALL");
  }

  int run_installer(std::string_view keys, std::string_view tail = "",
                    const std::string& from = "A:\\~INSTALL.EXE") {
    cells.cells.clear();
    machine.clear_log();
    machine.type(keys);
    return machine.dos->start(from, platform::ProgramImage{installer_main, {}}, tail);
  }
  std::string shown() const { return cells.cells + machine.screen_log(); }

  // The machine starts again on the same disks: memory, DOS and the monitor are new.
  void reboot() {
    machine.dos.reset();
    machine.dos = std::make_unique<platform::Dos>(machine.pc, boot_programs);
    for (const char drive : hard_disks_) {
      platform::FolderOptions options;
      options.root = machine.folder(drive);
      options.serial = 0x1C2D3E4F;
      std::shared_ptr<platform::Volume> volume = std::move(*platform::open_folder_volume(options));
      machine.dos->attach_drive(drive, platform::Drive{true, [volume] { return volume; }});
    }
  }
  void add_hard_disk(char drive) {
    machine.add_hard_disk(drive);
    hard_disks_ += drive;
  }

  // A drive's empty catalogue with its control record, as the installation leaves it.
  void make_catalogue(char drive) {
    ASSERT_EQ(as("TEST",
                 [&](platform::Process& process) {
                   const std::string base = std::string(1, drive) + ":\\~ZOLVE";
                   if (!common::create_catalogue(process, base)) return 1;
                   auto file = std::make_unique<keyfile::TKeyFile>();
                   file->CBSIZE = formats::KEYFILE_STRIDE;
                   if (keyfile::key_open(process.calls(), *file, base)) return 2;
                   const TCatRec control = formats::make_control_record(1);
                   if (keyfile::key_insert(process.calls(), *file, platform::bytes_of(control))) return 3;
                   return keyfile::key_close(process.calls(), *file) ? 4 : 0;
                 }),
              0);
  }

  // The control record of drive C's catalogue, from the disk, with no monitor running.
  std::string stored_gendate() {
    TCatRec control{};
    as("TEST", [&](platform::Process& process) {
      auto file = std::make_unique<keyfile::TKeyFile>();
      file->CBSIZE = formats::KEYFILE_STRIDE;
      EXPECT_EQ(keyfile::key_open(process.calls(), *file, "C:\\~ZOLVE"), keyfile::KEY_OK);
      EXPECT_EQ(keyfile::key_next(process.calls(), *file, platform::bytes_of(control)), keyfile::KEY_OK);
      return keyfile::key_close(process.calls(), *file);
    });
    return std::string(control.gendate());
  }
  void store_gendate(std::string_view stamp) {
    as("TEST", [&](platform::Process& process) {
      auto file = std::make_unique<keyfile::TKeyFile>();
      file->CBSIZE = formats::KEYFILE_STRIDE;
      TCatRec control{};
      EXPECT_EQ(keyfile::key_open(process.calls(), *file, "C:\\~ZOLVE"), keyfile::KEY_OK);
      EXPECT_EQ(keyfile::key_next(process.calls(), *file, platform::bytes_of(control)), keyfile::KEY_OK);
      control.ACCWHO.assign(stamp);
      EXPECT_EQ(keyfile::key_update(process.calls(), *file, platform::bytes_of(control)), keyfile::KEY_OK);
      return keyfile::key_close(process.calls(), *file);
    });
  }
  void stamp_headers(std::string_view gendate, std::string_view upgdate) {
    std::string disks = machine.read("C:\\ZOLVE\\~DISKS.CTL");
    disks.replace(8, 8, gendate);
    disks.replace(16, 8, upgdate);
    machine.write("C:\\ZOLVE\\~DISKS.CTL", disks);
    std::string backups = machine.read("C:\\ZOLVE\\~BACKUPS.CTL");
    backups.replace(8, 8, gendate);
    machine.write("C:\\ZOLVE\\~BACKUPS.CTL", backups);
  }

  // What the running monitor stands for: its block's stamp and its image of the control record.
  void make_running_monitor_of(std::string_view stamp) {
    block().GENDATE.assign(stamp);
    resident::MonitorSegment(machine.dos->memory(), monitor_segment())
        .control_image()
        .RECORD.ACCWHO.assign(stamp);
  }

  std::string drives() { return machine.read("C:\\ZOLVE\\~DISKS.CTL").substr(24, 5); }
  void change_under_the_monitor(std::string_view installed, std::string_view keys, std::string_view title,
                                std::string_view stem);

 private:
  std::string hard_disks_ = "C";
};

// An installed system of another gendate, with the monitor running, is brought to this program's; the
// old monitor then numbers a new directory, and the next boot takes the system.
void InstalledSystem::change_under_the_monitor(std::string_view installed, std::string_view keys,
                                               std::string_view title, std::string_view stem) {
  install();
  ASSERT_EQ(activate(), 0);
  make_running_monitor_of(installed);
  machine.write("C:\\ZOLVE\\~ZOLVE.EXE", program_file("~ZOLVE", std::string(installed)));

  ASSERT_EQ(run_installer(keys), 0);
  EXPECT_THAT(shown(), HasSubstr(title));
  EXPECT_THAT(shown(), HasSubstr(std::string(installed)));
  EXPECT_THAT(shown(), HasSubstr(std::string(stem) + "e Complete"));
  EXPECT_THAT(shown(),
              HasSubstr("Please reboot your computer ASAP to pick up " + std::string(stem) + "ed version"));
  EXPECT_EQ(machine.read("C:\\ZOLVE\\~DISKS.CTL").substr(8, 16), "95/12/1294/06/01");
  EXPECT_EQ(machine.read("C:\\ZOLVE\\~BACKUPS.CTL").substr(8, 8), "95/12/12");

  ASSERT_EQ(as("TEST", [](platform::Process& p) { return p.calls().make_directory("C:\\NEWDIR") ? 0 : 1; }),
            0);
  reboot();
  EXPECT_EQ(stored_gendate(), "95/12/12");
  ASSERT_EQ(activate(), 0) << machine.screen_log();
  EXPECT_EQ(block().GENDATE.view(), "95/12/12");
  EXPECT_TRUE(record("\\NEWDIR"));
}

TEST_F(InstalledSystem, AnUpgradeUnderTheMonitorIsTakenByTheNextBoot) {
  change_under_the_monitor("95/06/01", "N\nY\n", "U p g r a d e", "Upgrad");
}

TEST_F(InstalledSystem, ADowngradeUnderTheMonitorIsTakenByTheNextBoot) {
  change_under_the_monitor("96/01/10", "Y\nN\nY\n", "D o w n g r a d e", "Downgrad");
}

TEST_F(InstalledSystem, ADowngradeBelowTheLastDatabaseUpgradeIsRefusedAndChangesNothing) {
  install();
  stamp_headers("95/12/12", "96/01/01");
  ASSERT_EQ(activate(), 0);
  make_running_monitor_of("96/01/10");
  EXPECT_EQ(run_installer(""), 1);
  EXPECT_THAT(shown(),
              HasSubstr("~ZOLVE Cannot be downgraded beyond last Database upgrade date of 96/01/01"));
  reboot();
  EXPECT_EQ(activate(), 0);
}

TEST_F(InstalledSystem, AForcedUpgradeFromTheInstallationDirectoryLeavesTheProgramsWhole) {
  install();
  machine.write("C:\\ZOLVE\\ZLVFILES.LST", "~ZOLVE.EXE\r\n~RESIDE.EXE\r\n~INSTALL.EXE\r\n");
  machine.install_program("C:\\ZOLVE\\~INSTALL.EXE", "~INSTALL");
  stamp_headers("95/06/01", "94/06/01");
  store_gendate("95/06/01");
  ASSERT_NE(activate(), 0);  // the old system is refused by this activator
  reboot();

  ASSERT_EQ(run_installer("C:\\ZOLVE\nN\nY\n", " /F", "C:\\ZOLVE\\~INSTALL.EXE"), 0);
  EXPECT_THAT(shown(), HasSubstr("Upgrading from:"));
  EXPECT_THAT(shown(), Not(HasSubstr("Copy Failed")));
  EXPECT_THAT(shown(), HasSubstr("Upgrade Complete"));
  const std::string program = machine.read("C:\\ZOLVE\\~ZOLVE.EXE");
  const auto whole = platform::read_program_file(std::vector<std::uint8_t>(program.begin(), program.end()));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->stamp, "95/12/12");
  EXPECT_EQ(stored_gendate(), "95/12/12");
  EXPECT_EQ(machine.read("C:\\ZOLVE\\~DISKS.CTL").substr(8, 16), "95/12/1294/06/01");
  EXPECT_EQ(activate(), 0) << machine.screen_log();
}

TEST_F(InstalledSystem, AnAddedDriveGetsItsCatalogueAndIsMonitoredAfterTheBoot) {
  add_hard_disk('D');
  machine.write("D:\\LETTER.TXT", "Dear all");
  install();
  ASSERT_EQ(activate(), 0);

  ASSERT_EQ(run_installer("Y\nY\nN\nN\nY\n"), 0);
  EXPECT_THAT(shown(), HasSubstr("T a i l o r i n g"));
  EXPECT_THAT(shown(), HasSubstr("Scanning drive D"));
  EXPECT_THAT(shown(), HasSubstr("Please reboot your computer ASAP to pick up new configuration"));
  EXPECT_EQ(drives(), std::string("CD\0\0\0", 5));
  EXPECT_EQ(block().MONSTATE, formats::MON_ACTIVE);

  reboot();
  ASSERT_EQ(activate(), 0) << machine.screen_log();
  EXPECT_EQ(block().DRVLETTERS.view().substr(0, 2), "CD");
  EXPECT_EQ(block().DRVCOUNT, 2);
}

// Drive D goes, with backups on disk 1: record 1, and 15001, which also waits for its duplex copy.
// Records 2 to 15000 are free, and 15003 is released already on disk 1's delete chain.
TEST_F(InstalledSystem, ADeletedDriveReleasesItsBackupsAndLeavesThePendingChain) {
  add_hard_disk('D');
  install();
  make_catalogue('D');

  TDisksHeader disks = record_at<TDisksHeader>(machine.read("C:\\ZOLVE\\~DISKS.CTL"), 0);
  disks.NEXTSLOT = 2;
  disks.DRIVES.assign("CD", '\0');
  TDiskRec disk{};
  disk.set_space(1000);
  disk.NXTFILEN = 9;
  disk.NUMFILES = 3;
  disk.DCHAIN = 15003;
  disk.VOLSER.assign("~ZOLVE    1");
  disk.DISKDRV = 'A';
  disk.CLSIZE = 512;
  machine.write("C:\\ZOLVE\\~DISKS.CTL", bytes(disks) + bytes(disk));

  TBackupsHeader header{};
  header.FREECHAIN = 2;
  header.NEXTFREE = 15004;
  header.GENDATE.assign("95/12/12");
  header.PENDHEAD = 15002;
  header.PENDDISK = 1;
  header.FILLER.assign("");
  std::string backups = bytes(header);
  const auto piece = [](char drive, std::uint32_t size, std::uint32_t next, std::uint32_t queued_after,
                        bool pending = false) {
    TBackupRec record{};
    record.DISKID = 1;
    record.FILEID = 1;
    record.SIZE = size;
    record.NEXTPTR = next;
    record.BKPDT = queued_after;
    record.BASEDRV = drive;
    record.BASEKEY = formats::make_cat_key(0, "FILE.TXT");
    record.FLAGS = pending ? formats::PIECE_DUPLEX_PENDING : 0;
    return record;
  };
  backups += bytes(piece('D', 100, 0, 0));
  for (std::uint32_t k = 2; k <= 15000; ++k) backups += bytes(piece('D', 7, k == 15000 ? 0 : k + 1, 0));
  backups += bytes(piece('D', 200, 0, 0, true));      // 15001, last on the pending chain
  backups += bytes(piece('C', 300, 0, 15001, true));  // 15002, head of the pending chain
  backups += bytes(piece('D', 50, 0, 0));             // 15003, released
  machine.write("C:\\ZOLVE\\~BACKUPS.CTL", backups);
  ASSERT_EQ(activate(), 0) << machine.screen_log();

  ASSERT_EQ(run_installer("Y\nN\nY\nN\nY\n"), 0);
  EXPECT_THAT(shown(), HasSubstr("Warning"));
  EXPECT_THAT(shown(), HasSubstr(" Disk D has existing backups, they will be deleted"));
  EXPECT_THAT(shown(), HasSubstr("~ZOLVE has been disabled"));
  EXPECT_THAT(shown(), HasSubstr("~ZOLVE database on drive D has been deleted"));
  EXPECT_EQ(block().MONSTATE, formats::MON_OFF);
  EXPECT_FALSE(machine.exists("D:\\~ZOLVE.IDX"));
  EXPECT_FALSE(machine.exists("D:\\~ZOLVE.DAT"));
  EXPECT_EQ(drives(), std::string("C\0\0\0\0", 5));

  const std::string after_disks = machine.read("C:\\ZOLVE\\~DISKS.CTL");
  const auto released = record_at<TDiskRec>(after_disks, 29);
  EXPECT_EQ(released.space(), 1300);
  EXPECT_EQ(released.NUMFILES.get(), 1);
  EXPECT_EQ(released.DCHAIN.get(), 15001u);
  const std::string after = machine.read("C:\\ZOLVE\\~BACKUPS.CTL");
  const auto at = [&](std::uint32_t k) { return record_at<TBackupRec>(after, 39 * k); };
  EXPECT_EQ(at(15001).NEXTPTR.get(), 1u);
  EXPECT_EQ(at(1).NEXTPTR.get(), 15003u);
  EXPECT_EQ(at(15003).NEXTPTR.get(), 0u);
  EXPECT_EQ(at(2).NEXTPTR.get(), 3u);
  EXPECT_EQ(at(15001).FLAGS & formats::PIECE_DUPLEX_PENDING, 0);
  const auto pending = record_at<TBackupsHeader>(after, 0);
  EXPECT_EQ(pending.PENDHEAD.get(), 15002u);
  EXPECT_EQ(pending.PENDDISK.get(), 1);
  EXPECT_EQ(at(15002).BKPDT.get(), 0u);
  EXPECT_NE(at(15002).FLAGS & formats::PIECE_DUPLEX_PENDING, 0);

  reboot();
  ASSERT_EQ(activate(), 0) << machine.screen_log();
  EXPECT_EQ(block().DRVCOUNT, 1);
  EXPECT_EQ(block().DRVLETTERS.view().substr(0, 1), "C");
}

TEST_F(InstalledSystem, TailoringAsksNoAddQuestionWhenEveryDiskIsMonitoredAndKeepsOneDrive) {
  install();
  ASSERT_EQ(activate(), 0);
  // Deleting the only drive is refused; then nothing is deleted and nothing is done.
  ASSERT_EQ(run_installer("Y\nY\nN\nN\nN\n"), 0);
  EXPECT_THAT(shown(), Not(HasSubstr("Add monitored Drives")));
  EXPECT_THAT(shown(), HasSubstr("You must monitor at least one drive"));
  EXPECT_THAT(shown(), HasSubstr("Don't add drives"));
  EXPECT_THAT(shown(), HasSubstr("Tailoring Abandoned"));
  EXPECT_EQ(block().MONSTATE, formats::MON_ACTIVE);
  EXPECT_TRUE(machine.exists("C:\\~ZOLVE.IDX"));
}

TEST(DriveList, KeptDrivesAndAddedOnesMergeInLetterOrder) {
  struct Case {
    const char* kept;
    const char* added;
    const char* merged;
  };
  for (const Case c : {Case{"E", "D", "DE"}, Case{"CE", "DF", "CDEF"}, Case{"", "C", "C"},
                       Case{"D", "CE", "CDE"}, Case{"CD", "", "CD"}})
    EXPECT_EQ(merged_drive_list(c.kept, c.added), c.merged) << c.kept << "+" << c.added;
}

}  // namespace
}  // namespace install
