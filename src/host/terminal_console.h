#pragma once
// The console at a terminal. The terminal is in raw mode while the machine runs, so every key comes
// here, Ctrl-C included, and the PC's teletype moves the cursor as the BIOS does (LF goes down, CR
// goes back). Lines flow into the scrollback. A popup or a framed screen is drawn from video memory on
// the alternate screen, so that leaving it gives the scrollback back untouched.
//
// The terminal is put back on every way out: the destructor, exit(), std::terminate and the signals
// that end a process, so a crash never leaves the user's shell in raw mode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/console.h"

namespace host {

// A key decoded from what the terminal sent. `used` is 0 when the bytes begin a sequence that is not
// complete yet; a key of nothing with `used` above 0 is a sequence that means no PC key.
struct TerminalKey {
  std::optional<platform::Key> key;
  std::size_t used = 0;
};
TerminalKey decode_terminal_key(std::string_view bytes);

class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(DisketteChanger changer);
  ~TerminalConsole() override;

  std::optional<platform::Key> typed_ahead() override;

 protected:
  void show_teletype(std::string_view text) override;
  void show_cells(int row, int column, std::string_view text) override;
  void show_popup(bool open) override;
  void flush_before_key() override;
  std::optional<platform::Key> read_key() override;
  bool key_ready() override;
  void wait_for_input() override;

 private:
  struct Cell {
    std::uint8_t character = 0;
    std::uint8_t attribute = 0;
    bool operator==(const Cell&) const = default;
  };

  bool read_input(int timeout_ms);
  void note_break_if_typed();
  std::optional<platform::Key> take_key(bool wait_for_rest);
  void change_diskette();
  void show_note(std::string_view text);
  void enter_drawn_screen();
  void leave_drawn_screen();
  void draw();
  void set_attribute(std::uint8_t attribute);
  void flush();

  DisketteChanger changer_;
  std::string input_;  // bytes from the terminal not yet taken as keys
  bool input_ended_ = false;
  std::string output_;
  bool framed_ = false;
  bool in_popup_ = false;
  bool drawn_ = false;  // the alternate screen is up
  std::vector<Cell> shown_;
  bool note_shown_ = false;                // the drawn screen's last row shows what F2 did, not video memory
  std::optional<std::uint8_t> attribute_;  // the colours the terminal writes in now; unknown at first
};

}  // namespace host
