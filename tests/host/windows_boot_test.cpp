// WIN through the real `zolve`: at the prompt the console goes on as a DOS box until EXIT, where the
// system's programs find Windows running; without a display WIN says so and returns.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string ZOLVE = ZOLVE_BINARY;

class WindowsBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(ZOLVE).parent_path() / "zolve-windows.so"))
      GTEST_SKIP() << "zolve was built without Windows: the desktop is not tried";
    dir_ = fs::temp_directory_path() / ("zolve_winboot_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(sh("'" + ZOLVE + "' -m m new >/dev/null"), 0);
    ASSERT_EQ(
        sh("printf 'A:\\\\~INSTALL\\ny\\n\\ny\\ny\\nEXIT\\n' | '" + ZOLVE + "' -m m boot >install.txt 2>&1"),
        0);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  int sh(const std::string& command) const {
    const int status = std::system(("cd '" + dir_.string() + "' && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string boot(const std::string& keys, const std::string& display = "QT_QPA_PLATFORM=offscreen") const {
    sh("printf '" + keys + "' | env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + display + " '" +
       ZOLVE + "' -m m boot >out.txt 2>/dev/null");
    std::ifstream file(dir_ / "out.txt");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(WindowsBoot, TheSystemsProgramsFindWindowsInTheDosBoxAndExitEndsIt) {
  const std::string out = boot("WIN\\n~COMPACT\\n~RECOVER\\nA:\\\\~BRIDGE\\nEXIT\\n~COMPACT /?\\nEXIT\\n");
  const std::size_t compact = out.find("~COMPACT\n");
  ASSERT_NE(compact, std::string::npos) << out;
  EXPECT_NE(out.find("This utility cannot be run under Windows", compact), std::string::npos) << out;
  EXPECT_NE(out.find("This program requires Microsoft Windows."), std::string::npos) << out;
  EXPECT_NE(out.find("Reorganises ~ZOLVE databases."), std::string::npos)
      << "after EXIT, DOS without Windows";
}

// The shell that ran WIN goes on under its own process: its prompt and its commands' output come back.
TEST_F(WindowsBoot, AfterExitTheShellThatRanWinGoesOnWithItsOutput) {
  const std::string out = boot("WIN\\nEXIT\\nECHO DOS goes on\\nEXIT\\n");
  EXPECT_NE(out.find("C:\\>ECHO DOS goes on\nDOS goes on\n"), std::string::npos) << out;
}

TEST_F(WindowsBoot, WithoutADisplayWinSaysSoInOneLine) {
  const std::string out = boot("WIN\\nEXIT\\n", "");
  EXPECT_NE(out.find("Windows needs a display: set DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM\n"),
            std::string::npos)
      << out;
}

}  // namespace
