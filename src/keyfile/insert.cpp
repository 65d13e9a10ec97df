// Adding a record. A full block is split in two and the index gains a separator entry; a full node is
// split first by moving its lower part to a new node. The on-disk shape of every catalogue follows from
// these steps, so they are kept exactly, with one change of order for safety:
//
// A new block or node is counted in the header on disk before anything on disk names it. The new block's
// place is reserved by writing it, then the header goes out, and only then the node that points to it;
// a node split writes the header right after reserving the new node. Were the node written first, a power
// cut before the header would leave a block in use that the header does not count, and the next split
// would hand out its number again and overwrite its records.

#include "keyfile/engine.h"

namespace keyfile {

using detail::Engine;
using detail::u16;

namespace detail {

namespace {
constexpr unsigned REBALANCE_PERIOD = 8;
}  // namespace

TKeyStatus Engine::insert_first(ConstBytes record) {
  set_bytes_used(0);
  if (TKeyStatus status = write_data_block(2)) return status;

  set_count(1);
  TIdxEntry& first = entry(1);
  first.set_left({1, LINK_BLOCK});
  first.set_right({2, LINK_BLOCK});
  first.set_next({0, LINK_NODE});
  first.set_prev({0, LINK_NODE});
  std::memcpy(entry_key(1), record.data() + h_.KEYPOS, h_.KEYLEN);
  if (TKeyStatus status = write_index_node(1)) return status;

  h_.ROOTNODE = 1;
  h_.FIRSTNODE = 1;
  h_.LASTNODE = 1;
  h_.NUMNODES = 1;
  h_.NUMBLOCKS = 2;
  if (TKeyStatus status = write_index_header()) return status;
  f_.CURBLOCK = 1;
  f_.CURENTRY = 1;
  f_.CURNODE = 1;
  return KEY_OK;
}

TKeyStatus Engine::insert(ConstBytes record) {
  unsigned position = 1;
  bool node_split_done = false;
  bool block_split_done = false;

  if (h_.ROOTNODE == 0) {
    if (TKeyStatus status = insert_first(record)) return status;
  } else {
    std::array<std::uint8_t, 100> found{};
    const TKeyStatus status = find(found, ConstBytes(record.data() + h_.KEYPOS, h_.KEYLEN));
    if (status == KEY_OK) return KEY_DUPLICATE;
    if (status != KEY_NOT_FOUND) return status;
    position = f_.CURREC + (f_.POSSTATE == POS_AFTER ? 1u : 0u);

    if (records() >= capacity()) {
      if (count() == f_.MAXENTRIES) {
        if (TKeyStatus split = node_split()) return split;
        node_split_done = true;
      }
      if (TKeyStatus split = block_split(position)) return split;
      block_split_done = true;
    }
  }
  f_.POSSTATE = POS_ON;

  std::uint8_t* at = record_address(position);
  std::memmove(at + h_.RECLEN, at, (records() + 1u - position) * h_.RECLEN);
  std::memcpy(at, record.data(), h_.RECLEN);
  f_.CURREC = u16(position);
  h_.NUMRECS = h_.NUMRECS + 1;
  set_bytes_used(bytes_used() + h_.RECLEN);

  const TKeyStatus written = write_current_block();
  h_.INSERTS = h_.INSERTS + 1;
  if (written) return written;

  if (node_split_done) {
    if (auto committed = dos_.commit(f_.IDXHANDLE); !committed) return platform::code(committed.error());
  }
  if (block_split_done) {
    if (auto committed = dos_.commit(f_.DATHANDLE); !committed) return platform::code(committed.error());
  }
  return KEY_OK;
}

// The new entry takes the place of C's link to the block being split; false when C has no such link.
bool Engine::take_block_link(std::uint16_t n_slot) {
  TIdxEntry& added = entry(n_slot);
  TIdxEntry& c = entry(f_.CURENTRY);
  const Link to_added{n_slot, LINK_ENTRY};
  const Link to_c{f_.CURENTRY, LINK_ENTRY};
  auto leaves_thread = [](TIdxEntry& e) {
    e.set_next({0, LINK_BLOCK});
    e.set_prev({0, LINK_BLOCK});
  };

  if (c.left() == Link{f_.CURBLOCK, LINK_BLOCK}) {
    added.set_prev(c.prev());
    if (is_entry(c.prev())) entry(c.PREV).set_next(to_added);
    if (c.RIGHTKIND == LINK_BLOCK) {
      added.set_next(to_c);
      c.set_prev(to_added);
    } else {
      added.set_next(c.next());
      if (is_entry(c.next())) entry(c.NEXT).set_prev(to_added);
      leaves_thread(c);
    }
    c.set_left(to_added);
  } else if (c.right() == Link{f_.CURBLOCK, LINK_BLOCK}) {
    added.set_next(c.next());
    if (is_entry(c.next())) entry(c.NEXT).set_prev(to_added);
    if (c.LEFTKIND == LINK_BLOCK) {
      added.set_prev(to_c);
      c.set_next(to_added);
    } else {
      added.set_prev(c.prev());
      if (is_entry(c.prev())) entry(c.PREV).set_next(to_added);
      leaves_thread(c);
    }
    c.set_right(to_added);
  } else {
    return false;
  }
  return true;
}

TKeyStatus Engine::block_split(unsigned& position) {
  const unsigned n = records();
  h_.BLOCKSPLITS = h_.BLOCKSPLITS + 1;
  h_.NUMBLOCKS = h_.NUMBLOCKS + 1;
  const std::uint16_t new_block = h_.NUMBLOCKS;
  if (TKeyStatus status = write_data_block(new_block)) return status;

  const unsigned keep = n - n / 2;
  const unsigned move = n / 2;

  if (count() % REBALANCE_PERIOD == 0) {
    if (TKeyStatus status = rebalance_node()) return status;
    f_.CURENTRY = entry_of_current_block();
    if (f_.CURENTRY == 0) return KEY_NO_BLOCK_ENTRY;
  }
  if (f_.CURENTRY == 0 || f_.CURENTRY > count()) return KEY_TREE_BROKEN;

  // The new entry takes the next free slot and the separator: the last key that stays in the old block.
  const std::uint16_t n_slot = u16(count() + 1u);
  set_count(n_slot);
  TIdxEntry& added = entry(n_slot);
  std::memcpy(entry_key(n_slot), record_key(keep), h_.KEYLEN);
  added.set_right({new_block, LINK_BLOCK});
  added.set_left({f_.CURBLOCK, LINK_BLOCK});
  if (!take_block_link(n_slot)) return KEY_NO_BLOCK_ENTRY;

  if (TKeyStatus status = write_index_header()) return status;
  if (TKeyStatus status = write_current_node()) return status;
  f_.CURENTRY = n_slot;

  if (position > keep) {
    position -= keep;
    set_bytes_used(keep * h_.RECLEN);
    if (TKeyStatus status = write_current_block()) return status;
    swap_block_records(move, keep);
    f_.CURBLOCK = new_block;
    set_bytes_used(move * h_.RECLEN);
  } else {
    swap_block_records(move, keep);
    set_bytes_used(move * h_.RECLEN);
    if (TKeyStatus status = write_data_block(new_block)) return status;
    swap_block_records(move, keep);
    set_bytes_used(keep * h_.RECLEN);
  }
  return KEY_OK;
}

// The node is rebalanced, so positions 1..S form the complete left subtree of position S + 1. They move
// to a new node, the rest stays, and the thread and the node chain are joined up across the cut.
TKeyStatus Engine::node_split() {
  const unsigned m = count();
  const std::uint16_t split = f_.CURNODE;
  if (TKeyStatus status = rebalance_node()) return status;

  h_.NODESPLITS = h_.NODESPLITS + 1;
  h_.NUMNODES = h_.NUMNODES + 1;
  const std::uint16_t lower = h_.NUMNODES;
  if (TKeyStatus status = write_index_node(lower)) return status;
  if (TKeyStatus status = write_index_header()) return status;

  InOrder t;
  if (TKeyStatus status = walk_node_in_order(t)) return status;
  const unsigned f = m / 2;
  const unsigned h = largest_power_of_two(f);
  const unsigned s = 2 * f - h + 1 >= 2 * h - 1 ? 2 * h - 1 : h - 1;
  const unsigned root = largest_power_of_two(m);
  if (root <= s) return KEY_SPLIT_SHAPE;
  if (t.slot[root] != 1) return KEY_SPLIT_THREAD;

  // Lower subtree's root to the first slot of the lower range, the upper part to slots 1..M-S in key
  // order, and the old root back to slot 1.
  move_entry_to_slot(t, largest_power_of_two(s), m - s + 1, m);
  for (unsigned p = s + 1; p <= m; ++p) move_entry_to_slot(t, p, p - s, m);
  swap_entries(1, root - s, m);

  // The upper part stays: its links into the lower part now name the new node.
  redirect_moved_link(m - s, lower, m - s);
  set_count(m - s);
  if (TKeyStatus status = rebalance_node()) return status;
  std::uint16_t holder = 0;
  if (std::uint16_t slot = entry_of_current_block()) {
    f_.CURENTRY = slot;
    holder = split;
  }
  if (TKeyStatus status = write_index_node(split)) return status;

  // The lower part moves to slots 1..S; its links back into the upper part name the split node.
  for (unsigned i = 1; i <= s; ++i) swap_entries(m - s + i, i, m);
  redirect_moved_link(s, split, s);
  set_count(s);
  if (holder == 0) {
    f_.CURENTRY = entry_of_current_block();
    if (f_.CURENTRY == 0) return KEY_SPLIT_SHAPE;
    holder = lower;
  }
  if (TKeyStatus status = write_index_node(lower)) return status;

  // Whatever the lower part threads to outside the split node must now thread back to the new node.
  std::array<std::uint16_t, 512> neighbours{};
  unsigned found = 0;
  for (unsigned slot = 1; slot <= s; ++slot) {
    for (const Link link : {entry(slot).next(), entry(slot).prev()}) {
      if (link.kind == LINK_NODE && link.target != split) neighbours[found++] = link.target;
    }
  }
  for (unsigned i = 0; i < found; ++i) {
    const std::uint16_t v = neighbours[i];
    if (v == 0) {
      if (split == h_.FIRSTNODE) {
        h_.FIRSTNODE = lower;
      } else if (split == h_.LASTNODE) {
        h_.LASTNODE = lower;
      } else {
        return KEY_SPLIT_ORPHAN;
      }
    } else if (TKeyStatus status = relink_neighbour_node(v, split, lower)) {
      return status;
    }
  }

  f_.CURNODE = 0;
  if (TKeyStatus status = read_index_node(holder)) return status;
  f_.CURNODE = holder;
  return KEY_OK;
}

}  // namespace detail

TKeyStatus key_insert(const platform::DosCalls& dos, TKeyFile& file, ConstBytes record) {
  return Engine(dos, file).insert(record);
}

}  // namespace keyfile
