// The reporting convention that the checkers share, told to a bare machine.
#include "checks/check_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_machine.h"

namespace {

using checks::CheckReport;
using checks::Level;
using testing::HasSubstr;
using testing::Not;

// One run of a report: the messages are sent in order, then the screen is searched for what must
// and must not appear. The exit code follows the highest level sent, shown or not: 0 for none, 2
// for a warning, 4 for a fatal message.
struct Case {
  Level threshold;
  std::vector<Level> messages;
  std::vector<std::string> shown;
  std::vector<std::string> hidden;
  int exit_code;
};

TEST(CheckReport, ShowsAtOrAboveTheThresholdCountsAllAndEndsWithTheHighestLevel) {
  const std::vector<Case> cases = {
      {Level::warning, {}, {"No errors found."}, {"Messages"}, 0},
      {Level::warning,
       {Level::informatory, Level::warning, Level::warning},
       {"*Warning* text1", "1 Informatory Messages", "2 Warning Messages"},
       {"*Informatry* text0"},
       2},
      {Level::error, {Level::warning}, {"1 Warning Messages"}, {"*Warning*"}, 2},
      {Level::informatory, {Level::informatory}, {"*Informatry* text0", "1 Informatory Messages"}, {}, 1},
      {Level::fatal,
       {Level::error, Level::fatal},
       {"*Fatal* text1", "1 Error Messages", "1 Fatal Messages", "Use the advice"},
       {"*Error* text0"},
       4},
  };
  for (const Case& c : cases) {
    // A machine of its own for each case keeps an earlier case's output out of the check for
    // hidden texts.
    testing_support::TestMachine machine;
    const int code = machine.run_as("CHECK", [&](platform::Process& process) {
      common::Pager pager(process, false);
      checks::ReportStyle style;
      style.fatal_advice[0] = "Use the advice";
      CheckReport report(process, pager, c.threshold, style);
      // The number is the place in the list: in the second case text0 is informatory and stays
      // hidden under the warning threshold, yet its count line still appears.
      for (std::size_t i = 0; i < c.messages.size(); ++i)
        report.report(c.messages[i], "text" + std::to_string(i));
      return report.write_summary();
    });
    EXPECT_EQ(code, c.exit_code);
    for (const std::string& text : c.shown) EXPECT_THAT(machine.screen_log(), HasSubstr(text));
    for (const std::string& text : c.hidden) EXPECT_THAT(machine.screen_log(), Not(HasSubstr(text)));
  }
}

TEST(CheckReport, MarksTheRecordForItsDumpOnlyWhenAMessageIsShown) {
  testing_support::TestMachine machine;
  machine.run_as("CHECK", [&](platform::Process& process) {
    common::Pager pager(process, false);
    CheckReport report(process, pager, Level::error);
    // Starts a record with the dump mark clear; the warning that follows lies under the error
    // threshold and must not set it.
    report.begin_record();
    report.report_warning("hidden");
    EXPECT_FALSE(report.dump_due());
    report.report_error("shown");
    EXPECT_TRUE(report.dump_due());
    report.begin_record();
    EXPECT_FALSE(report.dump_due());
    // Takes the one error out of the count. The hidden warning is left as the highest level, so
    // the summary returns 2.
    report.take_back(Level::error);
    report.count_repaired();
    EXPECT_EQ(report.write_summary(), 2);
    return 0;
  });
  EXPECT_THAT(machine.screen_log(), HasSubstr("1 Records repaired"));
}

}  // namespace
