#pragma once
// The catalogue of a monitored drive: one 48-byte record for every file and directory, plus one control
// record, held in a keyed-file pair in the drive's root. Every program reads and writes these bytes, the
// monitor, the installer, the checkers and the utilities alike, so the layout is fixed here once and the
// stored files depend on it byte for byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/pc/little_endian.h"

namespace formats {

using platform::Chars;
using platform::le16;
using platform::le32;

// The catalogue pair's geometry, as the creator writes it into the index header.
inline constexpr std::uint16_t CAT_KEYLEN = 13;
inline constexpr std::uint16_t CAT_RECLEN = 48;
inline constexpr std::uint16_t CAT_NODESIZE = 4096;
inline constexpr std::uint16_t CAT_BLOCKSIZE = 2048;
inline constexpr std::uint8_t CAT_HDRFIRST = 1;
inline constexpr std::uint8_t CAT_HDRLAST = 70;

// The build stamp that a catalogue's control record carries and every program compares.
inline constexpr std::string_view GENDATE = "95/12/12";

// Directories are numbered 1 to 4999; 0 is the drive's root, which has no record of its own.
inline constexpr std::uint16_t ROOT_DIRNUM = 0;
inline constexpr std::uint16_t LAST_DIRNUM = 4999;

// A catalogue key: parent directory, then the 8.3 name blank-padded without its dot. The engine compares
// the 13 bytes as they lie, so the low byte of DIRNUM sorts first: directory 256 comes before directory 1,
// but all entries of one directory stay together, and its 2-byte number is the prefix that selects them.
struct TCatKey {
  le16 DIRNUM;
  Chars<8> FILENAME;
  Chars<3> EXT;

  bool operator==(const TCatKey&) const = default;
  // The 2-byte prefix that selects all entries of this key's directory.
  std::span<const std::uint8_t> directory_prefix() const { return platform::bytes_of(*this).first(2); }
};
static_assert(sizeof(TCatKey) == CAT_KEYLEN);

// "README.TXT" in directory 5 -> 05h 00h "README  " "TXT". The name is taken as given (callers hand DOS
// names, already upper case); at most 8 characters before the dot and 3 after it are kept.
TCatKey make_cat_key(std::uint16_t dirnum, std::string_view name);

// Record kinds in RECIND.
inline constexpr char CAT_FILE = 'F';
inline constexpr char CAT_DIRECTORY = 'D';
inline constexpr char CAT_CONTROL = 'C';

// FLAGS bits; bits 0 to 4 are always 0.
enum : std::uint8_t {
  CAT_DUPLEX = 0x80,   // back up to duplex disk pairs, else simplex
  CAT_DELETED = 0x40,  // the DOS file or directory is gone; the record stays for its backups or settings
  ZLVNOZLV = 0x20,     // not Zolveable: the move-out never moves this file out
  CAT_FLAGS_UNUSED = 0x1F,
};

// BACKMAX: 0 = do not back up, 1 to 254 = keep that many generations, 255 = no limit.
inline constexpr std::uint8_t BACKMAX_NONE = 0;
inline constexpr std::uint8_t BACKMAX_DEFAULT = 1;
inline constexpr std::uint8_t BACKMAX_UNLIMITED = 255;

// A file's FLAGS and BACKMAX by its key's name (FILENAME and EXT run together, 11 characters) and whether it
// lies in the root: the files DOS starts from, the catalogue and the control files are never moved out,
// and the system's own files keep no backups. Every other file gets the defaults.
struct FilePolicy {
  std::uint8_t flags = 0;
  std::uint8_t backmax = BACKMAX_DEFAULT;
};
FilePolicy file_policy(std::string_view name_and_extension, bool in_root);
inline constexpr std::string_view DISKS_CTL_KEY = "~DISKS  CTL";
inline constexpr std::string_view PARAMETER_FILE_KEY = "~ZOLVE  PRM";

// One catalogue record. A directory record keeps its own number (DIRKEY) and the control record the next
// number to give out (NEXTKEY) in the slot where a file keeps BACKPTR; both are 16-bit values with the high
// word 0, so a 16-bit or a 32-bit read gives the same number. The control record also keeps GENDATE where
// a file keeps ACCWHO.
struct TCatRec {
  TCatKey DATKEY;
  char RECIND = 0;
  le32 ACCDT;       // packed date-time of the last access; 0 = never stamped
  Chars<8> ACCWHO;  // owner name of the program that made it, blank-padded
  le16 COMPRAT;     // 100 x compression ratio of the newest backup, as a signed number; 0 = stored
  std::uint8_t FLAGS = 0;
  std::uint8_t FILL = 0;
  le32 DOSDT;    // date-time of the file as its newest backup holds it; 0 = no backup
  le32 DOSSIZE;  // its size there, as a signed number; 0 = no backup
  le32 ZLVDT;    // when the file was Zolved-Out; 0 = the data is on the hard disk
  std::uint8_t BACKCUR = 0;
  std::uint8_t BACKMAX = 0;
  le32 BACKPTR;  // DIRKEY of a directory, NEXTKEY of the control record

  std::uint16_t dirkey() const { return static_cast<std::uint16_t>(BACKPTR.get() & 0xFFFF); }
  void set_dirkey(std::uint16_t dirnum) { BACKPTR = dirnum; }
  std::int16_t compression_ratio() const { return static_cast<std::int16_t>(COMPRAT.get()); }
  std::int32_t dos_size() const { return static_cast<std::int32_t>(DOSSIZE.get()); }
  std::int32_t backup_pointer() const { return static_cast<std::int32_t>(BACKPTR.get()); }
  bool zolved_out() const { return (ZLVDT.get() >> 16) != 0; }  // the monitor looks at the date only
  // A deleted file's record with no backups and the settings every new file gets: nothing needs it, and
  // the audit takes it for one that should not exist.
  bool keeps_nothing() const {
    return RECIND == CAT_FILE && (FLAGS & (CAT_DELETED | CAT_DUPLEX | ZLVNOZLV)) == CAT_DELETED &&
           BACKCUR == 0 && BACKPTR.get() == 0 && BACKMAX == BACKMAX_DEFAULT;
  }
  std::string_view gendate() const { return ACCWHO.view(); }  // of the control record
};
static_assert(sizeof(TCatRec) == CAT_RECLEN);
static_assert(offsetof(TCatRec, RECIND) == 13 && offsetof(TCatRec, ACCDT) == 14 &&
              offsetof(TCatRec, ACCWHO) == 18 && offsetof(TCatRec, COMPRAT) == 26 &&
              offsetof(TCatRec, FLAGS) == 28 && offsetof(TCatRec, FILL) == 29 &&
              offsetof(TCatRec, DOSDT) == 30 && offsetof(TCatRec, DOSSIZE) == 34 &&
              offsetof(TCatRec, ZLVDT) == 38 && offsetof(TCatRec, BACKCUR) == 42 &&
              offsetof(TCatRec, BACKMAX) == 43 && offsetof(TCatRec, BACKPTR) == 44);

// The control record ("CTL REC"): all-zero key, so it is the first record of the file.
TCatRec make_control_record(std::uint16_t next_dirnum);

// Whether a packed date-time is a possible date and time from 1980 up to the current year. Month 0 and
// day 0 pass, so 0 ("none") is valid; minute and second 60 pass. The caller reads today's year from DOS.
bool valid_date_time(std::uint32_t value, int current_year);

}  // namespace formats
