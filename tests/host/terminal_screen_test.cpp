// The real `zolve` at a terminal: it runs on a pseudo-terminal, and what it writes goes through a small
// model of the terminal's two screens (the scrollback's and the alternate one a popup is drawn on), so
// that a test sees what the user would see.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string ZOLVE = ZOLVE_BINARY;
constexpr int ROWS = 25;
constexpr int COLUMNS = 80;

// What a terminal of 25 rows shows: cursor motion, clearing, the alternate screen, and text as UTF-8.
// Colours are passed over.
class TerminalModel {
 public:
  TerminalModel() : normal_(blank()), alternate_(blank()) {}

  void feed(std::string_view bytes) {
    for (const char c : bytes) take(c);
  }
  bool on_alternate() const { return on_alternate_; }
  // A row of the screen shown now, trailing blanks removed.
  std::string row(int r) const {
    std::string text;
    for (const std::string& cell : screen()[static_cast<std::size_t>(r)]) text += cell;
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  bool shows(std::string_view text) const {
    for (int r = 0; r < ROWS; ++r)
      if (row(r).find(text) != std::string::npos) return true;
    return false;
  }

 private:
  using Grid = std::vector<std::vector<std::string>>;
  static Grid blank() { return Grid(ROWS, std::vector<std::string>(COLUMNS, " ")); }
  Grid& screen() { return on_alternate_ ? alternate_ : normal_; }
  const Grid& screen() const { return on_alternate_ ? alternate_ : normal_; }

  void take(char c) {
    if (!escape_.empty()) return take_escape(c);
    if (!character_.empty() || (static_cast<unsigned char>(c) & 0xC0) == 0xC0) return take_utf8(c);
    switch (c) {
      case '\x1b':
        escape_ = "\x1b";
        return;
      case '\r':
        column_ = 0;
        return;
      case '\n':
        line_feed();
        return;
      case '\b':
        if (column_ > 0) --column_;
        return;
      default:
        if (static_cast<unsigned char>(c) >= 0x20) put(std::string(1, c));
    }
  }
  void take_utf8(char c) {
    if (character_.empty()) {
      const auto lead = static_cast<unsigned char>(c);
      expected_ = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    }
    character_ += c;
    if (character_.size() == expected_) {
      put(character_);
      character_.clear();
    }
  }
  void take_escape(char c) {
    escape_ += c;
    if (escape_.size() == 2 && c != '[') {
      escape_.clear();
      return;
    }
    if (escape_.size() > 2 && c >= 0x40 && c <= 0x7E) {
      control(escape_.substr(2, escape_.size() - 3), c);
      escape_.clear();
    }
  }
  void control(const std::string& parameters, char final) {
    if (parameters == "?1049") {
      on_alternate_ = final == 'h';
      if (on_alternate_) alternate_ = blank();
      return;
    }
    if (final == 'H') {
      const std::size_t semicolon = parameters.find(';');
      row_ = parameters.empty() ? 0 : std::stoi(parameters.substr(0, semicolon)) - 1;
      column_ = semicolon == std::string::npos ? 0 : std::stoi(parameters.substr(semicolon + 1)) - 1;
    } else if (final == 'J' && parameters == "2") {
      screen() = blank();
    } else if (final == 'K' && parameters == "2") {
      screen()[static_cast<std::size_t>(row_)] = std::vector<std::string>(COLUMNS, " ");
    }
  }
  void put(const std::string& character) {
    if (column_ >= COLUMNS) {
      column_ = 0;
      line_feed();
    }
    screen()[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_++)] = character;
  }
  void line_feed() {
    if (row_ < ROWS - 1) {
      ++row_;
      return;
    }
    screen().erase(screen().begin());
    screen().push_back(std::vector<std::string>(COLUMNS, " "));
  }

  Grid normal_;
  Grid alternate_;
  bool on_alternate_ = false;
  int row_ = 0;
  int column_ = 0;
  std::string escape_;
  std::string character_;
  std::size_t expected_ = 0;
};

std::vector<std::string> popup_rows(const TerminalModel& terminal) {
  std::vector<std::string> rows;
  for (int r = 10; r <= 14; ++r) rows.push_back(terminal.row(r));
  return rows;
}

class TerminalScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    dir_ = fs::temp_directory_path() / ("zolve_terminal_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    fs::remove_all(dir_);
  }

  // `zolve -m m ARGUMENTS` with KEYS as its input, beside the terminal.
  int zolve(const std::string& arguments, const std::string& keys = "") {
    testing_support::write_file(dir_ / "keys", keys);
    const int status = std::system(
        ("cd '" + dir_.string() + "' && '" + ZOLVE + "' -m m " + arguments + " <keys >said.txt 2>&1")
            .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Boots the machine on a terminal of 80 columns and 25 rows.
  void boot_at_terminal() {
    winsize size{};
    size.ws_row = ROWS;
    size.ws_col = COLUMNS;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::setenv("TERM", "xterm", 1);
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::execl(ZOLVE.c_str(), ZOLVE.c_str(), "-m", "m", "boot", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what zolve writes until the terminal shows what is wanted, for up to ten seconds.
  bool until(const std::function<bool(const TerminalModel&)>& wanted) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!wanted(terminal_)) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      std::array<char, 4096> bytes{};
      const ssize_t got = ::read(master_, bytes.data(), bytes.size());
      if (got <= 0) return wanted(terminal_);
      terminal_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
    }
    return true;
  }

  // Reads what is left until zolve has ended, and gives its exit code.
  int ended() {
    until([](const TerminalModel&) { return false; });
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void open_a_letter_moved_out();

  const std::string LETTER = std::string(20'000, 'x');
  fs::path dir_;
  pid_t pid_ = 0;
  int master_ = -1;
  TerminalModel terminal_;
  std::vector<std::string> popup_;  // as the letter's popup first showed
};

// An installed machine with C:\LETTER.TXT moved out onto the diskette ~ZOLVE 1, which is on the shelf,
// booted at the terminal, where TYPE has opened the letter: the popup asks for the diskette.
void TerminalScreen::open_a_letter_moved_out() {
  ASSERT_EQ(zolve("new"), 0);
  testing_support::write_file(dir_ / "m" / "C" / "LETTER.TXT", LETTER);
  ASSERT_EQ(zolve("boot", "A:\\~INSTALL\ny\n\ny\ny\nEXIT\n"), 0);
  ASSERT_EQ(zolve("insert A blank01"), 0);
  ASSERT_EQ(zolve("run '~ENROL A:'", "\n"), 1);
  ASSERT_EQ(zolve("run '~EVICT C:\\LETTER.TXT'", "\n\n"), 0);
  ASSERT_EQ(zolve("eject A"), 0);

  boot_at_terminal();
  ASSERT_TRUE(until([](const TerminalModel& t) { return t.shows("C:\\>"); }));
  type("TYPE C:\\LETTER.TXT\r");
  ASSERT_TRUE(until([](const TerminalModel& t) { return t.on_alternate() && t.shows("Zolvein File"); }));
  popup_ = popup_rows(terminal_);
}

TEST_F(TerminalScreen, F2InThePopupGivesThePopupBackWholeWithWhatItPutInTheDrive) {
  open_a_letter_moved_out();
  const std::vector<std::string> popup = popup_;

  type("\x1bOQ");
  ASSERT_TRUE(until([](const TerminalModel& t) { return !t.on_alternate() && t.shows("Diskette for A:"); }));
  type("~zolve 1\r");
  const std::string said = "blank01.img (~ZOLVE    1) is in A:";
  EXPECT_TRUE(until([&](const TerminalModel& t) { return t.on_alternate() && t.shows(said); }))
      << "the popup came back without what F2 did";
  EXPECT_EQ(popup_rows(terminal_), popup);
  EXPECT_NE(popup[3].find("Please Mount ~ZOLVE    1 on A"), std::string::npos);

  // The diskette is there: the popup's Zolvein File brings the letter back, and the prompt follows it.
  type("\r");
  EXPECT_TRUE(until([](const TerminalModel& t) { return !t.on_alternate() && t.shows("xxxxxxxx"); }));
  type("EXIT\r");
  EXPECT_EQ(ended(), 0);
  EXPECT_EQ(testing_support::read_file(dir_ / "m" / "C" / "LETTER.TXT"), LETTER);
}

// Ctrl-C at F2's question gives the question up: the machine goes on, with no diskette put in.
TEST_F(TerminalScreen, CtrlCAtTheQuestionOfF2GivesItUpAndTheMachineGoesOn) {
  open_a_letter_moved_out();
  type("\x1bOQ");
  ASSERT_TRUE(until([](const TerminalModel& t) { return !t.on_alternate() && t.shows("Diskette for A:"); }));
  type("blank\x03");
  EXPECT_TRUE(until([&](const TerminalModel& t) { return t.on_alternate() && popup_rows(t) == popup_; }))
      << "the popup did not come back";
  EXPECT_FALSE(fs::exists(dir_ / "m" / "A"));

  type("\x1b");  // Fail open
  EXPECT_TRUE(until([](const TerminalModel& t) { return !t.on_alternate() && t.shows("File not found"); }));
  type("EXIT\r");
  EXPECT_EQ(ended(), 0);
}

// F2 and Ctrl-C reach the terminal as one, as from a paste: the Ctrl-C gives the question up before it
// shows, and does not wait to answer the popup, which still brings the letter back once it has its disk.
TEST_F(TerminalScreen, CtrlCTypedWithF2GivesTheQuestionUpAndNotThePopup) {
  open_a_letter_moved_out();
  type("\x1bOQ\x03");
  EXPECT_TRUE(until([&](const TerminalModel& t) { return t.on_alternate() && popup_rows(t) == popup_; }))
      << "the popup did not come back";
  EXPECT_FALSE(fs::exists(dir_ / "m" / "A"));

  type("\x1bOQ");
  ASSERT_TRUE(until([](const TerminalModel& t) { return !t.on_alternate() && t.shows("Diskette for A:"); }));
  type("~zolve 1\r");
  ASSERT_TRUE(until([](const TerminalModel& t) { return t.on_alternate() && t.shows("is in A:"); }));
  type("\r");
  EXPECT_TRUE(until([](const TerminalModel& t) { return !t.on_alternate() && t.shows("xxxxxxxx"); }));
  type("EXIT\r");
  EXPECT_EQ(ended(), 0);
  EXPECT_EQ(testing_support::read_file(dir_ / "m" / "C" / "LETTER.TXT"), LETTER);
}

}  // namespace
