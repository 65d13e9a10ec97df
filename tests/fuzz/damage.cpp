/*
 * Turns a random generator into damage to a byte string or a command line. Every choice is drawn
 * through `pick` from the one generator the caller passes in, so adding, removing or reordering a
 * draw changes all the damage that follows for a given seed. Edits are made in place one after
 * another, each on what the last one left.
 */
#include "damage.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace fuzz {

namespace {

std::size_t pick(Random& random, std::size_t below) {
  // Without this, `below - 1` would wrap to the largest size. The 0 returned is not a valid index
  // into something empty, so callers that index must rule that out first.
  if (below == 0) return 0;
  return std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
}

char random_byte(Random& random) {
  return static_cast<char>(pick(random, 256));
}

// Where one piece of damage starts.
std::size_t place(const std::string& bytes, Random& random, std::size_t focus) {
  // The other half is drawn from the whole string and can land in front too: with a focus of 512
  // in 2048 bytes, the front is hit 5 times in 8.
  const bool near_the_front = focus != 0 && pick(random, 2) == 0;
  return pick(random, near_the_front ? std::min(focus, bytes.size()) : bytes.size());
}

std::size_t damage_once(std::string& bytes, Random& random, std::size_t focus) {
  // An earlier cut at offset 0 can leave nothing, so this also serves later rounds. Past it, `at`
  // is a valid index and `room` is at least 1.
  if (bytes.empty()) {
    bytes.assign(1 + pick(random, 64), '\0');
    for (char& c : bytes) c = random_byte(random);
    return bytes.size();
  }
  const std::size_t at = place(bytes, random, focus);
  const std::size_t room = bytes.size() - at;
  switch (pick(random, 6)) {
    case 0: {  // a few flipped bits
      const std::size_t flips = 1 + pick(random, 8);
      for (std::size_t i = 0; i < flips; ++i) {
        // Flips gather within 16 bytes of `at` and are held to the last byte: in 100 bytes, 95 + 9
        // becomes 99.
        char& c = bytes[std::min(bytes.size() - 1, at + pick(random, 16))];
        c = static_cast<char>(c ^ (1 << pick(random, 8)));
      }
      return flips;
    }
    case 1: {  // a run of garbage
      const std::size_t length = std::min(room, 1 + pick(random, 64));
      for (std::size_t i = 0; i < length; ++i) bytes[at + i] = random_byte(random);
      return length;
    }
    case 2: {  // a run of zeros or of FFh, as an unwritten or erased sector leaves it
      const std::size_t length = std::min(room, 1 + pick(random, 600));
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), length, pick(random, 2) ? '\0' : '\xFF');
      return length;
    }
    case 3: {  // one field of a record set to an extreme
      // The lengths are given because a zero byte would otherwise end the text. Read low byte
      // first, the values are FFFFFFFFh, 0, 7FFFFFFFh and 80000000h.
      static constexpr std::array<std::string_view, 4> extremes = {
          std::string_view("\xFF\xFF\xFF\xFF", 4), std::string_view("\x00\x00\x00\x00", 4),
          std::string_view("\xFF\xFF\xFF\x7F", 4), std::string_view("\x00\x00\x00\x80", 4)};
      const std::string_view value = extremes[pick(random, extremes.size())];
      const std::size_t length = std::min(room, value.size());
      bytes.replace(at, length, value.substr(0, length));
      return length;
    }
    case 4: {  // cut short
      const std::size_t cut = room;
      bytes.resize(at);
      return cut;
    }
    default: {  // grown by garbage
      const std::size_t length = 1 + pick(random, 3000);
      for (std::size_t i = 0; i < length; ++i) bytes.push_back(random_byte(random));
      return length;
    }
  }
}

// What a person's slip or a bad script puts into a command line.
std::string stray_text(Random& random) {
  static constexpr std::array<std::string_view, 40> pieces = {
      "/",   "/?",  "/S", "/P",      "/R",         "/L", "/L9", "/LX",    "/D",       "/DN",
      "/RY", "/CY", "/G", "/G99999", "/A",         "/B", "/X",  "/F",     ":",        "\\",
      "..",  "*.*", "?",  "C:",      "D:",         "A:", "Z:",  "C:\\",   "\\\\",     "..\\..\\",
      " ",   "\t",  "\"", "%",       "9999999999", "-1", "0",   "~ZOLVE", "12/31/99", "  /  "};
  switch (pick(random, 5)) {
    case 0:
      return std::string(1 + pick(random, 300), static_cast<char>('A' + pick(random, 26)));
    case 1: {
      char c = random_byte(random);
      // A zero byte would end the argument early when it is handed to a program as a C string.
      if (c == '\0') c = '\x01';
      return std::string(1, c);
    }
    default:
      return std::string(pieces[pick(random, pieces.size())]);
  }
}

}  // namespace

std::size_t damage_bytes(std::string& bytes, Random& random, std::size_t focus) {
  std::size_t changed = 0;
  const std::size_t times = 1 + pick(random, 4);
  for (std::size_t i = 0; i < times; ++i) changed += damage_once(bytes, random, focus);
  return changed;
}

std::string damage_command_line(const std::string& line, Random& random) {
  std::string damaged = line;
  const std::size_t edits = 1 + pick(random, 3);
  for (std::size_t i = 0; i < edits; ++i) {
    // The + 1 lets an edit fall just past the last character, where text can still be added; it
    // also keeps the range valid for an empty line.
    const std::size_t at = pick(random, damaged.size() + 1);
    switch (pick(random, 4)) {
      case 0:  // a span left out
        damaged.erase(at, pick(random, 8));
        break;
      case 1:  // a span said twice
        // substr makes a copy first, so the string is not read while it grows. "ABCD" with offset
        // 1 and length 2 becomes "ABCBCD".
        damaged.insert(at, damaged.substr(at, pick(random, 12)));
        break;
      default:
        damaged.insert(at, stray_text(random));
        break;
    }
  }
  return damaged;
}

}  // namespace fuzz
