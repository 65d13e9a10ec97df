/*
 * Splits a command tail at its first "/" into upper-case parameters and switches, and gives the
 * readers that work on the two parts. File names become 11-character patterns that match_key
 * compares with catalogue keys. Switch text is read by moving a position forward, either inside a
 * SwitchScanner or through the reference that parse_attribute_switches takes.
 */
#include "common/command_line.h"

#include <algorithm>

#include "common/messages.h"
#include "platform/disk/dos_names.h"

namespace common {

std::string trim_right(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

CommandLine parse_command_line(std::string_view command_tail) {
  std::string tail(command_tail);
  std::replace(tail.begin(), tail.end(), '\t', ' ');
  const std::size_t start = tail.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  // A view into the local copy, so both parts are copied into strings before returning. " a.txt /s
  // /p" gives the parameters "A.TXT" and the switches "/S /P".
  const std::string_view rest = std::string_view(tail).substr(start);
  const std::size_t slash = rest.find('/');
  CommandLine line;
  line.parameters = platform::upper_case(trim_right(rest.substr(0, slash)));
  if (slash != std::string_view::npos) line.switches = platform::upper_case(trim_right(rest.substr(slash)));
  return line;
}

CommandLine parse_command_line(const platform::Process& process) {
  return parse_command_line(process.command_tail());
}

char SwitchScanner::take() {
  const char c = peek();
  // At the end the position stays put, so repeated calls go on returning '\0'.
  if (at_ < text_.size()) ++at_;
  return c;
}

void SwitchScanner::skip_blanks() {
  while (at_ < text_.size() && text_[at_] == ' ') ++at_;
}

bool SwitchScanner::at_switch_end() const {
  return at_ >= text_.size() || text_[at_] == ' ' || text_[at_] == '/';
}

std::string_view SwitchScanner::take_word() {
  const std::size_t start = at_;
  while (!at_switch_end()) ++at_;
  return text_.substr(start, at_ - start);
}

void expand_star(FcbName& pattern) {
  const auto star = std::find(pattern.begin(), pattern.end(), '*');
  if (star == pattern.end()) return;
  const auto at = static_cast<std::size_t>(star - pattern.begin());
  // A star in the name part fills up to position 8 and leaves the extension alone; one in the
  // extension fills up to 11.
  const std::size_t end = at < 8 ? 8 : 11;
  for (std::size_t i = at; i < end; ++i) pattern[i] = '?';
}

FcbPattern make_fcb_pattern(std::string_view name) {
  std::string text;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    text = std::string(name);
  } else {
    text = std::string(name.substr(0, dot));
    // Padding the name to 8 puts the extension at position 8, where match_key looks for it.
    if (text.size() < 8) text.resize(8, ' ');
    text += name.substr(dot + 1, 3);
  }
  text.resize(11, ' ');
  FcbPattern result;
  std::copy_n(text.begin(), 11, result.pattern.begin());
  expand_star(result.pattern);
  expand_star(result.pattern);
  const std::string_view pattern = result.text();
  result.prefix = std::string(pattern.substr(0, pattern.find('?')));
  return result;
}

KeyMatch match_key(const formats::TCatKey& key, const FcbName& pattern, std::uint16_t dirnum) {
  if (key.DIRNUM.get() != dirnum) return KeyMatch::other_directory;
  for (std::size_t i = 0; i < 11; ++i) {
    const char c = i < 8 ? key.FILENAME.text[i] : key.EXT.text[i - 8];
    if (pattern[i] != '?' && pattern[i] != c) return KeyMatch::other_name;
  }
  return KeyMatch::matches;
}

AttributeSwitches parse_attribute_switches(const platform::Process& process, std::string_view letters,
                                           std::string_view switches, std::size_t& position,
                                           const CountryInfo& country, std::string_view order) {
  AttributeSwitches result;
  result.values.assign(letters.size() + 1, 0);
  auto at_end = [&] { return position >= switches.size(); };
  while (!at_end() && switches[position] != ' ' && switches[position] != '/') {
    // Set anew for each item, so a sign counts only for the letter or date right after it. With
    // the letters "ASD", the text "-DA" gives D -1 and A +1, and the order 2, 0.
    std::int8_t value = 1;
    if (switches[position] == ':') {
      ++position;
      if (at_end()) parameter_format_error(process, switches);
    }
    if (switches[position] == '+' || switches[position] == '-') {
      if (switches[position] == '-') value = -1;
      ++position;
      if (at_end()) parameter_format_error(process, switches);
    }
    const std::size_t letter = letters.find(switches[position]);
    if (letter != std::string_view::npos) {
      result.values[letter] = value;
      // A repeated letter takes a place again, so "AAAS" with the list "ASD" fills the order with
      // A three times; S still gets its value but no place.
      if (result.order.size() < letters.size()) result.order.push_back(static_cast<std::uint8_t>(letter));
      ++position;
    } else {
      // Whatever is not in the letter list is read as a date, its sign kept in the slot after the
      // letters. The loop counts on parse_date to move the position past it.
      result.values[letters.size()] = value;
      result.date = parse_date(process, switches, position, country, order);
    }
  }
  return result;
}

}  // namespace common
