/*
 * Copies one file with its date and time, or the files named in a list one after another.
 * copy_file opens the source, makes sure that the destination is another file, and only then
 * creates it; each failure comes back as the step plus the DOS error. copy_file_list first reads
 * the whole list into memory, then copies line by line, pausing where a line asks for a disk, and
 * stops at the first copy that fails.
 */
#include "common/copy_file.h"

#include <string>
#include <vector>

#include "common/dos_helpers.h"
#include "common/path_walker.h"
#include "platform/dos/dos.h"

namespace common {

using platform::DosError;
using platform::Process;

namespace {

// The steps are multiples of 256, so the low byte holds the DOS error: file not found (2) on
// opening the source gives 256 + 2 = 258.
TCopyStatus status(TCopyStatus step, DosError error) {
  return static_cast<TCopyStatus>(step + platform::code(error));
}

// Clears from the cursor to the end of the screen line.
void clear_to_line_end(const Process& process) {
  platform::TextScreen& screen = process.pc().screen;
  const int column = screen.cursor_column();
  screen.write_cells(screen.cursor_row(), column, std::string(static_cast<std::size_t>(80 - column), ' '),
                     screen.teletype_attribute);
}

// Resolves "." and ".." so that two spellings of one file compare equal.
std::string canonical(const Process& process, std::string_view path) {
  const std::string full = full_path(process, path);
  std::vector<std::string> parts;
  // Skips the drive and root, "C:\", which the result gets back unchanged. "C:\A\..\B" collects A,
  // drops it at ".." and ends as "C:\B".
  std::size_t start = 3;
  while (start <= full.size()) {
    std::size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root has nothing to drop and is ignored.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result = full.substr(0, 3);
  for (std::size_t i = 0; i < parts.size(); ++i) result += (i ? "\\" : "") + parts[i];
  return result;
}

}  // namespace

TCopyStatus copy_file(const Process& process, std::string_view source, std::string_view destination,
                      bool show) {
  if (show) {
    clear_to_line_end(process);
    // Ends in a carriage return without a line feed, so the next message overwrites this one; that
    // is why the rest of the line is cleared first.
    process.write("Copying " + std::string(source) + " to " + std::string(destination) + "\r");
  }
  const auto& calls = process.calls();
  auto input = open_file_read(process, source);
  if (!input) return status(COPY_OPEN_SOURCE, input.error());
  // Creating the destination would empty the very file that is to be copied.
  if (canonical(process, source) == canonical(process, destination)) {
    (void)calls.close(*input);
    return status(COPY_CREATE_TARGET, DosError::access_denied);
  }
  auto output = create_file_making_path(process, destination);
  if (!output) {
    (void)calls.close(*input);
    return status(COPY_CREATE_TARGET, output.error());
  }

  CopyProgress progress;
  // Returns no result of its own: errors and the end of the source are read from progress below.
  copy_data(process, *input, *output, progress, false);
  // A copy that failed closes both files, so that the caller can remove the part it made.
  const auto failed = [&](TCopyStatus code) {
    (void)calls.close(*input);
    (void)calls.close(*output);
    return code;
  };
  if (progress.read_error != DosError::none) return failed(status(COPY_READ_ERROR, progress.read_error));
  if (progress.write_error != DosError::none) return failed(status(COPY_WRITE_ERROR, progress.write_error));
  // No error was reported, yet the source was not read to its end: the destination took less than
  // it was given.
  if (!progress.end_reached) return failed(COPY_SHORT_WRITE);

  // Done after the last write, since writing gives the file the current time. If either call
  // fails, the copy still counts as good, only with another date.
  if (auto when = calls.get_datetime(*input)) (void)calls.set_datetime(*output, *when);
  if (auto closed = calls.close(*input); !closed) {
    (void)calls.close(*output);
    return status(COPY_CLOSE_SOURCE, closed.error());
  }
  // Closing can still fail to bring the last data to disk, so the copy is not reported as good
  // before this succeeds.
  if (auto closed = calls.close(*output); !closed) return status(COPY_CLOSE_TARGET, closed.error());
  return COPY_OK;
}

ListCopy copy_file_list(const Process& process, std::string_view list_file, std::string_view source_dir,
                        std::string_view destination_dir, bool show) {
  constexpr std::size_t MAX_LINES = 50;
  constexpr std::size_t LINE_WIDTH = 30;
  auto handle = open_file_read(process, list_file);
  if (!handle) return {-1, 0};
  std::string text;
  std::vector<std::uint8_t> chunk(1024);
  for (;;) {
    auto count = process.calls().read(*handle, chunk);
    if (!count || *count == 0) break;
    text.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*count));
  }
  (void)process.calls().close(*handle);

  // Lines beyond the fiftieth are not read.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size() && lines.size() < MAX_LINES;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line holding only Ctrl-Z, the DOS end-of-file mark, ends the list.
    if (line.size() == 1 && line[0] == '\x1A') break;
    // Every line is kept, disk requests included, so that the index plus 1 is the line number in
    // the list file.
    lines.push_back(line.substr(0, LINE_WIDTH));
    start = end + 1;
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // "##DISK 2" with the source directory "A:\" shows "Please Mount DISK 2 on A:" and waits for a
    // key; nothing is copied for this line.
    if (line.starts_with("##")) {
      if (show) clear_to_line_end(process);
      process.write_line("Please Mount " + line.substr(2) + " on " + std::string(source_dir.substr(0, 2)));
      process.write_line("and press any key when ready . . .");
      (void)process.dos().console_input_no_echo();
      continue;
    }
    const TCopyStatus copied = copy_file(process, std::string(source_dir) + "\\" + line,
                                         std::string(destination_dir) + "\\" + line, show);
    if (copied != COPY_OK) {
      // Moves off the "Copying" line, which would otherwise be overwritten by what the caller
      // writes next.
      if (show) process.write_line();
      // Files copied before this line stay in the destination.
      return {copied, static_cast<int>(i + 1)};
    }
  }
  if (show) {
    clear_to_line_end(process);
    process.write_line("Copy Complete");
  }
  return {};
}

}  // namespace common
