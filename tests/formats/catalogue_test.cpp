/*
 * Pins the byte layout of catalogue keys and records, and the range check on packed dates. Keys
 * are compared as raw bytes, so a change in field order, padding or byte order fails here even if
 * the accessors still agree with one another. The tests build their own values and share no state.
 */
#include <gmock/gmock.h>

#include <cstring>

#include "formats/catalogue.h"

namespace formats {
namespace {

std::vector<std::uint8_t> bytes(const TCatKey& key) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&key);
  return {p, p + sizeof key};
}

TEST(CatalogueKey, HoldsTheDirectoryLowByteFirstAndTheBlankPaddedName) {
  EXPECT_EQ(bytes(make_cat_key(5, "README.TXT")),
            (std::vector<std::uint8_t>{5, 0, 'R', 'E', 'A', 'D', 'M', 'E', ' ', ' ', 'T', 'X', 'T'}));
  EXPECT_EQ(bytes(make_cat_key(0, "MAKEFILE")),
            (std::vector<std::uint8_t>{0, 0, 'M', 'A', 'K', 'E', 'F', 'I', 'L', 'E', ' ', ' ', ' '}));
  // 256 is 0x0100, so the low byte 0 comes first and the 1 lands in the second byte.
  EXPECT_EQ(bytes(make_cat_key(256, "A.C")),
            (std::vector<std::uint8_t>{0, 1, 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'C', ' ', ' '}));
}

TEST(CatalogueRecord, KeepsADirectoryNumberReadableAsSixteenOrThirtyTwoBits) {
  TCatRec record{};
  record.set_dirkey(5);
  std::uint16_t low = 0;
  std::uint32_t whole = 0;
  std::memcpy(&low, reinterpret_cast<const std::uint8_t*>(&record) + 44, 2);
  // Both reads start at byte 44; this wider one gives 5 only if the two bytes after the number are
  // zero.
  std::memcpy(&whole, reinterpret_cast<const std::uint8_t*>(&record) + 44, 4);
  EXPECT_EQ(low, 5);
  EXPECT_EQ(whole, 5u);
  EXPECT_EQ(record.dirkey(), 5);
}

TEST(CatalogueRecord, TheControlRecordHasTheZeroKeyTheStampAndTheNextNumber) {
  const TCatRec control = make_control_record(17);
  EXPECT_EQ(bytes(control.DATKEY), std::vector<std::uint8_t>(13, 0));
  EXPECT_EQ(control.RECIND, 'C');
  EXPECT_EQ(control.gendate(), "95/12/12");
  EXPECT_EQ(control.BACKPTR.get(), 17u);
}

// Nothing is masked, so impossible parts reach the check intact: month 13 still fits 4 bits, and
// second 62 becomes 31 in 5 bits. 29 February 1996 gives 16 << 9 | 2 << 5 | 29 = 8285 as the high
// half.
std::uint32_t packed(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
  const auto time = static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

TEST(ValidDateTime, AcceptsPossibleDatesUpToThisYear) {
  const struct {
    std::uint32_t value;
    bool valid;
  } cases[] = {
      {0, true},
      {packed(1997, 2, 29), false},
      {packed(1996, 2, 29), true},
      {packed(1995, 2, 30), false},
      {packed(1995, 4, 31), false},
      {packed(1995, 5, 31), true},
      {packed(1995, 13, 1), false},
      {packed(1996, 1, 1), true},   // this year
      {packed(1997, 1, 1), false},  // next year
      {packed(1995, 1, 1, 24), false},
      {packed(1995, 1, 1, 23, 60, 60), true},
      {packed(1995, 1, 1, 23, 59, 62), false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_date_time(c.value, 1996), c.valid) << std::hex << c.value;
}

}  // namespace
}  // namespace formats
