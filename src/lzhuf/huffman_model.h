#pragma once
// The adaptive Huffman code of the stream's symbols: 256 literal bytes and 58 match lengths. Encoder
// and decoder keep one model each and change it in exactly the same way after every symbol, so there
// is one model, one update and one rebuild for both. Its tables are word arrays that live inside the
// caller's work area, like the rest of a codec's state.
//
// The tree keeps its nodes ordered by frequency (the sibling property): a node's two children are
// neighbours, the first at an even index, and a code bit of 1 means the second child.

#include <array>
#include <cstdint>

namespace lzhuf {

inline constexpr unsigned N_CHAR = 314;  // literals 0..255, then match lengths 3..60
inline constexpr unsigned T = 2 * N_CHAR - 1;
inline constexpr unsigned ROOT = T - 1;
inline constexpr std::uint16_t MAX_FREQ = 0x8000;

struct HuffmanModel {
  std::array<std::uint16_t, T + 1> freq;       // then a sentinel FFFFh that ends every search in update
  std::array<std::uint16_t, T + N_CHAR> prnt;  // parent of each node, then the leaf of each symbol
  std::array<std::uint16_t, T> son;            // first child; a leaf holds its symbol + T

  // A symbol's code, most significant bit first. A tree over frequencies that sum to at most MAX_FREQ
  // is never deeper than about 22 levels, so 32 bits hold every code whole.
  struct Code {
    std::uint32_t bits;
    unsigned length;
  };

  void start();
  Code code(unsigned symbol) const;
  // Counts one more of the symbol, halving every count first when the root has reached MAX_FREQ.
  void update(unsigned symbol);

 private:
  void rebuild();
};

}  // namespace lzhuf
