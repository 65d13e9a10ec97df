#pragma once
// The bytes of a keyed-file pair and of its control block. The index file (".IDX") holds a 52-byte header
// in a 512-byte first sector and then nodes of separator entries; the data file (".DAT") holds blocks of
// fixed-length records in key order. The control block lies wherever its caller put it, in the monitor's
// shared segment too, where other programs read it, so it is a byte layout and the engine works on it by
// reference. Node and block numbers are 16-bit and 1-based; 0 means none.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/catalogue.h"
#include "platform/pc/little_endian.h"

namespace keyfile {

using platform::le16;
using platform::le32;

// The first 52 bytes of the index file. The structure fields (ROOTNODE to NUMNODES) steer the engine;
// the statistics after them are only counted.
struct TIdxHeader {
  std::uint8_t HDRFIRST = 0;
  le16 KEYLEN;   // at most 20
  le16 KEYPOS;   // offset of the key inside a record
  le16 SCANLEN;  // record length of key_next's test whether the next record lies in the block
  le16 RECLEN;   // at most 100
  le16 NODESIZE;
  le16 BLOCKSIZE;
  le16 ROOTNODE;   // 0 = the file holds no record
  le16 FIRSTNODE;  // where a fresh forward walk starts
  le16 LASTNODE;   // where a fresh backward walk starts
  le16 NUMBLOCKS;  // = the highest block number
  le16 NUMNODES;   // = the highest node number
  le32 NUMRECS;
  le16 NODESPLITS;
  le16 BLOCKSPLITS;
  le32 IDXACCESSES;
  le32 DATACCESSES;
  le16 DELETES;
  le16 INSERTS;
  le16 NEXTS;
  le16 PREVS;
  le16 UPDATES;
  le16 FINDS;
  std::uint8_t HDRLAST = 0;
};
static_assert(sizeof(TIdxHeader) == 52);
static_assert(offsetof(TIdxHeader, ROOTNODE) == 13 && offsetof(TIdxHeader, NUMRECS) == 23 &&
              offsetof(TIdxHeader, IDXACCESSES) == 31 && offsetof(TIdxHeader, FINDS) == 49);

inline constexpr std::uint32_t IDX_FIRST_NODE_OFFSET = 512;

// The header of an empty catalogue, as its creator writes it.
TIdxHeader catalogue_header();

// What a link names.
enum : std::uint8_t {
  LINK_BLOCK = 0,  // LEFT/RIGHT: a data block; NEXT/PREV 0 of this kind: not in the thread
  LINK_ENTRY = 1,  // an entry of the same node
  LINK_NODE = 2,   // another node; as NEXT/PREV 0 means the start or end of the file
};

struct Link {
  std::uint16_t target = 0;
  std::uint8_t kind = LINK_BLOCK;
  bool operator==(const Link&) const = default;
};

// The fixed part of an index entry; the separator key (KEYLEN bytes) follows it. Keys less than or equal
// to the separator continue at LEFT, greater ones at RIGHT; NEXT and PREV thread the leaf entries of all
// nodes in key order.
struct TIdxEntry {
  le16 LEFT;
  le16 RIGHT;
  le16 NEXT;
  le16 PREV;
  std::uint8_t LEFTKIND = 0;
  std::uint8_t RIGHTKIND = 0;
  std::uint8_t NEXTKIND = 0;
  std::uint8_t PREVKIND = 0;

  Link left() const { return {LEFT, LEFTKIND}; }
  Link right() const { return {RIGHT, RIGHTKIND}; }
  Link next() const { return {NEXT, NEXTKIND}; }
  Link prev() const { return {PREV, PREVKIND}; }
  void set_left(Link link) {
    LEFT = link.target;
    LEFTKIND = link.kind;
  }
  void set_right(Link link) {
    RIGHT = link.target;
    RIGHTKIND = link.kind;
  }
  void set_next(Link link) {
    NEXT = link.target;
    NEXTKIND = link.kind;
  }
  void set_prev(Link link) {
    PREV = link.target;
    PREVKIND = link.kind;
  }
};
static_assert(sizeof(TIdxEntry) == 12);
inline constexpr std::uint16_t ENTRY_LINKS_SIZE = sizeof(TIdxEntry);

// How the position relates to CURREC.
enum : std::uint8_t {
  POS_ON = 0,      // on record CURREC
  POS_AFTER = 1,   // just after it (CURREC 0: the block is empty)
  POS_BEFORE = 2,  // just before it
};

inline constexpr std::uint16_t KEYFILE_FIXED_SIZE = 72;

// The control block of one open pair. The node buffer follows the fixed part at offset 72 and the block
// buffer follows the node, NODESIZE and BLOCKSIZE bytes long; CBSIZE says how many bytes the caller laid
// out, and the engine refuses a file whose buffers do not fit. This struct has room for a catalogue; a
// caller that declares more lays the block in a larger array of bytes.
struct TKeyFile {
  le16 CBSIZE;
  std::uint8_t UNUSED = 0;
  TIdxHeader HEADER;  // the authoritative copy while the pair is open
  std::uint8_t POSSTATE = POS_ON;
  le16 IDXHANDLE;
  le16 DATHANDLE;
  le16 CURENTRY;  // entry of the buffered node whose block link led to CURBLOCK
  le16 CURREC;    // 1-based record of the buffered block
  le16 CURBLOCK;  // block in the block buffer; 0 = none
  le16 CURNODE;   // node in the node buffer; 0 = none
  le16 ENTRYSIZE;
  le16 MAXENTRIES;
  std::array<std::uint8_t, formats::CAT_NODESIZE + formats::CAT_BLOCKSIZE> BUFFERS{};

  // Forget the buffered node and block: the next operation reads them again and a walk starts afresh.
  void drop_buffers() {
    CURBLOCK = 0;
    CURNODE = 0;
  }

  std::span<std::uint8_t> node_buffer() { return {bytes() + KEYFILE_FIXED_SIZE, HEADER.NODESIZE}; }
  std::span<std::uint8_t> block_buffer() {
    return {bytes() + KEYFILE_FIXED_SIZE + HEADER.NODESIZE, HEADER.BLOCKSIZE};
  }

 private:
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this); }
};
static_assert(offsetof(TKeyFile, HEADER) == 3 && offsetof(TKeyFile, POSSTATE) == 55 &&
              offsetof(TKeyFile, CURNODE) == 66 && offsetof(TKeyFile, BUFFERS) == KEYFILE_FIXED_SIZE);
static_assert(sizeof(TKeyFile) == 6216);

}  // namespace keyfile
