#include "host/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "host/cp437.h"
#include "host/terminal_console.h"

namespace host {

void Console::attach(platform::Pc& pc) {
  pc_ = &pc;
  pc.keyboard.set_source(this);
  pc.screen.set_observer(this);
}

void Console::hold_output() {
  holding_ = true;
}

void Console::show_held_output() {
  holding_ = false;
  std::vector<Held> held = std::move(held_);
  held_.clear();
  for (const Held& item : held) {
    if (item.cells) {
      show_cells(item.row, item.column, item.text);
    } else {
      show_teletype(item.text);
    }
  }
}

void Console::drop_held_output() {
  holding_ = false;
  held_.clear();
}

void Console::teletype(std::string_view text) {
  if (holding_) {
    held_.push_back({false, 0, 0, std::string(text)});
  } else {
    show_teletype(text);
  }
}

void Console::cells_written(int row, int column, std::string_view text) {
  if (holding_) {
    held_.push_back({true, row, column, std::string(text)});
  } else {
    show_cells(row, column, text);
  }
}

void Console::popup(bool open) {
  if (holding_) show_held_output();
  show_popup(open);
}

void Console::before_key_wait() {
  if (holding_) show_held_output();
  flush_before_key();
}

std::optional<platform::Key> Console::wait_key() {
  before_key_wait();
  // Under Windows a VM that waits for a key lets the others run. Without it the mount's popups read
  // keys here under the turn, which the prompt must not take meanwhile.
  if (turn_ && turn_->switching()) {
    const platform::windows::Turn::GivenUp given_up(*turn_);
    return read_key();
  }
  return read_key();
}

std::optional<platform::Key> Console::wait_prompt_key() {
  if (!turn_) return wait_key();
  before_key_wait();
  while (!key_ready()) {
    const platform::windows::Turn::GivenUp given_up(*turn_);
    wait_for_input();
  }
  return read_key();
}

bool input_waiting(int fd, int timeout_ms) {
  pollfd wanted{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&wanted, 1, timeout_ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // let the read find out what is wrong
  }
}

namespace {

// A line for a pipe: UTF-8, with its tabs kept.
std::string pipe_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\t') {
      out += c;
    } else {
      append_utf8(out, static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

}  // namespace

PipeConsole::PipeConsole(int input, std::ostream& output, std::ostream& errors)
    : input_(input), output_(output), errors_(errors), popup_rows_(platform::TextScreen::ROWS) {}

void PipeConsole::show_teletype(std::string_view text) {
  for (const char c : text) {
    if (carriage_return_) {
      // A CR that no LF follows would overwrite the line; in a pipe the line simply goes on.
      carriage_return_ = false;
      if (c == '\n') {
        end_line();
        continue;
      }
    }
    switch (c) {
      case '\r':
        carriage_return_ = true;
        break;
      case '\n':
        end_line();
        break;
      case '\b':
        if (!line_.empty()) line_.pop_back();
        break;
      case '\t':
        line_ += c;
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) line_ += c;
    }
  }
}

void PipeConsole::end_line() {
  output_ << pipe_text(line_) << '\n';
  line_.clear();
  line_started_ = false;
}

void PipeConsole::show_cells(int row, int column, std::string_view text) {
  if (in_popup_) {
    if (row < 0 || row >= platform::TextScreen::ROWS || text.empty()) return;
    const int last = column + static_cast<int>(text.size()) - 1;
    auto& span = popup_rows_[static_cast<std::size_t>(row)];
    span = span ? Span{std::min(span->first, column), std::max(span->last, last)} : Span{column, last};
    return;
  }
  if (!line_.empty() || line_started_) end_line();
  std::string_view shown = text;
  shown = shown.substr(0, shown.find_last_not_of(' ') + 1);
  output_ << pipe_text(shown) << '\n';
}

void PipeConsole::show_popup_rows() {
  for (int row = 0; row < platform::TextScreen::ROWS; ++row) {
    auto& span = popup_rows_[static_cast<std::size_t>(row)];
    if (!span) continue;
    std::string text;
    for (int column = std::max(span->first, 0);
         column <= std::min(span->last, platform::TextScreen::COLUMNS - 1); ++column) {
      text += pc_ ? static_cast<char>(pc_->screen.character(row, column)) : ' ';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    errors_ << pipe_text(text) << '\n';
    span.reset();
  }
  errors_.flush();
}

void PipeConsole::show_popup(bool open) {
  if (open) {
    if (!line_.empty() || line_started_) end_line();
    output_.flush();
  } else {
    show_popup_rows();
  }
  in_popup_ = open;
}

void PipeConsole::flush_before_key() {
  if (!line_.empty()) {
    output_ << pipe_text(line_);
    line_.clear();
    line_started_ = true;
  }
  output_.flush();
  if (in_popup_) show_popup_rows();
}

std::optional<platform::Key> PipeConsole::read_key() {
  if (input_ended_) return std::nullopt;
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = ::read(input_, &byte, 1);
    if (got == 1) return platform::key_for_character(byte);
    if (got < 0 && errno == EINTR) continue;
    input_ended_ = true;
    return std::nullopt;
  }
}

bool PipeConsole::key_ready() {
  return input_ended_ || input_waiting(input_, 0);
}

void PipeConsole::wait_for_input() {
  input_waiting(input_, -1);
}

std::unique_ptr<Console> make_console(DisketteChanger changer) {
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    return std::make_unique<TerminalConsole>(std::move(changer));
  }
  return std::make_unique<PipeConsole>(STDIN_FILENO, std::cout, std::cerr);
}

}  // namespace host
