// SYS: makes a disk one that the machine boots from. The machine starts DOS from the root's COMMAND.COM;
// the two hidden system files beside it are what marks a system disk, so SYS writes them too, copied
// from the source when it has them.

#include <array>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/shell/disk_program_text.h"
#include "platform/shell/disk_programs.h"
#include "platform/shell/shell_text.h"

namespace platform {

namespace disk_programs {

// Takes exactly a letter and a colon, in either case: "b:" gives 'B', while "B:\" and "B" give
// nothing.
std::optional<char> drive_argument(std::string_view word) {
  if (word.size() != 2 || word[1] != ':') return std::nullopt;
  const char letter = shell::upper(word.substr(0, 1))[0];
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return letter;
}

}  // namespace disk_programs

namespace {

constexpr std::array<std::string_view, 2> SYSTEM_FILES = {"IO.SYS", "DOS.SYS"};
constexpr std::uint8_t SYSTEM_FILE_ATTRIBUTES = ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM;

// The source directory with its trailing backslash: "A:" and "A:\" give "A:\", "A:\DOS" gives "A:\DOS\".
std::string source_directory(std::string_view word) {
  // The word must not be empty, since its last character is read at once; split_words() yields no
  // empty words.
  std::string directory(word);
  if (directory.back() == ':') directory += '\\';
  if (directory.back() != '\\') directory += '\\';
  return directory;
}

// Reads block by block until a read returns 0 bytes, so a file of 5000 bytes comes as 4096, 904
// and 0. An error at any stage, closing included, gives the error and no partial contents; a
// failed read still closes the handle first.
DosResult<std::vector<std::uint8_t>> read_whole(const DosCalls& calls, const std::string& path) {
  auto handle = calls.open(path, OPEN_READ);
  if (!handle) return std::unexpected(handle.error());
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4096> block{};
  for (;;) {
    auto got = calls.read(*handle, block);
    if (!got) {
      (void)calls.close(*handle);
      return std::unexpected(got.error());
    }
    if (*got == 0) break;
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  if (auto closed = calls.close(*handle); !closed) return std::unexpected(closed.error());
  return bytes;
}

// Replaces the file, also a read-only one, and gives it its attributes at the end.
DosResult<void> write_whole(const DosCalls& calls, const std::string& path,
                            std::span<const std::uint8_t> bytes, std::uint8_t attributes) {
  // Creating over a read-only file is refused, so the old attributes are cleared first. The result
  // is ignored because create() reports whatever still stands in the way.
  if (calls.get_attributes(path)) (void)calls.set_attributes(path, 0);
  auto handle = calls.create(path, 0);
  if (!handle) return std::unexpected(handle.error());
  auto written = calls.write(*handle, bytes);
  // Closed before any result is looked at, so that a failed write does not leave the handle open.
  // A write error is then reported ahead of a closing error.
  auto closed = calls.close(*handle);
  if (!written) return std::unexpected(written.error());
  // DOS reports a full disk as a short count without an error, so the count has to be compared as
  // well.
  if (*written != bytes.size()) return std::unexpected(DosError::write_fault);
  if (!closed) return closed;
  // Set last, when the contents are complete. For 0 there is nothing to do, as create() was
  // already given 0.
  if (attributes) return calls.set_attributes(path, attributes);
  return {};
}

std::vector<std::uint8_t> fresh_system_file(std::string_view name, const Dos& dos) {
  const std::string text = "DOS " + std::to_string(dos.settings().major_version) + "." +
                           std::to_string(dos.settings().minor_version) + " system file " +
                           std::string(name) + "\r\n";
  return {text.begin(), text.end()};
}

}  // namespace

// Returns 0 once all three files are written and 1 for any failure, after a line that says what
// went wrong.
int sys_main(Process& process) {
  const std::vector<std::string> words = shell::split_words(process.command_tail());
  if (words.empty() || words.size() > 2) {
    process.write_line(words.empty() ? "Required parameter missing" : "Invalid parameter");
    return 1;
  }
  // The target is the last word in both forms, "SYS B:" and "SYS A:\DOS B:". Only the target has
  // to be a bare drive; the source may be a directory.
  const std::optional<char> target = disk_programs::drive_argument(words.back());
  if (!target) {
    process.write_line("Invalid drive specification");
    return 1;
  }
  // Without a source word, the root of the configured boot drive is the source.
  const std::string source = words.size() == 2 ? source_directory(words.front())
                                               : std::string(1, process.dos().settings().boot_drive) + ":\\";
  const std::string root = std::string(1, *target) + ":\\";
  if (source == root) {
    process.write_line("Cannot transfer the system onto its own source");
    return 1;
  }
  const DosCalls& calls = process.calls();

  // Read into memory before the target is touched, so a source without COMMAND.COM leaves the
  // target as it was.
  const auto shell = read_whole(calls, source + "COMMAND.COM");
  if (!shell) {
    process.write_line("No system on " + source + ": COMMAND.COM not found");
    return 1;
  }
  for (const std::string_view name : SYSTEM_FILES) {
    auto bytes = read_whole(calls, source + std::string(name));
    // Any failure to read the source's file, not only its absence, leads to the generated text
    // instead.
    if (!bytes) bytes = fresh_system_file(name, process.dos());
    if (!write_whole(calls, root + std::string(name), *bytes, SYSTEM_FILE_ATTRIBUTES)) {
      process.write_line("Could not write the system to drive " + root);
      return 1;
    }
  }
  // Written last, so a failure on either system file ends the command before the target's
  // COMMAND.COM is replaced. It gets no attributes and stays visible and writable.
  if (!write_whole(calls, root + "COMMAND.COM", *shell, 0)) {
    process.write_line("Could not copy COMMAND.COM to drive " + root);
    return 1;
  }
  process.write_line("System transferred");
  return 0;
}

}  // namespace platform
