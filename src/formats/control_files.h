#pragma once
// The two control files of an installation: ~DISKS.CTL, one record per backup disk of the pool, and
// ~BACKUPS.CTL, one record per piece (one numbered file on a backup disk). Both are flat files of
// fixed-length records addressed by number, record 0 being the header, read and written whole by the
// monitor and by every utility, so their bytes are fixed here once. Record numbers are 32-bit.
//
// Three kinds of chain run through ~BACKUPS.CTL, all linked by NEXTPTR and ending in 0: a file's
// generations (from the catalogue record's BACKPTR, newest first), a disk's delete chain (from DCHAIN:
// pieces released but still on that disk) and the free chain (from FREECHAIN: records to reuse). A record
// is on one chain at most; one that is being moved is on none, which may leak it but never shares it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/catalogue.h"
#include "platform/pc/little_endian.h"

namespace formats {

inline constexpr std::string_view DISKS_CTL = "~DISKS.CTL";
inline constexpr std::string_view BACKUPS_CTL = "~BACKUPS.CTL";

// The stamp of the last database upgrade in a new ~DISKS.CTL; the installer never lowers a system below it.
inline constexpr std::string_view FIRST_UPGDATE = "94/06/01";

// Record 0 of ~DISKS.CTL.
struct TDisksHeader {
  le16 NEXTSLOT;     // next record number for an enrolled disk = records including the header
  le16 NEXTLABEL;    // number that the next enrolled disk carries in its volume label
  le32 POOLSER;      // the volume serial number that every disk of the pool carries
  Chars<8> GENDATE;  // build stamp, "YY/MM/DD"
  Chars<8> UPGDATE;  // stamp of the last database upgrade
  Chars<5> DRIVES;   // monitored drive letters in order, zero bytes after the last

  // The monitored drives, in order: drive index i (1-based) is position i.
  std::string_view drives() const {
    const std::string_view all = DRIVES.view();
    return all.substr(0, all.find('\0'));
  }
};
static_assert(sizeof(TDisksHeader) == 29);
static_assert(offsetof(TDisksHeader, GENDATE) == 8 && offsetof(TDisksHeader, DRIVES) == 24);

// TDiskRec FLAGS: the disk takes no new output.
inline constexpr std::uint8_t DISK_INACTIVE = 0x80;

// Records 1 to NEXTSLOT - 1 of ~DISKS.CTL: one backup disk of the pool.
struct TDiskRec {
  le32 SPACE;        // free bytes, signed (0 on the duplex copy of a pair)
  le16 DUPLEXID;     // record number of the duplex partner; 0 = simplex
  le16 NXTFILEN;     // next file number to give out; 0 = takes no new file (and on a duplex copy)
  le32 DCHAIN;       // head of the delete chain; 0 = empty
  le16 NUMFILES;     // live backup files on the disk
  Chars<11> VOLSER;  // the volume label: "~ZOLVE" and the label number right-aligned in 5 places
  char DISKDRV = 0;  // floppy drive to mount it in, 'A' or 'B'; blank on a duplex copy
  le16 CLSIZE;       // cluster size in bytes
  std::uint8_t FLAGS = 0;

  std::int32_t space() const { return static_cast<std::int32_t>(SPACE.get()); }
  void set_space(std::int32_t bytes) { SPACE = static_cast<std::uint32_t>(bytes); }
  bool inactive() const { return (FLAGS & DISK_INACTIVE) != 0; }
};
static_assert(sizeof(TDiskRec) == 29);
static_assert(offsetof(TDiskRec, NUMFILES) == 12 && offsetof(TDiskRec, VOLSER) == 14 &&
              offsetof(TDiskRec, DISKDRV) == 25 && offsetof(TDiskRec, FLAGS) == 28);

// Record 0 of ~BACKUPS.CTL.
struct TBackupsHeader {
  le32 FREECHAIN;     // head of the free chain; 0 = empty
  le32 NEXTFREE;      // next record number never used yet
  Chars<8> GENDATE;   // build stamp
  le32 PENDHEAD;      // the most recently queued piece of the pending duplex chain; 0 = nothing pending
  le16 PENDDISK;      // slot of the main disk that holds the pending pieces
  char STAGEDRV = 0;  // drive whose ~ZOLVE.TMP holds staged copies; 0 = none
  std::uint8_t PENDMODE = 0;   // mode of the run that queued them: 0 ZolveOut, 1 backup
  std::uint8_t PENDPURGE = 0;  // 1 = the partner disk's delete chain still has to be purged
  Chars<14> FILLER;            // blanks, so that the byte where a piece keeps FLAGS holds a blank
};
static_assert(sizeof(TBackupsHeader) == 39);
static_assert(offsetof(TBackupsHeader, PENDHEAD) == 16 && offsetof(TBackupsHeader, STAGEDRV) == 22 &&
              offsetof(TBackupsHeader, PENDPURGE) == 24);

// TBackupRec FLAGS.
enum : std::uint8_t {
  PIECE_CONTINUES = 0x80,       // more pieces of this generation follow, the next at NEXTPTR
  PIECE_COMPRESSED = 0x40,      // the piece is LZHUF-compressed
  PIECE_DUPLEX_PENDING = 0x08,  // its duplex copy is still to be made
};

// Records 1 to NEXTFREE - 1 of ~BACKUPS.CTL: one piece, one numbered file on a backup disk.
struct TBackupRec {
  le16 DISKID;       // ~DISKS.CTL record of the disk that holds the piece
  le16 FILEID;       // number of its file on that disk, "\~ZOLVE\<FILEID>"; 0 = the file is gone
  le32 DOSSIZE;      // size of the file when it was backed up, signed
  le32 DOSDT;        // the file's date-time then
  le32 NEXTPTR;      // next record of whichever chain the record is on; 0 = end
  le32 SIZE;         // bytes the piece takes on the disk, signed
  le32 BKPDT;        // when the backup was taken
  char BASEDRV = 0;  // the monitored drive that holds the file
  TCatKey BASEKEY;   // the file's catalogue key
  std::uint8_t FLAGS = 0;

  bool continues() const { return (FLAGS & PIECE_CONTINUES) != 0; }
  // Disks number their files from 1: a record whose file was purged, and that a run may be taking for a
  // new piece, says so with number 0 and is never taken for a piece again.
  bool file_gone() const { return FILEID.get() == 0; }
  std::int32_t size() const { return static_cast<std::int32_t>(SIZE.get()); }
  std::int32_t dos_size() const { return static_cast<std::int32_t>(DOSSIZE.get()); }
};
static_assert(sizeof(TBackupRec) == 39);
static_assert(offsetof(TBackupRec, NEXTPTR) == 12 && offsetof(TBackupRec, BASEDRV) == 24 &&
              offsetof(TBackupRec, BASEKEY) == 25 && offsetof(TBackupRec, FLAGS) == 38);

}  // namespace formats
