/*
 * Turns the text of a parameter file into the bytes of an ignore list. The text is read up to a
 * Ctrl-Z, split into upper-case statement lines, and each line becomes an entry or adds to the
 * messages. A bad line does not stop the reading, so one pass collects the complaints about all of
 * them. The entries are turned into bytes by a separate call, and a caller should look at
 * open_error and in_error first.
 */
#include "common/parameter_file.h"

#include <array>

#include "formats/monitor_block.h"
#include "platform/disk/dos_names.h"

namespace common {

namespace {

constexpr std::size_t COLLECTION_AREA = 4096;
constexpr std::size_t ENTRY_OVERHEAD = 3;  // a link of 2 bytes and the flag, besides IGNLEN name bytes
constexpr char CTRL_Z = 0x1A;

// Names shorter than 8 characters are stored with a closing zero byte, which counts: "SCAN" gives
// 5, while a name of 8 characters gives 8 and has no zero. The name must have 1 to 8 characters.
std::uint8_t ignore_length(std::string_view name) {
  return static_cast<std::uint8_t>(name.size() < 8 ? name.size() + 1 : name.size());
}

// The next blank-delimited token from a position; empty when the line has none left.
std::string_view next_token(std::string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
  const std::size_t start = at;
  while (at < line.size() && line[at] != ' ') ++at;
  // At the end of the line start equals the line's size, which substr accepts, giving the empty
  // token. Only blanks separate, so a tab becomes part of a token.
  return line.substr(start, at - start);
}

// 1 to 4 for the keywords, 0 for anything else.
int lookup_keyword(std::string_view token) {
  static constexpr std::array<std::string_view, 4> KEYWORDS = {"IGNOREPROGRAM", "IGNPROG", "IGNOREZOLVED",
                                                               "IGNZLVD"};
  for (std::size_t i = 0; i < KEYWORDS.size(); ++i) {
    // The match is exact, without abbreviations, and relies on lines already in upper case.
    // Results 1 and 2 mean the program flag, 3 and 4 the zolved flag.
    if (token == KEYWORDS[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

std::vector<std::string> statement_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  const auto finish = [&] {
    // An asterisk marks a comment only in the first column. After a leading blank it is read as a
    // keyword and reported as invalid.
    if (!line.empty() && line[0] != '*' && line.find_first_not_of(' ') != std::string::npos)
      lines.push_back(line);
    line.clear();
    pending = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == CTRL_Z) break;
    if (c == '\r') {
      finish();
      // A line feed is skipped only directly after a carriage return; one standing alone stays in
      // the line as a character.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    line += platform::upper_case(c);
    pending = true;
  }
  // The last line may end without a carriage return, at the end of the text or at Ctrl-Z, and
  // still counts.
  if (pending) finish();
  return lines;
}

void read_statements(const std::vector<std::string>& lines, ParameterFile& file) {
  std::size_t used = 0;
  for (const std::string& line : lines) {
    std::size_t at = 0;
    const std::string_view keyword = next_token(line, at);
    if (keyword.empty()) continue;
    const int found = lookup_keyword(keyword);
    if (found == 0) {
      file.messages.push_back(line);
      file.messages.push_back("Invalid Parameter in Previous Statement");
      file.in_error = true;
      continue;
    }
    const std::uint8_t flag = found <= 2 ? formats::IGN_PROGRAM : formats::IGN_ZOLVED;
    const std::string_view name = next_token(line, at);
    // A keyword without a name is passed over without a message, and anything after the name is
    // not looked at.
    if (name.empty()) continue;
    if (name.size() > 8) {
      file.messages.push_back("Invalid Program name - " + std::string(name) +
                              " Length must be <= 8 characters.");
      file.in_error = true;
      continue;
    }
    // "SCAN" takes 5 + 3 + 1 = 9 bytes and a name of 8 characters takes 12, so 341 of the longest
    // names fit in 4096. A refused entry adds nothing to the count, so a shorter one later may
    // still fit.
    const std::size_t bytes = ignore_length(name) + ENTRY_OVERHEAD + 1;
    if (used + bytes > COLLECTION_AREA) {
      file.messages.push_back("Heap storage exhausted");
      file.in_error = true;
      continue;
    }
    used += bytes;
    file.entries.push_back({std::string(name), flag});
  }
}

ParameterFile read_parameter_file(const platform::Process& process, std::string_view path, bool quiet) {
  ParameterFile file;
  const platform::DosCalls& dos = process.calls();
  const auto handle = dos.open(path, platform::OPEN_READ);
  if (!handle) {
    file.open_error = handle.error();
    return file;
  }
  // A read error ends the file where it happened.
  std::string text;
  std::array<std::uint8_t, 256> block{};
  for (;;) {
    const auto count = dos.read(*handle, block);
    if (!count || *count == 0) break;
    text.append(reinterpret_cast<const char*>(block.data()), *count);
    // Nothing after Ctrl-Z is used, so further blocks need not be read.
    if (text.find(CTRL_Z) != std::string::npos) break;
  }
  (void)dos.close(*handle);
  read_statements(statement_lines(text), file);
  // Quiet only suppresses the output; the messages stay in the result for the caller.
  if (!quiet)
    for (const std::string& message : file.messages) process.write_line(message);
  return file;
}

// Each entry is a length byte, the name, a zero byte if the name is shorter than 8, and the flag.
// "SCAN" becomes 5, its four letters, 0 and the flag: 7 bytes. The length covers the zero but not
// the flag.
std::vector<std::uint8_t> ignore_list_bytes(const std::vector<IgnoreEntry>& entries) {
  std::vector<std::uint8_t> bytes;
  for (const IgnoreEntry& entry : entries) {
    bytes.push_back(ignore_length(entry.name));
    bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
    if (entry.name.size() < 8) bytes.push_back(0);
    bytes.push_back(entry.flag);
  }
  return bytes;
}

}  // namespace common
