#include "resident/activator_steps.h"

#include <array>
#include <cstdio>

#include "common/switches.h"
#include "formats/monitor_block.h"

namespace resident {

using platform::FarPtr;
using platform::Registers;

namespace {

constexpr std::uint8_t FIRST_MULTIPLEX_ID = 0xC0;
constexpr int CHAIN_LIMIT = 4096;  // a damaged chain of memory blocks still ends

Registers installation_check(platform::Dos& dos, std::uint8_t id) {
  Registers registers;
  registers.ax = static_cast<std::uint16_t>(id << 8);
  dos.int2f(registers);
  return registers;
}

std::string hex4(unsigned value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04X", value & 0xFFFF);
  return text.data();
}

std::string hex2(unsigned value) {
  std::array<char, 4> text{};
  std::snprintf(text.data(), text.size(), "%02X", value & 0xFF);
  return text.data();
}

// Dumps the chain from a block; false when a damaged block was met.
bool dump_chain(const platform::Process& process, std::uint16_t segment, std::uint16_t& after_end) {
  platform::Memory& memory = process.dos().memory();
  for (int step = 0; step < CHAIN_LIMIT; ++step) {
    const char type = static_cast<char>(memory.byte(segment, 0));
    std::string line = hex4(segment) + "  ";
    if (type != 'M' && type != 'Z') {
      line += "\r\nMCB error detected\r\n";
      for (std::uint16_t i = 0; i < 16; ++i) line += hex2(memory.byte(segment, i)) + " ";
      line += "\r\nPrint screen and Re-Boot\r\n";
      process.write(line);
      return false;
    }
    const std::uint16_t size = memory.word(segment, 3);
    const std::uint16_t owner = memory.word(segment, 1);
    line += hex4(size) + "  ";
    if (owner > 8) {
      const auto owner_block = static_cast<std::uint16_t>(owner - 1);
      for (std::uint16_t i = 0; i < 8; ++i) {
        const char c = static_cast<char>(memory.byte(owner_block, static_cast<std::uint16_t>(8 + i)));
        if (c < 0x20 || c > 0x7E) break;
        line += c;
      }
    }
    process.write(line + "\r\n");
    const auto next = static_cast<std::uint16_t>(segment + size + 1);
    if (type == 'Z') {
      after_end = next;
      return true;
    }
    segment = next;
  }
  return true;
}

}  // namespace

ActivatorSwitches read_switches(std::string_view tail) {
  ActivatorSwitches switches;
  const common::Switch table[] = {
      common::flag('?', switches.help),
      common::flag('D', switches.diagnostics),
      common::flag('P', switches.pause),
  };
  common::read_switches_anywhere(tail, table);
  return switches;
}

std::optional<FarPtr> find_monitor(platform::Dos& dos) {
  for (unsigned id = FIRST_MULTIPLEX_ID; id <= 0xFF; ++id) {
    const Registers answer = installation_check(dos, static_cast<std::uint8_t>(id));
    if (answer.al() == 0) continue;
    const auto signature = dos.memory().span(answer.es, answer.di, formats::MONSIG.size());
    if (std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()) ==
        formats::MONSIG)
      return FarPtr{answer.es, answer.di};
  }
  return std::nullopt;
}

std::optional<std::uint8_t> spare_multiplex_id(platform::Dos& dos) {
  for (unsigned id = FIRST_MULTIPLEX_ID; id <= 0xFF; ++id) {
    if (installation_check(dos, static_cast<std::uint8_t>(id)).al() == 0)
      return static_cast<std::uint8_t>(id);
  }
  return std::nullopt;
}

std::string program_directory(std::string_view program_path) {
  const std::size_t cut = program_path.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? std::string_view{} : program_path.substr(0, cut + 1));
}

void diagnostic_dump(const platform::Process& process, const DumpFacts& facts) {
  process.write("\r\n\n\nTSR start " + hex4(facts.monitor_segment) + " length " +
                hex4(facts.monitor_paragraphs) + " upper alteration " + hex4(facts.written_end) +
                " IGNORE length " + hex4(facts.ignore_bytes));
  process.write("\r\nBuffer start " + hex4(facts.buffer_segment) + " length " +
                hex4(facts.buffer_paragraphs));
  process.write("\r\nMCB Chain according to ~ZOLVE\r\nSeg   Len   Program\r\n");

  platform::Memory& memory = process.dos().memory();
  const FarPtr lists = process.dos().list_of_lists();
  std::uint16_t after_end = 0;
  bool sound = dump_chain(process, memory.word(lists.segment, static_cast<std::uint16_t>(lists.offset - 2)),
                          after_end);
  if (sound && memory.byte(after_end, 0) == 'M') {
    const auto umb = static_cast<std::uint16_t>(after_end + memory.word(after_end, 3));
    const auto name = memory.span(umb, 8, 3);
    if (memory.byte(umb, 0) == 'Z' &&
        std::string_view(reinterpret_cast<const char*>(name.data()), 3) == "UMB") {
      process.write("UMB Control block found\r\n");
      sound = dump_chain(process, memory.word(umb, 1), after_end);
    }
  }
  // A damaged chain of memory blocks means the machine must be restarted: the activator waits here
  // until the user breaks off, and the monitor, already hooked, stays in place.
  if (!sound) {
    try {
      for (;;) (void)process.dos().console_input_checked();
    } catch (const platform::ProgramExit&) {
    }
  }
}

}  // namespace resident
