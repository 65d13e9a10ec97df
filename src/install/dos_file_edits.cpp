/*
 * Reads the boot drive's start-up files as lists of lines, works out the changed lists and swaps
 * the new files in. The editing rules work on the lists alone and touch no disk. The two edits go
 * through rewrite_boot_file, which reads the old file, applies one rule and hands the result to
 * replace_text_file. An error in reading, writing or placing a file ends in fail_with, which
 * reports it and does not come back, so callers get no error result to check.
 */
#include "install/dos_file_edits.h"

#include <charconv>

#include "common/dos_helpers.h"
#include "common/messages.h"
#include "install/text_file.h"

namespace install {

namespace {

// The position is one-based and is left just behind the word, so position - 1 is the zero-based
// index where the rest of the line starts. The callers below cut the line by it.
std::string first_word(std::string_view line, std::size_t& position) {
  position = 1;
  return next_word(line, position);
}

bool starts_with_files(std::string_view word) {
  return word.substr(0, 6) == "FILES=";
}

std::string boot_file(const Installer& installer, std::string_view name) {
  return std::string(1, installer.boot_drive) + ":\\" + std::string(name);
}

// Callers go on as if no error had happened, read_boot_file by dereferencing its result, so
// installation_failed must keep ending the program.
[[noreturn]] void fail_with(Installer& installer, DosError error, std::string_view operation,
                            std::string_view path) {
  say(installer, common::error_line(platform::code(error), operation, path));
  installation_failed(installer);
}

Lines read_boot_file(Installer& installer, const std::string& path) {
  auto lines = read_text_file(installer.process, path);
  if (!lines) fail_with(installer, lines.error(), common::OP_OPENING, path);
  return *lines;
}

// Both edits: NAME.SYS or NAME.BAT beside NAME.$$$ and NAME.BAK in the boot drive's root.
void rewrite_boot_file(Installer& installer, std::string_view name, std::string_view extension,
                       Lines (*edit)(const Lines&, std::string_view), std::string_view argument) {
  const std::string base = boot_file(installer, name);
  const std::string target = base + "." + std::string(extension);
  const Lines lines = read_boot_file(installer, target);
  replace_text_file(installer, target, base + ".$$$", base + ".BAK", edit(lines, argument));
}

}  // namespace

int files_value(const Lines& config) {
  for (const std::string& line : config) {
    std::size_t position = 0;
    const std::string word = first_word(line, position);
    if (!starts_with_files(word)) continue;
    const std::string_view digits = std::string_view(word).substr(6);
    std::int16_t value = 0;
    const char* begin = digits.data();
    if (!digits.empty() && digits.front() == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, digits.data() + digits.size(), value);
    // The whole rest of the word must be a number that fits 16 bits: FILES=30 and FILES=+30 give
    // 30, while FILES=, FILES=30X and FILES=40000 give 0. The first FILES= line decides, even when
    // its value is unusable.
    return error == std::errc{} && end == digits.data() + digits.size() && begin != end ? value : 0;
  }
  return -1;
}

Lines config_with_files_20(const Lines& config) {
  Lines edited;
  bool seen = false;
  for (const std::string& line : config) {
    std::size_t position = 0;
    if (starts_with_files(first_word(line, position))) {
      // Only the first word is exchanged: for "FILES=8 X" the position is 8, so " X" is kept from
      // index 7 and the line becomes "FILES=20 X". Blanks before the word are dropped.
      edited.push_back("FILES=20" + (position - 1 < line.size() ? line.substr(position - 1) : std::string()));
      seen = true;
    } else {
      edited.push_back(line);
    }
  }
  if (!seen) edited.push_back("FILES=20");
  return edited;
}

std::string activator_line(std::string_view install_dir) {
  return std::string(install_dir) + "\\~ZOLVE /P";
}

namespace {

// A line that runs the activator: its program, LH or LOADHIGH looked past, is ~ZOLVE in upper case,
// in some directory. Any other line that merely names it, a PATH for one, is no such line.
bool runs_activator(std::string_view line) {
  std::size_t position = 1;
  std::string word = next_word(line, position);
  if (word == "LH" || word == "LOADHIGH") word = next_word(line, position);
  if (word.empty()) return false;
  // The program is cut from the line itself, so that its case is compared as written. In "LH
  // C:\~ZOLVE\~ZOLVE /P" the position is 20 and the word has 16 characters, so the cut starts at
  // index 3, and what follows the last backslash is ~ZOLVE.
  const std::string_view written = line.substr(position - 1 - word.size(), word.size());
  const std::size_t cut = written.find_last_of("\\:");
  const std::string_view program = cut == std::string_view::npos ? written : written.substr(cut + 1);
  return program == "~ZOLVE" || program == "~ZOLVE.EXE";
}

}  // namespace

Lines autoexec_with_activator(const Lines& autoexec, std::string_view activator) {
  Lines edited;
  bool pending = true;
  for (const std::string& line : autoexec) {
    std::size_t position = 0;
    std::string word = first_word(line, position);
    if (word == "LH" || word == "LOADHIGH") word = next_word(line, position);
    const bool leading =
        word == "@ECHO" || word == "ECHO" || word == "REM" || word.find("SHARE") != std::string::npos;
    // Only the first line that is not a leading one is treated here. With @ECHO OFF, LH
    // C:\DOS\SHARE and PROMPT, the activator goes in before PROMPT; an empty line ends the leading
    // lines as well and is kept.
    if (pending && !leading) {
      edited.emplace_back(activator);
      if (!runs_activator(line)) edited.push_back(line);
      pending = false;
    } else {
      edited.push_back(line);
    }
  }
  if (pending) edited.emplace_back(activator);
  return edited;
}

int read_files_value(Installer& installer) {
  return files_value(read_boot_file(installer, boot_file(installer, "CONFIG.SYS")));
}

void edit_config(Installer& installer) {
  // The CONFIG.SYS rule needs no argument, so the lambda takes one and drops it to fit the
  // function pointer that both edits share.
  rewrite_boot_file(installer, "CONFIG", "SYS",
                    [](const Lines& lines, std::string_view) { return config_with_files_20(lines); }, {});
}

void edit_autoexec(Installer& installer, std::string_view install_dir) {
  const std::string activator = activator_line(install_dir);
  rewrite_boot_file(installer, "AUTOEXEC", "BAT", autoexec_with_activator, activator);
}

void replace_text_file(Installer& installer, const std::string& target, const std::string& temporary,
                       const std::string& backup, const Lines& lines) {
  const platform::Process& process = installer.process;
  auto handle = common::create_file(process, temporary);
  if (!handle) fail_with(installer, handle.error(), common::OP_CREATING, temporary);
  TextWriter writer(process, *handle);
  for (const std::string& line : lines) writer.write_line(line);
  DosError error = writer.flush();
  // The handle is closed even after a failed flush, and the earlier error is the one reported.
  // Nothing has been renamed yet, so a full disk leaves the target as it was.
  if (auto closed = process.calls().close(*handle); !closed && error == DosError::none)
    error = closed.error();
  if (error != DosError::none) fail_with(installer, error, common::OP_WRITING, temporary);

  (void)process.calls().remove(backup);
  // A DOS rename does not replace an existing file, which is why the old backup is removed first.
  // For the same reason, if the target cannot be moved away, the next rename fails instead of
  // overwriting it.
  const bool kept = static_cast<bool>(process.calls().rename(target, backup));
  if (auto placed = process.calls().rename(temporary, target); !placed) {
    // Without this the old file would be left only under its backup name.
    if (kept) (void)process.calls().rename(backup, target);
    fail_with(installer, placed.error(), " Renaming ", temporary);
  }
}

}  // namespace install
