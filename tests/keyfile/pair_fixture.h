#pragma once
// One keyed-file pair in memory, with the helpers the engine's tests share: records made from numbers,
// the operations with their status, whole walks, and a reading of nodes and blocks straight from the
// files, so that a test can look at what lies on disk.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "keyfile/key_file.h"
#include "memory_dos.h"

namespace keyfile::testing {

struct Geometry {
  std::uint16_t keylen, keypos, reclen, nodesize, blocksize;
};
inline constexpr Geometry CATALOGUE{13, 0, 48, 4096, 2048};
// Small nodes (16 entries) and blocks (5 records, an odd count) with the key inside the record, so that
// splits come quickly and every path of the code is taken by a few hundred records.
inline constexpr Geometry SMALL{4, 2, 8, 260, 42};

using Record = std::vector<std::uint8_t>;
using Key = std::vector<std::uint8_t>;

struct NodeEntry {
  TIdxEntry links;
  Key key;
};

class Pair {
 public:
  explicit Pair(Geometry geometry = CATALOGUE, std::string base = "C:\\~ZOLVE");

  // Writes an empty pair as its creator does: the header in a 512-byte first sector, an empty data file.
  void create();
  TKeyStatus open(std::uint16_t cbsize = 6216);
  TKeyStatus close() { return key_close(dos, file); }

  // Record i: its key holds i big-endian, so keys sort as the numbers do; the rest holds `value`.
  Key key_of(std::uint32_t i) const;
  Record record_of(std::uint32_t i, std::uint32_t value = 0) const;
  std::uint32_t number_of(const Record& record) const;
  std::uint32_t value_of(const Record& record) const;

  TKeyStatus insert(const Record& record) { return key_insert(dos, file, record); }
  TKeyStatus insert(std::uint32_t i, std::uint32_t value = 0) { return insert(record_of(i, value)); }
  TKeyStatus update(const Record& record) { return key_update(dos, file, record); }
  TKeyStatus remove(std::uint32_t i) { return key_delete(dos, file, key_of(i)); }
  TKeyStatus find(const Key& key) { return key_find(dos, file, out, key); }
  TKeyStatus find(std::uint32_t i) { return find(key_of(i)); }
  TKeyStatus next() { return key_next(dos, file, out); }
  TKeyStatus prev() { return key_prev(dos, file, out); }

  // The records of a fresh walk, forward or back, by number; a walk that ends in an error adds no more,
  // and leaves its status in walk_status.
  std::vector<std::uint32_t> walk_forward();
  std::vector<std::uint32_t> walk_backward();
  TKeyStatus walk_status = KEY_OK;

  FileBytes& idx() { return memory.file(base + ".IDX"); }
  FileBytes& dat() { return memory.file(base + ".DAT"); }
  TIdxHeader header_on_disk();
  std::vector<NodeEntry> node_on_disk(std::uint16_t n);
  std::vector<Record> block_on_disk(std::uint16_t n);

  Geometry geometry;
  std::string base;
  MemoryDos memory;
  platform::DosCalls dos;
  TKeyFile file{};
  Record out;
};

// What must hold of a pair after every completed operation, read from its files and the block's header:
// every block named once; interior entries out of the thread; the thread from FIRSTNODE to LASTNODE
// visiting every block once, its records in strictly rising key order and as many as NUMRECS. Returns
// the first fault found, or an empty text.
std::string structure_fault(Pair& pair);

}  // namespace keyfile::testing
