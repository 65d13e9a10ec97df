// The chain of memory blocks. Each block is preceded by a 16-byte control block: 'M' (another follows)
// or 'Z' (the last), the owner's PSP (0 free, 8 DOS), the size in paragraphs, and the owner's name.
// Upper memory, where the PC has it, lies beyond a block that DOS owns at 9FFFh; linking it makes the
// last conventional block an 'M', so that the chain runs on into it. The last paragraph of DOS's block
// is the upper memory's own control block, a 'Z' named "UMB" whose owner field holds the segment where
// the chain of upper memory starts: what a program reads that walks the two chains apart.

#include <algorithm>
#include <vector>

#include "platform/dos/dos_impl.h"

namespace platform {

using namespace layout;

namespace {

constexpr std::uint16_t SENTINEL = CONVENTIONAL_END - 1;
constexpr std::uint16_t DOS_OWNER = 8;
constexpr std::size_t CHAIN_LIMIT = 0x10000;  // no chain is longer than memory has paragraphs

struct Block {
  std::uint16_t segment;  // of the control block; the data start one paragraph on
  char type;
  std::uint16_t owner;
  std::uint16_t size;
};

Block read_block(const Memory& memory, std::uint16_t segment) {
  return {segment, static_cast<char>(memory.byte(segment, 0)), memory.word(segment, 1),
          memory.word(segment, 3)};
}

void write_block(Memory& memory, const Block& block) {
  memory.set_byte(block.segment, 0, static_cast<std::uint8_t>(block.type));
  memory.set_word(block.segment, 1, block.owner);
  memory.set_word(block.segment, 3, block.size);
}

std::uint16_t next_of(const Block& block) {
  return static_cast<std::uint16_t>(block.segment + block.size + 1);
}

// The chain as it stands; fails when a control block is damaged.
DosResult<std::vector<Block>> chain(const Memory& memory) {
  std::vector<Block> blocks;
  std::uint16_t segment = FIRST_MCB;
  for (std::size_t steps = 0; steps < CHAIN_LIMIT; ++steps) {
    const Block block = read_block(memory, segment);
    if (block.type != 'M' && block.type != 'Z') return fail(DosError::memory_blocks_destroyed);
    blocks.push_back(block);
    if (block.type == 'Z') return blocks;
    if (std::uint32_t(segment) + block.size + 1 >= 0x10000) return fail(DosError::memory_blocks_destroyed);
    segment = next_of(block);
  }
  return fail(DosError::memory_blocks_destroyed);
}

// Joins free blocks that lie next to each other.
DosResult<std::vector<Block>> merged_chain(Memory& memory) {
  auto blocks = chain(memory);
  if (!blocks) return blocks;
  for (std::size_t i = 0; i + 1 < blocks->size();) {
    Block& block = (*blocks)[i];
    const Block& next = (*blocks)[i + 1];
    if (block.owner == 0 && next.owner == 0 && next_of(block) == next.segment) {
      block.size = static_cast<std::uint16_t>(block.size + next.size + 1);
      block.type = next.type;
      write_block(memory, block);
      blocks->erase(blocks->begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
  return blocks;
}

void set_name(Memory& memory, std::uint16_t segment, std::string_view name) {
  auto field = memory.span(segment, 8, 8);
  std::fill(field.begin(), field.end(), 0);
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), field.begin());
}

// Takes paragraphs from a free block: from its bottom, or its top for a last fit.
std::uint16_t carve(Memory& memory, Block block, std::uint16_t paragraphs, bool from_top,
                    std::uint16_t owner) {
  if (block.size > paragraphs) {
    const auto rest = static_cast<std::uint16_t>(block.size - paragraphs - 1);
    if (from_top) {
      const Block low{block.segment, 'M', 0, rest};
      const Block high{next_of(low), block.type, owner, paragraphs};
      write_block(memory, low);
      write_block(memory, high);
      return static_cast<std::uint16_t>(high.segment + 1);
    }
    const Block low{block.segment, 'M', owner, paragraphs};
    const Block high{next_of(low), block.type, 0, rest};
    write_block(memory, low);
    write_block(memory, high);
    return static_cast<std::uint16_t>(low.segment + 1);
  }
  block.owner = owner;
  write_block(memory, block);
  return static_cast<std::uint16_t>(block.segment + 1);
}

}  // namespace

void initialise_memory(Memory& memory, bool upper_memory) {
  if (!upper_memory) {
    write_block(memory, {FIRST_MCB, 'Z', 0, static_cast<std::uint16_t>(CONVENTIONAL_END - FIRST_MCB - 1)});
    return;
  }
  write_block(memory, {FIRST_MCB, 'Z', 0, static_cast<std::uint16_t>(SENTINEL - FIRST_MCB - 1)});
  write_block(memory, {SENTINEL, 'M', DOS_OWNER, static_cast<std::uint16_t>(UMB_START - SENTINEL - 1)});
  set_name(memory, SENTINEL, "SC");
  constexpr std::uint16_t UMB_CONTROL = UMB_START - 1;
  write_block(memory, {UMB_CONTROL, 'Z', UMB_START, 0});
  set_name(memory, UMB_CONTROL, "UMB");
  write_block(memory, {UMB_START, 'Z', 0, static_cast<std::uint16_t>(UMB_END - UMB_START - 1)});
}

void name_block(Memory& memory, std::uint16_t segment, std::string_view name) {
  set_name(memory, static_cast<std::uint16_t>(segment - 1), name);
}

DosResult<std::uint16_t> Dos::allocate(std::uint16_t paragraphs, std::uint16_t* largest) {
  auto blocks = merged_chain(memory());
  if (!blocks) return fail(blocks.error());
  const bool upper_first = umb_linked_ && (strategy_ & 0x80);
  const bool upper_only = umb_linked_ && (strategy_ & 0x40);
  const int fit = strategy_ & 0x03;
  std::uint16_t biggest = 0;

  const auto pick = [&](bool upper) -> std::optional<Block> {
    std::optional<Block> chosen;
    for (const Block& block : *blocks) {
      if (block.owner != 0 || (block.segment >= UMB_START) != upper) continue;
      biggest = std::max(biggest, block.size);
      if (block.size < paragraphs) continue;
      if (!chosen || fit == 2 || (fit == 1 && block.size < chosen->size)) {
        if (fit == 0 && chosen) continue;
        chosen = block;
      }
    }
    return chosen;
  };

  std::optional<Block> chosen;
  if (upper_first || upper_only) chosen = pick(true);
  if (!chosen && !upper_only) chosen = pick(false);
  if (!chosen) {
    if (largest) *largest = biggest;
    return fail(DosError::insufficient_memory);
  }
  return carve(memory(), *chosen, paragraphs, fit == 2, current_psp_ ? current_psp_ : DOS_OWNER);
}

DosResult<void> Dos::free(std::uint16_t segment) {
  auto blocks = chain(memory());
  if (!blocks) return fail(blocks.error());
  for (Block block : *blocks) {
    if (block.segment + 1 == segment && block.owner != DOS_OWNER) {
      block.owner = 0;
      write_block(memory(), block);
      return {};
    }
  }
  return fail(DosError::invalid_memory_block);
}

DosResult<void> Dos::resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t* largest) {
  auto blocks = merged_chain(memory());
  if (!blocks) return fail(blocks.error());
  for (std::size_t i = 0; i < blocks->size(); ++i) {
    Block block = (*blocks)[i];
    if (block.segment + 1 != segment) continue;
    if (paragraphs <= block.size) {
      if (paragraphs < block.size) {
        const Block rest{static_cast<std::uint16_t>(block.segment + paragraphs + 1), block.type, 0,
                         static_cast<std::uint16_t>(block.size - paragraphs - 1)};
        block.size = paragraphs;
        block.type = 'M';
        write_block(memory(), block);
        write_block(memory(), rest);
        (void)merged_chain(memory());
      }
      return {};
    }
    const bool next_free = i + 1 < blocks->size() && (*blocks)[i + 1].owner == 0 && block.type == 'M';
    const std::uint32_t available = block.size + (next_free ? (*blocks)[i + 1].size + 1u : 0u);
    if (available < paragraphs) {
      if (largest) *largest = static_cast<std::uint16_t>(available);
      return fail(DosError::insufficient_memory);
    }
    const Block next = (*blocks)[i + 1];
    block.size = static_cast<std::uint16_t>(block.size + next.size + 1);
    block.type = next.type;
    write_block(memory(), block);
    return resize(segment, paragraphs, largest);
  }
  return fail(DosError::invalid_memory_block);
}

DosResult<void> Dos::set_allocation_strategy(std::uint16_t strategy) {
  if ((strategy & 0x03) == 3 || (strategy & 0x3C)) return fail(DosError::invalid_function);
  strategy_ = strategy;
  return {};
}

DosResult<void> Dos::set_upper_memory_link(bool linked) {
  if (!settings_.upper_memory) return fail(DosError::invalid_function);
  auto blocks = chain(memory());
  if (!blocks) return fail(blocks.error());
  // The last block below the one DOS keeps at 9FFFh decides whether the chain runs on.
  for (std::uint16_t segment = FIRST_MCB;;) {
    Block block = read_block(memory(), segment);
    if (block.type != 'M' && block.type != 'Z') return fail(DosError::memory_blocks_destroyed);
    if (next_of(block) == SENTINEL) {
      block.type = linked ? 'M' : 'Z';
      write_block(memory(), block);
      umb_linked_ = linked;
      return {};
    }
    if (block.type == 'Z' || next_of(block) > SENTINEL) return fail(DosError::memory_blocks_destroyed);
    segment = next_of(block);
  }
}

std::string Dos::owner_name(std::uint16_t psp) const {
  std::string name;
  if (psp < 1) return name;
  for (std::uint16_t i = 0; i < 8; ++i) {
    const auto c = static_cast<char>(
        pc_.memory.byte(static_cast<std::uint16_t>(psp - 1), static_cast<std::uint16_t>(8 + i)));
    if (c == 0) break;
    name += c;
  }
  return name;
}

}  // namespace platform
