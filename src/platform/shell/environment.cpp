/*
 * Reads and rewrites the block of zero-terminated strings whose segment stands in a process's PSP.
 * Both public functions look that segment up on each call and parse the block with read_block, so
 * they keep no state of their own. A change is made on the parsed strings, laid out again as bytes
 * and written back whole, after the memory block has been grown or replaced if it is too small.
 */
#include "platform/shell/environment.h"

#include "platform/dos/dos.h"

namespace platform::shell {

namespace {

constexpr std::uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr std::uint16_t BLOCK_LIMIT = 0x8000;  // DOS's own limit for an environment

struct Block {
  std::vector<std::string> strings;
  std::string program_path;  // what DOS put after the strings: the program that owns the block
  bool has_program_path = false;
};

Block read_block(Memory& memory, std::uint16_t segment) {
  Block block;
  std::uint16_t at = 0;
  std::string current;
  while (at < BLOCK_LIMIT) {
    const char c = static_cast<char>(memory.byte(segment, at++));
    if (c != 0) {
      current += c;
      continue;
    }
    // An empty string, the second of two zeros in a row, ends the list.
    if (current.empty()) break;
    block.strings.push_back(current);
    current.clear();
  }
  // A count word of 1 after the list announces the program's path, which begins two bytes further
  // on.
  if (memory.word(segment, at) == 1) {
    block.has_program_path = true;
    for (std::uint16_t p = static_cast<std::uint16_t>(at + 2); p < BLOCK_LIMIT; ++p) {
      const char c = static_cast<char>(memory.byte(segment, p));
      if (c == 0) break;
      block.program_path += c;
    }
  }
  return block;
}

std::string layout(const Block& block) {
  std::string bytes;
  for (const std::string& entry : block.strings) bytes += entry + '\0';
  if (block.strings.empty()) bytes += '\0';
  bytes += '\0';
  if (block.has_program_path) bytes += std::string("\x01\x00", 2) + block.program_path + '\0';
  return bytes;
}

}  // namespace

std::vector<std::string> environment_strings(const Process& process) {
  Memory& memory = process.dos().memory();
  const std::uint16_t segment = memory.word(process.psp(), PSP_ENVIRONMENT);
  if (segment == 0) return {};
  return read_block(memory, segment).strings;
}

bool set_environment(const Process& process, std::string_view name, std::string_view value) {
  Dos& dos = process.dos();
  Memory& memory = dos.memory();
  std::uint16_t segment = memory.word(process.psp(), PSP_ENVIRONMENT);
  Block block = segment ? read_block(memory, segment) : Block{};
  // The equals sign belongs to the prefix, so setting PATH leaves PATHX=1 alone. The comparison
  // heeds case.
  const std::string prefix = std::string(name) + "=";
  std::erase_if(block.strings, [&](const std::string& entry) { return entry.starts_with(prefix); });
  if (!value.empty()) block.strings.push_back(prefix + std::string(value));

  const std::string bytes = layout(block);
  // Nothing in memory has changed yet, so a refusal here leaves the old environment whole.
  if (bytes.size() >= BLOCK_LIMIT) return false;
  // Rounds up to 16-byte paragraphs: 33 bytes need 3.
  const auto paragraphs = static_cast<std::uint16_t>((bytes.size() + 15) / 16);
  // The memory block's header lies one paragraph below it, with its size in paragraphs at offset
  // 3.
  const std::uint16_t held = segment ? memory.word(static_cast<std::uint16_t>(segment - 1), 3) : 0;
  if (paragraphs > held && !(segment && dos.resize(segment, paragraphs))) {
    // The block cannot grow where it lies: the strings move to a new one, and the old one goes back.
    auto moved = dos.allocate(paragraphs);
    // The old block is freed only once the new one is in hand, so this failure loses no strings.
    if (!moved) return false;
    if (segment) (void)dos.free(segment);
    segment = *moved;
    // The PSP has to follow the move, or the next lookup would read the freed block.
    memory.set_word(process.psp(), PSP_ENVIRONMENT, segment);
  }
  memory.write_text(segment, 0, bytes);
  return true;
}

}  // namespace platform::shell
