#pragma once
// The fixed code of a match's distance. Its upper six bits take a prefix code that is short for near
// distances, where most matches lie: the 64 values take, in order, 1 code of 3 bits, 3 of 4, 8 of 5,
// 12 of 6, 24 of 7 and 16 of 8, each the next canonical code word. The lower six bits follow as they
// stand. Both directions derive from that one line, so encoder and decoder cannot disagree.

#include <array>
#include <cstdint>

namespace lzhuf {

struct PositionCode {
  // By the upper six bits: the code word, right-aligned, and its length.
  std::array<std::uint8_t, 64> word{};
  std::array<std::uint8_t, 64> length{};
  // By the next 8 bits of the stream, which always hold a whole code word: the upper six bits it
  // stands for, and the word's length.
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> length_of{};
};

constexpr PositionCode make_position_code() {
  constexpr std::array<unsigned, 6> words_of_length{1, 3, 8, 12, 24, 16};  // lengths 3 to 8
  PositionCode table;
  unsigned value = 0;
  unsigned word = 0;
  for (unsigned n = 0; n < words_of_length.size(); ++n) {
    const unsigned length = 3 + n;
    for (unsigned k = 0; k < words_of_length[n]; ++k, ++value, ++word) {
      table.word[value] = static_cast<std::uint8_t>(word);
      table.length[value] = static_cast<std::uint8_t>(length);
      const unsigned first = word << (8 - length);
      for (unsigned byte = first; byte < first + (1u << (8 - length)); ++byte) {
        table.upper[byte] = static_cast<std::uint8_t>(value);
        table.length_of[byte] = static_cast<std::uint8_t>(length);
      }
    }
    word <<= 1;  // the next length's words follow on from the last word of this one
  }
  return table;
}

inline constexpr PositionCode POSITION_CODE = make_position_code();

}  // namespace lzhuf
