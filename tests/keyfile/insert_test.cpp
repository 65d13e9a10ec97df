/*
 * Checks what inserts leave on disk: the first record's node and two blocks, the halves of a split
 * block, a rebalanced node, a split node, and the codes for failing writes and commits. Most tests
 * start from fill, which adds ascending keys to the pair that SetUp opened, so that block 1 keeps
 * one record and the last block is the one that splits. They then read nodes and blocks from the
 * raw file bytes, and structure_fault checks the larger trees as a whole.
 */
#include <gmock/gmock.h>

#include "pair_fixture.h"

namespace keyfile::testing {
namespace {

using ::testing::ElementsAre;

class Insert : public ::testing::Test {
 protected:
  void SetUp() override {
    pair.create();
    ASSERT_EQ(pair.open(), KEY_OK);
  }
  // Records 10, 20, ... 10n: block 1 holds 10 alone, and the rest fill blocks in order.
  void fill(unsigned n) {
    // filled carries over between calls: fill(211) after fill(190) adds 21 records, and a smaller
    // n adds none.
    for (; filled < n; ++filled) ASSERT_EQ(pair.insert(10 * (filled + 1)), KEY_OK);
  }
  unsigned filled = 0;
  std::vector<std::uint32_t> numbers(const std::vector<Record>& records) {
    std::vector<std::uint32_t> result;
    for (const Record& r : records) result.push_back(pair.number_of(r));
    return result;
  }
  Pair pair;
};

TEST_F(Insert, TheFirstRecordMakesOneNodeOverTwoBlocks) {
  ASSERT_EQ(pair.insert(42), KEY_OK);
  EXPECT_EQ(pair.dat().size(), 4096u);
  EXPECT_EQ(pair.idx().size(), 512u + 4096);
  const TIdxHeader h = pair.header_on_disk();
  EXPECT_EQ(h.ROOTNODE, 1);
  EXPECT_EQ(h.FIRSTNODE, 1);
  EXPECT_EQ(h.LASTNODE, 1);
  EXPECT_EQ(h.NUMBLOCKS, 2);
  EXPECT_EQ(h.NUMNODES, 1);
  const std::vector<NodeEntry> node = pair.node_on_disk(1);
  ASSERT_EQ(node.size(), 1u);
  EXPECT_EQ(node[0].key, pair.key_of(42));
  // The left link covers keys up to and including the entry's own, so 42 lies in block 1. Block 2
  // starts empty and takes the larger keys.
  EXPECT_EQ(node[0].links.left(), (Link{1, LINK_BLOCK}));
  EXPECT_EQ(node[0].links.right(), (Link{2, LINK_BLOCK}));
  EXPECT_THAT(numbers(pair.block_on_disk(1)), ElementsAre(42));
  EXPECT_TRUE(pair.block_on_disk(2).empty());
}

TEST_F(Insert, AKeyThatExistsChangesNothing) {
  fill(5);
  // Copies of both files, header included, so even a changed counter written to disk would show.
  const FileBytes idx = pair.idx(), dat = pair.dat();
  EXPECT_EQ(pair.insert(30, 9), KEY_DUPLICATE);
  EXPECT_EQ(pair.idx(), idx);
  EXPECT_EQ(pair.dat(), dat);
  ASSERT_EQ(pair.find(30), KEY_OK);
  EXPECT_EQ(pair.value_of(pair.out), 0u);
}

TEST_F(Insert, AFullBlockSplitsInHalvesAndTheNewRecordJoinsItsHalf) {
  fill(43);  // block 2 holds 20..430, full
  ASSERT_EQ(pair.insert(225), KEY_OK);
  std::vector<std::uint32_t> stays, moved{225};
  for (std::uint32_t i = 2; i <= 22; ++i) stays.push_back(10 * i);
  for (std::uint32_t i = 23; i <= 43; ++i) moved.push_back(10 * i);
  EXPECT_EQ(numbers(pair.block_on_disk(2)), stays);
  EXPECT_EQ(numbers(pair.block_on_disk(3)), moved);
  // The new entry's key is the last one that stayed. 225 is greater than 220, so it goes to the
  // right, into block 3, which then holds 22 records against 21 in block 2.
  EXPECT_EQ(pair.node_on_disk(1).at(1).key, pair.key_of(220));
  EXPECT_EQ(pair.header_on_disk().NUMBLOCKS, 3);
  EXPECT_EQ(pair.header_on_disk().BLOCKSPLITS, 1);

  // The position is on the new record.
  ASSERT_EQ(pair.next(), KEY_OK);
  EXPECT_EQ(pair.number_of(pair.out), 230u);
}

TEST_F(Insert, ANodeIsRebalancedBeforeItsNinthEntry) {
  // Entries: one from the first insert and one per split; the eighth split brings the ninth entry.
  fill(1 + 42 + 7 * 21);
  // With 43 records the last block is full. The 44th splits it into 21 and 21 and joins the upper
  // half, and 20 more fill it again, so each 21 records bring one split: 190 records give 7 splits
  // and 8 entries.
  ASSERT_EQ(pair.node_on_disk(1).size(), 8u);
  fill(1 + 42 + 8 * 21);
  const std::vector<NodeEntry> node = pair.node_on_disk(1);
  ASSERT_EQ(node.size(), 9u);
  std::vector<Key> keys;
  for (const NodeEntry& e : node) keys.push_back(e.key);
  std::sort(keys.begin(), keys.end());
  // Keys ascend, so the ninth is the largest and keys[7] is the greatest of the eight present
  // before it. It now stands in slot 1, where the first insert had put key 10.
  EXPECT_EQ(node[0].key, keys[7]);
  EXPECT_EQ(structure_fault(pair), "");
}

TEST_F(Insert, TheEntryAfterAFullNodeMovesTheLower63ToANewNode) {
  const unsigned full = 1 + 42 + 162 * 21;  // 163 entries
  fill(full);
  ASSERT_EQ(pair.node_on_disk(1).size(), 163u);
  ASSERT_EQ(pair.header_on_disk().NUMNODES, 1);
  // These 21 records bring the 163rd split and so a 164th entry, one more than the node holds: 63
  // + 100 + 1.
  fill(full + 21);

  EXPECT_EQ(pair.idx().size(), 512u + 2 * 4096);
  EXPECT_EQ(pair.node_on_disk(2).size(), 63u);   // read from offset 4608
  EXPECT_EQ(pair.node_on_disk(1).size(), 101u);  // the 100 that stayed and the new entry
  const TIdxHeader h = pair.header_on_disk();
  // The lower keys moved to node 2, so the thread now begins there, while node 1 stays both root
  // and last.
  EXPECT_EQ(h.FIRSTNODE, 2);
  EXPECT_EQ(h.ROOTNODE, 1);
  EXPECT_EQ(h.LASTNODE, 1);
  EXPECT_EQ(h.NODESPLITS, 1);
  EXPECT_EQ(structure_fault(pair), "");
  EXPECT_EQ(pair.walk_forward().size(), full + 21);
}

TEST_F(Insert, AFailingFinalBlockWriteIsWhatTheInsertReturns) {
  fill(43);
  pair.memory.start_counting_writes();
  pair.memory.fail_writes_from = 4;  // the split's block, header, node and half; then the record's block
  EXPECT_EQ(pair.insert(440), 10600 + 29);
  // The block in memory holds a record the disk never received, so it must not stay buffered.
  EXPECT_EQ(pair.file.CURBLOCK, 0);
}

TEST_F(Insert, AFailingCommitAfterASplitReturnsTheBareDosError) {
  fill(43);
  pair.memory.commit_error = platform::DosError::access_denied;
  EXPECT_EQ(pair.insert(440), 5);
}

}  // namespace
}  // namespace keyfile::testing
