#include <gmock/gmock.h>

#include "formats/prompts.h"
#include "resident/popup.h"
#include "test_machine.h"

namespace resident {
namespace {

using formats::TMonitorBlock;

struct Screen {
  std::vector<std::uint8_t> cells;
  int row = 0;
  int column = 0;
  std::uint8_t mode = 0;
  bool operator==(const Screen&) const = default;
};

Screen snapshot(const platform::TextScreen& screen) {
  Screen s;
  for (int r = 0; r < platform::TextScreen::ROWS; ++r) {
    for (int c = 0; c < platform::TextScreen::COLUMNS; ++c) {
      s.cells.push_back(screen.character(r, c));
      s.cells.push_back(screen.attribute(r, c));
    }
  }
  s.row = screen.cursor_row();
  s.column = screen.cursor_column();
  s.mode = screen.mode();
  return s;
}

class Popup : public ::testing::Test {
 protected:
  Popup() {
    block.FULLPATH.assign("C:\\DATA\\LEDGER.DAT", '\0');
    block.PATHLEN = 19;
    block.MOUNTDISK.VOLSER.assign("~ZOLVE    7");
    block.MOUNTDISK.DISKDRV = 'A';
    for (int r = 0; r < platform::TextScreen::ROWS; ++r)
      machine.pc.screen.write_cells(r, 0, std::string(80, static_cast<char>('a' + r)), 0x17);
    machine.pc.screen.set_cursor(3, 7);
  }
  std::uint8_t ask(std::uint8_t number, std::string_view keys) {
    machine.answer(keys);
    return text_popup(*machine.dos, block, number, 10601);
  }

  testing_support::TestMachine machine;
  TMonitorBlock block{};
};

struct Answer {
  std::uint8_t prompt;
  const char* keys;
  std::uint8_t answer;
};

class PopupAnswers : public Popup, public ::testing::WithParamInterface<Answer> {};

TEST_P(PopupAnswers, GiveTheChosenItemAndLeaveTheScreenAsItWas) {
  const Screen before = snapshot(machine.pc.screen);
  EXPECT_EQ(ask(GetParam().prompt, GetParam().keys), GetParam().answer);
  EXPECT_EQ(snapshot(machine.pc.screen), before);
}

INSTANTIATE_TEST_SUITE_P(Keys, PopupAnswers,
                         ::testing::Values(Answer{formats::PR_MOUNT, "z", 'A'},
                                           Answer{formats::PR_MOUNT, "\r", 'A'},
                                           Answer{formats::PR_MOUNT, "\tb\r", 'B'},
                                           Answer{formats::PR_MOUNT, "\tf\r", 'F'},
                                           Answer{formats::PR_MOUNT, "\t \r", 0x20},
                                           Answer{formats::PR_MOUNT, "O", formats::ANS_EMPTY},
                                           Answer{formats::PR_MOUNT, "\x1b", formats::ANS_FAIL},
                                           // Ctrl-C answers as Esc does, in the drive field too
                                           Answer{formats::PR_MOUNT, "\x03z", formats::ANS_FAIL},
                                           Answer{formats::PR_ALTMOUNT, "\t\x03\r", formats::ANS_FAIL},
                                           Answer{formats::PR_REENTRY, "\x03w", formats::ANS_FAIL},
                                           Answer{formats::PR_WRONGDISK, "\b\b\r", formats::ANS_FAIL},
                                           Answer{formats::PR_REENTRY, "w", formats::ANS_EMPTY},
                                           Answer{formats::PR_REENTRY, "\t\r", formats::ANS_FAIL},
                                           Answer{formats::PR_REENTRY, "\b\b\r", formats::ANS_EMPTY},
                                           Answer{formats::PR_READERR, "q", 'q'},
                                           Answer{formats::PR_INTERNAL, "x", 'x'}, Answer{12, "k", 'k'}));

TEST_F(Popup, TheMountPromptNamesTheFileTheDiskAndTheDrive) {
  platform::TextScreen& screen = machine.pc.screen;
  machine.answer("\x1b");
  std::vector<std::string> rows;
  // Look at the box while it is up: the first key read is the moment.
  class Peek : public platform::ScreenObserver {
   public:
    Peek(platform::TextScreen& s, std::vector<std::string>& r) : s_(s), r_(r) {}
    void teletype(std::string_view) override {}
    void cells_written(int, int, std::string_view) override {}
    void before_key_wait() override {
      if (r_.empty())
        for (int row = 10; row < 15; ++row) {
          std::string text = s_.row_text(row).substr(20, 39);
          r_.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
        }
    }
    void popup(bool) override {}

   private:
    platform::TextScreen& s_;
    std::vector<std::string>& r_;
  } peek(screen, rows);
  screen.set_observer(&peek);
  text_popup(*machine.dos, block, formats::PR_MOUNT, 0);
  EXPECT_THAT(rows, ::testing::ElementsAre("                ~ZOLVE", "        ZolveIn Requested for",
                                           "C:\\DATA\\LEDGER.DAT", "     Please Mount ~ZOLVE    7 on A",
                                           "  Fail open  Open Empty  Zolvein File"));
}

TEST_F(Popup, InAnotherVideoModeItSwitchesToTextAndBackWithoutClearing) {
  machine.pc.screen.set_mode(0x87);
  const Screen before = snapshot(machine.pc.screen);
  EXPECT_EQ(ask(formats::PR_MAXDIRS, " "), ' ');
  EXPECT_EQ(snapshot(machine.pc.screen), before);
}

}  // namespace
}  // namespace resident
