/*
 * Builds an installed system on a test machine out of three parts: two control files, a block in
 * DOS memory and an INT 2Fh entry that leads callers to it. The constructor writes the files
 * first, because the resident program then opens them and puts its handles into the block.
 * Afterwards block() gives a live view of that memory, while the disk readers go to the host's
 * copy of ~DISKS.CTL and so see what has reached the file.
 */
#include "resident_stand_in.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace testing_support {

using namespace formats;
using platform::Process;

namespace {

constexpr std::string_view INSTALL_DIR = "C:\\~ZOLVE";
constexpr std::string_view WINCMD_TEXT = "C:\\~ZOLVE\\~BRIDGE.EXE";
// The block holds 0x20 paragraphs of 16 bytes, 512 in all. The command text starts at byte 384, so
// the monitor block has to end before that, and the text with its closing zero has 128 bytes.
constexpr std::uint16_t WINCMD_OFFSET = 0x0180;
constexpr std::uint16_t BLOCK_PARAGRAPHS = 0x20;

template <typename Record>
std::string bytes_text(const Record& record) {
  const auto bytes = platform::bytes_of(record);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint16_t open_shared(const Process& process, const std::string& path) {
  // Sharing must deny nothing, since these handles stay open while the program under test may open
  // the same files.
  auto handle = process.calls().open(path, platform::OPEN_READ_WRITE | platform::SHARE_DENY_NONE);
  if (!handle) throw std::runtime_error("cannot open " + path);
  return *handle;
}

}  // namespace

ResidentStandIn::ResidentStandIn(TestMachine& machine, std::string_view drives, std::uint8_t multiplex_id)
    : machine_(machine) {
  TDisksHeader disks{};
  disks.NEXTSLOT = 1;
  disks.NEXTLABEL = 1;
  disks.GENDATE.assign(GENDATE);
  disks.UPGDATE.assign(FIRST_UPGDATE);
  disks.DRIVES.assign(drives, '\0');
  TBackupsHeader backups{};
  backups.NEXTFREE = 1;
  backups.GENDATE.assign(GENDATE);
  backups.FILLER.assign("");
  std::filesystem::create_directories(machine_.folder('C') / "~ZOLVE");
  machine_.write(std::string(INSTALL_DIR) + "\\~DISKS.CTL", bytes_text(disks));
  machine_.write(std::string(INSTALL_DIR) + "\\~BACKUPS.CTL", bytes_text(backups));

  platform::Dos& dos = *machine_.dos;
  machine_.run_as("~ZOLVE", [&](Process& process) -> int {
    const std::uint16_t segment = *dos.allocate(BLOCK_PARAGRAPHS);
    std::memset(dos.memory().span(segment, 0, BLOCK_PARAGRAPHS * 16).data(), 0, BLOCK_PARAGRAPHS * 16);
    block_ = {segment, MONITOR_BLOCK_OFFSET};
    psp_ = process.psp();
    TMonitorBlock& b = block();
    b.MONSIG.assign(MONSIG);
    b.MONSTATE = MON_ACTIVE;
    b.GENDATE.assign(GENDATE);
    b.MPXID = multiplex_id;
    b.DRVCOUNT = static_cast<std::uint8_t>(drives.size());
    b.DRVLETTERS.assign(drives, '\0');
    b.DSKHANDLE = open_shared(process, std::string(INSTALL_DIR) + "\\~DISKS.CTL");
    b.BKPHANDLE = open_shared(process, std::string(INSTALL_DIR) + "\\~BACKUPS.CTL");
    b.WINTSRINFO.OWNERPSP = process.psp();
    dos.memory().write_text(segment, WINCMD_OFFSET, std::string(WINCMD_TEXT) + '\0');
    b.WINTSRINFO.WINCMD = platform::FarPtr{segment, WINCMD_OFFSET}.packed();

    const std::uint32_t address = 0x00E0'0000u + multiplex_id;
    // The old vector is read before the new one is set; otherwise the entry would pass foreign
    // calls on to itself.
    const std::uint32_t previous = dos.int2f_vector();
    const platform::FarPtr at = block_;
    dos.register_int2f_entry(address, [&dos, previous, multiplex_id, at](platform::Registers& registers) {
      // Calls for another multiplex number go down the chain. For our own, function 0 answers with
      // AL = FFh and the block's address in ES:DI, and other functions leave the registers alone.
      if (registers.ah() != multiplex_id) return dos.call_int2f_entry(previous, registers);
      if (registers.al() != 0) return;
      registers.set_al(0xFF);
      registers.es = at.segment;
      registers.di = at.offset;
    });
    dos.set_int2f_vector(address);
    // Leaving as a resident program keeps the process and what it owns; an ordinary exit would
    // close its handles.
    throw platform::ProgramExit{0, platform::ProgramExit::Kind::resident, 0x10};
  });
}

TMonitorBlock& ResidentStandIn::block() const {
  return machine_.dos->memory().at<TMonitorBlock>(block_.segment, block_.offset);
}

std::filesystem::path ResidentStandIn::disks_ctl() const {
  return machine_.folder('C') / "~ZOLVE" / "~DISKS.CTL";
}

std::uintmax_t ResidentStandIn::disks_ctl_size() const {
  return std::filesystem::file_size(disks_ctl());
}

TDisksHeader ResidentStandIn::disks_header() const {
  TDisksHeader header{};
  std::ifstream in(disks_ctl(), std::ios::binary);
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  return header;
}

TDiskRec ResidentStandIn::disk_record(std::uint32_t slot) const {
  TDiskRec record{};
  std::ifstream in(disks_ctl(), std::ios::binary);
  // Slots are counted in whole records from the start of the file, where the header lies, so slot
  // 1 is the first disk record. Reading past the end throws.
  in.seekg(static_cast<std::streamoff>(slot * sizeof(TDiskRec)));
  in.read(reinterpret_cast<char*>(&record), sizeof record);
  if (!in) throw std::runtime_error("no disk record " + std::to_string(slot));
  return record;
}

}  // namespace testing_support
