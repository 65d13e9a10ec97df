// The texts of the status bar and the Stats Options dialog's two fields that follow each other.

#include <gmock/gmock.h>

#include "browser/stats_options.h"
#include "browser/texts.h"
#include "browser_fixture.h"

namespace browser_testing {
namespace {

using browser::DateTime;

TEST(FormatByteCount, ShowsBytesUntilAThousandThenTheNextUnitWithOneDecimal) {
  struct Case {
    std::int64_t bytes;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{0, "0 bytes"},
                                         {999, "999 bytes"},
                                         {1000, "1KB"},
                                         {1536, "1.5KB"},
                                         {1000 * 1024 - 1, "1,000KB"},
                                         {1000 * 1024, "1MB"},
                                         {5LL * 1024 * 1024 * 1024, "5GB"},
                                         {3LL * 1024 * 1024 * 1024 * 1024, "3,072GB"}})
    EXPECT_EQ(browser::FormatByteCount(c.bytes), c.text) << c.bytes;
}

TEST(DateTexts, FollowTheCountrysOrderAndClockAndReadBack) {
  // Just after midnight the clocks differ most: hour 0 reads 12 AM on the 12-hour clock and 00 on
  // the other.
  const DateTime christmas = browser::encode_date_time(1995, 12, 24, 0, 5, 9);
  struct Case {
    platform::CountryInfo country;
    std::string text;
  };
  // The first value sets the date order: 0 month first, 1 day first, 2 year first. The separators
  // for date and time follow, then whether the clock has 12 hours.
  for (const Case& c : std::vector<Case>{{{0, '-', ':', true}, "12-24-1995 12:05:09 AM"},
                                         {{1, '/', '.', false}, "24/12/1995 00.05.09"},
                                         {{2, '-', ':', false}, "1995-12-24 00:05:09"}}) {
    EXPECT_EQ(browser::date_time_text(christmas, c.country), c.text);
    // The short date holds no time, so reading it back gives the whole day number.
    EXPECT_EQ(browser::parse_short_date(browser::short_date_text(christmas, c.country), c.country), 35057);
  }
  const platform::CountryInfo us{};
  EXPECT_EQ(browser::parse_short_date("2-29-96", us), browser::encode_date_time(1996, 2, 29, 0, 0, 0));
  // A day the month lacks is refused, not carried over into March.
  EXPECT_EQ(browser::parse_short_date("2-30-96", us), std::nullopt);
  EXPECT_EQ(browser::parse_short_date("N/A", us), std::nullopt);
  // The value is not zero, but its month and day bits are, so it names no date.
  EXPECT_EQ(browser::dos_date_time_text(0x00001000, us), "(Invalid)");
}

class StatsDialog : public ::testing::Test {
 protected:
  const platform::CountryInfo us{};
  const DateTime today = browser::encode_date_time(1996, 3, 10, 0, 0, 0);
  browser::StatsOptions dialog;
};

// Counting back from 10 March 1996, 10 days reach 29 February because 1996 is a leap year, and 1
// January lies 31 + 29 + 9 = 69 days back.
TEST_F(StatsDialog, TypingDaysMakesTheDateRelativeAndTypingADateMakesItFixed) {
  dialog.begin(today - 3, today, us);
  EXPECT_EQ(dialog.date_text, "03-07-1996");
  EXPECT_EQ(dialog.days_text, "3");
  dialog.days_changed("10");
  EXPECT_EQ(dialog.date_text, "02-29-1996");
  EXPECT_TRUE(dialog.changed());
  EXPECT_FALSE(dialog.fixed());
  dialog.date_changed("01-01-1996");
  EXPECT_EQ(dialog.days_text, "69");
  EXPECT_TRUE(dialog.fixed());
  dialog.spin_up();
  EXPECT_EQ(dialog.date_text, "01-02-1996");
  EXPECT_EQ(dialog.working_date, browser::encode_date_time(1996, 1, 2, 0, 0, 0));
  // Neither text converts, so working_date keeps the last good value, the one spin_up left.
  dialog.days_changed("x");
  dialog.date_changed("13-45-1996");
  EXPECT_EQ(dialog.working_date, browser::encode_date_time(1996, 1, 2, 0, 0, 0))
      << "texts that do not convert";
}

// begin fills both fields itself, and that must not count as an edit.
TEST_F(StatsDialog, OkWithoutChangesLeavesTheStatusDateAlone) {
  dialog.begin(today - 3, today, us);
  EXPECT_FALSE(dialog.changed());
}

class StatusBar : public BrowserMachine {};

TEST_F(StatusBar, TheThirdBoxCountsTheFilesAccessedSinceTheStatusDate) {
  const auto stamped = [](std::string_view name, int day) {
    TCatRec record = file(0, name);
    record.ACCDT = platform::DosDateTime::from_parts(1996, 3, day, 9, 0, 0).packed;
    return record;
  };
  // NEVER.TXT is given no access stamp: it counts in the total of 3 but not as accessed, however
  // early the status date is.
  start({stamped("OLD.TXT", 1), stamped("NEW.TXT", 9), file(0, "NEVER.TXT")});
  with_window("C:\\*.*", [&](browser::ChildWindow& window) {
    window.set_status_date(browser::encode_date_time(1996, 3, 5, 0, 0, 0), true);
    EXPECT_EQ(window.fill_box3(), "1 of 3 Files accessed since 03-05-1996");
    window.set_status_date(browser::encode_date_time(1996, 2, 5, 0, 0, 0), false);
    EXPECT_EQ(window.fill_box3(), "2 of 3 Files accessed since 02-05-1996");
    window.apply_file_options({63, 127, 1, 1});
    EXPECT_EQ(window.fill_box3(), "2 of 3 Files accessed since 02-05-1996") << "a re-sort keeps the counts";
    EXPECT_THAT(window.fill_box2(), ::testing::EndsWith(" Free"));
  });
}

TEST_F(StatusBar, TheSplitterKeepsATreePaneOfAtLeastOnePixel) {
  start({});
  with_window("C:\\*.*", [&](browser::ChildWindow& window) {
    window.TreePaneWidth = 100;
    window.Dragging = true;
    window.split_moved(-500, 600);
    EXPECT_EQ(window.TreePaneWidth, 1);
    // A position beyond the width of 600 is ignored, not clamped, so the pane stays at 1.
    window.split_moved(700, 600);
    EXPECT_EQ(window.TreePaneWidth, 1) << "not past the window's right edge";
    window.split_moved(50, 600);
    EXPECT_EQ(window.TreePaneWidth, 50);
  });
}

}  // namespace
}  // namespace browser_testing
