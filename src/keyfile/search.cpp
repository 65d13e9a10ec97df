// Finding records and walking them. The position (CURBLOCK, CURREC, POSSTATE, with the node and entry
// that led to the block) is shared by every operation, so a failed find leaves a place between two
// records from which key_next gives the greater and key_prev the smaller.
//
// Walks go from block to block along the thread of leaf entries. A damaged index could lead a walk round
// in a circle, so every step is counted against what the file can hold, and each new block must begin
// above the one left behind (end below it, walking back); the key order of the file guarantees that.

#include <array>

#include "keyfile/engine.h"

namespace keyfile {

using detail::Engine;
using detail::u16;

namespace detail {

TKeyStatus Engine::find(Bytes record, ConstBytes key) {
  const std::size_t length = std::min<std::size_t>(key.size(), h_.KEYLEN);
  if (h_.ROOTNODE == 0) {
    f_.CURBLOCK = 0;
    return KEY_NOT_FOUND;
  }
  if (TKeyStatus status = load_node(h_.ROOTNODE)) return status;

  // The descent visits each node once (the nodes form a chain) and each entry of a node at most once.
  unsigned slot = 1;
  unsigned steps = 0;
  unsigned hops = 0;
  for (;;) {
    if (slot > count() || ++steps > count()) return KEY_TREE_BROKEN;
    TIdxEntry& e = entry(slot);
    const Link link = compare(entry_key(slot), key.data(), length) >= 0 ? e.left() : e.right();
    f_.CURENTRY = u16(slot);
    if (link.kind == LINK_BLOCK) {
      if (TKeyStatus status = load_block(link.target)) return status;
      break;
    }
    if (link.kind == LINK_NODE) {
      if (++hops > h_.NUMNODES) return KEY_TREE_BROKEN;
      if (TKeyStatus status = load_node(link.target)) return status;
      slot = 1;
      steps = 0;
    } else {
      slot = link.target;
      if (slot == 0) return KEY_TREE_BROKEN;
    }
  }

  const unsigned n = records();
  f_.CURREC = 0;
  f_.POSSTATE = POS_AFTER;
  for (unsigned r = 1; r <= n; ++r) {
    const int order = compare(record_key(r), key.data(), length);
    if (order == 0) {
      f_.CURREC = u16(r);
      f_.POSSTATE = POS_ON;
      copy_record_out(r, record);
      h_.FINDS = h_.FINDS + 1;
      return KEY_OK;
    }
    f_.CURREC = u16(r);
    if (order > 0) {
      f_.POSSTATE = POS_BEFORE;
      break;
    }
  }
  if (length == h_.KEYLEN) return KEY_NOT_FOUND;
  return next(record);
}

// Moves the walk into node `node`, arriving from node `from`: the entry whose backward (forward) thread
// link names `from` becomes the current entry. Node 0 is the end of the file.
TKeyStatus Engine::step_to_node(std::uint16_t node, std::uint16_t from, bool forward) {
  if (node == 0) {
    f_.drop_buffers();
    return KEY_END;
  }
  if (TKeyStatus status = load_node(node)) return status;
  const Link wanted{from, LINK_NODE};
  for (unsigned slot = 1; slot <= count(); ++slot) {
    if ((forward ? entry(slot).prev() : entry(slot).next()) == wanted) {
      f_.CURENTRY = u16(slot);
      return KEY_OK;
    }
  }
  return KEY_THREAD_LOST;
}

TKeyStatus Engine::walk(bool forward) {
  // The key at the edge of the block being left, against which the next block's first record is checked.
  std::array<std::uint8_t, 32> edge{};
  bool have_edge = false;
  const unsigned limit = h_.NUMBLOCKS + h_.NUMNODES + 1u;

  for (unsigned steps = 0;; ++steps) {
    if (steps > limit) return KEY_THREAD_LOST;
    if (f_.CURBLOCK != 0 && f_.CURNODE != 0 && records() != 0) {
      std::memcpy(edge.data(), record_key(forward ? records() : 1), h_.KEYLEN);
      have_edge = true;
    }

    // Where the block that follows is named: the current entry's other block, or the next leaf entry.
    bool in_entry = false;
    Link block;
    if (f_.CURNODE == 0) {
      if (TKeyStatus status = step_to_node(forward ? h_.FIRSTNODE : h_.LASTNODE, 0, forward)) return status;
    } else {
      if (f_.CURENTRY == 0 || f_.CURENTRY > count()) return KEY_TREE_BROKEN;
      const TIdxEntry& e = entry(f_.CURENTRY);
      const Link here = forward ? e.left() : e.right();
      const Link there = forward ? e.right() : e.left();
      if (here == Link{f_.CURBLOCK, LINK_BLOCK} && there.kind == LINK_BLOCK) {
        block = there;
        in_entry = true;
      } else {
        const Link thread = forward ? e.next() : e.prev();
        if (thread.kind == LINK_ENTRY) {
          if (!is_entry(thread)) return KEY_TREE_BROKEN;
          f_.CURENTRY = thread.target;
        } else if (thread.kind == LINK_NODE) {
          if (TKeyStatus status = step_to_node(thread.target, f_.CURNODE, forward)) return status;
        } else {
          return KEY_THREAD_LOST;
        }
      }
    }
    if (!in_entry) {
      const TIdxEntry& e = entry(f_.CURENTRY);
      const Link near = forward ? e.left() : e.right();
      block = near.kind == LINK_BLOCK ? near : (forward ? e.right() : e.left());
      if (block.kind != LINK_BLOCK) return KEY_THREAD_LOST;
    }

    if (TKeyStatus status = load_block(block.target)) return status;
    const unsigned n = records();
    if (n == 0) continue;
    f_.CURREC = u16(forward ? 1 : n);
    if (have_edge) {
      const int order = compare(record_key(f_.CURREC), edge.data(), h_.KEYLEN);
      if (forward ? order <= 0 : order >= 0) return KEY_THREAD_LOST;
    }
    return KEY_OK;
  }
}

TKeyStatus Engine::next(Bytes record) {
  if (f_.POSSTATE != POS_BEFORE) f_.CURREC = u16(f_.CURREC + 1u);
  f_.POSSTATE = POS_ON;
  const bool in_block = f_.CURBLOCK != 0 && (f_.CURREC - 1u) * h_.SCANLEN < bytes_used() && f_.CURREC >= 1 &&
                        f_.CURREC <= capacity();
  if (!in_block) {
    if (TKeyStatus status = walk(true)) return status;
  }
  copy_record_out(f_.CURREC, record);
  h_.NEXTS = h_.NEXTS + 1;
  return KEY_OK;
}

TKeyStatus Engine::prev(Bytes record) {
  if (f_.POSSTATE != POS_AFTER) f_.CURREC = u16(f_.CURREC - 1u);
  f_.POSSTATE = POS_ON;
  const bool in_block = f_.CURBLOCK != 0 && f_.CURREC != 0 && f_.CURREC <= capacity();
  if (!in_block) {
    if (TKeyStatus status = walk(false)) return status;
  }
  copy_record_out(f_.CURREC, record);
  h_.PREVS = h_.PREVS + 1;
  return KEY_OK;
}

TKeyStatus Engine::update(ConstBytes record) {
  const std::uint8_t* key = record.data() + h_.KEYPOS;
  const bool on_it = f_.CURNODE != 0 && f_.CURBLOCK != 0 && f_.CURREC >= 1 && f_.CURREC <= records() &&
                     compare(record_key(f_.CURREC), key, h_.KEYLEN) == 0;
  if (!on_it) {
    std::array<std::uint8_t, 100> found{};
    if (TKeyStatus status = find(found, ConstBytes(key, h_.KEYLEN))) return status;
  }
  std::memcpy(record_address(f_.CURREC), record.data(), h_.RECLEN);
  const TKeyStatus status = write_current_block();
  h_.UPDATES = h_.UPDATES + 1;
  return status;
}

TKeyStatus Engine::remove(ConstBytes key) {
  std::array<std::uint8_t, 100> found{};
  if (TKeyStatus status = find(found, key.first(h_.KEYLEN))) return status;
  std::uint8_t* at = record_address(f_.CURREC);
  const unsigned after = (records() - f_.CURREC) * h_.RECLEN;
  std::memmove(at, at + h_.RECLEN, after);
  set_bytes_used(bytes_used() - h_.RECLEN);
  h_.NUMRECS = h_.NUMRECS - 1;
  const TKeyStatus status = write_current_block();
  h_.DELETES = h_.DELETES + 1;
  f_.POSSTATE = POS_BEFORE;
  return status;
}

}  // namespace detail

TKeyStatus key_find(const platform::DosCalls& dos, TKeyFile& file, Bytes record, ConstBytes key) {
  return Engine(dos, file).find(record, key);
}
TKeyStatus key_next(const platform::DosCalls& dos, TKeyFile& file, Bytes record) {
  return Engine(dos, file).next(record);
}
TKeyStatus key_prev(const platform::DosCalls& dos, TKeyFile& file, Bytes record) {
  return Engine(dos, file).prev(record);
}
TKeyStatus key_update(const platform::DosCalls& dos, TKeyFile& file, ConstBytes record) {
  return Engine(dos, file).update(record);
}
TKeyStatus key_delete(const platform::DosCalls& dos, TKeyFile& file, ConstBytes key) {
  return Engine(dos, file).remove(key);
}

}  // namespace keyfile
