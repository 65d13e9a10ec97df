// The search tree inside one node. New entries hang below the entry whose block they split; every eighth
// entry the tree is rebuilt in a fixed balanced shape, which the node split relies on to cut a node into
// a complete lower subtree and the rest. Slots are entry numbers; positions are places in key order.

#include "keyfile/engine.h"

namespace keyfile::detail {

namespace {

unsigned lowest_set_bit(unsigned p) {
  return p & (~p + 1);
}

}  // namespace

// Left subtree, entry, right subtree, from entry 1, following only links inside the node. A tree that
// names slots outside the node, or visits more entries than it holds, is broken.
TKeyStatus Engine::walk_node_in_order(InOrder& table) {
  const unsigned n = count();
  std::array<std::uint8_t, 256> stack{};
  unsigned depth = 0;
  table.size = 0;
  unsigned slot = 1;
  for (;;) {
    while (slot != 0) {
      if (slot > n || depth >= n) return KEY_TREE_BROKEN;
      stack[depth++] = static_cast<std::uint8_t>(slot);
      const Link left = entry(slot).left();
      slot = left.kind == LINK_ENTRY ? left.target : 0;
      if (left.kind == LINK_ENTRY && slot == 0) return KEY_TREE_BROKEN;
    }
    if (depth == 0) break;
    slot = stack[--depth];
    if (table.size >= n) return KEY_TREE_BROKEN;
    table.slot[++table.size] = static_cast<std::uint8_t>(slot);
    const Link right = entry(slot).right();
    slot = right.kind == LINK_ENTRY ? right.target : 0;
    if (right.kind == LINK_ENTRY && slot == 0) return KEY_TREE_BROKEN;
  }
  return KEY_OK;
}

// An even position p has children p - d and p + d, d half its lowest set bit; on the right, d is halved
// until the child exists. The last position keeps its own right link.
void Engine::link_balanced_entry(const InOrder& table, unsigned p) {
  const unsigned n = table.size;
  const unsigned d = lowest_set_bit(p) / 2;
  TIdxEntry& e = entry(table.slot[p]);
  e.set_left({table.slot[p - d], LINK_ENTRY});
  if (p < n) {
    unsigned a = d;
    while (a > n - p) a /= 2;
    e.set_right({table.slot[p + a], LINK_ENTRY});
  }
  if (e.LEFTKIND == LINK_ENTRY && e.RIGHTKIND == LINK_ENTRY) {
    e.set_next({0, LINK_BLOCK});
    e.set_prev({0, LINK_BLOCK});
  }
}

TKeyStatus Engine::rebalance_node() {
  InOrder t;
  if (TKeyStatus status = walk_node_in_order(t)) return status;
  const unsigned n = t.size;
  if (n < 2 || n != count()) return KEY_TREE_BROKEN;
  auto at = [&](unsigned p) -> TIdxEntry& { return entry(t.slot[p]); };
  auto to = [&](unsigned p) { return Link{t.slot[p], LINK_ENTRY}; };

  // Odd positions become the leaves: each takes the blocks on both of its sides and joins the thread.
  for (unsigned p = 1; p <= n; p += 2) {
    TIdxEntry& e = at(p);
    if (p > 1 && at(p - 1).RIGHTKIND == LINK_BLOCK) e.set_left(at(p - 1).right());
    if (p > 2) {
      e.set_prev(to(p - 2));
      at(p - 2).set_next(to(p));
    }
    if (p == 1 && e.prev() == Link{0, LINK_BLOCK}) e.set_prev(at(2).prev());
    if (p < n && at(p + 1).LEFTKIND == LINK_BLOCK) e.set_right(at(p + 1).left());
    if (p + 2 <= n) {
      e.set_next(to(p + 2));
      at(p + 2).set_prev(to(p));
    }
    if (p == n && e.next() == Link{0, LINK_BLOCK}) e.set_next(at(n - 1).next());
  }
  // With an even count the last entry keeps the last block and stays in the thread.
  if (n % 2 == 0) {
    TIdxEntry& last = at(n);
    if (last.NEXT == 0 && last.NEXTKIND != LINK_NODE) return KEY_TREE_BROKEN;
    at(n - 1).set_next(to(n));
    last.set_prev(to(n - 1));
  }
  for (unsigned p = 2; p <= n; p += 2) link_balanced_entry(t, p);

  swap_entries(t.slot[largest_power_of_two(n)], 1, n);
  return KEY_OK;
}

std::uint16_t Engine::entry_of_current_block() {
  const Link block{f_.CURBLOCK, LINK_BLOCK};
  for (unsigned slot = 1; slot <= count(); ++slot) {
    if (entry(slot).left() == block || entry(slot).right() == block) return u16(slot);
  }
  return 0;
}

void Engine::swap_entries(unsigned a, unsigned b, unsigned count) {
  if (a == b) return;
  std::uint8_t* ea = reinterpret_cast<std::uint8_t*>(&entry(a));
  std::uint8_t* eb = reinterpret_cast<std::uint8_t*>(&entry(b));
  std::swap_ranges(ea, ea + f_.ENTRYSIZE, eb);

  auto swap_link_target = [&](Link link) {
    if (link.kind == LINK_ENTRY && link.target == a) return Link{u16(b), LINK_ENTRY};
    if (link.kind == LINK_ENTRY && link.target == b) return Link{u16(a), LINK_ENTRY};
    return link;
  };
  for (unsigned slot = 1; slot <= count; ++slot) {
    TIdxEntry& e = entry(slot);
    e.set_left(swap_link_target(e.left()));
    e.set_right(swap_link_target(e.right()));
    e.set_next(swap_link_target(e.next()));
    e.set_prev(swap_link_target(e.prev()));
  }
}

void Engine::move_entry_to_slot(InOrder& table, unsigned position, unsigned slot, unsigned count) {
  const unsigned from = table.slot[position];
  swap_entries(from, slot, count);
  for (unsigned p = 1; p <= table.size; ++p) {
    if (table.slot[p] == slot) {
      table.slot[p] = static_cast<std::uint8_t>(from);
    } else if (table.slot[p] == from) {
      table.slot[p] = static_cast<std::uint8_t>(slot);
    }
  }
}

void Engine::redirect_moved_link(unsigned limit, std::uint16_t node, unsigned count) {
  auto redirect = [&](Link link) {
    return link.kind == LINK_ENTRY && link.target > limit ? Link{node, LINK_NODE} : link;
  };
  for (unsigned slot = 1; slot <= count; ++slot) {
    TIdxEntry& e = entry(slot);
    e.set_left(redirect(e.left()));
    e.set_right(redirect(e.right()));
    e.set_next(redirect(e.next()));
    e.set_prev(redirect(e.prev()));
  }
}

// The neighbour's thread link that named the split node now names the node that took the lower part.
TKeyStatus Engine::relink_neighbour_node(std::uint16_t neighbour, std::uint16_t from, std::uint16_t to) {
  if (TKeyStatus status = read_index_node(neighbour)) return status;
  const Link old{from, LINK_NODE};
  for (unsigned slot = 1; slot <= count(); ++slot) {
    TIdxEntry& e = entry(slot);
    if (e.next() == old) {
      e.set_next({to, LINK_NODE});
      return write_index_node(neighbour);
    }
    if (e.prev() == old) {
      e.set_prev({to, LINK_NODE});
      return write_index_node(neighbour);
    }
  }
  return KEY_SPLIT_THREAD;
}

void Engine::swap_block_records(unsigned move, unsigned keep) {
  std::swap_ranges(record_address(1), record_address(1) + move * h_.RECLEN, record_address(keep + 1));
}

}  // namespace keyfile::detail
