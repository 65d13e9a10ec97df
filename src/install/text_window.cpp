#include "install/text_window.h"

#include <string>

namespace install {

using platform::TextScreen;

void TextWindow::set_window(int left, int top, int right, int bottom) {
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  go_to(1, 1);
}

void TextWindow::set_foreground(int colour) {
  if (plain_) return;
  screen_.teletype_attribute =
      static_cast<std::uint8_t>((screen_.teletype_attribute & 0xF0) | (colour & 0x0F));
}

void TextWindow::set_background(int colour) {
  if (plain_) return;
  screen_.teletype_attribute =
      static_cast<std::uint8_t>((screen_.teletype_attribute & 0x8F) | ((colour & 0x07) << 4));
}

void TextWindow::clear() {
  screen_.scroll_up(top_ - 1, left_ - 1, bottom_ - 1, right_ - 1, 0, screen_.teletype_attribute);
  go_to(1, 1);
}

void TextWindow::clear_to_end_of_row() {
  const int row = screen_.cursor_row();
  screen_.scroll_up(row, screen_.cursor_column(), row, right_ - 1, 0, screen_.teletype_attribute);
}

void TextWindow::go_to(int x, int y) {
  screen_.set_cursor(top_ - 1 + y - 1, left_ - 1 + x - 1);
}

void TextWindow::scroll() {
  screen_.scroll_up(top_ - 1, left_ - 1, bottom_ - 1, right_ - 1, 1, screen_.teletype_attribute);
  screen_.set_cursor(screen_.cursor_row() - 1 < top_ - 1 ? top_ - 1 : screen_.cursor_row() - 1,
                     screen_.cursor_column());
}

void TextWindow::line_feed() {
  if (screen_.cursor_row() + 1 >= bottom_) {
    screen_.scroll_up(top_ - 1, left_ - 1, bottom_ - 1, right_ - 1, 1, screen_.teletype_attribute);
  } else {
    screen_.set_cursor(screen_.cursor_row() + 1, screen_.cursor_column());
  }
}

// One run of text on one row, as one text for the console.
void TextWindow::flush(std::string& run, int column) {
  if (run.empty()) return;
  screen_.write_cells(screen_.cursor_row(), column, run, screen_.teletype_attribute);
  run.clear();
}

void TextWindow::write(std::string_view text) {
  std::string run;
  int run_column = screen_.cursor_column();
  for (const char c : text) {
    switch (c) {
      case '\r':
        flush(run, run_column);
        screen_.set_cursor(screen_.cursor_row(), left_ - 1);
        break;
      case '\n':
        flush(run, run_column);
        line_feed();
        break;
      case '\b':
        flush(run, run_column);
        if (screen_.cursor_column() > left_ - 1)
          screen_.set_cursor(screen_.cursor_row(), screen_.cursor_column() - 1);
        break;
      case '\a':
        break;
      default: {
        if (run.empty()) run_column = screen_.cursor_column();
        run += c;
        const int next = run_column + static_cast<int>(run.size());
        if (next >= right_) {
          flush(run, run_column);
          screen_.set_cursor(screen_.cursor_row(), left_ - 1);
          line_feed();
        } else {
          screen_.set_cursor(screen_.cursor_row(), next);
        }
      }
    }
  }
  flush(run, run_column);
}

void TextWindow::write_line(std::string_view text) {
  write(text);
  write("\r\n");
}

void TextWindow::draw_frame_cell(int column, int row, std::uint8_t character) {
  screen_.set_cell(row - 1, column - 1, character, screen_.teletype_attribute);
}

TeletypeScope::TeletypeScope(TextWindow& window) : window_(window) {
  TextScreen& screen = window.screen();
  if (screen.cursor_row() + 1 >= window.bottom()) window.scroll();
  for (int row = 0; row < window.top() - 1; ++row) {
    for (int column = 0; column < TextScreen::COLUMNS; ++column) {
      above_.push_back({screen.character(row, column), screen.attribute(row, column)});
    }
  }
}

TeletypeScope::~TeletypeScope() {
  TextScreen& screen = window_.screen();
  bool moved = false;
  std::size_t cell = 0;
  for (int row = 0; row < window_.top() - 1; ++row) {
    for (int column = 0; column < TextScreen::COLUMNS; ++column, ++cell) {
      if (screen.character(row, column) != above_[cell][0] ||
          screen.attribute(row, column) != above_[cell][1]) {
        moved = true;
        screen.set_cell(row, column, above_[cell][0], above_[cell][1]);
      }
    }
  }
  if (!moved) return;
  // The rows the teletype brought in at the bottom are blank in DOS's grey on black: give them the
  // window's colours, as the window's own scrolling would have.
  for (int row = window_.top() - 1; row < window_.bottom(); ++row) {
    for (int column = 0; column < TextScreen::COLUMNS; ++column) {
      if (screen.character(row, column) == ' ' && screen.attribute(row, column) == 0x07)
        screen.set_cell(row, column, ' ', screen.teletype_attribute);
    }
  }
  if (screen.cursor_row() < window_.top() - 1) screen.set_cursor(window_.top() - 1, screen.cursor_column());
}

}  // namespace install
