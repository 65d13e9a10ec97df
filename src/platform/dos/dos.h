#pragma once
// DOS itself: drives and current directories, the open-file table, processes and their handle tables,
// memory blocks, the INT 21h vector and the INT 2Fh chain, and the tables in memory that the system
// reads (list of lists, current directory structures, drive parameter blocks, the NUL device header).
// It knows nothing of ~ZOLVE. One virtual machine runs at a time; the caller holds the machine's lock.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/volume.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/drive.h"
#include "platform/dos/int21.h"
#include "platform/dos/machine_disks.h"
#include "platform/dos/process.h"
#include "platform/pc/pc.h"

namespace platform {

// What a test or the host can set up before the boot: the DOS version the activator and installer test
// for, an OS/2 box, a PC without upper memory.
struct DosSettings {
  std::uint8_t major_version = 6;
  std::uint8_t minor_version = 22;
  bool os2_box = false;  // version 20, no current directory structures, no drive parameter blocks
  bool upper_memory = true;
  int country = 1;  // 1, 44 or 46
  char boot_drive = 'C';
  std::uint16_t files = 40;  // entries of the open-file table
  MachineDisks disks;        // what FDISK and FORMAT ask of the machine
  // WIN: runs Windows, starting a program file (none when empty), with the console as a DOS box when
  // asked; its exit code. Empty on a machine that has no Windows.
  std::function<int(Process& caller, std::string_view program, bool dos_box)> windows;
};

// Where DOS keeps its tables in memory.
namespace layout {
constexpr std::uint16_t DOS_SEGMENT = 0x0070;    // the list of lists' segment
constexpr std::uint16_t LIST_OF_LISTS = 0x0026;  // so that the NUL device header lies at 0048h
constexpr std::uint16_t NUL_DEVICE = 0x0048;
constexpr std::uint16_t CURRENT_DRIVE = 0x0336;
constexpr std::uint16_t DEVICE_CHAIN = 0x0340;  // the device headers after NUL
constexpr std::uint16_t CDS_ARRAY = 0x0400;
constexpr std::uint16_t CDS_ENTRY = 88;
constexpr std::uint16_t DPB_ARRAY = 0x1000;
constexpr std::uint16_t DPB_ENTRY = 0x21;
constexpr std::uint16_t FIRST_MCB = 0x0200;         // past the drive parameter blocks of all 26 drives
constexpr std::uint16_t CONVENTIONAL_END = 0xA000;  // the first segment past conventional memory
constexpr std::uint16_t UMB_START = 0xC800;
constexpr std::uint16_t UMB_END = 0xF000;
static_assert(DOS_SEGMENT * 16u + DPB_ARRAY + 26u * DPB_ENTRY <= FIRST_MCB * 16u,
              "DOS's tables overlap memory");
}  // namespace layout

// CDS flags (entry + 43h).
enum : std::uint16_t { CDS_PHYSICAL = 0x4000 };

// The registers of an INT 2Fh call: a small set, as the multiplex and Windows services use them.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  void set_al(std::uint8_t value) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | value); }
};
using Int2FHandler = std::function<void(Registers&)>;

struct ExtendedError {
  std::uint16_t code = 0;
  std::uint8_t error_class = 0;
  std::uint8_t action = 0;
  std::uint8_t locus = 0;
};

struct CountryInfo {
  std::uint16_t date_format = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  char date_separator = '-';
  char time_separator = ':';
  bool twelve_hours = true;
  char thousands_separator = ',';
  char decimal_separator = '.';
};

class Dos {
 public:
  Dos(Pc& pc, ProgramTable programs, DosSettings settings = {});
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  Pc& pc() { return pc_; }
  Memory& memory() { return pc_.memory; }
  const DosSettings& settings() const { return settings_; }

  // Set-up, before or while programs run.
  void attach_drive(char letter, Drive drive);

  // Code that lies at an address: resident code registers its entry points, and a vector (25h, 35h)
  // holds an address, as on the PC. Calling the previous handler's address is a resident's gate. An
  // entry lives as long as the machine: nothing ever removes resident code.
  void register_int21_entry(std::uint32_t address, Int21Handler handler);
  void register_int2f_entry(std::uint32_t address, Int2FHandler handler);

  // INT 21h. A program's calls go through the vector; DOS's own handling is the end of every chain.
  DosReply int21(DosCall& request) { return call_int21_entry(vector21_, request); }
  DosReply call_int21_entry(std::uint32_t address, DosCall& request);
  DosReply kernel(DosCall& request);
  std::uint32_t int21_vector() const { return vector21_; }
  void set_int21_vector(std::uint32_t address) { vector21_ = address; }
  DosCalls calls();                          // through the current vector
  DosCalls calls_at(std::uint32_t address);  // through the handler at an address: a gate
  DosCalls kernel_calls();                   // straight to DOS

  // INT 2Fh.
  void int2f(Registers& registers) { call_int2f_entry(vector2f_, registers); }
  void call_int2f_entry(std::uint32_t address, Registers& registers);
  std::uint32_t int2f_vector() const { return vector2f_; }
  void set_int2f_vector(std::uint32_t address) { vector2f_ = address; }

  // Processes (4Bh, 4Ch, 4Dh, 31h, 50h, 51h, 62h, 5D04h).
  std::uint16_t current_psp() const { return current_psp_; }
  void set_current_psp(std::uint16_t psp);
  // The exit code of the last program that ended, and how it ended (4Dh: AL and AH).
  std::uint8_t last_exit_code() const { return last_exit_code_; }
  ProgramExit::Kind last_exit_kind() const { return last_exit_kind_; }
  void close_process_files(std::uint16_t psp);
  // The owner name of a PSP's memory block: up to 8 characters.
  std::string owner_name(std::uint16_t psp) const;
  // Runs the first program, which has no parent: the shell at boot. The second form runs code of the
  // table under a path of its choice, without a program file: tests and the host's own work.
  int start(std::string_view program, std::string_view command_tail);
  int start(std::string_view program_path, const ProgramImage& image, std::string_view command_tail);
  // Ends a program that stayed resident: its files are closed and its memory blocks given back.
  void end_resident(std::uint16_t psp);

  // Memory blocks (48h, 49h, 4Ah, 5800h-5803h). A failed allocation or resize gives the largest block.
  DosResult<std::uint16_t> allocate(std::uint16_t paragraphs, std::uint16_t* largest = nullptr);
  DosResult<void> free(std::uint16_t segment);
  DosResult<void> resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t* largest = nullptr);
  std::uint16_t allocation_strategy() const { return strategy_; }
  DosResult<void> set_allocation_strategy(std::uint16_t strategy);
  bool upper_memory_linked() const { return umb_linked_; }
  DosResult<void> set_upper_memory_link(bool linked);

  // Tables and facts (52h, 30h, 3305h, 38h, 2Ah, 2Ch, 59h, 5D0Ah).
  FarPtr list_of_lists() const { return {layout::DOS_SEGMENT, layout::LIST_OF_LISTS}; }
  std::uint8_t major_version() const;
  std::uint8_t minor_version() const { return settings_.minor_version; }
  std::uint8_t boot_drive() const { return static_cast<std::uint8_t>(settings_.boot_drive - 'A' + 1); }
  CountryInfo country() const;
  ClockReading now() const { return pc_.clock.now(); }
  ExtendedError extended_error() const { return extended_error_; }
  void set_extended_error(ExtendedError error) { extended_error_ = error; }

  // The console (01h, 02h, 06h, 07h, 08h, 0Ah, 0Bh, 0Ch) and the BIOS keyboard (INT 16h).
  Key read_key(KeyContext context = KeyContext::normal);  // INT 16h AH=00h, no echo, no break
  std::optional<std::uint8_t> direct_console_input();     // 06h with DL = FFh
  std::uint8_t console_input_no_echo();                   // 07h
  std::uint8_t console_input_checked();                   // 08h: Ctrl-C breaks
  std::string buffered_input(std::size_t capacity,        // 0Ah, the line without its CR
                             KeyContext context = KeyContext::normal);
  void console_output(std::string_view text);  // 02h, 09h and writes to CON
  void check_break();                          // a Ctrl-C that came in while the program ran ends the program

  // The file table, for the mount and for tests: is a file (volume path) held open by anyone?
  bool is_open(char drive, std::string_view path) const;

  struct Impl;

 private:
  void make_system_psp();
  Pc& pc_;
  DosSettings settings_;
  std::unique_ptr<Impl> impl_;
  std::map<std::uint32_t, Int21Handler> int21_entries_;
  std::map<std::uint32_t, Int2FHandler> int2f_entries_;
  std::uint32_t vector21_ = 0;
  std::uint32_t vector2f_ = 0;
  std::uint16_t current_psp_ = 0;
  std::uint8_t last_exit_code_ = 0;
  ProgramExit::Kind last_exit_kind_ = ProgramExit::Kind::normal;
  std::uint16_t strategy_ = 0;
  bool umb_linked_ = false;
  ExtendedError extended_error_;
};

}  // namespace platform
