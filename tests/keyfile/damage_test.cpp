// Damaged catalogue files: counts, links and sizes out of range, and links that go round in circles.
// Whatever the damage, every operation ends with one of the engine's codes; none hangs or reaches past
// its buffers (the tests also run under the address sanitizer).

#include <gmock/gmock.h>

#include <functional>
#include <set>

#include "pair_fixture.h"

namespace keyfile::testing {
namespace {

using ::testing::Contains;

constexpr unsigned RECORDS = 200;  // SMALL: about 60 blocks in 5 nodes

// The low byte goes first: 2000, or 0x07D0, is stored as D0 07. at() throws beyond the end of the
// vector, so a wrong offset ends the test instead of writing outside the file.
void poke16(FileBytes& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Nodes are numbered from 1 and follow the 512-byte header; with nodes of 4096 bytes, node 2
// starts at 4608.
std::size_t node_at(const Pair& pair, std::uint16_t node) {
  return 512 + std::size_t{node - 1u} * pair.geometry.nodesize;
}
// Slots count from 1 and follow the node's two-byte entry count. An entry is 12 bytes of links and
// then its key, so with a key of 13 bytes slot 2 starts 27 bytes into the node.
std::size_t entry_at(const Pair& pair, std::uint16_t node, unsigned slot) {
  return node_at(pair, node) + 2 + (slot - 1) * (pair.geometry.keylen + 12u);
}
enum : std::size_t { LEFT_AT = 0, NEXT_AT = 4, LEFTKIND_AT = 8, NEXTKIND_AT = 10 };

// Gives the first matching slot, counted from 1 as entry_at and the links count them. Without a
// match it records a failure and returns 1, so the poke that follows still lands inside the node.
unsigned slot_where(Pair& pair, std::uint16_t node, const std::function<bool(const TIdxEntry&)>& test) {
  const auto entries = pair.node_on_disk(node);
  for (unsigned s = 0; s < entries.size(); ++s) {
    if (test(entries[s].links)) return s + 1;
  }
  ADD_FAILURE() << "no such entry in node " << node;
  return 1;
}

struct DamageCase {
  const char* what;
  std::function<void(Pair&)> damage;
  TKeyStatus status;
};

// Everything a program might do with the file: walks both ways, a find of every key, an insert and a
// delete. Returns every status that was neither success nor "not there".
std::set<TKeyStatus> statuses_of_everything(Pair& pair) {
  std::set<TKeyStatus> seen;
  auto note = [&](TKeyStatus status) {
    // This relies on the order of the codes: those up to KEY_NOT_FOUND count as ordinary answers,
    // and whatever lies above goes into the set.
    if (status > KEY_NOT_FOUND) seen.insert(status);
  };
  for (auto walk : {&Pair::walk_forward, &Pair::walk_backward}) {
    // Both walks stop by themselves after a million records, so a circular thread shows up here as
    // too many records and not as a hang.
    EXPECT_LT((pair.*walk)().size(), 2 * RECORDS) << "a walk repeated records";
    note(pair.walk_status);
  }
  for (std::uint32_t i = 1; i <= RECORDS; ++i) note(pair.find(10 * i));
  // 2005 lies above the largest key and 5 below the smallest, so the two inserts go down opposite
  // edges of the tree.
  note(pair.insert(10 * RECORDS + 5));
  note(pair.insert(5));
  note(pair.remove(10));
  return seen;
}

TEST(DamagedFiles, GiveAnEngineErrorAndNeverHang) {
  const std::uint16_t root = 1;
  const DamageCase cases[] = {
      {"entry count beyond the node", [&](Pair& p) { poke16(p.idx(), node_at(p, root), 17); },
       KEY_TREE_BROKEN},
      {"entry count of 0", [&](Pair& p) { poke16(p.idx(), node_at(p, root), 0); }, KEY_TREE_BROKEN},
      {"entry link outside the node",
       [&](Pair& p) {
         const unsigned s = slot_where(p, root, [](const TIdxEntry& e) { return e.LEFTKIND == LINK_ENTRY; });
         // The first case already treats 17 entries as more than a node holds, so slot 99 cannot
         // exist. The kind stays LINK_ENTRY; only the target changes.
         poke16(p.idx(), entry_at(p, root, s) + LEFT_AT, 99);
       },
       KEY_TREE_BROKEN},
      {"entries linking in a circle",
       [&](Pair& p) {
         const unsigned s = slot_where(p, root, [](const TIdxEntry& e) { return e.LEFTKIND == LINK_ENTRY; });
         // The entry becomes its own left neighbour: slot 3 would now link to 3, and a descent to
         // the left would never leave it.
         poke16(p.idx(), entry_at(p, root, s) + LEFT_AT, static_cast<std::uint16_t>(s));
       },
       KEY_TREE_BROKEN},
      {"a node whose child is itself",
       [&](Pair& p) {
         const unsigned s = slot_where(p, root, [](const TIdxEntry& e) { return e.LEFTKIND == LINK_NODE; });
         poke16(p.idx(), entry_at(p, root, s) + LEFT_AT, root);
       },
       KEY_TREE_BROKEN},
      {"a block link to block 0",
       [&](Pair& p) {
         const unsigned s = slot_where(p, root, [](const TIdxEntry& e) { return e.LEFTKIND == LINK_BLOCK; });
         poke16(p.idx(), entry_at(p, root, s) + LEFT_AT, 0);
       },
       KEY_TREE_BROKEN},
      {"a block link beyond the data file",
       [&](Pair& p) {
         const unsigned s = slot_where(p, root, [](const TIdxEntry& e) { return e.LEFTKIND == LINK_BLOCK; });
         // 60000 is a valid 16-bit block number but far beyond the 60 or so blocks in the file.
         // The read there gets no bytes, hence KEY_SHORT_IO and not KEY_TREE_BROKEN.
         poke16(p.idx(), entry_at(p, root, s) + LEFT_AT, 60000);
       },
       KEY_SHORT_IO},
      {"BYTESUSED beyond the block", [](Pair& p) { poke16(p.dat(), 0, 2000); }, KEY_TREE_BROKEN},
      {"BYTESUSED not whole records", [](Pair& p) { poke16(p.dat(), p.geometry.blocksize, 9); },
       KEY_TREE_BROKEN},
      {"the thread leading back to an earlier entry",
       [&](Pair& p) {
         const std::uint16_t last = p.header_on_disk().LASTNODE;
         const unsigned end = slot_where(p, last, [](const TIdxEntry& e) {
           return e.next() == Link{0, LINK_NODE};
         });
         // The entry by which the thread comes in from the node before. Joining the thread's end
         // to it makes a circle within this one node.
         const unsigned start =
             slot_where(p, last, [](const TIdxEntry& e) { return e.PREVKIND == LINK_NODE; });
         poke16(p.idx(), entry_at(p, last, end) + NEXT_AT, static_cast<std::uint16_t>(start));
         // The end of the thread is marked as node 0, so the kind has to change along with the
         // target for the link to mean a slot.
         p.idx()[entry_at(p, last, end) + NEXTKIND_AT] = LINK_ENTRY;
       },
       KEY_THREAD_LOST},
      {"the thread leading into a node that does not thread back",
       [&](Pair& p) {
         const std::uint16_t first = p.header_on_disk().FIRSTNODE;
         const unsigned s = slot_where(p, first, [](const TIdxEntry& e) { return e.NEXTKIND == LINK_NODE; });
         // The thread now leaves the first node for that same node. Its entry point has PREV 0,
         // not its own number, so no entry there answers the link.
         poke16(p.idx(), entry_at(p, first, s) + NEXT_AT, first);
       },
       KEY_THREAD_LOST},
  };

  for (const DamageCase& c : cases) {
    Pair pair(SMALL);
    pair.create();
    ASSERT_EQ(pair.open(), KEY_OK);
    for (std::uint32_t i = 1; i <= RECORDS; ++i) ASSERT_EQ(pair.insert(10 * i), KEY_OK);
    // Closing writes the header, so FIRSTNODE, LASTNODE and NUMNODES can be read from the file
    // bytes below.
    ASSERT_EQ(pair.close(), KEY_OK);
    ASSERT_GE(pair.header_on_disk().NUMNODES, 3);

    c.damage(pair);
    // A new control block has nothing buffered, so the damaged bytes are really read. The open
    // still succeeds because the damage lies outside the header.
    pair.file = TKeyFile{};
    ASSERT_EQ(pair.open(), KEY_OK) << c.what;
    EXPECT_THAT(statuses_of_everything(pair), Contains(c.status)) << c.what;
  }
}

}  // namespace
}  // namespace keyfile::testing
