#pragma once
// The resident monitor's shared data block, TMonitorBlock, and the tables that hang off it. There is one
// such block system-wide, in the monitor's memory block, so every program and every Windows virtual
// machine sees the same bytes: the activator fills it, the monitor keeps its state and its locks in it,
// the utilities find it through the INT 2Fh installation check and use its open handles and catalogue
// control blocks, and the Windows interface registers its callback in it. Programs that run without the
// monitor build a substitute laid out the same way, so the common routines serve both. Far pointers are
// stored offset first, so a le32 holds segment << 16 | offset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "platform/pc/little_endian.h"

namespace formats {

// The first 6 bytes of the block: the product name as the DOS programs print it.
inline constexpr std::string_view MONSIG = "~ZOLVE";

// MONSTATE. The monitor tracks only at MON_ACTIVE and MON_SKIPOWN; utilities test only for MON_DISABLED.
enum : std::uint8_t {
  MON_ACTIVE = 0x00,    // every intercepted call is tracked
  MON_SKIPOWN = 0x01,   // tracked, except calls of programs whose owner name begins with "~"
  MON_OFF = 0x02,       // not tracked
  MON_OS2 = 0xFE,       // not tracked: loaded in an OS/2 DOS box
  MON_DISABLED = 0xFF,  // not tracked; utilities that need the monitor refuse to run
};

inline constexpr int MAX_DRIVES = 5;
inline constexpr std::uint16_t DIRCACHE_SLOTS = 50;

// Where things lie in the monitor's memory block.
inline constexpr std::uint16_t CONTROL_IMAGE_OFFSET = 0x0000;  // length byte 13 + a control record
inline constexpr std::uint16_t MONITOR_BLOCK_OFFSET = 0x0031;
inline constexpr std::uint16_t MONITOR_PRIVATE_OFFSET = 0x0116;  // per-call state, stack and code
// Drive i's control block lies at BUFSEG:(i - 1) x KEYFILE_STRIDE, with its size in its first word.
inline constexpr std::uint16_t KEYFILE_STRIDE = 6216;
// The ZolveIn decoder borrows the catalogue buffer block from this offset on.
inline constexpr std::uint16_t DECODER_AREA_OFFSET = 144;
inline constexpr std::uint16_t DECODER_AREA_SIZE = 10770;

// The Windows 3.1 TSR identification record that the monitor hands Windows at start-up (INT 2Fh 160Bh).
struct TWinTsrInfo {
  le32 NEXT;       // the next record of the chain: the ES:DI the monitor received
  le16 OWNERPSP;   // MONPSP, which owns every handle the monitor uses
  le16 VERSION;    // 0100h
  le16 EXECFLAGS;  // 0001h: Windows starts the program at WINCMD
  le16 SHOWCMD;    // 0004h: show without activating
  le32 WINCMD;     // zero-terminated "<install directory>\~BRIDGE.EXE"
  le32 RESERVED;
  le32 IDBLOCK;    // a 16-bit length 7 and "~ZOLVE "
  le32 DATABLOCK;  // 0
};
static_assert(sizeof(TWinTsrInfo) == 28);

struct TMonitorBlock {
  Chars<6> MONSIG;
  std::uint8_t MONSTATE = MON_ACTIVE;
  le16 BUFSEG;                            // segment of the per-drive TKeyFile control blocks
  std::uint8_t DRVCOUNT = 0;              // monitored drives, 1..5
  Chars<5> DRVLETTERS;                    // in the order of the ~DISKS.CTL header; drive index i = position i
  std::array<le16, MAX_DRIVES> DBOFFS;    // offset in BUFSEG of drive i's control block
  le16 DOSSEG;                            // DOS data segment: NUL device at 0048h, current drive at 0336h
  le16 BKPHANDLE;                         // ~BACKUPS.CTL, owned by MONPSP
  le16 DSKHANDLE;                         // ~DISKS.CTL, owned by MONPSP
  le16 DIRCACHEN;                         // directory-cache slots per drive
  std::array<le16, MAX_DRIVES> DIRCACHE;  // drive i: offset of its table of slot pointers
  Chars<8> GENDATE;                       // the monitor image's build stamp
  std::uint8_t MPXID = 0;                 // INT 2Fh multiplex id, C0h..FFh
  std::uint8_t LASTDRV = 0;               // entries of the current directory structures; 0 in an OS/2 box
  le32 CDSPTR;                            // far pointer to the current directory structures
  std::array<le16, MAX_DRIVES> NEXTKEY;   // drive i: next free directory number
  le16 IGNLIST;                           // offset of the ignore list in the monitor's memory block
  le32 OLDINT21;
  le32 OLDINT2F;
  le32 WINCALLBACK;  // the Windows interface's callback; segment 0 = none registered
  le16 WINVMID;      // the Windows interface's virtual machine
  TWinTsrInfo WINTSRINFO;
  le32 POOLSER;               // the pool's volume serial number
  std::uint8_t MONBUSY = 0;   // busy byte: the monitor's per-call state and the control blocks
  std::uint8_t UTILBUSY = 0;  // not 0 while a utility runs, system-wide (UTIL_HELD..UTIL_BORROWED)
  le16 BUSYVM;                // virtual machine of the last taker of MONBUSY
  TDiskRec MOUNTDISK;         // the disk the current ZolveIn needs
  std::uint8_t PATHLEN = 0;   // length of FULLPATH with its terminating zero
  Chars<80> FULLPATH;         // full path of the current call's object, zero-terminated

  std::string_view drive_letters() const { return DRVLETTERS.view().substr(0, DRVCOUNT <= 5 ? DRVCOUNT : 5); }
  bool windows_interface_registered() const { return (WINCALLBACK.get() >> 16) != 0; }
};
static_assert(sizeof(TMonitorBlock) == 229);
static_assert(offsetof(TMonitorBlock, MONSTATE) == 0x06 && offsetof(TMonitorBlock, DBOFFS) == 0x0F &&
              offsetof(TMonitorBlock, BKPHANDLE) == 0x1B && offsetof(TMonitorBlock, DIRCACHE) == 0x21 &&
              offsetof(TMonitorBlock, GENDATE) == 0x2B && offsetof(TMonitorBlock, CDSPTR) == 0x35 &&
              offsetof(TMonitorBlock, NEXTKEY) == 0x39 && offsetof(TMonitorBlock, WINCALLBACK) == 0x4D &&
              offsetof(TMonitorBlock, WINTSRINFO) == 0x53 && offsetof(TMonitorBlock, POOLSER) == 0x6F &&
              offsetof(TMonitorBlock, MONBUSY) == 0x73 && offsetof(TMonitorBlock, BUSYVM) == 0x75 &&
              offsetof(TMonitorBlock, MOUNTDISK) == 0x77 && offsetof(TMonitorBlock, PATHLEN) == 0x94 &&
              offsetof(TMonitorBlock, FULLPATH) == 0x95);
static_assert(MONITOR_BLOCK_OFFSET + sizeof(TMonitorBlock) == MONITOR_PRIVATE_OFFSET);

// UTILBUSY. Any value but UTIL_FREE keeps every other utility out. A utility that starts a program of
// the system's own to work for it (a run that needs more disks starts ~ENROL) lends the flag for the
// child's life, and only such a child may borrow it.
enum : std::uint8_t {
  UTIL_FREE = 0,
  UTIL_HELD = 1,
  UTIL_LENT = 2,      // the holder waits for a child that may borrow the flag
  UTIL_BORROWED = 3,  // that child runs
};

// One entry of a drive's directory cache. Empty when all zero (no real key is: names are blank-padded) or
// when the first word of SLOTKEY is FFFFh (invalidated: no directory number reaches it).
struct TDirCacheSlot {
  TCatKey SLOTKEY;  // a name looked up on the drive
  le16 SLOTDIR;     // the directory it leads to; 0 for a file or a name not in the catalogue

  bool empty() const { return SLOTKEY.DIRNUM.get() == 0xFFFF || SLOTKEY == TCatKey{}; }
  void invalidate() { SLOTKEY.DIRNUM = 0xFFFF; }
};
static_assert(sizeof(TDirCacheSlot) == 15);

// The ignore list: TIgnoreEntry records of variable length, ended by a zero byte. Each is IGNLEN, then
// IGNLEN bytes of IGNNAME (the upper-case program name, with a zero byte after a name shorter than 8, so
// that it matches the owner name exactly), then IGNFLAG.
enum : std::uint8_t {
  IGN_ZOLVED = 1,   // the program's accesses never start a ZolveIn
  IGN_PROGRAM = 2,  // its accesses are neither stamped nor start a ZolveIn
};
struct TIgnoreEntryHead {
  std::uint8_t IGNLEN = 0;  // 0 ends the list
};

}  // namespace formats
