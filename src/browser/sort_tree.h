#pragma once
// The unbalanced sort tree that orders a sibling list or a file list. Each node after the first descends
// from the first, to the LEFT when the comparison (placed node, new node) is true, else to the RIGHT, and
// hangs at the first empty link. The comparisons are a strict total order once the catalogue position
// breaks ties, so a node that belongs after everything placed so far always ends as the RIGHT of the
// rightmost node, and one that belongs before everything as the LEFT of the leftmost: checking those two
// first builds the very same tree without walking the chains that catalogue order makes.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace browser {

template <typename Node, typename Next, typename Compare, typename Hung>
Node* build_sort_tree(Node* first, Next next, Compare compare, Hung hung_right_of_last) {
  if (first == nullptr) return nullptr;
  first->LEFT = first->RIGHT = nullptr;
  Node* leftmost = first;
  Node* rightmost = first;
  for (Node* s = next(first); s != nullptr; s = next(s)) {
    s->LEFT = s->RIGHT = nullptr;
    if (!compare(*rightmost, *s)) {
      rightmost->RIGHT = s;
      hung_right_of_last(*rightmost, *s);
      rightmost = s;
      continue;
    }
    if (compare(*leftmost, *s)) {
      leftmost->LEFT = s;
      leftmost = s;
      continue;
    }
    for (Node* e = first;;) {
      Node*& link = compare(*e, *s) ? e->LEFT : e->RIGHT;
      if (link == nullptr) {
        link = s;
        break;
      }
      e = link;
    }
  }
  return first;
}

// The keys that directories and files share, by sort order: 1 extension, 2 last access date, 3 last
// accessed by; as less = (placed node's key < new node's key).
template <typename Node>
std::optional<bool> shared_key_less(std::uint8_t order, const Node& e, const Node& s) {
  switch (order) {
    case 1:
      return std::memcmp(e.DATKEY.EXT.text.data(), s.DATKEY.EXT.text.data(), 3) < 0;
    case 2:
      return e.ACCDT < s.ACCDT;
    case 3:
      return std::memcmp(e.ACCWHO.data(), s.ACCWHO.data(), 8) < 0;
    default:
      return std::nullopt;
  }
}

// Whether the new node goes to the LEFT of a placed one. Ascending (0) places it before every node whose
// key is not smaller, so equal keys list later-in-the-catalogue first; descending keeps their order.
inline bool goes_left(bool less, std::uint8_t sequence) {
  return sequence == 0 ? !less : less;
}

// LEFT subtree, node, RIGHT subtree, with a stack of its own: chains are as long as the list.
template <typename Node, typename Visit>
void walk_in_order(Node* root, Visit visit) {
  std::vector<Node*> pending;
  Node* node = root;
  while (node != nullptr || !pending.empty()) {
    while (node != nullptr) {
      pending.push_back(node);
      node = node->LEFT;
    }
    node = pending.back();
    pending.pop_back();
    visit(node);
    node = node->RIGHT;
  }
}

}  // namespace browser
