#pragma once
// What the encoder and the decoder agree on beyond the Huffman model: the ring of past bytes, the
// block size of all their I/O, and the spinner they both show.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "platform/dos/dos_calls.h"

namespace lzhuf {

inline constexpr unsigned N = 4096;           // ring size: a match reaches back at most this far
inline constexpr unsigned F = 60;             // longest match
inline constexpr unsigned THRESHOLD = 2;      // a match must be longer than this to be worth coding
inline constexpr unsigned RING_FILL = N - F;  // blanks the ring starts with; the first byte goes here
inline constexpr std::size_t BLOCK = 1024;

// Match length symbols follow the 256 literals.
constexpr unsigned length_symbol(unsigned length) {
  return 255 - THRESHOLD + length;
}

// One step of the spinner on standard output: a character of "-\|/" and a backspace.
inline void spin(const platform::DosCalls& dos, unsigned which) {
  static constexpr char FRAMES[] = "-\b\\\b|\b/\b";
  dos.write(1, std::string_view(FRAMES + 2 * (which % 4), 2));  // progress only: a failure does not matter
}

// The work area as the codec's state. Each call reaches the same object: a stream's first call makes
// it, and the caller leaves the bytes alone until the stream ends.
template <typename State>
State* state_in(std::span<std::uint8_t> work) {
  return std::launder(reinterpret_cast<State*>(work.data()));
}

template <typename State>
bool fits(std::span<const std::uint8_t> work) {
  return work.size() >= sizeof(State) && reinterpret_cast<std::uintptr_t>(work.data()) % alignof(State) == 0;
}

}  // namespace lzhuf
