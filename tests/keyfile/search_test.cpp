/*
 * Exercises lookup, stepping, update and deletion on one keyed file with catalogue-sized records.
 * A lookup leaves a position behind even when it misses, and steps forward or back move from
 * there, so several tests look a key up, step once and compare the number read. Numbers rise in
 * tens, which leaves gaps to probe between neighbours. Some tests rely on where blocks begin and
 * end, which follows from filling in rising order.
 */
#include <gmock/gmock.h>

#include "formats/catalogue.h"
#include "pair_fixture.h"

namespace keyfile::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A 2048-byte block takes 42 records of 48 bytes, since 42 * 48 is 2016 and a 43rd would not fit.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    pair.create();
    ASSERT_EQ(pair.open(), KEY_OK);
  }
  // Records 10, 20, ... 10n.
  void fill(unsigned n) {
    for (unsigned i = 1; i <= n; ++i) ASSERT_EQ(pair.insert(10 * i), KEY_OK);
  }
  std::uint32_t got() const { return pair.number_of(pair.out); }
  Pair pair;
};

TEST_F(Search, AnEmptyFileFindsNothingAndWalksNowhere) {
  EXPECT_EQ(pair.find(5), KEY_NOT_FOUND);
  EXPECT_EQ(pair.next(), KEY_END);
  EXPECT_EQ(pair.prev(), KEY_END);
  EXPECT_EQ(pair.update(pair.record_of(5)), KEY_NOT_FOUND);
  EXPECT_EQ(pair.remove(5), KEY_NOT_FOUND);
  EXPECT_EQ(pair.dat().size(), 0u);
}

TEST_F(Search, AKeyBetweenTwoRecordsLeavesThePositionBetweenThem) {
  fill(100);  // blocks of 10, 20..220, 230..430, 440..640, 650..1000
  // 15, 225, 435 and 645 fall between two blocks, so one of the steps must cross to a neighbour;
  // 995 falls inside the last block.
  for (std::uint32_t gap : {15u, 225u, 435u, 645u, 995u}) {
    EXPECT_EQ(pair.find(gap), KEY_NOT_FOUND);
    ASSERT_EQ(pair.next(), KEY_OK);
    EXPECT_EQ(got(), gap + 5);
    // The step forward moved the position off the gap, so the key is looked up again before
    // stepping back.
    ASSERT_EQ(pair.find(gap), KEY_NOT_FOUND);
    ASSERT_EQ(pair.prev(), KEY_OK);
    EXPECT_EQ(got(), gap - 5);
  }
}

TEST_F(Search, AKeyAboveEveryRecordEndsForwardAndGoesBackToTheLast) {
  fill(50);
  EXPECT_EQ(pair.find(9999), KEY_NOT_FOUND);
  EXPECT_EQ(pair.next(), KEY_END);
  ASSERT_EQ(pair.find(9999), KEY_NOT_FOUND);
  ASSERT_EQ(pair.prev(), KEY_OK);
  EXPECT_EQ(got(), 500u);
  EXPECT_EQ(pair.find(5), KEY_NOT_FOUND);
  EXPECT_EQ(pair.prev(), KEY_END);
}

// A key shorter than 13 bytes acts as a lower bound and gives KEY_OK with the first record at or
// above it, where a full-length miss gives KEY_NOT_FOUND. Bytes 0, 0, 4 mean 1024 upwards, above
// the last record 1000, hence KEY_END; an empty key gives the first record.
TEST_F(Search, APrefixFindsTheFirstRecordAtOrAboveIt) {
  fill(100);
  const Key key_of_300 = pair.key_of(300);
  EXPECT_EQ(pair.find(Key(key_of_300.begin(), key_of_300.begin() + 4)), KEY_OK);
  EXPECT_EQ(got(), 300u);
  EXPECT_EQ(pair.find(Key{0, 0, 1, 0x2D}), KEY_OK);  // 301: no record; the next is 310
  EXPECT_EQ(got(), 310u);
  EXPECT_EQ(pair.find(Key{0, 0, 4}), KEY_END);
  EXPECT_EQ(pair.find(Key{}), KEY_OK);
  EXPECT_EQ(got(), 10u);
}

TEST_F(Search, DeletingTheLastRecordOfABlockWalksOnToItsNeighbours) {
  fill(44);  // blocks of 10, 20..220 and 230..440
  ASSERT_EQ(pair.remove(220), KEY_OK);
  ASSERT_EQ(pair.next(), KEY_OK);
  EXPECT_EQ(got(), 230u);
  // 230 is the first record of its block, so the step back enters the block before, where 220 is
  // already gone.
  ASSERT_EQ(pair.remove(230), KEY_OK);
  ASSERT_EQ(pair.prev(), KEY_OK);
  EXPECT_EQ(got(), 210u);
}

TEST_F(Search, BlocksEmptiedByDeletionAreSkippedBothWays) {
  fill(100);  // empties the blocks of 230..430 and 440..640
  for (std::uint32_t i = 23; i <= 64; ++i) ASSERT_EQ(pair.remove(10 * i), KEY_OK);
  std::vector<std::uint32_t> rest;
  for (std::uint32_t i = 1; i <= 100; ++i) {
    if (i < 23 || i > 64) rest.push_back(10 * i);
  }
  EXPECT_THAT(pair.walk_forward(), ElementsAreArray(rest));
  std::reverse(rest.begin(), rest.end());
  EXPECT_THAT(pair.walk_backward(), ElementsAreArray(rest));
  EXPECT_EQ(pair.dat().size(), 5u * 2048);  // empty blocks stay
}

TEST_F(Search, UpdateChangesOnlyTheRecordWithThatKey) {
  fill(3);
  const FileBytes before = pair.dat();
  EXPECT_EQ(pair.update(pair.record_of(25, 7)), KEY_NOT_FOUND);
  EXPECT_EQ(pair.dat(), before);
  ASSERT_EQ(pair.find(10), KEY_OK);
  EXPECT_EQ(pair.update(pair.record_of(20, 7)), KEY_OK);  // not the buffered record: found first
  EXPECT_EQ(pair.update(pair.record_of(20, 8)), KEY_OK);  // the buffered record
  ASSERT_EQ(pair.find(20), KEY_OK);
  EXPECT_EQ(pair.value_of(pair.out), 8u);
  // Only the two successful updates count; the inserts and the miss on 25 do not.
  EXPECT_EQ(pair.file.HEADER.UPDATES, 2);
}

TEST_F(Search, AWalkOverACatalogueGivesItsDirectoriesInKeyOrder) {
  using formats::make_cat_key;
  // Keys compare byte by byte and DIRNUM lies low byte first, so 256 (00 01) and 512 (00 02) sort
  // before 1 (01 00).
  const std::pair<std::uint16_t, const char*> entries[] = {{1, "A.TXT"},        {0, "CONFIG.SYS"}, {256, "B"},
                                                           {0, "AUTOEXEC.BAT"}, {512, "C.DOC"},    {2, "D"}};
  formats::TCatRec control = formats::make_control_record(3);
  ASSERT_EQ(key_insert(pair.dos, pair.file, platform::bytes_of(control)), KEY_OK);
  for (auto [dir, name] : entries) {
    formats::TCatRec record{};
    record.DATKEY = make_cat_key(dir, name);
    record.RECIND = formats::CAT_FILE;
    ASSERT_EQ(key_insert(pair.dos, pair.file, platform::bytes_of(record)), KEY_OK);
  }
  // With the buffers dropped, the walk starts at the first record.
  pair.file.drop_buffers();
  std::vector<std::string> order;
  formats::TCatRec record;
  while (key_next(pair.dos, pair.file, platform::bytes_of(record)) == KEY_OK) {
    const bool control = record.RECIND == formats::CAT_CONTROL;
    order.push_back(std::to_string(record.DATKEY.DIRNUM) + ":" +
                    (control ? std::string("CTL REC") : std::string(record.DATKEY.FILENAME.view())));
  }
  EXPECT_THAT(order, ElementsAre("0:CTL REC", "0:AUTOEXEC", "0:CONFIG  ", "256:B       ", "512:C       ",
                                 "1:A       ", "2:D       "));

  // The directory prefix selects its entries; a directory without any gives a later one.
  const formats::TCatKey dir1 = make_cat_key(1, "");
  EXPECT_EQ(key_find(pair.dos, pair.file, platform::bytes_of(record), dir1.directory_prefix()), KEY_OK);
  EXPECT_EQ(record.DATKEY, make_cat_key(1, "A.TXT"));
  const formats::TCatKey dir3 = make_cat_key(3, "");
  EXPECT_EQ(key_find(pair.dos, pair.file, platform::bytes_of(record), dir3.directory_prefix()), KEY_END);
}

}  // namespace
}  // namespace keyfile::testing
