/*
 * Counts findings by level, prints those that reach the threshold and turns the counts into a
 * summary and an exit code. The dump flag belongs to one record: begin_record clears it and a
 * shown message sets it. The level counts and the repaired total run on across records until
 * write_summary reads them.
 */
#include "checks/check_report.h"

#include "common/messages.h"
#include "common/switches.h"
#include "platform/dos/dos.h"

namespace checks {

// The match is on capitals, so a small letter ends in invalid_parameter, as does F where fatal is
// not allowed.
Level threshold_letter(const platform::Process& process, char letter, bool allow_fatal) {
  switch (letter) {
    case 'I':
      return Level::informatory;
    case 'W':
      return Level::warning;
    case 'E':
      return Level::error;
    case 'F':
      if (allow_fatal) return Level::fatal;
      break;
    default:
      break;
  }
  common::invalid_parameter(process);
}

int checker_usage(const platform::Process& process, std::span<const std::string_view> usage,
                  std::span<const std::string_view> repairs, bool repair) {
  static constexpr std::string_view REPAIR_HEADING[] = {"", "Repair mode can currently fix -", ""};
  common::write_lines(process, usage);
  if (!repair) return 0;
  common::write_lines(process, REPAIR_HEADING);
  common::write_lines(process, repairs);
  return 0;
}

CheckReport::CheckReport(const platform::Process& process, common::Pager& pager, Level threshold,
                         ReportStyle style)
    : process_(process), pager_(pager), threshold_(threshold), style_(style) {}

bool CheckReport::report(Level level, std::string_view text) {
  // Counting comes before the threshold test: with the threshold at error, a warning stays unseen
  // yet still gives its exit code.
  count(level);
  if (level < threshold_ && level != Level::fatal) return false;
  dump_ = true;
  write_line(std::string(LEVEL_TAGS[index(level)]) + std::string(text));
  return true;
}

void CheckReport::take_back(Level level) {
  // A count of zero stays, since the unsigned value would wrap to 65535.
  if (counts_[index(level)] != 0) --counts_[index(level)];
}

bool CheckReport::clean() const {
  for (const std::uint16_t n : counts_)
    if (n != 0) return false;
  return true;
}

void CheckReport::write(std::string_view text) {
  const OwnProcessScope own(process_);
  process_.write(text);
}

void CheckReport::write_line(std::string_view text) {
  const OwnProcessScope own(process_);
  process_.write(text);
  pager_.page_line();
}

int CheckReport::exit_code() const {
  int code = 0;
  // Levels run upwards and each hit overwrites the code, so with the default style two warnings
  // and one error give 3.
  for (std::size_t i = 0; i < LEVEL_COUNT; ++i)
    if (counts_[i] != 0) code = style_.exit_codes[i];
  return code;
}

int CheckReport::write_summary() {
  const OwnProcessScope own(process_);
  if (clean()) {
    write_line("No errors found.");
  } else {
    for (std::size_t i = 0; i < LEVEL_COUNT; ++i) {
      if (counts_[i] == 0) continue;
      write_line(std::to_string(counts_[i]) + std::string(style_.summary_texts[i]));
      if (static_cast<Level>(i) == Level::fatal)
        for (const std::string_view advice : style_.fatal_advice)
          if (!advice.empty()) write_line(advice);
    }
  }
  // Stands outside the branch, so repairs are reported even after "No errors found."
  if (repaired_ != 0) write_line(std::to_string(repaired_) + " Records repaired");
  return exit_code();
}

}  // namespace checks
