/*
 * Tests which control blocks, file pairs and headers key_open accepts, what key_close leaves in
 * the header, and what failing writes do to the buffers. create puts its bytes straight into the
 * memory files, so counts of calls and accesses start with the engine's own work. Expected codes
 * such as 10202 are a base for the file and the operation plus the DOS error number.
 */
#include <gmock/gmock.h>

#include "pair_fixture.h"

namespace keyfile::testing {
namespace {

TEST(KeyOpen, RefusesAControlBlockTooSmallForItsFixedPartWithoutTouchingTheDisk) {
  Pair pair;
  pair.create();
  EXPECT_EQ(pair.open(71), KEY_CB_TOO_SMALL);
  // No DOS call at all, so the size is checked before either file is opened.
  EXPECT_EQ(pair.memory.calls, 0u);
}

TEST(KeyOpen, SaysWhichFileOfThePairIsMissing) {
  Pair pair;
  pair.create();
  pair.memory.files.erase("C:\\~ZOLVE.DAT");
  EXPECT_EQ(pair.open(), 10202);
  pair.memory.files.erase("C:\\~ZOLVE.IDX");
  // Both files are gone by now and the index is the one reported, so it is tried first. DOS error
  // 2, file not found, is added to 10000 for the index and to 10200 for the data file.
  EXPECT_EQ(pair.open(), 10002);
}

TEST(KeyOpen, OpensTheCatalogueNamedInAnyLetterCase) {
  Pair pair(CATALOGUE, "D:\\~ZOLVE");
  pair.create();
  // create stores the files under base as given, while the memory DOS looks them up in upper case.
  // The name may therefore change to lower case only after create.
  pair.base = "d:\\~zolve";
  EXPECT_EQ(pair.open(), KEY_OK);
  // 12 bytes of links and a 13-byte key. After the two-byte count, a node of 4096 bytes has room
  // for 4094 / 25 = 163 such entries.
  EXPECT_EQ(pair.file.ENTRYSIZE, 25);
  EXPECT_EQ(pair.file.MAXENTRIES, 163);
  EXPECT_EQ(pair.file.CURBLOCK, 0);
  EXPECT_EQ(pair.file.HEADER.IDXACCESSES, 1u);
}

// Each case changes fields of a new catalogue's header (offset, value), or cuts the file, or declares
// a control block of another size.
struct HeaderCase {
  const char* what;
  // Offsets of 16-bit fields, low byte first: 1 is the key length, 3 the key position, 7 the
  // record length, 9 the node size and 11 the block size.
  std::vector<std::pair<std::size_t, std::uint16_t>> fields;
  std::size_t cut_to;  // 0: leave the file whole
  // 6216 is 72 bytes more than a node of 4096 and a block of 2048 together, so 6215 is one byte
  // short.
  std::uint16_t cbsize;
  TKeyStatus status;
};

TEST(KeyOpen, RefusesHeadersItCannotWorkWith) {
  const HeaderCase cases[] = {
      {"control block one byte short of the buffers", {}, 0, 6215, KEY_NO_BUFFERS},
      {"header cut to 51 bytes", {}, 51, 6216, KEY_SHORT_HEADER},
      {"key of 21 bytes", {{1, 21}}, 0, 6216, KEY_KEY_TOO_LONG},
      {"record of 101 bytes", {{7, 101}}, 0, 6216, KEY_REC_TOO_LONG},
      {"key of no bytes", {{1, 0}}, 0, 6216, KEY_KEY_TOO_LONG},
      {"key beyond the record", {{3, 40}}, 0, 6216, KEY_KEY_TOO_LONG},
      {"record of no bytes", {{1, 1}, {7, 0}}, 0, 6216, KEY_KEY_TOO_LONG},
      {"node too small for one entry", {{9, 20}}, 0, 6216, KEY_NO_BUFFERS},
      {"node whose entries leave no room for the count", {{9, 4100}, {11, 2044}}, 0, 6220, KEY_NO_BUFFERS},
      {"block too small for two records", {{11, 97}}, 0, 6216, KEY_NO_BUFFERS},
      {"node of more than 255 entries", {{9, 6400}}, 0, 65535, KEY_NO_BUFFERS},
  };
  for (const HeaderCase& c : cases) {
    Pair pair;
    pair.create();
    for (auto [at, value] : c.fields) {
      pair.idx()[at] = static_cast<std::uint8_t>(value);
      pair.idx()[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    if (c.cut_to != 0) pair.idx().resize(c.cut_to);
    // The control block is laid over zeroed room as large as the largest CBSIZE in the table, so
    // the size each case declares is backed by real memory.
    std::vector<std::uint8_t> room(65535);
    auto& block = *reinterpret_cast<TKeyFile*>(room.data());
    block.CBSIZE = c.cbsize;
    EXPECT_EQ(key_open(pair.dos, block, pair.base), c.status) << c.what;
  }
}

TEST(KeyClose, LeavesTheHeaderOnDiskCountedUpToItsOwnWrite) {
  Pair pair;
  pair.create();
  ASSERT_EQ(pair.open(), KEY_OK);
  ASSERT_EQ(pair.insert(7), KEY_OK);  // block 2, node 1, header, block 1
  ASSERT_EQ(pair.find(7), KEY_OK);
  ASSERT_EQ(pair.close(), KEY_OK);

  const TIdxHeader h = pair.header_on_disk();
  EXPECT_EQ(h.IDXACCESSES, 4u);  // the open, node 1, the first header write and the last
  // Blocks 2 and 1, both written by the insert. The find adds no access to either file, as the
  // node and block it needs are still buffered.
  EXPECT_EQ(h.DATACCESSES, 2u);
  EXPECT_EQ(h.INSERTS, 1);
  EXPECT_EQ(h.FINDS, 1);
  EXPECT_EQ(h.NUMRECS, 1u);
}

TEST(Transfers, AWriteCutShortByAFullDiskDropsTheBufferedNodeAndBlock) {
  Pair pair;
  pair.create();
  ASSERT_EQ(pair.open(), KEY_OK);
  ASSERT_EQ(pair.insert(1), KEY_OK);
  pair.memory.start_counting_writes();
  pair.memory.short_writes_from = 0;
  EXPECT_EQ(pair.insert(2), KEY_SHORT_IO);
  // Half of the write reached the disk, so memory and file differ; 0 in both fields means nothing
  // is buffered and the next operation reads again.
  EXPECT_EQ(pair.file.CURBLOCK, 0);
  EXPECT_EQ(pair.file.CURNODE, 0);

  pair.memory.short_writes_from.reset();
  // This applies from write 0 on, so the counter needs no reset. The code is 10600 for a data file
  // write plus DOS error 19, write protected.
  pair.memory.fail_writes_from = 0;
  pair.memory.write_error = platform::DosError::write_protected;
  EXPECT_EQ(pair.insert(3), 10600 + 19);
}

}  // namespace
}  // namespace keyfile::testing
