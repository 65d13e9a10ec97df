/*
 * Turns row and column requests into bytes of video memory, where a cell is a character byte
 * followed by its attribute byte. The cursor is kept in the object: console output moves it, while
 * direct cell writes leave it alone. Console text goes from teletype to put one character at a
 * time, and put stores it with set_cell and calls scroll_up once the cursor has left the last row.
 * An observer hears of a string after its cells are stored, so it can read them back from memory.
 */
#include "platform/pc/screen.h"

#include <algorithm>
#include <string>

namespace platform {

namespace {
// Row 1, column 2 gives (80 + 2) * 2 = 164, with the attribute at 165. The range is not checked
// here.
std::uint16_t cell_offset(int row, int column) {
  return static_cast<std::uint16_t>((row * TextScreen::COLUMNS + column) * 2);
}
}  // namespace

void TextScreen::set_mode(std::uint8_t mode) {
  // Mode 0x83 is kept as 3, and its bit 7 spares both the cells and the cursor.
  mode_ = mode & 0x7F;
  if (!(mode & 0x80)) {
    scroll_up(0, 0, ROWS - 1, COLUMNS - 1, 0, 0x07);
    set_cursor(0, 0);
  }
}

void TextScreen::set_cursor(int row, int column) {
  row_ = row < 0 ? 0 : (row >= ROWS ? ROWS - 1 : row);
  column_ = column < 0 ? 0 : (column >= COLUMNS ? COLUMNS - 1 : column);
}

std::uint8_t TextScreen::character(int row, int column) const {
  return memory_.byte(SEGMENT, cell_offset(row, column));
}

std::uint8_t TextScreen::attribute(int row, int column) const {
  return memory_.byte(SEGMENT, static_cast<std::uint16_t>(cell_offset(row, column) + 1));
}

void TextScreen::set_cell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  // Without this test column 80 would land in column 0 of the next row.
  if (row < 0 || row >= ROWS || column < 0 || column >= COLUMNS) return;
  memory_.set_byte(SEGMENT, cell_offset(row, column), character);
  memory_.set_byte(SEGMENT, static_cast<std::uint16_t>(cell_offset(row, column) + 1), attribute);
}

void TextScreen::write_cells(int row, int column, std::string_view text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    set_cell(row, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), attribute);
  }
  if (observer_) observer_->cells_written(row, column, text);
}

void TextScreen::scroll_up(int top, int left, int bottom, int right, int lines, std::uint8_t attribute) {
  const int height = bottom - top + 1;
  // With lines equal to the height no row has a source inside the window, so every row is blanked.
  if (lines <= 0 || lines >= height) lines = height;
  const auto width = static_cast<std::size_t>(right - left + 1) * 2;
  // Going from the top down, each row is read as a source before it is overwritten.
  for (int row = top; row <= bottom; ++row) {
    auto cells = memory_.span(SEGMENT, cell_offset(row, left), width);
    if (row + lines <= bottom) {
      const auto from = memory_.span(SEGMENT, cell_offset(row + lines, left), width);
      std::copy(from.begin(), from.end(), cells.begin());
    } else {
      for (std::size_t i = 0; i < width; i += 2) {
        cells[i] = ' ';
        cells[i + 1] = attribute;
      }
    }
  }
}

void TextScreen::put(char c) {
  switch (c) {
    case '\r':
      column_ = 0;
      return;
    case '\n':
      // Only the row changes; the break, unlike the returns, leads to the scroll test below.
      ++row_;
      break;
    case '\b':
      if (column_ > 0) --column_;
      return;
    case '\a':
      return;
    default:
      set_cell(row_, column_, static_cast<std::uint8_t>(c), teletype_attribute);
      // The wrap comes at once after column 79, so 80 characters followed by CR LF leave an empty
      // row.
      if (++column_ >= COLUMNS) {
        column_ = 0;
        ++row_;
      }
  }
  if (row_ >= ROWS) {
    scroll_up(0, 0, ROWS - 1, COLUMNS - 1, 1, 0x07);
    row_ = ROWS - 1;
  }
}

void TextScreen::teletype(std::string_view text) {
  for (const char c : text) put(c);
  if (observer_) observer_->teletype(text);
}

std::string TextScreen::row_text(int row) const {
  std::string text;
  for (int column = 0; column < COLUMNS; ++column) text += static_cast<char>(character(row, column));
  // For an all-blank row the search gives npos, and npos + 1 wraps to 0, which erases the whole
  // text.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace platform
