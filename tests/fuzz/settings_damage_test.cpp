// The browser's settings file, damaged: a run of the browser over any ~ZBROWSE.INI starts, gets back what
// windows it can, and writes its settings again, without a crash. The sanitizers tell a bad read or write.

#include <gmock/gmock.h>

#include <array>

#include "browser/frame.h"
#include "browser_fixture.h"
#include "damage.h"

namespace browser_testing {
namespace {

using browser::Frame;

constexpr const char* SETTINGS = "C:\\WINDOWS\\~ZBROWSE.INI";

class DamagedSettings : public BrowserMachine {
 protected:
  void SetUp() override {
    start({directory(0, "DOCS", 1), directory(1, "OLD", 2), file(2, "A.TXT"), file(0, "B.TXT")});
    machine.run_as("TEST", [](platform::Process& process) {
      return process.calls().make_directory("C:\\WINDOWS") ? 0 : 1;
    });
    run_browser([&](Frame& frame) {
      browser::ChildWindow& plain = frame.open_drive_window(1, measuring);
      plain.open_drive();
      browser::ChildWindow& tuned = frame.open_drive_window(1, measuring);
      tuned.Path = "C:\\DOCS\\OLD\\*.*";
      tuned.open_drive();
      tuned.apply_file_options({0x21, 0x03, 4, 1});
      tuned.apply_directory_options({1, 3, 1});
      tuned.set_status_date(browser::encode_date_time(1996, 1, 31, 0, 0, 0), true);
      tuned.Maximized = true;
      frame.write_settings({&plain, &tuned}, {0, 0, 640, 480}, false);
    });
  }

  // One run of the browser as the desktop makes it: the frame, its saved windows, the settings written.
  void run_browser(const std::function<void(Frame&)>& body) {
    machine.run_as("ZBROWSE", [&](platform::Process& process) {
      TestTask task(process, dpmi);
      auto frame = Frame::create(task);
      if (frame) body(**frame);
      return 0;
    });
  }
  void reopen_and_close() {
    run_browser([&](Frame& frame) {
      std::vector<browser::ChildWindow*> windows;
      for (int n = 1; n <= frame.saved_windows(); ++n) {
        if (browser::ChildWindow* window = frame.restore_window(n, measuring)) {
          window->open_drive();
          windows.push_back(window);
        }
      }
      frame.write_settings(windows, frame.FrameBounds.value_or(browser::Bounds{0, 0, 640, 480}),
                           frame.FrameMaximized);
    });
  }
};

// A value after "=" set to what a person or a broken editor leaves there.
void damage_a_value(std::string& ini, fuzz::Random& random) {
  static constexpr std::array<const char*, 12> values = {
      "",        "-1",        "-2147483648", "2147483647", "99999999999999999999",
      "abc",     ",,,",       "1,2",         "0,0,0,0,0",  "C:\\..\\..\\..\\*.*",
      "Z:\\*.*", "13-45-1996"};
  std::vector<std::size_t> signs;
  for (std::size_t at = ini.find('='); at != std::string::npos; at = ini.find('=', at + 1))
    signs.push_back(at);
  if (signs.empty()) return;
  const std::size_t sign = signs[random() % signs.size()];
  const std::size_t end = std::min(ini.find('\r', sign), ini.size());
  ini.replace(sign + 1, end - sign - 1,
              random() % 8 == 0 ? std::string(300, '9') : values[random() % values.size()]);
}

TEST_F(DamagedSettings, AnyDamageLeavesTheBrowserStartingAndWritingItsSettings) {
  const std::string good = machine.read(SETTINGS);
  ASSERT_THAT(good, ::testing::HasSubstr("[Window 2]"));
  for (std::uint64_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fuzz::Random random(seed);
    std::string ini = good;
    if (seed % 2 == 0) {
      fuzz::damage_bytes(ini, random, 0);
    } else {
      for (std::uint64_t i = 0; i <= seed % 4; ++i) damage_a_value(ini, random);
    }
    machine.write(SETTINGS, ini);
    reopen_and_close();
    EXPECT_TRUE(machine.exists(SETTINGS));
  }
}

}  // namespace
}  // namespace browser_testing
