// FORMAT: a diskette gets a new file system with a new serial, written by the machine onto the image in
// the drive. A hard disk is emptied of everything DOS sees on it; the machine refuses a folder that is
// not one of its own and holds something, so FORMAT never empties somebody's real directory.

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/shell/disk_program_text.h"
#include "platform/shell/disk_programs.h"
#include "platform/shell/shell_text.h"

namespace platform {

namespace {

constexpr std::uint8_t EVERY_ENTRY = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;

// Everything below `directory` ("C:\" or "C:\SUB\"), deepest first; read-only files too.
DosResult<void> empty_directory(const DosCalls& calls, const std::string& directory) {
  std::array<std::uint8_t, sizeof(FindData)> dta{};
  if (auto set = calls.set_dta(dta); !set) return set;
  std::vector<FindData> entries;
  auto found = calls.find_first(directory + "*.*", EVERY_ENTRY);
  while (found) {
    FindData& entry = entries.emplace_back();
    std::memcpy(&entry, dta.data(), sizeof(FindData));
    found = calls.find_next();
  }
  if (found.error() != DosError::no_more_files && found.error() != DosError::file_not_found)
    return std::unexpected(found.error());
  for (const FindData& entry : entries) {
    const std::string name(entry.name_view());
    if (name == "." || name == "..") continue;
    const std::string path = directory + name;
    if (entry.attributes & ATTR_DIRECTORY) {
      if (auto emptied = empty_directory(calls, path + "\\"); !emptied) return emptied;
      if (auto removed = calls.remove_directory(path); !removed) return removed;
    } else {
      if (auto cleared = calls.set_attributes(path, 0); !cleared) return cleared;
      if (auto removed = calls.remove(path); !removed) return removed;
    }
  }
  return {};
}

bool confirmed(Process& process, char letter) {
  process.write_line(std::string("All data on drive ") + letter + ": will be lost");
  process.write("Proceed with Format (Y/N)? ");
  const std::string answer = process.dos().buffered_input(16);
  process.write_line();
  const std::string_view word = shell::trim(answer);
  return !word.empty() && (word[0] == 'Y' || word[0] == 'y');
}

int format_diskette(Process& process, const MachineDisks& disks, char letter) {
  if (!disks.format_diskette) {
    process.write_line("This machine cannot format diskettes");
    return 1;
  }
  const auto serial = disks.format_diskette(letter);
  if (!serial) {
    process.write_line(serial.error() == DosError::write_protected   ? "Write protect error"
                       : serial.error() == DosError::drive_not_ready ? "Drive not ready"
                                                                     : "Format failed");
    return 1;
  }
  char text[10];
  std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(*serial >> 16),
                static_cast<unsigned>(*serial & 0xFFFF));
  process.write_line("Format complete");
  process.write_line(std::string("Volume Serial Number is ") + text);
  return 0;
}

int format_hard_disk(Process& process, const MachineDisks& disks, char letter) {
  const DosCalls calls = process.dos().kernel_calls();
  const auto drive = static_cast<std::uint8_t>(letter - 'A' + 1);
  if (const auto free = calls.disk_free(drive); !free) {
    process.write_line(std::string("Drive ") + letter + ": is not partitioned; run FDISK first");
    return 1;
  }
  if (!disks.may_empty || !disks.may_empty(letter)) {
    process.write_line(std::string("Drive ") + letter +
                       ": is a folder of somebody else's that holds files; it was not formatted");
    return 1;
  }
  const std::string root = std::string(1, letter) + ":\\";
  (void)calls.change_directory(root);
  if (const auto emptied = empty_directory(calls, root); !emptied) {
    process.write_line(std::string("Format failed: ") + std::string(shell::error_text(emptied.error())));
    return 1;
  }
  process.write_line("Format complete");
  return 0;
}

}  // namespace

int format_main(Process& process) {
  const std::vector<std::string> words = shell::split_words(process.command_tail());
  const std::optional<char> letter =
      words.size() == 1 ? disk_programs::drive_argument(words[0]) : std::nullopt;
  if (!letter) {
    process.write_line(words.empty() ? "Required parameter missing" : "Invalid parameter");
    return 1;
  }
  if (!confirmed(process, *letter)) {
    process.write_line("Format not done");
    return 1;
  }
  const MachineDisks& disks = process.dos().settings().disks;
  if (*letter == 'A' || *letter == 'B') return format_diskette(process, disks, *letter);
  return format_hard_disk(process, disks, *letter);
}

}  // namespace platform
