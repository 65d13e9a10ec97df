/*
 * Finds the resident monitor, checks it and opens the files from which catalogue records are read.
 * ConnectMonitor leads the work: it searches the multiplex ids through CallInterrupt, copies the
 * monitor's block, takes the drive letters and the installation directory from it, and has
 * open_catalogue set up a control block for each drive. It must succeed before SearchRecord or
 * NextRecord is used, since both work on control blocks inside catalogue_area_, which is empty
 * until then. Drive indexes count from 1, and 0 stands for a drive that is not monitored.
 */
#include "browser/link.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/little_endian.h"

namespace browser {

using formats::TCatRec;
using formats::TMonitorBlock;
using keyfile::TKeyStatus;

namespace {

// INT 2Fh leaves the ids C0h to FFh to applications; lower ones are reserved for DOS.
constexpr std::uint8_t FIRST_MULTIPLEX_ID = 0xC0;
constexpr std::uint16_t WINCMD_OFFSET = 95;  // the WINCMD far pointer's offset word in the block
constexpr std::size_t CATALOGUE_AREA_BYTES = formats::MAX_DRIVES * CATALOGUE_BLOCK_BYTES;
// Five blocks of 8265 bytes; the build stops if a changed constant alters the total.
static_assert(CATALOGUE_AREA_BYTES == 41325);

// A real-mode offset has 16 bits, so the upper half of EDI is dropped: 0x00120345 gives 0x0345.
std::uint16_t low(std::uint32_t value) {
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

}  // namespace

MonitorLink::MonitorLink(platform::Process& process, platform::windows::Dpmi& dpmi)
    : process_(process), dpmi_(dpmi) {}

// Carry is cleared first and set by fail together with an error code in AX, so callers test the
// result as they would after a real interrupt.
void MonitorLink::CallInterrupt(std::uint8_t number, TRegisters& registers) {
  const auto fail = [&](std::uint16_t error) {
    registers.AX = error;
    registers.Flags |= CARRY_FLAG;
  };
  registers.Flags &= static_cast<std::uint16_t>(~CARRY_FLAG);
  if (number == 0x31) {
    switch (registers.AX) {
      case 0x0300:
        // BL holds the interrupt to issue. Its registers travel in real_mode_call_, which the
        // caller fills before the call and reads after it.
        dpmi_.simulate_real_mode_interrupt(static_cast<std::uint8_t>(registers.BX & 0xFF), real_mode_call_);
        return;
      case 0x0002:
        registers.AX = dpmi_.segment_to_descriptor(registers.BX);
        return;
      case 0x0001:
        if (!dpmi_.free_descriptor(registers.BX))
          fail(static_cast<std::uint16_t>(platform::windows::DpmiError::invalid_selector));
        return;
      default:
        fail(0x8001);  // unsupported function
        return;
    }
  }
  if (number == 0x21) {
    const std::uint8_t function = static_cast<std::uint8_t>(registers.AX >> 8);
    if (function == 0x1C) {
      const auto allocation =
          process_.calls().drive_allocation(static_cast<std::uint8_t>(registers.DX & 0xFF));
      if (!allocation) {
        // Function 1Ch reports a bad drive as FFh in AL and leaves carry clear, so callers must
        // look at AX here and not at the flag.
        registers.AX = 0x00FF;
        return;
      }
      registers.AX = allocation->sectors_per_cluster;
      registers.CX = allocation->bytes_per_sector;
      registers.DX = allocation->clusters;
      return;
    }
    fail(1);  // invalid function
  }
}

MonitorLink::OpenResult MonitorLink::OpenSharedFile(std::string_view name) {
  const auto opened = process_.calls().open(name, 0x42);
  if (!opened) return {0, platform::code(opened.error())};
  return {*opened, 0};
}

// Returns a copy. It is all zeros when no monitor has been found yet or its memory cannot be read,
// so callers see empty fields and no error.
TMonitorBlock MonitorLink::monitor_block() {
  TMonitorBlock block{};
  if (!address_) return block;
  if (const auto bytes = dpmi_.bytes(address_->selector, address_->offset, sizeof block))
    std::memcpy(&block, bytes->data(), sizeof block);
  return block;
}

// With the letters "CDF", 'D' gives 2 and 'E' gives 0. Upper and lower case are different letters
// here.
int MonitorLink::drive_index(char letter) const {
  const std::size_t at = drive_letters_.find(letter);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// An index of 0 or past the last drive makes at() throw std::out_of_range.
const std::string& MonitorLink::catalogue_name(int drive_index) const {
  return catalogue_names_.at(static_cast<std::size_t>(drive_index - 1));
}

// The blocks lie back to back: drive 1 at offset 0, drive 2 at 8265. The index must be from 1 to
// MAX_DRIVES, and the area must not be resized while a reference into it is in use.
keyfile::TKeyFile& MonitorLink::control_block(int drive_index) {
  return *reinterpret_cast<keyfile::TKeyFile*>(
      catalogue_area_.data() + static_cast<std::size_t>(drive_index - 1) * CATALOGUE_BLOCK_BYTES);
}

std::expected<MonitorAddress, BrowserStop> MonitorLink::ConnectMonitor() {
  if (address_) return *address_;
  ++searches_;

  std::optional<MonitorAddress> found;
  // The id is wider than a byte so that it can pass FFh and end the loop.
  for (unsigned id = FIRST_MULTIPLEX_ID; id <= 0xFF && !found; ++id) {
    real_mode_call_ = {};
    // The id goes into AH and leaves AL 0, the installation check: C0h gives C000h. An AL that is
    // still 0 afterwards means that nobody answered.
    real_mode_call_.EAX = id * 256;
    TRegisters call{.AX = 0x0300, .BX = 0x2F};
    CallInterrupt(0x31, call);
    if ((real_mode_call_.EAX.get() & 0xFF) == 0) continue;
    TRegisters selector{.AX = 0x0002, .BX = real_mode_call_.ES.get()};
    CallInterrupt(0x31, selector);
    const std::uint16_t offset = low(real_mode_call_.EDI.get());
    // Other resident programs may answer in this range too, so the signature at the returned
    // address decides.
    const auto signature = dpmi_.bytes(selector.AX, offset, formats::MONSIG.size());
    if (signature && std::equal(formats::MONSIG.begin(), formats::MONSIG.end(), signature->begin())) {
      found = MonitorAddress{selector.AX, offset};
    } else {
      TRegisters release{.AX = 0x0001, .BX = selector.AX};
      CallInterrupt(0x31, release);
    }
  }
  if (!found) return std::unexpected(BrowserStop{"~ZOLVE is Not Active", 8});

  // Must be set before the next line, because monitor_block() reads through it.
  address_ = *found;
  const TMonitorBlock block = monitor_block();
  const std::string gendate(block.GENDATE.view());
  if (gendate != BROWSER_GENDATE)
    return std::unexpected(BrowserStop{
        "This programs Gendate " + std::string(BROWSER_GENDATE) + " <> ~ZOLVE Gendate " + gendate, 7});
  drive_letters_ = std::string(block.drive_letters());

  // The installation directory is WINCMD's text up to its last backslash; it lies in the monitor's segment.
  std::uint16_t wincmd = 0;
  // The low byte comes first: 34h 12h gives 1234h.
  if (const auto word =
          dpmi_.bytes(address_->selector, static_cast<std::uint16_t>(address_->offset + WINCMD_OFFSET), 2))
    wincmd = static_cast<std::uint16_t>((*word)[0] | (*word)[1] << 8);
  std::string command;
  // The length is known only when the closing zero is met, so the text is fetched byte by byte. An
  // unreadable byte or 256 characters also end it.
  for (std::uint16_t at = wincmd;; ++at) {
    const auto byte = dpmi_.bytes(address_->selector, at, 1);
    if (!byte || (*byte)[0] == 0 || command.size() > 255) break;
    command += static_cast<char>((*byte)[0]);
  }
  // "D:\ZOLVE\X.EXE" gives "D:\ZOLVE\". Without a backslash npos + 1 wraps to 0 and the directory
  // is empty.
  installation_directory_ = command.substr(0, command.rfind('\\') + 1);

  for (const std::string_view file : {"~BACKUPS.CTL", "~DISKS.CTL"}) {
    const std::string path = installation_directory_ + std::string(file);
    const OpenResult opened = OpenSharedFile(path);
    if (opened.error != 0)
      return std::unexpected(BrowserStop{"Error " + std::to_string(opened.error) + " Opening " + path, 5});
    (file == "~DISKS.CTL" ? disks_handle_ : backups_handle_) = opened.handle;
  }

  // Filled before the loop below, as open_catalogue places its control blocks in this memory.
  catalogue_area_.assign(CATALOGUE_AREA_BYTES, 0);
  for (std::size_t i = 0; i < drive_letters_.size(); ++i)
    if (auto opened = open_catalogue(static_cast<int>(i) + 1, drive_letters_[i], gendate); !opened)
      return std::unexpected(opened.error());
  return *address_;
}

std::expected<void, BrowserStop> MonitorLink::open_catalogue(int drive_index, char letter,
                                                             std::string_view gendate) {
  const platform::DosCalls& dos = process_.calls();
  keyfile::TKeyFile& file = control_block(drive_index);
  std::string& name = catalogue_names_[static_cast<std::size_t>(drive_index - 1)];
  const std::string drive(1, letter);

  file.CBSIZE = CATALOGUE_BLOCK_SIZE_WORD;
  name = drive + ":\\~zolve";
  TKeyStatus status = keyfile::key_open(dos, file, name);
  // Only a missing file leads to the second place; other errors are reported for the first. The
  // block is reset before the second try, so nothing of the first remains in it.
  if (keyfile::key_file_missing(status)) {
    file = keyfile::TKeyFile{};
    file.CBSIZE = CATALOGUE_BLOCK_SIZE_WORD;
    // Puts this drive's letter in front of the installation directory without its own: "C:\ZOLVE\"
    // gives "D:\ZOLVE\~zolve" for drive D. The min keeps substr from throwing when the directory
    // is empty.
    name = drive + installation_directory_.substr(std::min<std::size_t>(1, installation_directory_.size())) +
           "~zolve";
    status = keyfile::key_second_place(status, keyfile::key_open(dos, file, name));
  }
  if (status != keyfile::KEY_OK)
    return std::unexpected(
        BrowserStop{"Error " + std::to_string(status) + " Opening ~ZOLVE Database on " + drive, 5});

  TCatRec control{};
  // The first record read after opening must be the control record, which carries the generation
  // date compared below.
  status = keyfile::key_next(dos, file, platform::bytes_of(control));
  if (status != keyfile::KEY_OK || control.RECIND != formats::CAT_CONTROL)
    return std::unexpected(
        BrowserStop{"Error " + std::to_string(status) + " Reading ~ZOLVE database on " + drive, 5});
  const std::string record_gendate(control.gendate());
  if (record_gendate != gendate)
    return std::unexpected(BrowserStop{"Gendate mismatch ~DISKS.CTL Gendate(" + std::string(gendate) +
                                           ") <> " + name + " Gendate(" + record_gendate + ")",
                                       7});
  return {};
}

TKeyStatus MonitorLink::SearchRecord(int drive_index, TCatRec& record, std::span<const std::uint8_t> key) {
  return keyfile::key_find(process_.calls(), control_block(drive_index), platform::bytes_of(record), key);
}

// Reads go through the drive's one control block, so a search on the same drive between two calls
// can change which record comes next.
TKeyStatus MonitorLink::NextRecord(int drive_index, TCatRec& record) {
  return keyfile::key_next(process_.calls(), control_block(drive_index), platform::bytes_of(record));
}

namespace {

// A "*" becomes "?" up to the end of its field: the name's eight characters, or the whole eleven.
void ExpandWildcard(std::string& fcb) {
  const std::size_t star = fcb.find('*');
  if (star == std::string::npos) return;
  const std::size_t end = star < 8 ? 8 : 11;
  for (std::size_t i = star; i < end; ++i) fcb[i] = '?';
}

}  // namespace

// Longer parts are cut, shorter ones padded with blanks: "LONGFILENAME.TEXT" gives "LONGFILETEX".
// Letters keep their case.
FcbName ToFcbName(std::string_view name) {
  const std::size_t dot = name.find('.');
  std::string base(name.substr(0, std::min<std::size_t>(dot, 8)));
  std::string ext = dot == std::string_view::npos ? std::string{} : std::string(name.substr(dot + 1, 3));
  base.resize(8, ' ');
  ext.resize(3, ' ');
  FcbName result{{}, base + ext};
  ExpandWildcard(result.fcb);
  ExpandWildcard(result.fcb);
  // "RE*.TXT" gives the prefix "RE"; without a wildcard find returns npos and the prefix is all
  // eleven characters.
  result.prefix = result.fcb.substr(0, result.fcb.find('?'));
  return result;
}

void TrimTrailingBlanks(std::string& text) {
  // For a text of blanks alone npos + 1 is 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
}

// The result points into the caller's text, which must outlive it.
std::string_view TrimTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// With a unit of 512, 1000 leaves a rest of 488 and becomes 1024, while 1024 stays. A unit of 0
// would divide by zero, so the value is returned unchanged.
std::int64_t RoundUpToMultiple(std::int64_t value, std::uint32_t unit) {
  if (unit == 0) return value;
  const std::int64_t rest = value % unit;
  return rest == 0 ? value : value + (unit - rest);
}

// 0x0102 gives the bytes 02h, 01h.
std::array<std::uint8_t, 2> directory_key(std::uint16_t dirnum) {
  return {static_cast<std::uint8_t>(dirnum & 0xFF), static_cast<std::uint8_t>(dirnum >> 8)};
}

}  // namespace browser
