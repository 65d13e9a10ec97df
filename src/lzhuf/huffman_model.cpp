#include "lzhuf/huffman_model.h"

#include <algorithm>

namespace lzhuf {

void HuffmanModel::start() {
  for (unsigned i = 0; i < N_CHAR; ++i) {
    freq[i] = 1;
    son[i] = static_cast<std::uint16_t>(i + T);
    prnt[i + T] = static_cast<std::uint16_t>(i);
  }
  // Inner nodes pair up the nodes below them, two by two, in index order.
  for (unsigned i = 0, j = N_CHAR; j <= ROOT; i += 2, ++j) {
    freq[j] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
    son[j] = static_cast<std::uint16_t>(i);
    prnt[i] = prnt[i + 1] = static_cast<std::uint16_t>(j);
  }
  freq[T] = 0xFFFF;
  prnt[ROOT] = 0;
}

HuffmanModel::Code HuffmanModel::code(unsigned symbol) const {
  Code code{0, 0};
  // From the leaf up: the leaf's own bit is the last one of the code.
  for (unsigned node = prnt[symbol + T]; node != ROOT; node = prnt[node]) {
    code.bits |= (node & 1u) << code.length;
    ++code.length;
  }
  return code;
}

void HuffmanModel::update(unsigned symbol) {
  if (freq[ROOT] == MAX_FREQ) rebuild();
  unsigned node = prnt[symbol + T];
  do {
    std::uint16_t* const weight = &freq[node];
    const std::uint16_t count = ++weight[0];
    // Keep the order: a node that now outweighs its successors changes places with the last of them
    // that it outweighs, taking its children along.
    if (count > weight[1]) [[unlikely]] {
      unsigned last = node + 1;
      while (count > freq[last + 1]) ++last;
      freq[node] = freq[last];
      freq[last] = count;

      const unsigned moved = son[node];
      prnt[moved] = static_cast<std::uint16_t>(last);
      if (moved < T) prnt[moved + 1] = static_cast<std::uint16_t>(last);

      const unsigned other = son[last];
      son[last] = static_cast<std::uint16_t>(moved);
      prnt[other] = static_cast<std::uint16_t>(node);
      if (other < T) prnt[other + 1] = static_cast<std::uint16_t>(node);
      son[node] = static_cast<std::uint16_t>(other);

      node = last;
    }
    node = prnt[node];
  } while (node != 0);
}

void HuffmanModel::rebuild() {
  // The leaves, in their present order, move to the front with their counts halved, rounding up.
  unsigned leaves = 0;
  for (unsigned i = 0; i < T; ++i) {
    if (son[i] >= T) {
      freq[leaves] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
      son[leaves] = son[i];
      ++leaves;
    }
  }
  // Each inner node joins the next two nodes and goes in after the last node that weighs no more.
  for (unsigned i = 0, j = N_CHAR; j < T; i += 2, ++j) {
    const std::uint16_t sum = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
    unsigned place = j;
    while (sum < freq[place - 1]) --place;
    std::copy_backward(freq.begin() + place, freq.begin() + j, freq.begin() + j + 1);
    std::copy_backward(son.begin() + place, son.begin() + j, son.begin() + j + 1);
    freq[place] = sum;
    son[place] = static_cast<std::uint16_t>(i);
  }
  for (unsigned i = 0; i < T; ++i) {
    const unsigned child = son[i];
    prnt[child] = static_cast<std::uint16_t>(i);
    if (child < T) prnt[child + 1] = static_cast<std::uint16_t>(i);
  }
}

}  // namespace lzhuf
