#pragma once
// The command line as every program reads it: parameters before the first "/", all switches together
// after it, upper case; file-name patterns in the 11-character FCB form that catalogue keys share; and
// attribute and sort letters with an optional date among them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "formats/catalogue.h"
#include "platform/dos/process.h"

namespace common {

struct CommandLine {
  std::string parameters;  // possibly several words
  std::string switches;    // from the first "/" to the end
};
CommandLine parse_command_line(std::string_view command_tail);
CommandLine parse_command_line(const platform::Process& process);

// A position in the switches text, moved on by what is read there. The table reader in switches.h walks
// it from switch to switch; a switch whose value its program reads itself is handed the same scanner.
class SwitchScanner {
 public:
  // The text must outlive the scanner.
  explicit SwitchScanner(std::string_view switches) : text_(switches) {}

  // The character at the position, or '\0' at the end; take() also moves past it.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  char take();
  bool at_end() const { return at_ >= text_.size(); }
  void skip_blanks();
  // At the end, a blank or a "/": where a switch that takes nothing more may stop.
  bool at_switch_end() const;
  // The text from the position up to the next blank or "/", moving past it.
  std::string_view take_word();

  // For readers such as parse_date that move a position through the text themselves.
  std::string_view text() const { return text_; }
  std::size_t& position() { return at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

using FcbName = std::array<char, 11>;

struct FcbPattern {
  FcbName pattern{};   // name and extension, blank-padded, "?" matching any character
  std::string prefix;  // the pattern up to its first "?": a key prefix for key_find
  std::string_view text() const { return {pattern.data(), pattern.size()}; }
};
// The name is expected in upper case, as the command line already is.
FcbPattern make_fcb_pattern(std::string_view name);
// The first "*" and every position after it up to the end of its part (name or extension) become "?".
void expand_star(FcbName& pattern);

enum class KeyMatch : std::uint8_t { other_directory = 0, other_name = 1, matches = 2 };
KeyMatch match_key(const formats::TCatKey& key, const FcbName& pattern, std::uint16_t dirnum);

// Letters of a letter list such as "ASD" read from the switches text: a slot per letter (+1, or -1 after
// "-", 0 when not given), one slot more for a date written among them, the letters' positions in the order
// given (at most one per letter of the list; more are not kept) and the date.
struct AttributeSwitches {
  std::vector<std::int8_t> values;
  std::vector<std::uint8_t> order;
  std::uint32_t date = 0;
};
// Reads from the position until the end of the text, a blank or a "/". Text ending after ":" or a sign
// ends the program with "Parameter format not correct - ".
AttributeSwitches parse_attribute_switches(const platform::Process& process, std::string_view letters,
                                           std::string_view switches, std::size_t& position,
                                           const CountryInfo& country, std::string_view order);

std::string trim_right(std::string_view text);
// The text without the blanks at either end.
std::string_view trim(std::string_view text);

}  // namespace common
