#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/release.h"
#include "monitor_stand_in.h"
#include "test_machine.h"

namespace common::testing {
namespace {

using namespace formats;
using testing_support::TestMachine;

struct ErrorCase {
  const char* name;
  std::function<void(platform::Process&, std::uint16_t disks, std::uint16_t backups)> call;
  const char* line;
};

class ControlFileErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ControlFileErrors, EndTheProgramWithTheLineAndCode5) {
  TestMachine pc;
  pc.write("C:\\~DISKS.CTL", std::string(2 * 29, '\0'));
  pc.write("C:\\~BACKUPS.CTL", std::string(39, '\0'));
  const int code = pc.run_as("~SHELF", [&](platform::Process& process) {
    const std::uint16_t disks = *open_file_rw(process, "C:\\~DISKS.CTL");
    const std::uint16_t backups = *open_file_read(process, "C:\\~BACKUPS.CTL");
    GetParam().call(process, disks, backups);
    return 0;
  });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(pc.screen_log(), std::string(GetParam().line) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ControlFileErrors,
    ::testing::Values(ErrorCase{"ReadPastTheEnd", [](auto& p, auto d, auto) { read_disks_ctl(p, d, 2); },
                                "Error 0<>29 Reading ~DISKS.CTL"},
                      ErrorCase{"HandleNotOpen", [](auto& p, auto, auto) { read_disks_ctl(p, 17, 1); },
                                "Error 6 Reading ~DISKS.CTL"},
                      ErrorCase{"WriteRefused",
                                [](auto& p, auto, auto b) { write_backups_ctl(p, b, 1, TBackupRec{}); },
                                "Error 5 Writing ~BACKUPS.CTL"},
                      ErrorCase{"ReadPiecePastTheEnd",
                                [](auto& p, auto, auto b) { read_backups_ctl(p, b, 1); },
                                "Error 0<>39 Reading ~BACKUPS.CTL"},
                      ErrorCase{"UpdateOfAClosedHandle",
                                [](auto& p, auto, auto) { update_disks_ctl(p, 19, 1, TDiskRec{}); },
                                "Error 6 Updating ~DISKS.CTL"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlFiles, ARecordWrittenIsReadBackAndTheHeaderIsRecord0) {
  TestMachine pc;
  pc.write("C:\\~DISKS.CTL", "");
  pc.run_as("~ENROL", [&](platform::Process& process) {
    const std::uint16_t disks = *open_file_rw(process, "C:\\~DISKS.CTL");
    TDisksHeader header{};
    header.NEXTSLOT = 2;
    header.DRIVES.assign("CD", '\0');
    update_disks_header(process, disks, header, true);
    TDiskRec disk{};
    disk.VOLSER.assign("~ZOLVE    1");
    disk.set_space(-5);
    update_disks_ctl(process, disks, 1, disk);
    EXPECT_EQ(read_disks_header(process, disks).drives(), "CD");
    EXPECT_EQ(read_disks_ctl(process, disks, 1).VOLSER.view(), "~ZOLVE    1");
    EXPECT_EQ(read_disks_ctl(process, disks, 1).space(), -5);
    return 0;
  });
}

// A file with generations in ~BACKUPS.CTL on two disks of ~DISKS.CTL, held by the monitor stand-in.
class Release : public ::testing::Test {
 protected:
  struct Generation {
    std::vector<std::uint16_t> disks;  // one piece per entry
    std::uint32_t dosdt;
  };

  // Lays out the chain and runs the body with the catalogue copy and the file's record.
  void run(const std::vector<Generation>& generations,
           const std::function<void(platform::Process&, System&, CatalogueCopy&, TCatRec&)>& body) {
    pc.write("C:\\~DISKS.CTL", std::string(3 * 29, '\0'));
    pc.write("C:\\~BACKUPS.CTL", std::string(39, '\0'));
    pc.run_as("~DEL", [&](platform::Process& process) {
      MonitorStandIn monitor(process, "C");
      open_monitor_catalogue(process, monitor, 1, "C:\\~ZOLVE");
      TMonitorBlock& block = monitor.get(process);
      block.DSKHANDLE = *open_file_rw(process, "C:\\~DISKS.CTL");
      block.BKPHANDLE = *open_file_rw(process, "C:\\~BACKUPS.CTL");
      std::uint32_t number = 1;
      std::vector<TBackupRec> pieces;
      for (const Generation& generation : generations)
        for (std::size_t i = 0; i < generation.disks.size(); ++i) {
          TBackupRec piece{};
          piece.DISKID = generation.disks[i];
          piece.SIZE = 1000;
          piece.DOSDT = generation.dosdt;
          piece.DOSSIZE = 4000;
          piece.FLAGS = i + 1 < generation.disks.size() ? PIECE_CONTINUES : 0;
          pieces.push_back(piece);
        }
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        pieces[i].NEXTPTR = i + 1 < pieces.size() ? static_cast<std::uint32_t>(i + 2) : 0;
        write_backups_ctl(process, block.BKPHANDLE, number++, pieces[i]);
      }
      TBackupsHeader header{};
      header.NEXTFREE = number;
      write_backups_header(process, block.BKPHANDLE, header);
      for (std::uint32_t slot = 1; slot <= 2; ++slot) {
        TDiskRec disk{};
        disk.NUMFILES = 5;
        update_disks_ctl(process, block.DSKHANDLE, slot, disk);
      }
      System system(process, monitor.block);
      CatalogueCopies copies = copy_catalogue_blocks(system);
      TCatRec record = file_record(0, "LEDGER.DAT");
      record.BACKPTR = 1;
      record.BACKCUR = static_cast<std::uint8_t>(generations.size());
      record.BACKMAX = 1;
      record.ZLVDT = 0x2000'0000;
      record.DOSDT = generations.front().dosdt;
      EXPECT_EQ(locked_insert(copies[1], record), 0);
      body(process, system, copies[1], record);
      return 0;
    });
  }

  TestMachine pc;
};

TEST_F(Release, TheOlderGenerationsGoAndTheNewestStays) {
  run({{{1}, 300}, {{1}, 200}, {{2}, 100}},
      [&](auto& process, System& system, CatalogueCopy& copy, TCatRec& record) {
        const Released released = release_generations(copy, record, 2, 3);
        EXPECT_EQ(released.generations, 2);
        EXPECT_FALSE(released.may_delete);
        EXPECT_EQ(record.BACKPTR, 1u);
        EXPECT_EQ(record.BACKCUR, 1);
        EXPECT_EQ(record.DOSDT, 300u);
        EXPECT_EQ(read_backups_ctl(process, system.backups_handle(), 1).NEXTPTR, 0u);
        const TDiskRec disk1 = read_disks_ctl(process, system.disks_handle(), 1);
        EXPECT_EQ(disk1.DCHAIN, 2u);
        EXPECT_EQ(disk1.NUMFILES, 4);
        EXPECT_EQ(disk1.space(), 1000);
        EXPECT_EQ(read_disks_ctl(process, system.disks_handle(), 2).DCHAIN, 3u);
      });
}

TEST_F(Release, ThreePiecesOnTwoDisksAreOneGenerationAndTheCacheFollows) {
  run({{{1, 2, 1}, 300}, {{2}, 200}},
      [&](auto& process, System& system, CatalogueCopy& copy, TCatRec& record) {
        std::array<CachedDisk, 2> cache{CachedDisk{2}, CachedDisk{1}};
        const Released released = release_generations(copy, record, 1, 1, cache);
        EXPECT_EQ(released.generations, 1);
        EXPECT_EQ(record.BACKPTR, 4u);
        EXPECT_EQ(record.DOSDT, 200u);
        // Disk 1 got pieces 1 and 3: the later one heads its chain and names the earlier.
        EXPECT_EQ(read_disks_ctl(process, system.disks_handle(), 1).DCHAIN, 3u);
        const TBackupRec third = read_backups_ctl(process, system.backups_handle(), 3);
        EXPECT_EQ(third.NEXTPTR, 1u);
        EXPECT_FALSE(read_backups_ctl(process, system.backups_handle(), 1).continues());
        EXPECT_EQ(cache[1].dchain, 3u);
        EXPECT_EQ(cache[1].numfiles, 3);
        EXPECT_EQ(cache[0].space, 1000);
      });
}

TEST_F(Release, TheCatalogueNoLongerReachesAPieceOnceItIsOnADeleteChain) {
  run({{{1}, 300}, {{2}, 200}}, [&](auto& process, System& system, CatalogueCopy& copy, TCatRec& record) {
    // Stop the release at the first disk-record write, as a power cut would.
    int writes = 0;
    const std::uint32_t vector = process.dos().int21_vector();
    hook_int21(process.dos(), 0x00E2'0000, [&](platform::DosCall& call, const auto& pass_on) {
      if (call.function == platform::DosFunction::write && call.handle == system.disks_handle() &&
          ++writes == 1)
        throw std::runtime_error("power cut");
      return pass_on(call);
    });
    EXPECT_THROW(release_generations(copy, record, 1, 1), std::runtime_error);
    process.dos().set_int21_vector(vector);
    TCatRec stored{};
    ASSERT_EQ(copy.find(stored, record.DATKEY), keyfile::KEY_OK);
    EXPECT_EQ(stored.BACKPTR, 2u);
    EXPECT_EQ(read_disks_ctl(process, system.disks_handle(), 1).DCHAIN, 0u);
  });
}

TEST_F(Release, AllGenerationsOfAZolvedOutFileLetTheRecordGo) {
  run({{{1}, 300}, {{2}, 200}}, [&](auto&, System&, CatalogueCopy& copy, TCatRec& record) {
    const Released released = release_generations(copy, record, 1, 255);
    EXPECT_EQ(released.generations, 2);
    EXPECT_TRUE(released.may_delete);
    EXPECT_EQ(record.BACKPTR, 0u);
    EXPECT_EQ(record.DOSDT, 300u);
  });
}

TEST_F(Release, AFileNeitherZolvedOutNorDeletedKeepsItsRecordWithNoBackup) {
  run({{{1}, 300}}, [&](auto&, System&, CatalogueCopy& copy, TCatRec& record) {
    record.ZLVDT = 0;
    const Released released = release_generations(copy, record, 1, 255);
    EXPECT_FALSE(released.may_delete);
    EXPECT_EQ(record.DOSDT, 0u);
    EXPECT_EQ(record.DOSSIZE, 0u);
  });
}

TEST_F(Release, AFirstGenerationBeyondTheChainChangesNothing) {
  run({{{1}, 300}}, [&](auto& process, System& system, CatalogueCopy& copy, TCatRec& record) {
    EXPECT_EQ(release_generations(copy, record, 2, 3).generations, 0);
    EXPECT_EQ(record.BACKCUR, 1);
    EXPECT_EQ(read_disks_ctl(process, system.disks_handle(), 1).DCHAIN, 0u);
  });
}

TEST_F(Release, AChainThatLoopsEnds) {
  run({{{1}, 300}, {{2}, 200}}, [&](auto& process, System& system, CatalogueCopy& copy, TCatRec& record) {
    TBackupRec second = read_backups_ctl(process, system.backups_handle(), 2);
    second.NEXTPTR = 1;
    write_backups_ctl(process, system.backups_handle(), 2, second);
    EXPECT_EQ(release_generations(copy, record, 1, 255).generations, 2);
  });
}

}  // namespace
}  // namespace common::testing
