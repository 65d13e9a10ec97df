#pragma once
// The switches of every program, read from a table the program states: each switch's letter, what it
// takes after the letter, and what the program does with it. The grammar is one for all: "/" and a
// letter, blanks between switches skipped, the value right after the letter, and then a blank, a "/" or
// the end. A letter the table does not name, a value the switch does not take, or anything else where a
// switch should be ends the program with "Invalid Parameter" (exit code 9), before it has changed
// anything. Usage texts and legends are lines of data, written by one routine.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/command_line.h"
#include "common/dates.h"
#include "platform/dos/process.h"

namespace common {

enum class Takes : std::uint8_t {
  nothing,       // "/P"
  letter,        // "/AY": one of the switch's letters, which must be there
  maybe_letter,  // "/B" or "/BN": one of its letters, or none
  word,          // "/T100K": the text up to the next blank or "/"
  date,          // "/A 12-31-95": blanks, then a date in the country's order
  attributes,    // "/A:S-D": letters of its list, each with an optional sign, and a date among them
  own,           // the program reads the value itself, through the scanner
};

struct SwitchValue {
  char letter = '\0';                // letter, maybe_letter: the one given, '\0' for none
  std::string_view word;             // word
  std::uint32_t date = 0;            // date
  AttributeSwitches attributes;      // attributes
  SwitchScanner* scanner = nullptr;  // own: just after the switch's letter
};

// Takes a switch's value into the program's options; false refuses it with "Invalid Parameter".
using SwitchAction = std::function<bool(const SwitchValue&)>;

struct Switch {
  char letter = '\0';  // '\0' stands for every letter the table does not name
  Takes takes = Takes::nothing;
  std::string_view letters = {};  // of letter, maybe_letter and attributes
  SwitchAction action;
  bool last = false;  // the reading stops right after its letter, whatever follows ("/?" in most programs)
};

// What some tables need besides their switches.
struct SwitchContext {
  // For dates, in the switches or among attribute letters.
  const CountryInfo* country = nullptr;
  std::string_view order = {};
  // Blanks may stand between a "/" and its letter.
  bool blanks_after_slash = false;
};

// "/P": the switch sets the flag.
Switch flag(char letter, bool& value);
// "/?" and the like: the switch sets the flag, and nothing after it is read.
Switch final_flag(char letter, bool& value);
// "/AY": one of the letters must follow, and `take` is given it; false refuses it.
Switch choice(char letter, std::string_view letters, std::function<bool(char)> take);
// "/B" or "/BN": the same, but the letter may be left out; `take` is then given '\0'.
Switch maybe_choice(char letter, std::string_view letters, std::function<bool(char)> take);

// The switches text of parse_command_line.
void read_switches(const platform::Process& process, std::string_view switches, std::span<const Switch> table,
                   const SwitchContext& context = {});
// A "/" anywhere in the raw command tail, and only the character right after it, in either case, makes a
// switch; letters the table does not name and all other text are passed over.
void read_switches_anywhere(std::string_view command_tail, std::span<const Switch> table);

// Each line, ended. "{date}" in a line stands for the country's date pattern, such as "MM-DD-YY".
void write_lines(const platform::Process& process, std::span<const std::string_view> lines,
                 std::string_view date_pattern = {});
// The same, for a usage text: exit code 0.
int write_usage(const platform::Process& process, std::span<const std::string_view> lines,
                std::string_view date_pattern = {});
// "MM-DD-YY" in the country's order and with its separator.
std::string date_pattern(const CountryInfo& country, std::string_view order);

}  // namespace common
