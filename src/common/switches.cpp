/*
 * Reads a program's switches in a loop: each letter is looked up in the program's table, its value
 * is read the way the entry states, and the entry's action stores it. A failed lookup, value or
 * action meets the same refusal. The flag builders make entries that hold references to the
 * program's variables, which must outlive the table. A second, lenient reader scans a raw command
 * tail, and the line writers put a date pattern into texts.
 */
#include "common/switches.h"

#include <algorithm>

#include "common/messages.h"
#include "platform/disk/dos_names.h"

namespace common {

namespace {

constexpr std::string_view DATE_TOKEN = "{date}";

// An exact letter wins wherever it stands in the table; the '\0' entry is only the fallback, and
// the last one counts if there are several.
const Switch* find_switch(std::span<const Switch> table, char letter) {
  const Switch* other = nullptr;
  for (const Switch& entry : table) {
    if (entry.letter == letter) return &entry;
    if (entry.letter == '\0') other = &entry;
  }
  return other;
}

bool in(std::string_view letters, char c) {
  return c != '\0' && letters.find(c) != std::string_view::npos;
}

// The value after the letter; false when the switch does not take what stands there.
bool read_value(const platform::Process& process, const SwitchContext& context, const Switch& entry,
                SwitchScanner& scan, SwitchValue& value) {
  switch (entry.takes) {
    case Takes::nothing:
      return true;
    case Takes::letter:
      value.letter = scan.take();
      return in(entry.letters, value.letter);
    case Takes::maybe_letter:
      // A missing letter is accepted here: value.letter stays '\0' and the action decides.
      if (scan.at_switch_end()) return true;
      value.letter = scan.take();
      return in(entry.letters, value.letter);
    case Takes::word:
      value.word = scan.take_word();
      return true;
    case Takes::date:
      scan.skip_blanks();
      // A table with a date or attributes switch needs a context whose country is set, as it is
      // dereferenced here.
      value.date = parse_date(process, scan.text(), scan.position(), *context.country, context.order);
      return true;
    case Takes::attributes:
      value.attributes = parse_attribute_switches(process, entry.letters, scan.text(), scan.position(),
                                                  *context.country, context.order);
      return true;
    case Takes::own:
      // Nothing is consumed here, so the action must move the scanner past the value.
      value.scanner = &scan;
      return true;
  }
  return false;
}

}  // namespace

Switch flag(char letter, bool& value) {
  // The assignment yields true, so one expression both sets the flag and accepts the switch.
  return {.letter = letter, .action = [&value](const SwitchValue&) { return value = true; }};
}

Switch final_flag(char letter, bool& value) {
  Switch entry = flag(letter, value);
  entry.last = true;
  return entry;
}

// The entry keeps only a view of the letters, so their text must outlive it.
Switch choice(char letter, std::string_view letters, std::function<bool(char)> take) {
  return {.letter = letter,
          .takes = Takes::letter,
          .letters = letters,
          .action = [take = std::move(take)](const SwitchValue& value) { return take(value.letter); }};
}

Switch maybe_choice(char letter, std::string_view letters, std::function<bool(char)> take) {
  Switch entry = choice(letter, letters, std::move(take));
  entry.takes = Takes::maybe_letter;
  return entry;
}

void read_switches(const platform::Process& process, std::string_view switches, std::span<const Switch> table,
                   const SwitchContext& context) {
  SwitchScanner scan(switches);
  for (;;) {
    scan.skip_blanks();
    if (scan.at_end()) return;
    // Text left over from the switch before is refused here: in "/PX", with P taking nothing, X
    // stands where a "/" should.
    if (scan.take() != '/') invalid_parameter(process);
    if (context.blanks_after_slash) scan.skip_blanks();
    if (scan.at_end()) invalid_parameter(process);
    const Switch* entry = find_switch(table, scan.take());
    if (!entry) invalid_parameter(process);
    SwitchValue value;
    if (!read_value(process, context, *entry, scan, value) || !entry->action(value))
      invalid_parameter(process);
    if (entry->last) return;
  }
}

void read_switches_anywhere(std::string_view command_tail, std::span<const Switch> table) {
  // A "/" at the very end has no letter and is left out. The search goes on at the next character,
  // so "//P" still finds P.
  for (std::size_t at = command_tail.find('/'); at != std::string_view::npos && at + 1 < command_tail.size();
       at = command_tail.find('/', at + 1)) {
    const char letter = platform::upper_case(command_tail[at + 1]);
    // Only exact letters match, in upper case. Actions get an empty value and their result is
    // ignored, which suits flags only.
    for (const Switch& entry : table)
      if (entry.letter == letter) entry.action({});
  }
}

void write_lines(const platform::Process& process, std::span<const std::string_view> lines,
                 std::string_view date_pattern) {
  for (const std::string_view line : lines) {
    // Only the first token of a line is replaced.
    const std::size_t token = line.find(DATE_TOKEN);
    if (token == std::string_view::npos) {
      process.write_line(line);
    } else {
      process.write_line(std::string(line.substr(0, token)) + std::string(date_pattern) +
                         std::string(line.substr(token + DATE_TOKEN.size())));
    }
  }
}

int write_usage(const platform::Process& process, std::span<const std::string_view> lines,
                std::string_view date_pattern) {
  write_lines(process, lines, date_pattern);
  return 0;
}

// The order must have at least three letters: "MDY" with the separator "-" gives "MM-DD-YY".
std::string date_pattern(const CountryInfo& country, std::string_view order) {
  std::string pattern;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) pattern += country.date_separator;
    pattern += std::string(2, order[i]);
  }
  return pattern;
}

}  // namespace common
