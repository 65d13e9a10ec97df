#pragma once
// How the checkers report. Every finding is a message of a level; messages below the chosen threshold are
// counted but not shown (a fatal one is always shown); a record with a shown message or a repair is dumped
// after its checks; and the exit code is the code of the highest level counted, so that a batch file can
// test it. The checkers differ only in their summary texts and in the code a level gives, which the style
// holds.
//
// The checkers read the control files with the monitor's process current, whose handle 1 is not theirs:
// every line written here is written with the program's own process current, and the process that was
// current before is made current again afterwards.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/monitor_link.h"
#include "common/pager.h"
#include "platform/dos/process.h"

namespace checks {

enum class Level : std::uint8_t { informatory = 0, warning = 1, error = 2, fatal = 3 };
inline constexpr std::size_t LEVEL_COUNT = 4;

// The tags written before a message's text.
inline constexpr std::array<std::string_view, LEVEL_COUNT> LEVEL_TAGS = {"*Informatry* ", "*Warning* ",
                                                                         "*Error* ", "*Fatal* "};

struct ReportStyle {
  // What follows each count in the summary; a level a checker does not have is never counted.
  std::array<std::string_view, LEVEL_COUNT> summary_texts = {" Informatory Messages", " Warning Messages",
                                                             " Error Messages", " Fatal Messages"};
  std::array<int, LEVEL_COUNT> exit_codes = {1, 2, 3, 4};
  // Lines after the fatal count.
  std::string_view fatal_advice[2] = {};
};

// The threshold letter after "/L" (I, W, E, and F when allowed); any other ends the program through
// invalid_parameter.
Level threshold_letter(const platform::Process& process, char letter, bool allow_fatal);

// A checker's usage text, followed with "/R" by the faults its repair mode can fix. Exit code 0.
int checker_usage(const platform::Process& process, std::span<const std::string_view> usage,
                  std::span<const std::string_view> repairs, bool repair);

// The program's own process for a scope, whichever was current before.
using common::OwnProcessScope;

class CheckReport {
 public:
  CheckReport(const platform::Process& process, common::Pager& pager, Level threshold,
              ReportStyle style = {});

  // Counts the message; when it is shown, writes the tag and the text as one line and marks the record
  // for its dump. Returns whether it was shown.
  bool report(Level level, std::string_view text);
  bool report_info(std::string_view text) { return report(Level::informatory, text); }
  bool report_warning(std::string_view text) { return report(Level::warning, text); }
  bool report_error(std::string_view text) { return report(Level::error, text); }
  bool report_fatal(std::string_view text) { return report(Level::fatal, text); }
  // Counts a message without writing it.
  void count(Level level) { ++counts_[index(level)]; }
  // Takes one message of the level back out of its count.
  void take_back(Level level);
  bool clean() const;

  // A line of the checker's own (a dump, a repair's word), with the own process current.
  void write_line(std::string_view text);
  void write(std::string_view text);

  // The per-record dump flag.
  void begin_record() { dump_ = false; }
  void mark_dump() { dump_ = true; }
  bool dump_due() const { return dump_; }

  void count_repaired() { ++repaired_; }
  std::uint32_t repaired() const { return repaired_; }

  // The code of the highest level counted, 0 when nothing was.
  int exit_code() const;
  // "No errors found.", or a line per non-zero count (the fatal one with its advice), then the repaired
  // count when not 0. Returns exit_code().
  int write_summary();

  common::Pager& pager() { return pager_; }
  const platform::Process& process() const { return process_; }

 private:
  static std::size_t index(Level level) { return static_cast<std::size_t>(level); }

  const platform::Process& process_;
  common::Pager& pager_;
  Level threshold_;
  ReportStyle style_;
  std::array<std::uint16_t, LEVEL_COUNT> counts_{};
  std::uint32_t repaired_ = 0;
  bool dump_ = false;
};

}  // namespace checks
