/*
 * Checks the console of a machine whose input is a pipe: what programs write to the PC's screen
 * comes out as plain UTF-8 lines, and each byte of the pipe becomes a key. A test writes to
 * pc.screen or into the pipe and then compares two string streams, out for ordinary text and err
 * for popups. Unfinished text is held back until something such as a newline or a wait for a key
 * sends it on, so the order of writes, waits and checks matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "host/console.h"

namespace host {
namespace {

using platform::Key;

// A machine's PC with its console in a pipe: `type` is what the script sends.
class PipeConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(pipe_), 0);
    console_ = std::make_unique<PipeConsole>(pipe_[0], out, err);
    console_->attach(pc);
  }
  void TearDown() override {
    ::close(pipe_[0]);
    if (pipe_[1] >= 0) ::close(pipe_[1]);
  }
  // Type before the console waits: the test has one thread, and a read from an empty pipe that is
  // still open would block it.
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(pipe_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void end_input() {
    ::close(pipe_[1]);
    // Marks the end as closed, so that TearDown does not close the descriptor a second time.
    pipe_[1] = -1;
  }

  int pipe_[2] = {-1, -1};
  platform::Pc pc;
  std::ostringstream out;
  std::ostringstream err;
  // Declared after pc, out and err, so it is destroyed before the objects it was given.
  std::unique_ptr<PipeConsole> console_;
  PipeConsole& console() { return *console_; }
};

TEST_F(PipeConsoleTest, GivesPlainLinesWithoutCarriageReturnsSpinnersOrEscapes) {
  pc.screen.teletype("C:\\>DIR\r\n");
  // The line is still held, so each backspace takes back one spinner character: -, \, | and / all
  // vanish before "done".
  pc.screen.teletype("Copying -\b\\\b|");
  pc.screen.teletype("\b/\bdone\r\n");
  // Only the escape and bell characters are dropped, so "[2J" stays as text; 0xC4 and 0xB3 become
  // the box lines of code page 437.
  pc.screen.teletype("\x1b[2J\aBox \xc4\xc4 \xb3 end\r\n");
  pc.screen.teletype("50%\r100%\r\n");
  pc.screen.teletype("tab\there\n");
  EXPECT_EQ(out.str(), "C:\\>DIR\nCopying done\n[2JBox ── │ end\n50%100%\ntab\there\n");
}

TEST_F(PipeConsoleTest, WritesThePromptBeforeItWaitsAndReadsOneByteAKey) {
  type("yn\nrest");
  pc.screen.teletype("Continue (Y,N)? ");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(console().wait_key(), (Key{'y', 0}));
  EXPECT_EQ(out.str(), "Continue (Y,N)? ");

  // What a program echoes goes on the same line; a backspace cannot take back what was written.
  pc.screen.teletype("Y\b\r\n");
  EXPECT_EQ(out.str(), "Continue (Y,N)? \n");
  EXPECT_EQ(console().wait_key(), (Key{'n', 0}));
  EXPECT_EQ(console().wait_key(), (Key{platform::KEY_ENTER, 0x1C}));
  EXPECT_EQ(console().typed_ahead(), std::nullopt);

  // Nothing beyond the keys waited for was taken from the pipe.
  char rest[8] = {};
  EXPECT_EQ(::read(pipe_[0], rest, sizeof rest), 4);
  EXPECT_EQ(std::string(rest, 4), "rest");
}

TEST_F(PipeConsoleTest, AfterTheEndOfInputTheKeyboardGivesCtrlCOrEscInAPopup) {
  type("x");
  end_input();
  EXPECT_EQ(pc.keyboard.wait(), (Key{'x', 0}));
  // The console reports the end of input as no key, and the keyboard turns that into a key, so a
  // program that asks again still gets an answer.
  EXPECT_EQ(console().wait_key(), std::nullopt);
  EXPECT_EQ(pc.keyboard.wait().character, platform::KEY_CTRL_C);
  EXPECT_EQ(pc.keyboard.wait(platform::KeyContext::popup).character, platform::KEY_ESC);
}

TEST_F(PipeConsoleTest, AFramedScreenGivesItsTextsInTheOrderWritten) {
  pc.screen.teletype("Starting");
  // Row 2 comes out before row 1 because it was written first; the unfinished "Starting" is ended
  // with a newline, and trailing blanks are cut.
  pc.screen.write_cells(2, 33, "~ Z O L V E", 0x0A);
  pc.screen.write_cells(1, 63, "Press F1 for HELP   ", 0x04);
  pc.screen.write_cells(5, 4, "\xc9\xcd\xbb", 0x1F);
  EXPECT_EQ(out.str(), "Starting\n~ Z O L V E\nPress F1 for HELP\n╔═╗\n");
}

TEST_F(PipeConsoleTest, APopupGivesItsRowsOnStandardErrorWhenItWaitsForAKey) {
  type("\x1b");
  pc.screen.teletype("C:\\>COPY A:*.* C:\r\n");
  pc.screen.write_cells(0, 0, "under the popup", 0x07);
  out.str("");
  pc.screen.popup(true);
  // Row 11 is written before row 10 and its first cell is then overwritten with "|", yet the wait
  // gives the finished rows once, from the top down.
  pc.screen.write_cells(11, 20, "  Please insert ~ZOLVE    3  ", 0x4F);
  pc.screen.write_cells(10, 20, "+---------------------------+", 0x4F);
  pc.screen.write_cells(11, 20, "|", 0x4F);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(console().wait_key(), (Key{platform::KEY_ESC, 0x01}));
  EXPECT_EQ(err.str(), "+---------------------------+\n| Please insert ~ZOLVE    3\n");
  pc.screen.popup(false);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "+---------------------------+\n| Please insert ~ZOLVE    3\n");
}

TEST_F(PipeConsoleTest, HeldStartUpLinesAreDroppedOrShownWhenAProgramAsks) {
  console().hold_output();
  pc.screen.teletype("loading the monitor\r\n");
  console().drop_held_output();
  pc.screen.teletype("C:\\>\r\n");
  EXPECT_EQ(out.str(), "C:\\>\n");

  type("y");
  console().hold_output();
  pc.screen.teletype("Install now (Y,N)? ");
  // Waiting for a key releases the held text, since the question must be seen before it is
  // answered.
  EXPECT_EQ(console().wait_key(), (Key{'y', 0}));
  EXPECT_EQ(out.str(), "C:\\>\nInstall now (Y,N)? ");
}

}  // namespace
}  // namespace host
