/*
 * Builds the file pair the tests work on and reads it back from raw bytes, so that what the engine
 * reports can be compared with what it stored. key_of and record_of turn a number into a key and a
 * record, and number_of and value_of turn them back. structure_fault joins the raw readers: it
 * holds the files against the header in the open control block, then follows the thread from
 * FIRSTNODE and checks the records it meets.
 */
#include "pair_fixture.h"

#include <map>
#include <set>

namespace keyfile::testing {

// The DOS route captures the address of memory, so memory has to exist before dos and stay in
// place while dos is used.
Pair::Pair(Geometry g, std::string base_name)
    : geometry(g), base(std::move(base_name)), dos(memory.dos()), out(g.reclen) {}

// Writes into the map directly, without a DOS call. The index is a 512-byte header padded with
// zeros and the data file is empty: the first insert makes the first node and blocks.
void Pair::create() {
  TIdxHeader h = catalogue_header();
  h.KEYLEN = geometry.keylen;
  h.KEYPOS = geometry.keypos;
  h.SCANLEN = geometry.reclen;
  h.RECLEN = geometry.reclen;
  h.NODESIZE = geometry.nodesize;
  h.BLOCKSIZE = geometry.blocksize;
  FileBytes index(512, 0);
  std::memcpy(index.data(), &h, sizeof h);
  memory.files[base + ".IDX"] = index;
  memory.files[base + ".DAT"] = {};
}

TKeyStatus Pair::open(std::uint16_t cbsize) {
  file.CBSIZE = cbsize;
  return key_open(dos, file, base);
}

// The number goes in high byte first, so comparing keys byte by byte gives numeric order: 258
// becomes 00 00 01 02, followed by K up to the key length.
Key Pair::key_of(std::uint32_t i) const {
  Key key(geometry.keylen, 'K');
  for (unsigned b = 0; b < 4 && b < key.size(); ++b) key[b] = static_cast<std::uint8_t>(i >> (8 * (3 - b)));
  return key;
}

Record Pair::record_of(std::uint32_t i, std::uint32_t value) const {
  Record record(geometry.reclen, 0);
  const Key key = key_of(i);
  std::copy(key.begin(), key.end(), record.begin() + geometry.keypos);
  // The value goes in the last two bytes, outside every key.
  record[geometry.reclen - 2] = static_cast<std::uint8_t>(value);
  // Two bytes hold the value, so only its low 16 bits survive and value_of returns at most 65535.
  record[geometry.reclen - 1] = static_cast<std::uint8_t>(value >> 8);
  return record;
}

// Undoes key_of, and so needs a key of at least four bytes.
std::uint32_t Pair::number_of(const Record& record) const {
  std::uint32_t i = 0;
  for (unsigned b = 0; b < 4; ++b) i = (i << 8) | record[geometry.keypos + b];
  return i;
}

std::uint32_t Pair::value_of(const Record& record) const {
  return record[geometry.reclen - 2] | std::uint32_t{record[geometry.reclen - 1]} << 8;
}

std::vector<std::uint32_t> Pair::walk_forward() {
  // Dropping the buffers also gives up the position, so next starts at the first record whatever
  // was done before. walk_status keeps the code that ended the walk.
  file.drop_buffers();
  std::vector<std::uint32_t> numbers;
  while ((walk_status = next()) == KEY_OK && numbers.size() < 1'000'000) numbers.push_back(number_of(out));
  return numbers;
}

std::vector<std::uint32_t> Pair::walk_backward() {
  file.drop_buffers();
  std::vector<std::uint32_t> numbers;
  while ((walk_status = prev()) == KEY_OK && numbers.size() < 1'000'000) numbers.push_back(number_of(out));
  return numbers;
}

// Shows the header as last written, which can lag behind file.HEADER while the pair is open.
TIdxHeader Pair::header_on_disk() {
  TIdxHeader h;
  std::memcpy(&h, idx().data(), sizeof h);
  return h;
}

std::vector<NodeEntry> Pair::node_on_disk(std::uint16_t n) {
  const std::size_t at = 512 + std::size_t{n - 1u} * geometry.nodesize;
  const std::uint8_t* node = idx().data() + at;
  const unsigned count = node[0] | node[1] << 8;
  const unsigned entry_size = geometry.keylen + 12u;
  std::vector<NodeEntry> entries;
  // Also stops at the end of the node, so a damaged count cannot lead the loop beyond it.
  for (unsigned e = 0; e < count && 2 + (e + 1) * entry_size <= geometry.nodesize; ++e) {
    const std::uint8_t* p = node + 2 + e * entry_size;
    NodeEntry entry;
    std::memcpy(&entry.links, p, 12);
    entry.key.assign(p + 12, p + 12 + geometry.keylen);
    entries.push_back(entry);
  }
  return entries;
}

std::vector<Record> Pair::block_on_disk(std::uint16_t n) {
  const std::uint8_t* block = dat().data() + std::size_t{n - 1u} * geometry.blocksize;
  const unsigned used = block[0] | block[1] << 8;
  std::vector<Record> records;
  // used counts record bytes without the two-byte count itself. With records of 48 bytes and used
  // 96, records start at 2 and 50, and the loop ends at 98.
  for (unsigned at = 2; at + geometry.reclen <= 2 + used; at += geometry.reclen) {
    records.emplace_back(block + at, block + at + geometry.reclen);
  }
  return records;
}

// Returns the first fault found, or an empty string. The counts come from the header in memory, so
// the pair must be open, or just closed with its control block intact.
std::string structure_fault(Pair& pair) {
  const TIdxHeader& h = pair.file.HEADER;
  const Geometry& g = pair.geometry;
  if (pair.idx().size() != 512 + std::size_t{h.NUMNODES} * g.nodesize) return "index file size";
  if (pair.dat().size() != std::size_t{h.NUMBLOCKS} * g.blocksize) return "data file size";
  if (h.ROOTNODE == 0) return h.NUMRECS == 0 ? "" : "records without a root";

  // One extra element lets nodes be indexed by their number from 1; element 0 stays empty.
  std::vector<std::vector<NodeEntry>> nodes(h.NUMNODES + 1u);
  std::map<unsigned, int> named;
  for (std::uint16_t n = 1; n <= h.NUMNODES; ++n) {
    nodes[n] = pair.node_on_disk(n);
    for (const NodeEntry& e : nodes[n]) {
      if (e.links.LEFTKIND == LINK_BLOCK) ++named[e.links.LEFT];
      if (e.links.RIGHTKIND == LINK_BLOCK) ++named[e.links.RIGHT];
      // An entry with entries on both sides leads to no block or node itself, so it has no place
      // in the thread. Its next and prev links must be 0 with kind LINK_BLOCK, unlike the thread's
      // end, which is 0 with kind LINK_NODE.
      const bool interior = e.links.LEFTKIND == LINK_ENTRY && e.links.RIGHTKIND == LINK_ENTRY;
      const bool threaded = e.links.NEXT != 0 || e.links.NEXTKIND != LINK_BLOCK;
      if (interior && (threaded || e.links.PREV != 0 || e.links.PREVKIND != LINK_BLOCK))
        return "interior in thread";
      const bool has_block = e.links.LEFTKIND == LINK_BLOCK || e.links.RIGHTKIND == LINK_BLOCK;
      if (has_block && !threaded) return "leaf out of thread";
    }
  }
  for (unsigned b = 1; b <= h.NUMBLOCKS; ++b) {
    // Exactly one link may lead to each block: 0 means its records cannot be reached, 2 that two
    // ranges of keys share it.
    if (named[b] != 1) return "block " + std::to_string(b) + " named " + std::to_string(named[b]) + " times";
  }

  // Follow the thread as the walks do, collecting blocks.
  auto find_arrival = [&](std::uint16_t node, std::uint16_t from) -> int {
    // A thread link between nodes names the node but no slot, so the entry point is the one whose
    // prev link names the node just left. The result counts from 1, and 0 means there is none.
    for (std::size_t s = 0; s < nodes[node].size(); ++s) {
      if (nodes[node][s].links.PREV == from && nodes[node][s].links.PREVKIND == LINK_NODE) return int(s) + 1;
    }
    return 0;
  };
  std::uint16_t node = h.FIRSTNODE;
  // The thread's first entry has node 0 as its prev link, so it is looked up as if coming from
  // node 0.
  int slot = find_arrival(node, 0);
  if (slot == 0) return "no first leaf in FIRSTNODE";
  std::vector<unsigned> blocks;
  for (std::size_t steps = 0;; ++steps) {
    if (steps > 70000) return "thread loops";
    const TIdxEntry& e = nodes[node][slot - 1].links;
    // Left before right, so that the blocks are collected in ascending key order.
    if (e.LEFTKIND == LINK_BLOCK) blocks.push_back(e.LEFT);
    if (e.RIGHTKIND == LINK_BLOCK) blocks.push_back(e.RIGHT);
    if (e.NEXTKIND == LINK_ENTRY) {
      slot = e.NEXT;
    } else if (e.NEXTKIND == LINK_NODE && e.NEXT == 0) {
      if (node != h.LASTNODE) return "thread ends outside LASTNODE";
      break;
    } else if (e.NEXTKIND == LINK_NODE) {
      // The search needs the node being left, so it must come before node is overwritten.
      slot = find_arrival(e.NEXT, node);
      node = e.NEXT;
      if (slot == 0) return "no entry threads back into node " + std::to_string(node);
    } else {
      return "thread broken";
    }
  }
  // A leaf left out of the thread lowers this count even though its blocks are properly named in
  // the tree.
  if (blocks.size() != h.NUMBLOCKS) return "thread visits " + std::to_string(blocks.size()) + " blocks";

  std::uint32_t records = 0;
  Key last;
  for (unsigned b : blocks) {
    for (const Record& r : pair.block_on_disk(static_cast<std::uint16_t>(b))) {
      Key key(r.begin() + g.keypos, r.begin() + g.keypos + g.keylen);
      // last carries over from block to block, so the order is checked across their borders too,
      // and equal keys count as a fault. Empty blocks add nothing.
      if (records > 0 && !(last < key)) return "records out of order in block " + std::to_string(b);
      last = key;
      ++records;
    }
  }
  if (records != h.NUMRECS) return "NUMRECS";
  return "";
}

}  // namespace keyfile::testing
