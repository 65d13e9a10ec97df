#include "resident/popup.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "common/prompt_path.h"
#include "formats/prompts.h"
#include "platform/disk/dos_names.h"
#include "resident/monitor.h"

namespace resident {

using platform::Key;
using platform::TextScreen;

namespace {

constexpr int TOP = 10;
constexpr int LEFT = 20;
constexpr int ROWS = 5;
constexpr int COLUMNS = 39;
constexpr int TITLE_COLUMN = 36;
constexpr std::uint8_t BOX = 0x1F;
constexpr std::uint8_t BOX_ON_BLUE = 0x2F;  // so that the box stands out from a blue screen
constexpr std::uint8_t SELECTED = 0x4F;
constexpr std::uint8_t TEXT_MODE = 3;
constexpr std::uint8_t KEEP_SCREEN = 0x80;
constexpr std::uint8_t DRIVE_FIELD_RESULT = 0x01;

// One item of a menu; `next` and `previous` are indexes into the same menu.
struct MenuItem {
  int row;
  int column;
  int width;
  int next;
  int previous;
  char hot_key;  // 0 for the drive field
  std::uint8_t result;
};

constexpr std::array<MenuItem, 4> MOUNT_MENU = {{
    {14, 45, 12, 1, 3, 'Z', DRIVE_FIELD_RESULT},  // Zolvein File
    {13, 53, 1, 2, 0, 0, DRIVE_FIELD_RESULT},     // the drive field
    {14, 22, 9, 3, 1, 'F', formats::ANS_FAIL},    // Fail open
    {14, 33, 10, 0, 2, 'O', formats::ANS_EMPTY},  // Open Empty
}};
constexpr std::array<MenuItem, 2> REENTRY_MENU = {{
    {14, 23, 4, 1, 1, 'W', formats::ANS_EMPTY},  // Wait
    {14, 32, 6, 0, 0, 'I', formats::ANS_FAIL},   // Ignore
}};

class Popup {
 public:
  Popup(platform::Dos& dos) : dos_(dos), screen_(dos.pc().screen) {}

  void open() {
    saved_mode_ = screen_.mode();
    if (saved_mode_ != TEXT_MODE) screen_.set_mode(TEXT_MODE | KEEP_SCREEN);
    saved_row_ = screen_.cursor_row();
    saved_column_ = screen_.cursor_column();
    screen_.popup(true);
    for (int r = 0; r < ROWS; ++r) {
      for (int c = 0; c < COLUMNS; ++c) {
        saved_[static_cast<std::size_t>(r * COLUMNS + c)] = {screen_.character(TOP + r, LEFT + c),
                                                             screen_.attribute(TOP + r, LEFT + c)};
      }
    }
    colour_ = (screen_.attribute(TOP, LEFT - 1) >> 4) == 1 ? BOX_ON_BLUE : BOX;
    for (int r = 0; r < ROWS; ++r) screen_.write_cells(TOP + r, LEFT, std::string(COLUMNS, ' '), colour_);
    screen_.write_cells(TOP, TITLE_COLUMN, "~ZOLVE", colour_);
    platform::Registers focus;
    focus.ax = 0x168B;
    dos_.int2f(focus);
  }

  void close() {
    for (int r = 0; r < ROWS; ++r) {
      for (int c = 0; c < COLUMNS; ++c) {
        const auto& cell = saved_[static_cast<std::size_t>(r * COLUMNS + c)];
        screen_.set_cell(TOP + r, LEFT + c, cell.first, cell.second);
      }
    }
    if (saved_mode_ != TEXT_MODE) screen_.set_mode(static_cast<std::uint8_t>(saved_mode_ | KEEP_SCREEN));
    screen_.set_cursor(saved_row_, saved_column_);
    screen_.popup(false);
  }

  void line(int row, std::string_view text) { screen_.write_cells(row, LEFT, text, colour_); }

  std::uint8_t press_any_key(int row) {
    static constexpr std::string_view PRESS = "Press any key to Continue";
    line(row, PRESS);
    screen_.set_cursor(row, LEFT + static_cast<int>(PRESS.size()));
    return dos_.read_key(platform::KeyContext::popup).character;
  }

  std::uint8_t run_menu(std::span<const MenuItem> menu, char drive) {
    int selected = 0;
    for (;;) {
      const MenuItem& item = menu[static_cast<std::size_t>(selected)];
      paint(item, SELECTED);
      screen_.set_cursor(item.row, item.column);
      const Key key = dos_.read_key(platform::KeyContext::popup);
      const auto answer = [&](const MenuItem& chosen) {
        return chosen.result == DRIVE_FIELD_RESULT ? static_cast<std::uint8_t>(drive) : chosen.result;
      };
      if (key.character == platform::KEY_ENTER) return answer(item);
      // Ctrl-C is how a user stops anything at a terminal: here it answers as Esc does.
      if (key.character == platform::KEY_ESC || key.character == platform::KEY_CTRL_C)
        return formats::ANS_FAIL;
      if (key.character == '\t' || (key.character == 0 && key.scan == 0x4D)) {
        paint(item, colour_);
        selected = item.next;
        continue;
      }
      if (key.character == '\b' || (key.character == 0 && (key.scan == 0x0F || key.scan == 0x4B))) {
        paint(item, colour_);
        selected = item.previous;
        continue;
      }
      if (key.character == 0) continue;
      const char typed = platform::upper_case(static_cast<char>(key.character));
      if (item.hot_key == 0) {
        if (typed >= 0x20 && typed <= 0x7A) {
          drive = typed;
          screen_.set_cell(item.row, item.column, static_cast<std::uint8_t>(drive), SELECTED);
        }
        continue;
      }
      for (const MenuItem& candidate : menu) {
        if (candidate.hot_key == typed) return answer(candidate);
      }
    }
  }

 private:
  void paint(const MenuItem& item, std::uint8_t attribute) {
    for (int c = item.column; c < item.column + item.width; ++c)
      screen_.set_cell(item.row, c, screen_.character(item.row, c), attribute);
  }

  platform::Dos& dos_;
  TextScreen& screen_;
  std::array<std::pair<std::uint8_t, std::uint8_t>, ROWS * COLUMNS> saved_{};
  std::uint8_t saved_mode_ = TEXT_MODE;
  int saved_row_ = 0;
  int saved_column_ = 0;
  std::uint8_t colour_ = BOX;
};

}  // namespace

std::uint8_t text_popup(platform::Dos& dos, const formats::TMonitorBlock& block, std::uint8_t number,
                        std::uint16_t extra) {
  Popup popup(dos);
  popup.open();
  std::uint8_t answer = 0;
  switch (number) {
    case formats::PR_MOUNT:
    case formats::PR_ALTMOUNT:
    case formats::PR_WRONGDISK: {
      static constexpr std::string_view REQUESTED = " ZolveIn Requested for ";
      popup.line(11, number == formats::PR_MOUNT      ? "        ZolveIn Requested for "
                     : number == formats::PR_ALTMOUNT ? std::string("Alternate").append(REQUESTED)
                                                      : std::string("Wrong disk.").append(REQUESTED));
      popup.line(12, common::shortened_path(block.FULLPATH.view(), block.PATHLEN));
      const char drive = block.MOUNTDISK.DISKDRV;
      popup.line(13, "     Please Mount " + std::string(block.MOUNTDISK.VOLSER.view()) + " on " + drive);
      popup.line(14, "  Fail open  Open Empty  Zolvein File");
      answer = popup.run_menu(MOUNT_MENU, drive);
      break;
    }
    case formats::PR_REENTRY:
      popup.line(12, "~ZOLVE re-entry TimeOut");
      popup.line(14, "   Wait     Ignore");
      answer = popup.run_menu(REENTRY_MENU, ' ');
      break;
    case formats::PR_WRITEERR:
      popup.line(12, "Write Error");
      popup.line(13, "Cannot ZolveIn File");
      answer = popup.press_any_key(14);
      break;
    case formats::PR_INTERNAL: {
      std::string code = std::to_string(extra);
      code.resize(7, ' ');
      popup.line(12, "Internal Error Code = " + code);
      popup.line(13, "~ZOLVE has been Disabled");
      answer = popup.press_any_key(14);
      break;
    }
    case formats::PR_MAXDIRS:
      popup.line(12, "Maximum directory chains exceeded.");
      answer = popup.press_any_key(13);
      break;
    case formats::PR_DISKFULL:
      popup.line(12, "Disk full, ZolveIn rejected.");
      popup.line(13, "Use ~EVICT to free space and try again.");
      answer = popup.press_any_key(14);
      break;
    default:  // a read error, and any number this monitor does not know
      popup.line(12, "Read Error");
      popup.line(13, "Cannot ZolveIn File");
      answer = popup.press_any_key(14);
      break;
  }
  popup.close();
  return answer;
}

std::uint8_t Monitor::prompt_user(std::uint8_t number, std::uint16_t extra) {
  formats::TMonitorBlock& shared = block();
  if (shared.windows_interface_registered()) {
    platform::Registers machine;
    machine.ax = 0x1683;
    dos_.int2f(machine);
    if (machine.bx == shared.WINVMID) {
      // The Windows interface answers from its own machine: its callback takes the prompt number in AX
      // and the extra value in BX, and gives the answer in AL.
      platform::Registers question;
      question.ax = number;
      question.bx = extra;
      dos_.call_int2f_entry(shared.WINCALLBACK, question);
      return question.al();
    }
  }
  return text_popup(dos_, shared, number, extra);
}

}  // namespace resident
