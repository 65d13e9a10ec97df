#pragma once
// The running machine's console: where its keys come from and where its screen goes. At a terminal
// the lines that programs write flow into the scrollback, and a popup or a framed screen is drawn in
// place from video memory, in colour; in a pipe everything is plain lines that a script can read, and
// each input byte is one key, read only when a program waits for it.
//
// The boot hands the console its PC with attach(): the keyboard then takes its keys from here and the
// screen tells the console what was written. Video memory stays the truth; the console only shows it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/pc.h"
#include "platform/windows/turn.h"

namespace host {

// What F2 does at a terminal: lists the shelf, and puts the diskette that the user names into A:.
struct DisketteChanger {
  std::function<std::string()> listing;
  // The one line that says what went into which drive, or why nothing did.
  std::function<std::string(std::string_view)> insert;
};

class Console : public platform::KeySource, public platform::ScreenObserver {
 public:
  void attach(platform::Pc& pc);

  // For `zolve run`: what is written from now on is kept back, and shown only if show_held_output() is
  // called or a program waits for a key (it asks something), else dropped by drop_held_output().
  void hold_output();
  void show_held_output();
  void drop_held_output();

  // Other callers share the machine (the mount): the console's thread holds `turn` while DOS code
  // runs and gives it up only while the shell waits at its prompt with no key there. Their popups
  // then take keys from this console, under the turn.
  void share_at_prompt(platform::windows::Turn& turn) { turn_ = &turn; }

  void teletype(std::string_view text) final;
  void cells_written(int row, int column, std::string_view text) final;
  void before_key_wait() final;
  void popup(bool open) final;
  std::optional<platform::Key> wait_key() final;
  std::optional<platform::Key> wait_prompt_key() final;

 protected:
  // Whether a key, or the end of input, can be taken now without blocking.
  virtual bool key_ready() = 0;
  // Blocks until input may be there. Runs without the turn, so it touches nothing but the descriptor.
  virtual void wait_for_input() = 0;
  virtual void show_teletype(std::string_view text) = 0;
  virtual void show_cells(int row, int column, std::string_view text) = 0;
  virtual void show_popup(bool open) = 0;
  virtual void flush_before_key() = 0;
  virtual std::optional<platform::Key> read_key() = 0;

  platform::Pc* pc_ = nullptr;

 private:
  struct Held {
    bool cells = false;
    int row = 0;
    int column = 0;
    std::string text;
  };
  bool holding_ = false;
  std::vector<Held> held_;
  platform::windows::Turn* turn_ = nullptr;
};

// Plain lines in a pipe. Output: CR LF becomes LF, a character followed by a backspace is dropped (so
// is a spinner), other control characters are dropped, and code page 437 becomes UTF-8. A framed
// screen's texts come as lines in the order written; a popup's rows go to `errors` when it waits for a
// key. Input: one byte is one key, LF is Enter, read from `input` only inside wait_key().
class PipeConsole : public Console {
 public:
  PipeConsole(int input, std::ostream& output, std::ostream& errors);

 protected:
  void show_teletype(std::string_view text) override;
  void show_cells(int row, int column, std::string_view text) override;
  void show_popup(bool open) override;
  void flush_before_key() override;
  std::optional<platform::Key> read_key() override;
  bool key_ready() override;
  void wait_for_input() override;

 private:
  void end_line();
  void show_popup_rows();

  int input_;
  std::ostream& output_;
  std::ostream& errors_;
  std::string line_;           // of the current line, what is not written yet
  bool line_started_ = false;  // part of the current line was written before a wait for a key
  bool carriage_return_ = false;
  bool in_popup_ = false;
  bool input_ended_ = false;
  struct Span {
    int first = 0;
    int last = 0;
  };
  std::vector<std::optional<Span>> popup_rows_;
};

// Whether a descriptor has input (or its end) within the time, -1 for no limit.
bool input_waiting(int fd, int timeout_ms);

// A terminal console when standard input and output are both terminals, else a pipe console.
std::unique_ptr<Console> make_console(DisketteChanger changer);

}  // namespace host
