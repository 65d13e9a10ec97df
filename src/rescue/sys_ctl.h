#pragma once
// ~SYS.CTL: what a recovery diskette set holds, written by ~SYS onto every volume and read by
// ~RECOVER. The sizes are those of the bytes that were compressed, so a file is decoded to exactly the
// length it had; the volume counts say onto how many further diskettes each compressed file runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/monitor_block.h"
#include "platform/pc/little_endian.h"

namespace rescue {

using platform::le32;

// A length byte and up to 255 characters.
struct TShortString {
  std::uint8_t LENGTH = 0;
  std::array<char, 255> TEXT{};

  std::string_view view() const { return {TEXT.data(), LENGTH}; }
  void assign(std::string_view value) {
    TEXT.fill(0);
    LENGTH = static_cast<std::uint8_t>(value.size() < TEXT.size() ? value.size() : TEXT.size());
    value.copy(TEXT.data(), LENGTH);
  }
};
static_assert(sizeof(TShortString) == 256);

struct TSysCtl {
  std::array<char, formats::MAX_DRIVES> DRIVES{};  // monitored drive letters; 0 ends the list
  std::array<le32, formats::MAX_DRIVES> DATSIZE;   // ~ZOLVE.DAT of each drive
  std::array<le32, formats::MAX_DRIVES> IDXSIZE;   // ~ZOLVE.IDX of each drive
  le32 DISKSSIZE;
  le32 BACKUPSSIZE;
  char BOOTDRV = 'C';
  TShortString SYSPATH;   // where SYS was found when not in the current directory, without the last "\"
  TShortString INSTPATH;  // the installation directory, upper case, without a trailing "\"
  std::array<std::uint8_t, formats::MAX_DRIVES> DATVOLS{};  // further volumes each compressed file runs onto
  std::array<std::uint8_t, formats::MAX_DRIVES> IDXVOLS{};
  std::uint8_t DISKSVOLS = 0;
  std::uint8_t BACKUPSVOLS = 0;
  std::uint8_t ROOTCAT = 0;  // 1: the catalogues lie in the drives' roots

  std::string drives() const {
    std::string letters;
    for (const char letter : DRIVES) {
      if (letter == 0) break;
      letters += letter;
    }
    return letters;
  }
  // ":\" or the installation directory without its drive, with a trailing "\": ":\ZOLVE\".
  std::string catalogue_directory() const {
    if (ROOTCAT == 1 || INSTPATH.LENGTH < 2) return ":\\";
    return std::string(INSTPATH.view().substr(1)) + "\\";
  }
};
static_assert(sizeof(TSysCtl) == 579);
static_assert(offsetof(TSysCtl, DATSIZE) == 5 && offsetof(TSysCtl, IDXSIZE) == 25 &&
              offsetof(TSysCtl, DISKSSIZE) == 45 && offsetof(TSysCtl, BOOTDRV) == 53 &&
              offsetof(TSysCtl, SYSPATH) == 54 && offsetof(TSysCtl, INSTPATH) == 310 &&
              offsetof(TSysCtl, DATVOLS) == 566 && offsetof(TSysCtl, IDXVOLS) == 571 &&
              offsetof(TSysCtl, DISKSVOLS) == 576 && offsetof(TSysCtl, ROOTCAT) == 578);

inline constexpr std::string_view SYS_CTL_NAME = "~SYS.CTL";

}  // namespace rescue
