/*
 * Checks which machines may run side by side: one machine can be locked once at a time, and the
 * hard disk folders and inserted diskettes of a running machine are refused to another. A test
 * holds a MachineLock for the machine that "runs", then locks, inserts or ejects on it or on a
 * second one. The lock learns of a changed drive when follow_drives is called, directly or by a
 * DriveWatch, so the tests differ mainly in who calls it and when.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/host_fault.h"
#include "host/machine_lock.h"
#include "host/shelf.h"
#include "machine_fixture.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class Locks : public MachineFolder {
 protected:
  // A second machine, with `disk` as its D: when given.
  MachineConfig second_machine(std::optional<fs::path> disk = std::nullopt) {
    std::vector<ExtraDisk> disks;
    if (disk) disks.push_back({'D', *disk});
    return make_machine(scratch / "second", disks);
  }
  // The lock is a local, so it is gone before the caller sees the answer: a check that gives
  // "started" leaves nothing locked behind it.
  static std::string refusal(const MachineConfig& config) {
    try {
      MachineLock lock = lock_machine(config);
    } catch (const HostFault& fault) {
      return fault.what();
    }
    return "started";
  }
};

TEST_F(Locks, OneBootAtATimeOnAMachine) {
  const MachineConfig config = make();
  {
    MachineLock running = lock_machine(config);
    EXPECT_THAT(refusal(config), HasSubstr("is running already"));
  }
  // The end of the block destroyed the lock, so the same configuration can be locked again.
  EXPECT_EQ(refusal(config), "started");
}

TEST_F(Locks, AFolderOrDisketteOfARunningMachineIsRefusedToAnother) {
  const fs::path shared = folder("shared");
  const MachineConfig first = make({{'D', shared}});
  const MachineLock running = lock_machine(first);

  EXPECT_THAT(refusal(second_machine(shared)), HasSubstr("is a hard disk of another running machine"));

  // The second machine is made anew without D:, so that a diskette is the one thing left to share.
  fs::remove_all(scratch / "second");
  MachineConfig second = second_machine();
  fs::remove(second.drive_link('A'));
  // The link is made by hand because insert_diskette would refuse this image itself, as the end of
  // the test shows; here the refusal has to come from lock_machine.
  fs::create_symlink(first.shelf() / "install.img", second.drive_link('A'));
  EXPECT_THAT(refusal(second), HasSubstr("is in another running machine"));

  fs::remove(second.drive_link('A'));
  try {
    insert_diskette(second, 'A', (first.shelf() / "install.img").string());
    ADD_FAILURE();
  } catch (const HostFault& fault) {
    EXPECT_THAT(fault.what(), HasSubstr("is in another running machine"));
  }
  // An image on the running machine's shelf but in none of its drives is free to others.
  insert_diskette(second, 'A', (first.shelf() / "blank01.img").string());
}

TEST_F(Locks, ARunningMachineLetsGoOfADisketteThatLeftItsDrive) {
  const MachineConfig first = make();
  MachineLock running = lock_machine(first);
  insert_diskette(first, 'A', "blank02");
  // Until this call the lock still holds install.img, which blank02 replaced in A:, and does not
  // yet hold blank02.img.
  running.follow_drives(first);

  const MachineConfig second = second_machine();
  eject_diskette(second, 'A');
  insert_diskette(second, 'A', (first.shelf() / "install.img").string());
  EXPECT_THROW(insert_diskette(second, 'B', (first.shelf() / "blank02.img").string()), HostFault);
}

// The watch does what the running machine does: it follows the drives' links as they change.
TEST_F(Locks, AnEjectedDisketteGoesBackInEitherDriveAnyNumberOfTimes) {
  const MachineConfig config = make();
  MachineLock running = lock_machine(config);
  const DriveWatch watch([&] { running.follow_drives(config); });
  const fs::path install = config.shelf() / "install.img";
  for (int round = 0; round < 3; ++round) {
    // The first pass moves the diskette from A: to B: and the second moves it back, so each round
    // starts with it in A:.
    for (const char drive : {'B', 'A'}) {
      eject_diskette(config, drive == 'A' ? 'B' : 'A');
      // Nothing waits between the eject and this check, so the watch must have let go by the time
      // eject_diskette returns.
      EXPECT_FALSE(in_use(install)) << "round " << round << ": still held after its eject";
      insert_diskette(config, drive, "install");
      EXPECT_EQ(fs::weakly_canonical(*diskette_in(config, drive)), fs::weakly_canonical(install));
    }
  }
  const MachineConfig second = second_machine();
  eject_diskette(config, 'A');
  insert_diskette(second, 'B', install.string());
}

// A watch begun late follows, when it begins, what changed before it: an eject just after the start.
TEST_F(Locks, AWatchBegunLateLetsGoOfADisketteEjectedBeforeIt) {
  const MachineConfig config = make();
  MachineLock running = lock_machine(config);
  const fs::path install = config.shelf() / "install.img";
  const DriveWatch watch([&] { running.follow_drives(config); }, std::chrono::milliseconds(50));
  eject_diskette(config, 'A');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The watch lets go at a moment the test does not control, hence the polling; the deadline turns
  // a watch that never does so into a failure instead of a hang.
  while (in_use(install) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(in_use(install));
}

TEST_F(Locks, ADisketteThisMachineHoldsIsNamedAsThisOne) {
  const MachineConfig config = make();
  const MachineLock running = lock_machine(config);  // no watch: the drive lets go at its next use
  eject_diskette(config, 'A');
  try {
    // Nothing has called follow_drives since the eject, so the lock holds install.img although A:
    // is empty.
    insert_diskette(config, 'B', "install");
    ADD_FAILURE();
  } catch (const HostFault& fault) {
    EXPECT_THAT(fault.what(), HasSubstr("is still held by this machine"));
  }
}

}  // namespace
}  // namespace host
