// The settings file: what the frame reads at its start, what it writes at its end, and the windows that
// a second run of the browser gets back.

#include <gmock/gmock.h>

#include "browser/frame.h"
#include "browser/profile.h"
#include "browser_fixture.h"

namespace browser_testing {
namespace {

using browser::Frame;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test here works through whole runs of the browser on one machine. Only the machine's files
// carry settings from one run to the next, so whatever a later run sees must have passed through
// the INI file.
class Settings : public BrowserMachine {
 protected:
  void SetUp() override {
    start({directory(0, "DOCS", 1), directory(1, "OLD", 2), file(2, "A.TXT")});
    // The directory must exist before a run can write its INI file there.
    machine.run_as("TEST", [](platform::Process& process) {
      return process.calls().make_directory("C:\\WINDOWS") ? 0 : 1;
    });
  }

  // One run of the browser: the frame made, the body run, the frame gone.
  void run(const std::function<void(Frame&)>& body) {
    // Task and frame live inside this call, so pointers to the frame's windows are valid only
    // within the body and must not be kept for a later run.
    machine.run_as("ZBROWSE", [&](platform::Process& process) {
      TestTask task(process, dpmi);
      auto frame = Frame::create(task);
      // The lambda returns an int, which rules out the ASSERT macros, as they return nothing. The
      // check below therefore keeps the body from running on a missing frame.
      EXPECT_TRUE(frame.has_value());
      if (frame) body(**frame);
      return 0;
    });
  }
  // Restores the saved windows in section order, counting from 1. A section for which
  // restore_window gives null is left out, so positions in the result can differ from section
  // numbers. open_drive comes after the restore because it looks for the Path that was read from
  // the file.
  std::vector<browser::ChildWindow*> reopen(Frame& frame) {
    std::vector<browser::ChildWindow*> windows;
    for (int n = 1; n <= frame.saved_windows(); ++n)
      if (browser::ChildWindow* window = frame.restore_window(n, measuring)) {
        window->open_drive();
        windows.push_back(window);
      }
    return windows;
  }
  std::string ini() { return machine.read("C:\\WINDOWS\\~ZBROWSE.INI"); }
};

TEST_F(Settings, ASecondRunGetsTheWindowsBackWithTheirOptions) {
  run([&](Frame& frame) {
    frame.common.LowerCase = true;
    frame.PrinterFont = {"Courier New", 10, -13, 0x0000FF, true};
    // This reference is used again after the second window is opened, so the frame must keep its
    // windows at fixed addresses.
    browser::ChildWindow& plain = frame.open_drive_window(1, measuring);
    plain.NormalBounds = {10, 20, 300, 200};
    plain.open_drive();
    browser::ChildWindow& tuned = frame.open_drive_window(1, measuring);
    // Path is set before open_drive, which selects that directory in the tree.
    tuned.Path = "C:\\DOCS\\OLD\\*.*";
    tuned.open_drive();
    // The values are the record mask, the field mask, the sort order and the sequence, in that
    // order. The second run checks each one on its own.
    tuned.apply_file_options({0x21, 0x03, 4, 1});
    tuned.apply_directory_options({1, 3, 1});
    tuned.set_status_date(browser::encode_date_time(1996, 1, 31, 0, 0, 0), true);
    tuned.NormalBounds = {5, 6, 400, 300};
    tuned.Maximized = true;
    tuned.ListFont = {"Arial", 12, -16, 0x00FF00, false, true};
    tuned.TreePaneWidth = 77;
    // The position in this list gives the section number, so tuned becomes [Window 2].
    frame.write_settings({&plain, &tuned}, {0, 0, 640, 480}, false);
  });
  EXPECT_THAT(ini(),
              HasSubstr("[Window 2]\r\nWindow=5,6,400,300\r\nMaximized=1\r\nPath=C:\\DOCS\\OLD\\*.*\r\n"));
  // This line belongs to the plain window. A relative status date is stored as a distance from
  // today, so it moves along with the day of the next run, while the fixed date of tuned is stored
  // as a date.
  EXPECT_THAT(ini(), HasSubstr("StatusDays=-3\r\n"));
  EXPECT_THAT(ini(), HasSubstr("StatusDate=01-31-1996\r\n"));

  run([&](Frame& frame) {
    EXPECT_TRUE(frame.common.LowerCase);
    EXPECT_EQ(frame.PrinterFont.name, "Courier New");
    EXPECT_TRUE(frame.PrinterFont.bold);
    EXPECT_EQ(frame.FrameBounds, (browser::Bounds{0, 0, 640, 480}));
    const auto windows = reopen(frame);
    // The body returns nothing, so ASSERT is allowed here; it leaves the body before the elements
    // are used.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->NormalBounds, (browser::Bounds{10, 20, 300, 200}));
    EXPECT_FALSE(windows[0]->StatusFixed);
    EXPECT_EQ(windows[0]->StatusDate, browser::today(*machine.dos) - 3);
    const browser::ChildWindow& tuned = *windows[1];
    EXPECT_EQ(tuned.getpath(), "C:\\DOCS\\OLD\\");
    EXPECT_TRUE(tuned.Maximized);
    EXPECT_EQ(tuned.NormalBounds, (browser::Bounds{5, 6, 400, 300}));
    EXPECT_EQ(tuned.FileRecordDisplay, 0x21);
    EXPECT_EQ(tuned.FileFieldDisplay, 0x03);
    EXPECT_EQ(tuned.FileSortOrder, 4);
    EXPECT_EQ(tuned.FileSortSequence, 1);
    EXPECT_EQ(tuned.DirFieldDisplay, 1);
    EXPECT_EQ(tuned.DirSortOrder, 3);
    EXPECT_EQ(tuned.TreePaneWidth, 77);
    EXPECT_EQ(tuned.ListFont.name, "Arial");
    EXPECT_TRUE(tuned.ListFont.italic);
    EXPECT_TRUE(tuned.StatusFixed);
    EXPECT_EQ(tuned.StatusDate, browser::encode_date_time(1996, 1, 31, 0, 0, 0));
    // Both windows share one measuring canvas, so it ends with the font of the window restored
    // last, which is tuned.
    EXPECT_EQ(measuring.font().name, "Arial") << "the saved font measures the restored window";
  });
}

TEST_F(Settings, FewerWindowsAtTheEndEraseTheSectionsOfTheOthers) {
  run([&](Frame& frame) {
    std::vector<browser::ChildWindow*> three;
    for (int i = 0; i < 3; ++i) {
      three.push_back(&frame.open_drive_window(1, measuring));
      three.back()->open_drive();
    }
    frame.write_settings(three, {0, 0, 640, 480}, false);
  });
  EXPECT_THAT(ini(), HasSubstr("[Window 3]"));
  run([&](Frame& frame) {
    const auto windows = reopen(frame);
    ASSERT_EQ(windows.size(), 3u);
    // Sections are numbered anew at each save: the window read from section 3 is written as
    // section 1. Sections 2 and 3 are then removed from the file, not merely left out of
    // NumWindows.
    frame.write_settings({windows[2]}, {0, 0, 640, 480}, false);
  });
  EXPECT_THAT(ini(), HasSubstr("[Window 1]"));
  EXPECT_THAT(ini(), Not(HasSubstr("[Window 2]")));
  EXPECT_THAT(ini(), Not(HasSubstr("[Window 3]")));
  EXPECT_THAT(ini(), HasSubstr("NumWindows=1\r\n"));
}

TEST_F(Settings, WithSaveSettingsOffOnlyThatKeyIsWrittenAndTheOldWindowsComeBack) {
  run([&](Frame& frame) {
    browser::ChildWindow& window = frame.open_drive_window(1, measuring);
    window.Path = "C:\\DOCS\\*.*";
    window.open_drive();
    frame.write_settings({&window}, {1, 2, 3, 4}, false);
  });
  run([&](Frame& frame) {
    frame.common.SaveSettings = false;
    frame.common.LowerCase = true;
    // The empty window list and the odd bounds show what is skipped: had they been written,
    // NumWindows would be 0 and the third run would get no window back.
    frame.write_settings({}, {9, 9, 9, 9}, true);
  });
  EXPECT_THAT(ini(), HasSubstr("SaveSettings=0\r\n"));
  // The 0 comes from the first run; the change made in the second is not saved.
  EXPECT_THAT(ini(), HasSubstr("LowerCase=0\r\n"));
  run([&](Frame& frame) {
    EXPECT_FALSE(frame.common.SaveSettings);
    const auto windows = reopen(frame);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->getpath(), "C:\\DOCS\\");
  });
}

TEST_F(Settings, AWindowOnADriveNoLongerMonitoredIsNotReopened) {
  machine.write(
      "C:\\WINDOWS\\~ZBROWSE.INI",
      "[Settings]\r\nNumWindows=2\r\n[Window 1]\r\nPath=D:\\*.*\r\n[Window 2]\r\nPath=C:\\DOCS\\*.*\r\n");
  run([&](Frame& frame) {
    // Section 1 names drive D:, so restore_window gives null for it, but the loop still goes on to
    // section 2. The check on frame.windows() shows that no half-made window stays behind in the
    // frame.
    const auto windows = reopen(frame);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->getpath(), "C:\\DOCS\\");
    EXPECT_EQ(frame.windows().size(), 1u);
  });
}

// Words such as "on" and "yes" are not understood as true: the flags come out true because that is
// their default. An empty value is treated like a word that is no number.
TEST_F(Settings, ValuesThatAreNotNumbersTakeTheirDefaults) {
  machine.write("C:\\WINDOWS\\~ZBROWSE.INI",
                "[Settings]\r\nNumWindows=1\r\nStatus=on\r\nSaveSettings=\r\n[Window 1]\r\n"
                "Path=C:\\DOCS\\*.*\r\nFileFieldDisplay=all\r\nFileRecordDisplay=\r\nSplitPosition=wide\r\n"
                "Hints=yes\r\nStatusDays=soon\r\n");
  run([&](Frame& frame) {
    EXPECT_TRUE(frame.common.StatusOn);
    EXPECT_TRUE(frame.common.SaveSettings);
    const auto windows = reopen(frame);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->FileFieldDisplay, 127);
    EXPECT_EQ(windows[0]->FileRecordDisplay, 63);
    EXPECT_EQ(windows[0]->TreePaneWidth, 110);
    EXPECT_TRUE(windows[0]->Hints);
    EXPECT_EQ(windows[0]->StatusDate, browser::today(*machine.dos) - 3);
  });
}

TEST_F(Settings, OnlyOneCopyRunsAtOnce) {
  machine.run_as("ZBROWSE", [&](platform::Process& process) {
    TestTask task(process, dpmi);
    // Stands in for a copy that is already running; no second process is started.
    task.previous = true;
    const auto frame = Frame::create(task);
    EXPECT_FALSE(frame.has_value());
    if (!frame) {
      EXPECT_EQ(frame.error().text, "Only one copy of this Program can run at once");
      // The refusal carries a message, yet the exit code is 0, so it does not count as a failed
      // run.
      EXPECT_EQ(frame.error().exit_code, 0);
    }
    return 0;
  });
}

// NumWindows is a 16-bit count: a damaged file asks for at most that many windows, and a run ends.
TEST_F(Settings, ADamagedWindowCountIsTakenAsSixteenBitsAndTheRunEnds) {
  machine.write("C:\\WINDOWS\\~ZBROWSE.INI", "[Settings]\r\nNumWindows=59670090\r\n");
  run([&](Frame& frame) {
    // 59670090 is 910 * 65536 + 32330, so 32330 windows remain.
    EXPECT_EQ(frame.saved_windows(), 59670090 % 65536);
    frame.write_settings({}, {0, 0, 640, 480}, false);
  });
  EXPECT_THAT(ini(), HasSubstr("NumWindows=0\r\n"));
}

// Spaces after the commas and around the equals sign are accepted, and section and key names match
// in either case. success needs four numbers, so a short list, an empty value and a missing key
// all fail alike.
TEST_F(Settings, BoundsReadOnlyWhenAllFourPartsAreNumbers) {
  machine.write("C:\\WINDOWS\\~ZBROWSE.INI",
                "[S]\r\nGood = 1, 2,3,4\r\nWord=1,2,x,4\r\nShort=1,2,3\r\nEmpty=\r\n");
  machine.run_as("ZBROWSE", [&](platform::Process& process) {
    const browser::ProfileFile file(process.calls(), "C:\\WINDOWS\\~ZBROWSE.INI");
    const browser::BoundsSetting good = browser::ReadBoundsSetting(file, "s", "good");
    EXPECT_TRUE(good.success);
    EXPECT_EQ(good.Height, 4);
    const browser::BoundsSetting word = browser::ReadBoundsSetting(file, "S", "Word");
    EXPECT_FALSE(word.success);
    EXPECT_EQ(word.Top, 2);
    EXPECT_EQ(word.Height, 4) << "the parts that did convert are still given";
    EXPECT_FALSE(browser::ReadBoundsSetting(file, "S", "Short").success);
    EXPECT_FALSE(browser::ReadBoundsSetting(file, "S", "Empty").success);
    EXPECT_FALSE(browser::ReadBoundsSetting(file, "S", "Missing").success);
    return 0;
  });
}

}  // namespace
}  // namespace browser_testing
