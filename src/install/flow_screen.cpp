// The framed screen that every flow draws: a double-line box holding the product name, the flow's
// title and the status panel, and under it the dialogue area where everything else is written.

#include <string>

#include "common/line_input.h"
#include "install/installer_state.h"

namespace install {

using platform::TextScreen;

namespace {

// Code page 437 box characters.
enum : std::uint8_t {
  TOP_LEFT = 0xC9,
  TOP_RIGHT = 0xBB,
  BOTTOM_LEFT = 0xC8,
  BOTTOM_RIGHT = 0xBC,
  HORIZONTAL = 0xCD,
  VERTICAL = 0xBA,
};

std::string_view flow_title(const Installer& installer, Flow flow, int& column) {
  switch (flow) {
    case Flow::FLOW_INSTALL:
      column = 27;
      return "I n s t a l l a t i o n";
    case Flow::FLOW_UPGRADE:
      column = installer.downgrade ? 30 : 32;
      return installer.downgrade ? "D o w n g r a d e" : "U p g r a d e";
    case Flow::FLOW_TAILOR:
      break;
  }
  column = 30;
  return "T a i l o r i n g";
}

// Text at a screen position, through the box's inner window (columns 4 to 79).
void write_at(Installer& installer, int column, int row, std::string_view text) {
  installer.window.go_to(column - 3, row - 1);
  installer.window.write(text);
}

void to_dialogue_window(Installer& installer) {
  installer.window.set_window(1, installer.frame_height + 2, TextScreen::COLUMNS, TextScreen::ROWS);
  installer.window.set_background(MAGENTA);
  installer.window.set_foreground(LIGHT_GREEN);
}

}  // namespace

void draw_flow_screen(Installer& installer, Flow flow) {
  TextWindow& window = installer.window;
  const int height = flow == Flow::FLOW_UPGRADE ? 7 : 9;
  installer.frame_height = height;

  window.set_foreground(WHITE);
  window.set_window(1, 1, TextScreen::COLUMNS, TextScreen::ROWS);
  window.set_background(CYAN);
  window.clear();
  window.set_foreground(BLUE);

  for (int column = 2; column < TextScreen::COLUMNS; ++column) {
    window.draw_frame_cell(column, 1, HORIZONTAL);
    window.draw_frame_cell(column, height + 1, HORIZONTAL);
  }
  window.draw_frame_cell(1, 1, TOP_LEFT);
  window.draw_frame_cell(TextScreen::COLUMNS, 1, TOP_RIGHT);
  window.draw_frame_cell(1, height + 1, BOTTOM_LEFT);
  window.draw_frame_cell(TextScreen::COLUMNS, height + 1, BOTTOM_RIGHT);
  for (int row = 2; row <= height; ++row) {
    window.draw_frame_cell(1, row, VERTICAL);
    window.draw_frame_cell(TextScreen::COLUMNS, row, VERTICAL);
  }

  window.set_window(4, 2, 79, height);
  window.clear();
  window.set_foreground(LIGHT_GREEN);
  write_at(installer, 33, 2, "~ Z O L V E");
  window.set_foreground(WHITE);
  int title_column = 0;
  const std::string_view title = flow_title(installer, flow, title_column);
  write_at(installer, title_column, 3, title);
  window.set_foreground(RED);
  write_at(installer, 63, 2, "Press F1 for HELP");

  to_dialogue_window(installer);
  window.clear();
  installer.framed = true;
}

void show_panel_item(Installer& installer, std::string_view text, int x, int y, int foreground,
                     int background) {
  TextWindow& window = installer.window;
  TextScreen& screen = window.screen();
  const int row = screen.cursor_row();
  const int column = screen.cursor_column();
  window.set_window(4, 4, 79, installer.frame_height);
  window.go_to(x, y);
  window.set_foreground(foreground);
  window.set_background(background);
  window.clear_to_end_of_row();
  window.write(text);
  to_dialogue_window(installer);
  screen.set_cursor(row, column);
}

void show_status(Installer& installer, std::string_view text) {
  show_panel_item(installer, text, 1, installer.frame_height - 3, RED, CYAN);
}

void installation_failed(Installer& installer) {
  show_status(installer, "Installation failed");
  installer.process.exit(1);
}

void say(Installer& installer, std::string_view text) {
  if (installer.framed) {
    installer.window.write_line(text);
  } else {
    installer.process.write_line(text);
  }
}

char ask(Installer& installer, std::string_view question, std::initializer_list<std::string_view> help) {
  for (;;) {
    char answer = 0;
    {
      const TeletypeScope scope(installer.window);
      answer = common::ask_yes_no(installer.process, question, installer.plain);
    }
    if (answer != '?') return answer;
    installer.window.set_foreground(WHITE);
    for (const std::string_view line : help) say(installer, line);
    installer.window.set_foreground(LIGHT_GREEN);
  }
}

// The installer's own process is current again by then: every switch to the monitor's process is a
// scope that ends before the flow does. The box and the panel stay on the screen, with the flow's last
// lines under them, until the lines that follow scroll them away.
ExitProcedure::~ExitProcedure() {
  TextWindow& window = installer_.window;
  int row = window.screen().cursor_row() + 1;
  if (row >= TextScreen::ROWS) {
    window.write("\r\n");
    row = TextScreen::ROWS - 1;
  }
  window.set_foreground(LIGHT_GRAY);
  window.set_background(BLACK);
  window.set_window(1, row, TextScreen::COLUMNS, TextScreen::ROWS);
  window.clear();
  window.set_window(1, 1, TextScreen::COLUMNS, TextScreen::ROWS);
  window.go_to(1, row - 1);
}

}  // namespace install
