/*
 * Builds catalogue keys and the control record, picks the settings for a file by its name, and
 * checks packed date-times. The functions share no state and work on their arguments alone. Names
 * come in two forms: make_cat_key() splits a dotted name, while file_policy() compares the
 * blank-padded 11 characters of a key.
 */
#include "formats/catalogue.h"

#include <algorithm>

namespace formats {

namespace {

// Files that live in the root: DOS starts from them, or they are the catalogue itself.
constexpr std::array<std::string_view, 7> ROOT_SYSTEM_FILES = {
    "CONFIG  SYS", "AUTOEXECBAT", "IBMIO   SYS", "IBMDOS  SYS", "MSDOS   SYS", "COMMAND COM", "IO      SYS"};
constexpr std::array<std::string_view, 2> CATALOGUE_FILES = {"~ZOLVE  DAT", "~ZOLVE  IDX"};
constexpr std::array<std::string_view, 2> CONTROL_FILES = {DISKS_CTL_KEY, "~BACKUPSCTL"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The comparison is exact, so "CONFIG.SYS" or lower case would get the defaults. Control files are
// recognised in any directory, the other names only in the root.
FilePolicy file_policy(std::string_view name, bool in_root) {
  if (in_root && one_of(ROOT_SYSTEM_FILES, name)) return {ZLVNOZLV, BACKMAX_DEFAULT};
  if (in_root && one_of(CATALOGUE_FILES, name)) return {ZLVNOZLV, BACKMAX_NONE};
  if (one_of(CONTROL_FILES, name)) return {ZLVNOZLV, BACKMAX_NONE};
  return {};
}

// Splits at the first dot. Without one, find() returns npos, the whole name goes to FILENAME and
// EXT is blank.
TCatKey make_cat_key(std::uint16_t dirnum, std::string_view name) {
  const std::size_t dot = name.find('.');
  TCatKey key;
  key.DIRNUM = dirnum;
  key.FILENAME.assign(name.substr(0, dot));
  key.EXT.assign(dot == std::string_view::npos ? std::string_view("") : name.substr(dot + 1));
  return key;
}

TCatRec make_control_record(std::uint16_t next_dirnum) {
  TCatRec record{};
  record.RECIND = CAT_CONTROL;
  record.ACCWHO.assign(GENDATE);
  record.BACKPTR = next_dirnum;
  return record;
}

bool valid_date_time(std::uint32_t value, int current_year) {
  // 1F8C0000h unpacks to year 15, month 12, day 12: 12 December 1995 at midnight.
  const int year = 1980 + static_cast<int>(value >> 25);
  const int month = static_cast<int>((value >> 21) & 15);
  const int day = static_cast<int>((value >> 16) & 31);
  const int hour = static_cast<int>((value >> 11) & 31);
  const int minute = static_cast<int>((value >> 5) & 63);
  // Stored in steps of two seconds, so 30 gives 60 and passes, while 31 gives 62 and fails.
  const int second = 2 * static_cast<int>(value & 31);

  if (year > current_year) return false;
  if (month > 12 || day > 31) return false;
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return false;
  if (month == 2 && (day > 29 || (day == 29 && year % 4 != 0))) return false;
  return hour <= 23 && minute <= 60 && second <= 60;
}

}  // namespace formats
