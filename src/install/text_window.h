#pragma once
// The installer's framed screen is drawn in windows of the 80 x 25 text screen: a box with a status
// panel at the top and a dialogue area below it, where questions, answers and progress scroll while the
// box stays in place. Text goes into video memory with write_cells, so the console draws the screen in
// place at a terminal and gives its texts as lines, in the order written, in a pipe. Clearing and
// scrolling change cells without a text of their own and so add no lines to a pipe.
//
// The colours are the screen's teletype attribute, which the line input of the common units also sets,
// so the installer and the units it calls write in one set of colours. Those units write through DOS,
// whose teletype knows nothing of windows and scrolls the whole screen at its bottom row; a
// TeletypeScope around such a call keeps their lines inside the dialogue area. With plain set no colour
// is ever changed.
//
// Coordinates follow the screen's conventions for people: columns 1 to 80, rows 1 to 25, and positions
// inside a window counted from 1 at its top left corner.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/pc/screen.h"

namespace install {

class TextWindow {
 public:
  TextWindow(platform::TextScreen& screen, bool plain) : screen_(screen), plain_(plain) {}

  platform::TextScreen& screen() const { return screen_; }
  bool plain() const { return plain_; }

  // Screen columns left..right and rows top..bottom, inclusive; the cursor goes to the window's top left.
  void set_window(int left, int top, int right, int bottom);
  int top() const { return top_; }
  int bottom() const { return bottom_; }

  void set_foreground(int colour);
  // The background keeps its low three bits: bright backgrounds would blink.
  void set_background(int colour);

  // Fills the window with blanks in the current colours; the cursor goes to its top left.
  void clear();
  void clear_to_end_of_row();
  void go_to(int x, int y);
  int x() const { return screen_.cursor_column() + 1 - left_ + 1; }
  int y() const { return screen_.cursor_row() + 1 - top_ + 1; }

  // Writes at the cursor: CR goes to the window's left edge, LF down a row, text wraps at the right edge,
  // and the window scrolls up when the cursor passes its bottom.
  void write(std::string_view text);
  void write_line(std::string_view text = {});

  // Draws a character without a text of its own for the console: lines of the box.
  void draw_frame_cell(int column, int row, std::uint8_t character);

  // Scrolls the window up by one row and the cursor with it.
  void scroll();

 private:
  void line_feed();
  void flush(std::string& run, int column);

  platform::TextScreen& screen_;
  bool plain_;
  int left_ = 1, top_ = 1, right_ = platform::TextScreen::COLUMNS, bottom_ = platform::TextScreen::ROWS;
};

// Around a call that writes through DOS while the cursor is in a window at the bottom of the screen:
// first makes room for the line end such a call writes, and afterwards, should the teletype have
// scrolled the whole screen, puts back the rows above the window, so that only the window scrolled.
class TeletypeScope {
 public:
  explicit TeletypeScope(TextWindow& window);
  ~TeletypeScope();
  TeletypeScope(const TeletypeScope&) = delete;
  TeletypeScope& operator=(const TeletypeScope&) = delete;

 private:
  TextWindow& window_;
  std::vector<std::array<std::uint8_t, 2>> above_;  // character and attribute of every cell above the window
};

}  // namespace install
