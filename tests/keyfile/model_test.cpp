// The engine against a std::map, through enough inserts, updates and deletes to split nodes several
// times, in ascending, descending and random order and in two geometries. After every stretch of work,
// and again after reopening, finds, prefix finds and both walks must agree with the map, and the files
// must hold together.

#include <gmock/gmock.h>

#include <map>
#include <random>

#include "pair_fixture.h"

namespace keyfile::testing {
namespace {

enum class Order { ascending, descending, random };

struct ModelCase {
  const char* name;
  Geometry geometry;
  Order order;
  unsigned records;
};

class AgainstAMap : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    pair.create();
    ASSERT_EQ(pair.open(), KEY_OK);
    // Nothing on disk may name a block or node that the header on disk does not yet count. (Until the
    // header names a root the file is empty, whatever its first node says: the first insert starts over.)
    pair.memory.on_write = [this](const std::string& path, std::uint32_t offset,
                                  std::span<const std::uint8_t> bytes) {
      if (path != pair.base + ".IDX" || offset < 512 || bytes.size() < 2) return;
      const TIdxHeader h = pair.header_on_disk();
      if (h.ROOTNODE == 0) return;
      const unsigned count = bytes[0] | bytes[1] << 8;
      const unsigned size = pair.geometry.keylen + 12u;
      for (unsigned e = 0; e < count && 2 + (e + 1) * size <= bytes.size(); ++e) {
        TIdxEntry links;
        std::memcpy(&links, bytes.data() + 2 + e * size, 12);
        for (Link link : {links.left(), links.right(), links.next(), links.prev()}) {
          if (link.kind == LINK_BLOCK && link.target > h.NUMBLOCKS) uncounted = true;
          if (link.kind == LINK_NODE && link.target > h.NUMNODES) uncounted = true;
        }
      }
    };
  }

  std::uint32_t number(std::mt19937& random, unsigned i) {
    switch (GetParam().order) {
      case Order::ascending:
        return 2 * i;
      case Order::descending:
        return 2 * (GetParam().records - i);
      case Order::random:
        return std::uniform_int_distribution<std::uint32_t>(0, 8 * GetParam().records)(random) * 2;
    }
    return 0;
  }

  void expect_same_as_model(std::mt19937& random) {
    std::vector<std::uint32_t> keys;
    for (auto [k, v] : model) keys.push_back(k);
    ASSERT_EQ(pair.walk_forward(), keys);
    ASSERT_EQ(pair.walk_status, KEY_END);
    std::reverse(keys.begin(), keys.end());
    ASSERT_EQ(pair.walk_backward(), keys);
    ASSERT_EQ(pair.walk_status, KEY_END);
    ASSERT_EQ(structure_fault(pair), "");
    ASSERT_FALSE(uncounted);

    for (int probe = 0; probe < 200; ++probe) {
      const std::uint32_t k =
          std::uniform_int_distribution<std::uint32_t>(0, 16 * GetParam().records + 4)(random);
      auto it = model.lower_bound(k);
      if (it != model.end() && it->first == k) {
        ASSERT_EQ(pair.find(k), KEY_OK) << k;
        ASSERT_EQ(pair.value_of(pair.out), it->second);
        ++it;
      } else {
        ASSERT_EQ(pair.find(k), KEY_NOT_FOUND) << k;
      }
      // The walk goes on from where the find left the position.
      if (it != model.end()) {
        ASSERT_EQ(pair.next(), KEY_OK);
        ASSERT_EQ(pair.number_of(pair.out), it->first);
      } else {
        ASSERT_EQ(pair.next(), KEY_END);
      }
      // A prefix of the key's first three bytes: the first record of the run of 256 keys it opens.
      const Key key = pair.key_of(k);
      const auto first = model.lower_bound(k & ~0xFFu);
      const TKeyStatus status = pair.find(Key(key.begin(), key.begin() + 3));
      if (first == model.end()) {
        ASSERT_EQ(status, KEY_END);
      } else {
        ASSERT_EQ(status, KEY_OK);
        ASSERT_EQ(pair.number_of(pair.out), first->first);
      }
    }
  }

  Pair pair{GetParam().geometry};
  std::map<std::uint32_t, std::uint32_t> model;
  bool uncounted = false;
};

TEST_P(AgainstAMap, GivesTheSameAnswersThroughSplitsAndAfterReopening) {
  const ModelCase& c = GetParam();
  std::mt19937 random(1995);
  std::uniform_int_distribution<int> action(0, 9);
  for (unsigned i = 0; i < c.records; ++i) {
    const std::uint32_t k = number(random, i);
    const std::uint32_t value = i & 0xFFFF;
    const TKeyStatus inserted = pair.insert(k, value);
    ASSERT_EQ(inserted, model.contains(k) ? KEY_DUPLICATE : KEY_OK) << i;
    model.emplace(k, value);

    // Now and then change or remove a record that is there, or try one that is not.
    const int what = action(random);
    if (what == 0 && !model.empty()) {
      auto it =
          std::next(model.begin(), std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random));
      ASSERT_EQ(pair.remove(it->first), KEY_OK);
      model.erase(it);
    } else if (what == 1 && !model.empty()) {
      auto it =
          std::next(model.begin(), std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random));
      it->second = (it->second + 7) & 0xFFFF;
      ASSERT_EQ(pair.update(pair.record_of(it->first, it->second)), KEY_OK);
    } else if (what == 2) {
      ASSERT_EQ(pair.remove(k + 1), KEY_NOT_FOUND);
      ASSERT_EQ(pair.update(pair.record_of(k + 1)), KEY_NOT_FOUND);
    }
    if (i % (c.records / 8) == 0) expect_same_as_model(random);
  }
  expect_same_as_model(random);
  EXPECT_GE(pair.file.HEADER.NODESPLITS, 3);

  ASSERT_EQ(pair.close(), KEY_OK);
  pair.file = TKeyFile{};
  ASSERT_EQ(pair.open(), KEY_OK);
  expect_same_as_model(random);
}

INSTANTIATE_TEST_SUITE_P(Orders, AgainstAMap,
                         ::testing::Values(ModelCase{"CatalogueAscending", CATALOGUE, Order::ascending, 7000},
                                           ModelCase{"CatalogueDescending", CATALOGUE, Order::descending,
                                                     10000},
                                           ModelCase{"CatalogueRandom", CATALOGUE, Order::random, 16000},
                                           ModelCase{"SmallAscending", SMALL, Order::ascending, 1500},
                                           ModelCase{"SmallDescending", SMALL, Order::descending, 1500},
                                           ModelCase{"SmallRandom", SMALL, Order::random, 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A power cut at any write of a block split, and the files taken up again: no record that was in
// the file before is lost, not even after the splits that follow hand out new blocks.
TEST(PowerCut, DuringABlockSplitLosesNoRecordThatWasThere) {
  const unsigned before = 1 + 5;  // SMALL: block 2 full after these
  for (unsigned cut = 0; cut <= 5; ++cut) {
    Pair pair(SMALL);
    pair.create();
    ASSERT_EQ(pair.open(), KEY_OK);
    for (unsigned i = 1; i <= before; ++i) ASSERT_EQ(pair.insert(10 * i), KEY_OK);
    pair.memory.start_counting_writes();
    pair.memory.photograph_after = cut;
    ASSERT_EQ(pair.insert(10 * before + 5), KEY_OK);
    if (pair.memory.photograph) pair.memory.files = *pair.memory.photograph;

    pair.file = TKeyFile{};
    ASSERT_EQ(pair.open(), KEY_OK);
    for (unsigned i = before + 1; i <= before + 40; ++i) ASSERT_EQ(pair.insert(10 * i), KEY_OK) << cut;
    for (unsigned i = 1; i <= before + 40; ++i)
      EXPECT_EQ(pair.find(10 * i), KEY_OK) << "cut " << cut << " " << i;
  }
}

}  // namespace
}  // namespace keyfile::testing
