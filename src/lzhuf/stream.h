#pragma once
// What the encoder and the decoder agree on beyond the Huffman model: the ring of past bytes, the
// block size of all their I/O, and the spinner they both show.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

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

// Handles of a codec that runs in memory: its input read from bytes, its output added to bytes, and
// standard output (the spinner) told to `screen` with the output made so far.
inline constexpr std::uint16_t MEMORY_INPUT = 5, MEMORY_OUTPUT = 6;
template <typename Screen>
platform::DosCalls memory_dos(std::span<const std::uint8_t> input, std::size_t& taken,
                              std::vector<std::uint8_t>& output, Screen screen) {
  return platform::DosCalls([input, &taken, &output, screen](platform::DosCall& call) {
    platform::DosReply reply;
    if (call.function == platform::DosFunction::read && call.handle == MEMORY_INPUT) {
      const std::size_t count = std::min(call.buffer.size(), input.size() - taken);
      std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(taken), count, call.buffer.begin());
      taken += count;
      reply.value = static_cast<std::uint32_t>(count);
    } else if (call.function == platform::DosFunction::write && call.handle == MEMORY_OUTPUT) {
      output.insert(output.end(), call.data.begin(), call.data.end());
      reply.value = static_cast<std::uint32_t>(call.data.size());
    } else if (call.function == platform::DosFunction::write && call.handle == 1) {
      screen(output.size());
      reply.value = static_cast<std::uint32_t>(call.data.size());
    } else {
      reply.error = platform::DosError::invalid_function;
    }
    return reply;
  });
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
