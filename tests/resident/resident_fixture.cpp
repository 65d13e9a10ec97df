/*
 * Builds the installed system file by file on an emulated machine, starts the activator on it and
 * then looks at the resident monitor from outside. install() comes first, then monitor_drive_d()
 * if a second drive is wanted, then activate(), which stores the monitor's segment. The views of
 * the block and the catalogue depend on that segment, and enrol_pool_disk() also needs the active
 * monitor, because it changes the control files under the utility lock. record() works on the list
 * that catalogue() reads, so it shows the state at the time of the call.
 */
#include "resident_fixture.h"

#include <cstring>
#include <memory>

#include "common/control_files.h"
#include "common/disk_mount.h"
#include "common/monitor_link.h"
#include "common/open_system.h"
#include "formats/control_files.h"
#include "keyfile/key_file.h"
#include "resident/activator_steps.h"
#include "resident/monitor_segment.h"
#include "resident/resident.h"

namespace resident_testing {

using formats::TCatRec;
using platform::Process;

ResidentMachine::ResidentMachine(testing_support::TestMachineOptions options) : machine(std::move(options)) {
  // cells took the previous observer when it was initialised, before this body runs, and passes
  // events on to it. Set any earlier, it would be its own successor and call itself without end.
  machine.pc.screen.set_observer(&cells);
  machine.add_program("~ZOLVE", resident::activator_main);
  machine.add_program("~RESIDE", resident::reside_image());
}

// The directory is made first because all files but the catalogue go into it. A failed ASSERT at
// the end returns only from here, so a calling SetUp carries on.
void ResidentMachine::install(const Installation& installation) {
  machine.run_as("TEST",
                 [](Process& process) { return process.calls().make_directory("C:\\ZOLVE") ? 0 : 1; });
  machine.install_program("C:\\ZOLVE\\~ZOLVE.EXE", "~ZOLVE");
  machine.install_program("C:\\ZOLVE\\~RESIDE.EXE", "~RESIDE", resident::IMAGE_PARAGRAPHS);
  machine.write("C:\\ZOLVE\\~ZOLVE.PRM", installation.parameters);

  formats::TDisksHeader disks{};
  // No pool disk exists yet, so the first one enrolled takes slot 1 and label 1.
  disks.NEXTSLOT = 1;
  disks.NEXTLABEL = 1;
  disks.POOLSER = 0x5A4F4C56;
  disks.GENDATE.assign(formats::GENDATE);
  disks.UPGDATE.assign(formats::FIRST_UPGDATE);
  disks.DRIVES.assign("C", '\0');
  const auto disk_bytes = platform::bytes_of(disks);
  machine.write("C:\\ZOLVE\\~DISKS.CTL", std::string(disk_bytes.begin(), disk_bytes.end()));
  formats::TBackupsHeader backups{};
  backups.NEXTFREE = 1;
  backups.GENDATE.assign(formats::GENDATE);
  backups.FILLER.assign("");
  const auto backup_bytes = platform::bytes_of(backups);
  machine.write("C:\\ZOLVE\\~BACKUPS.CTL", std::string(backup_bytes.begin(), backup_bytes.end()));

  // The exit code names the step that failed: 1 creating, 2 opening, 3 inserting the control
  // record, 4 closing. The control record carries the first directory number, which a test can
  // choose through Installation.
  const int made = machine.run_as("TEST", [&](Process& process) {
    if (!common::create_catalogue(process, "C:\\~ZOLVE")) return 1;
    auto file = std::make_unique<keyfile::TKeyFile>();
    file->CBSIZE = formats::KEYFILE_STRIDE;
    if (keyfile::key_open(process.calls(), *file, "C:\\~ZOLVE")) return 2;
    const TCatRec control = formats::make_control_record(installation.next_dirnum);
    if (keyfile::key_insert(process.calls(), *file, platform::bytes_of(control))) return 3;
    return keyfile::key_close(process.calls(), *file) ? 4 : 0;
  });
  ASSERT_EQ(made, 0);
}

// Only the header's bytes at the front of the file are replaced and whatever follows is written
// back as it was. install() must have run, since its file is read here. D: gets its own control
// record, with numbering from 1.
void ResidentMachine::monitor_drive_d() {
  std::string disks = machine.read("C:\\ZOLVE\\~DISKS.CTL");
  formats::TDisksHeader header{};
  std::memcpy(&header, disks.data(), sizeof header);
  header.DRIVES.assign("CD", '\0');
  std::memcpy(disks.data(), &header, sizeof header);
  machine.write("C:\\ZOLVE\\~DISKS.CTL", disks);
  const int made = machine.run_as("TEST", [](Process& process) {
    if (!common::create_catalogue(process, "D:\\~ZOLVE")) return 1;
    keyfile::TKeyFile file{};
    file.CBSIZE = formats::KEYFILE_STRIDE;
    if (keyfile::key_open(process.calls(), file, "D:\\~ZOLVE")) return 2;
    const TCatRec control = formats::make_control_record(1);
    if (keyfile::key_insert(process.calls(), file, platform::bytes_of(control))) return 3;
    return keyfile::key_close(process.calls(), file) ? 4 : 0;
  });
  ASSERT_EQ(made, 0);
}

int ResidentMachine::activate(const std::string& tail) {
  const int code = machine.dos->start("C:\\ZOLVE\\~ZOLVE.EXE", tail);
  // If no monitor is found the segment keeps its earlier value, 0 at first, so block() and
  // catalogue() are of use only after a successful activation.
  if (const auto found = resident::find_monitor(*machine.dos)) monitor_segment_ = found->segment;
  return code;
}

std::filesystem::path ResidentMachine::enrol_pool_disk(std::uint32_t pool_serial, std::uint16_t slot,
                                                       std::uint16_t partner_of) {
  const std::string number = std::to_string(slot);
  // The number is right-aligned in five places, giving the 11 characters of a volume label: slot 1
  // becomes "~ZOLVE    1". A 16-bit slot has at most five digits, so the count of blanks cannot go
  // below 0.
  const std::string label = "~ZOLVE" + std::string(5 - number.size(), ' ') + number;
  std::filesystem::path image = machine.insert_blank_diskette('A', pool_serial);
  as("~ENROL", [&](platform::Process& process) {
    common::TMediaInfo info{};
    info.SERIAL = pool_serial;
    info.LABEL.assign(label);
    info.FSTYPE.assign("FAT12");
    // EXPECT is used because ASSERT returns without a value, which a body returning int does not
    // allow. Drive number 1 is A:.
    EXPECT_TRUE(process.calls().set_media_id(1, platform::bytes_of(info)));
    EXPECT_TRUE(process.calls().make_directory("A:\\~ZOLVE"));
    // Taken after the directory is made, so that the recorded space is what remains for pieces.
    const auto free = process.calls().disk_free(1)->free_bytes();
    common::System system = common::locate_monitor(process, common::TMonitorCheck::check_enabled);
    const common::UtilityLock lock(system);
    const common::MonitorProcessScope scope(system);
    formats::TDiskRec disk{};
    disk.VOLSER.assign(label);
    disk.CLSIZE = 512;
    // A main disk gets drive A, its free space and file number 1 to start from. A duplex copy gets
    // a blank drive and neither of the others.
    disk.DISKDRV = partner_of ? ' ' : 'A';
    disk.DUPLEXID = partner_of;
    if (!partner_of) {
      disk.set_space(static_cast<std::int32_t>(free));
      disk.NXTFILEN = 1;
    }
    common::update_disks_ctl(process, system.disks_handle(), slot, disk);
    // The pair is linked both ways. With main disk 1 and copy 2, record 2 names 1 and record 1 is
    // rewritten to name 2, so the main disk must have been enrolled before.
    if (partner_of) {
      formats::TDiskRec main = common::read_disks_ctl(process, system.disks_handle(), partner_of);
      main.DUPLEXID = slot;
      common::update_disks_ctl(process, system.disks_handle(), partner_of, main);
    }
    formats::TDisksHeader disks = common::read_disks_header(process, system.disks_handle());
    // Both counters are set from this slot, not raised, so disks have to be enrolled in ascending
    // order.
    disks.NEXTSLOT = disks.NEXTLABEL = static_cast<std::uint16_t>(slot + 1);
    common::update_disks_header(process, system.disks_handle(), disks, true);
    return 0;
  });
  return image;
}

// This is the live block in the machine's memory: reads show the monitor's present state, and a
// write would change it.
formats::TMonitorBlock& ResidentMachine::block() {
  return resident::MonitorSegment(machine.dos->memory(), monitor_segment_).block();
}

std::vector<TCatRec> ResidentMachine::catalogue() {
  std::vector<TCatRec> records;
  const resident::MonitorSegment segment(machine.dos->memory(), monitor_segment_);
  auto copy = std::make_unique<keyfile::TKeyFile>(segment.control_block(1));
  // The walk moves the position of the private copy, not the monitor's. Without the buffers it was
  // copied with, it reads the blocks afresh from the file.
  copy->drop_buffers();
  const std::uint16_t saved = machine.dos->current_psp();
  // DOS looks up a file handle in the table of the current process. The handle in the copied block
  // is the monitor's, so its PSP must be current during the walk; the caller's is put back
  // afterwards.
  machine.dos->set_current_psp(block().WINTSRINFO.OWNERPSP);
  const platform::DosCalls kernel = machine.dos->kernel_calls();
  TCatRec record{};
  while (keyfile::key_next(kernel, *copy, platform::bytes_of(record)) == keyfile::KEY_OK) {
    if (record.RECIND != formats::CAT_CONTROL) records.push_back(record);
  }
  machine.dos->set_current_psp(saved);
  return records;
}

// For \SUB\A.TXT, SUB is sought under number 0, the root, and its dirkey() is then the parent for
// A.TXT. A component without a record gives nullopt. Records marked gone are found as well, so a
// caller who cares must test the flags. The first character is skipped unread, so the path must
// come without its drive.
std::optional<TCatRec> ResidentMachine::record(std::string_view path) {
  const std::vector<TCatRec> records = catalogue();
  std::uint16_t parent = 0;
  std::optional<TCatRec> found;
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t end = path.find('\\', at);
    if (end == std::string_view::npos) end = path.size();
    const formats::TCatKey key = formats::make_cat_key(parent, path.substr(at, end - at));
    // Without this a missing component would pass for the match of the one before it.
    found.reset();
    for (const TCatRec& candidate : records) {
      if (candidate.DATKEY == key) found = candidate;
    }
    if (!found) return std::nullopt;
    parent = found->dirkey();
    at = end + 1;
  }
  return found;
}

std::uint16_t ResidentMachine::next_dirnum() {
  // This is the monitor's current value in memory, not the one install() wrote into the control
  // record.
  return block().NEXTKEY[0];
}

std::array<std::uint8_t, 37> make_fcb(std::string_view name, std::string_view new_name) {
  std::array<std::uint8_t, 37> fcb{};
  const auto put = [&](std::size_t at, std::string_view text) {
    // The key is used only to split and pad the name, so the directory number 0 has no effect.
    // A.TXT fills bytes 1 to 8 with A and seven blanks, and bytes 9 to 11 with TXT.
    const formats::TCatKey key = formats::make_cat_key(0, text);
    for (std::size_t i = 0; i < 8; ++i) fcb[at + i] = static_cast<std::uint8_t>(key.FILENAME.text[i]);
    for (std::size_t i = 0; i < 3; ++i) fcb[at + 8 + i] = static_cast<std::uint8_t>(key.EXT.text[i]);
  };
  put(1, name);
  // A rename takes its new name from byte 17 on. Without a new name these bytes stay 0.
  if (!new_name.empty()) put(17, new_name);
  return fcb;
}

}  // namespace resident_testing
