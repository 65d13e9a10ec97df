#pragma once
// The browser's link to the resident monitor. The browser runs in protected mode under Windows, but the
// monitor answers only a real-mode INT 2Fh, so the link asks the DPMI host to issue that interrupt, then
// reads the monitor's block through a selector for its segment. It checks the generation dates, opens
// the two control files (held, never read) and every monitored drive's catalogue with its own control
// blocks, and from then on reads catalogue records by drive index. Nothing here writes to a catalogue.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/catalogue.h"
#include "formats/monitor_block.h"
#include "keyfile/key_file.h"
#include "platform/dos/process.h"
#include "platform/windows/dpmi.h"

namespace browser {

// Why the program must end: a text for a modal error box (error icon, OK, no help) and the exit code.
struct BrowserStop {
  std::string text;
  int exit_code = 0;
};

// The registers of a software interrupt, in this order; every word goes in and comes back.
struct TRegisters {
  std::uint16_t AX = 0, BX = 0, CX = 0, DX = 0, BP = 0, SI = 0, DI = 0, DS = 0, ES = 0, Flags = 0;
};
inline constexpr std::uint16_t CARRY_FLAG = 0x0001;

// The monitor block as a protected-mode far pointer: a selector for the monitor's segment, and the
// offset the monitor returned.
struct MonitorAddress {
  platform::windows::Selector selector = 0;
  std::uint16_t offset = 0;
};

// The browser's own copy of the monitor's generation date.
inline constexpr std::string_view BROWSER_GENDATE = "95/12/12";
inline constexpr std::size_t CATALOGUE_BLOCK_BYTES = 8265;
inline constexpr std::uint16_t CATALOGUE_BLOCK_SIZE_WORD = 6220;

class MonitorLink {
 public:
  MonitorLink(platform::Process& process, platform::windows::Dpmi& dpmi);

  // Interrupts 21h (the DOS functions the browser uses) and 31h (DPMI 0300h, 0002h, 0001h). For 0300h
  // the real-mode call structure is the link's own, which ES:DI stands for.
  void CallInterrupt(std::uint8_t number, TRegisters& registers);
  void CallDos(TRegisters& registers) { CallInterrupt(0x21, registers); }
  // 3D42h: read/write, deny none. {handle, 0}, or {0, DOS error}.
  struct OpenResult {
    std::uint16_t handle = 0;
    std::uint16_t error = 0;
  };
  OpenResult OpenSharedFile(std::string_view name);

  // Finds and checks the monitor and opens the control files and the catalogues; the second call returns
  // the address found by the first and does nothing else.
  std::expected<MonitorAddress, BrowserStop> ConnectMonitor();

  // The monitor block, read afresh through its selector (the monitor may change it).
  formats::TMonitorBlock monitor_block();
  std::string_view drive_letters() const { return drive_letters_; }
  // 1-based position of a letter in the drive letters, 0 when the drive is not monitored.
  int drive_index(char letter) const;
  const std::string& installation_directory() const { return installation_directory_; }
  // The catalogue opened for drive i, "C:\~zolve" or "D:\ZOLVE\~zolve".
  const std::string& catalogue_name(int drive_index) const;

  // A 2-byte key (a DIRNUM, low byte first) finds the first record of that directory; 13 bytes one record.
  keyfile::TKeyStatus SearchRecord(int drive_index, formats::TCatRec& record,
                                   std::span<const std::uint8_t> key);
  keyfile::TKeyStatus NextRecord(int drive_index, formats::TCatRec& record);

  platform::Process& process() const { return process_; }
  platform::windows::Dpmi& dpmi() const { return dpmi_; }

  // For tests: how often the multiplex ids were searched, and how many files the link holds open.
  int searches() const { return searches_; }
  std::uint16_t backups_handle() const { return backups_handle_; }
  std::uint16_t disks_handle() const { return disks_handle_; }

 private:
  keyfile::TKeyFile& control_block(int drive_index);
  std::expected<void, BrowserStop> open_catalogue(int drive_index, char letter, std::string_view gendate);

  platform::Process& process_;
  platform::windows::Dpmi& dpmi_;
  platform::windows::RealModeCall real_mode_call_{};
  std::optional<MonitorAddress> address_;
  std::string drive_letters_;
  std::string installation_directory_;
  std::array<std::string, formats::MAX_DRIVES> catalogue_names_;
  std::uint16_t backups_handle_ = 0;
  std::uint16_t disks_handle_ = 0;
  std::vector<std::uint8_t> catalogue_area_;
  int searches_ = 0;
};

// "README.TXT" -> "README  TXT"; "*.C" -> "????????C  ". The prefix is the part before the first "?".
struct FcbName {
  std::string prefix;
  std::string fcb;  // 11 characters
};
FcbName ToFcbName(std::string_view name);
void TrimTrailingBlanks(std::string& text);
std::string_view TrimTrailingBlanks(std::string_view text);
std::int64_t RoundUpToMultiple(std::int64_t value, std::uint32_t unit);

// The key of a directory's entries: its DIRNUM, low byte first.
std::array<std::uint8_t, 2> directory_key(std::uint16_t dirnum);

}  // namespace browser
