#include "host/programs.h"

#include <array>

#include "platform/shell/shell.h"

namespace host {

namespace {

const std::array<ProgramEntry, 1>& table() {
  static const std::array<ProgramEntry, 1> entries = {
      ProgramEntry{"COMMAND",
                   "COMMAND.COM",
                   ProgramHome::boot_disk,
                   {[](platform::Process& process) { return platform::shell_main(process); }, {}}},
  };
  return entries;
}

}  // namespace

std::span<const ProgramEntry> program_table() {
  return table();
}

const platform::ProgramImage* find_program(std::string_view name) {
  for (const ProgramEntry& entry : table()) {
    if (entry.name == name) return &entry.image;
  }
  return nullptr;
}

}  // namespace host
