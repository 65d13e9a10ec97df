#pragma once
// The 80 x 25 colour text screen at B800:0000 and the BIOS video calls the system makes (mode, cursor,
// cells, scrolling windows, teletype). Video memory is the truth; an observer, the host's terminal or a
// test, is told what was written so that it can show it as lines or draw it in place.

#include <cstdint>
#include <string_view>

#include "platform/pc/memory.h"

namespace platform {

class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // Text that programs write to the console, in the order written (CR, LF and backspace included).
  virtual void teletype(std::string_view text) = 0;
  // A direct write into video memory (a framed screen, the popup), at a row and column.
  virtual void cells_written(int row, int column, std::string_view text) = 0;
  // The screen is about to wait for a key: a good moment to flush and draw.
  virtual void before_key_wait() = 0;
  // A popup opens over the screen or closes and gives back what was under it.
  virtual void popup(bool open) = 0;
};

class TextScreen {
 public:
  static constexpr std::uint16_t SEGMENT = 0xB800;
  static constexpr int ROWS = 25;
  static constexpr int COLUMNS = 80;

  explicit TextScreen(Memory& memory) : memory_(memory) {}

  void set_observer(ScreenObserver* observer) { observer_ = observer; }
  ScreenObserver* observer() const { return observer_; }

  std::uint8_t mode() const { return mode_; }
  // INT 10h AH=00h; bit 7 of the mode keeps the screen as it is.
  void set_mode(std::uint8_t mode);

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  void set_cursor(int row, int column);

  std::uint8_t character(int row, int column) const;
  std::uint8_t attribute(int row, int column) const;
  void set_cell(int row, int column, std::uint8_t character, std::uint8_t attribute);
  // Writes text from a cell on, in one attribute, without moving the cursor or clipping.
  void write_cells(int row, int column, std::string_view text, std::uint8_t attribute);

  // INT 10h AH=06h: scrolls a window up by lines (0 clears it), filling with blanks in an attribute.
  void scroll_up(int top, int left, int bottom, int right, int lines, std::uint8_t attribute);

  // The console's output: characters at the cursor, with CR, LF, BS and BEL, scrolling at the bottom.
  void teletype(std::string_view text);
  std::uint8_t teletype_attribute = 0x07;

  void before_key_wait() {
    if (observer_) observer_->before_key_wait();
  }
  void popup(bool open) {
    if (observer_) observer_->popup(open);
  }

  // A row's characters, trailing blanks removed: for tests and for showing a popup as lines.
  std::string row_text(int row) const;

 private:
  void put(char c);
  Memory& memory_;
  ScreenObserver* observer_ = nullptr;
  std::uint8_t mode_ = 3;
  int row_ = 0;
  int column_ = 0;
};

}  // namespace platform
