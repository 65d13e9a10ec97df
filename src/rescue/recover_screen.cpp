#include "rescue/recover_screen.h"

#include <string>

#include "common/line_input.h"
#include "platform/dos/dos.h"

namespace rescue {

namespace {

constexpr std::uint8_t colour(int foreground, int background) {
  return static_cast<std::uint8_t>((background & 7) << 4 | (foreground & 15));
}
constexpr std::uint8_t FRAME = colour(1, 3);
constexpr std::uint8_t TITLE = colour(10, 3);
constexpr std::uint8_t SUBTITLE = colour(15, 3);
constexpr std::uint8_t STATUS = colour(4, 3);
constexpr std::uint8_t OUTPUT = colour(10, 5);
constexpr std::uint8_t HELP = colour(15, 5);
constexpr std::uint8_t PLAIN = 0x07;
constexpr int STATUS_ROW = 3;
constexpr int STATUS_COLUMN = 3;

platform::TextScreen& screen_of(const platform::Process& process) {
  return process.pc().screen;
}

}  // namespace

RecoverScreen::RecoverScreen(const platform::Process& process, bool monochrome)
    : process_(process), monochrome_(monochrome) {}

RecoverScreen::~RecoverScreen() {
  platform::TextScreen& screen = screen_of(process_);
  const std::uint8_t plain = monochrome_ ? screen.teletype_attribute : PLAIN;
  if (!monochrome_) screen.teletype_attribute = PLAIN;
  const int row = screen.cursor_row();
  if (row > FRAME_ROWS) screen.scroll_up(row, 0, platform::TextScreen::ROWS - 1, COLUMNS - 1, 0, plain);
  screen.set_cursor(row > 0 ? row - 1 : 0, 0);
}

void RecoverScreen::draw_frame(bool clear) {
  platform::TextScreen& screen = screen_of(process_);
  const std::uint8_t attribute = monochrome_ ? screen.teletype_attribute : FRAME;
  if (clear) {
    screen.scroll_up(0, 0, platform::TextScreen::ROWS - 1, COLUMNS - 1, 0,
                     monochrome_ ? screen.teletype_attribute : OUTPUT);
    screen.set_cursor(FRAME_ROWS, 0);
  }
  const std::string middle(COLUMNS - 2, '\xCD');
  screen.write_cells(0, 0, "\xC9" + middle + "\xBB", attribute);
  for (int row = 1; row < FRAME_ROWS - 1; ++row) {
    screen.write_cells(row, 0, "\xBA" + std::string(COLUMNS - 2, ' ') + "\xBA", attribute);
  }
  screen.write_cells(FRAME_ROWS - 1, 0, "\xC8" + middle + "\xBC", attribute);
  screen.write_cells(1, 32, "~ Z O L V E", monochrome_ ? attribute : TITLE);
  screen.write_cells(2, 15, "R e s t o r e   f r o m   R e c o v e r y   D i s k",
                     monochrome_ ? attribute : SUBTITLE);
  if (!monochrome_) screen.teletype_attribute = OUTPUT;
  if (screen.cursor_row() < FRAME_ROWS) screen.set_cursor(FRAME_ROWS, 0);
  for (int row = 0; row < FRAME_ROWS; ++row) {
    for (int column = 0; column < COLUMNS; ++column) {
      frame_[static_cast<std::size_t>(row * COLUMNS + column)] = {screen.character(row, column),
                                                                  screen.attribute(row, column)};
    }
  }
}

void RecoverScreen::status(std::string_view text) {
  platform::TextScreen& screen = screen_of(process_);
  const std::string line = std::string(text) + std::string(COLUMNS - 1 - STATUS_COLUMN - text.size(), ' ');
  screen.write_cells(STATUS_ROW, STATUS_COLUMN, line.substr(0, COLUMNS - 1 - STATUS_COLUMN),
                     monochrome_ ? screen.teletype_attribute : STATUS);
  for (int column = STATUS_COLUMN; column < COLUMNS - 1; ++column) {
    frame_[static_cast<std::size_t>(STATUS_ROW * COLUMNS + column)] = {screen.character(STATUS_ROW, column),
                                                                       screen.attribute(STATUS_ROW, column)};
  }
}

void RecoverScreen::say(std::string_view line) {
  process_.write_line(line);
  keep_frame();
}

void RecoverScreen::keep_frame() {
  platform::TextScreen& screen = screen_of(process_);
  for (int row = 0; row < FRAME_ROWS; ++row) {
    for (int column = 0; column < COLUMNS; ++column) {
      const auto& cell = frame_[static_cast<std::size_t>(row * COLUMNS + column)];
      if (screen.character(row, column) != cell[0] || screen.attribute(row, column) != cell[1])
        screen.set_cell(row, column, cell[0], cell[1]);
    }
  }
  if (screen.cursor_row() < FRAME_ROWS) screen.set_cursor(FRAME_ROWS, 0);
}

bool RecoverScreen::ask(std::string_view question, std::initializer_list<std::string_view> help) {
  for (;;) {
    const char answer = common::ask_yes_no(process_, question, monochrome_);
    keep_frame();
    if (answer != '?') return answer == 'Y';
    platform::TextScreen& screen = screen_of(process_);
    const std::uint8_t saved = screen.teletype_attribute;
    if (!monochrome_) screen.teletype_attribute = HELP;
    for (const std::string_view line : help) say(line);
    screen.teletype_attribute = saved;
  }
}

}  // namespace rescue
