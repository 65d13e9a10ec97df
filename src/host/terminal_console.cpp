#include "host/terminal_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "host/cp437.h"

namespace host {

namespace {

constexpr std::uint8_t SCAN_F1 = 0x3B;
constexpr platform::Key F2_KEY{0, 0x3C};
constexpr int ESCAPE_WAIT_MS = 50;
constexpr std::string_view LEAVE_ALTERNATE = "\x1b[0m\x1b[?1049l";
constexpr std::string_view RESET_COLOURS = "\x1b[0m\x1b[?25h";
constexpr std::array<int, 8> ANSI_COLOUR = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 6> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV};

// What the signal handlers need in order to put the terminal back; only async-signal-safe calls use it.
termios saved_mode;
termios raw_mode;
volatile std::sig_atomic_t raw_active = 0;
volatile std::sig_atomic_t alternate_active = 0;
volatile std::sig_atomic_t question_interrupted = 0;

void write_all(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void restore_terminal() noexcept {
  if (alternate_active) write_all(LEAVE_ALTERNATE);
  alternate_active = 0;
  if (raw_active) {
    write_all(RESET_COLOURS);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
  }
  raw_active = 0;
}

extern "C" void restore_and_end(int signal_number) {
  restore_terminal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

extern "C" void restore_at_exit() {
  restore_terminal();
}

extern "C" void interrupt_question(int) {
  question_interrupted = 1;
}

// Asks a question and reads one line typed in the terminal's own line mode. Ctrl-C gives it up, as
// Enter on nothing does: it must not end the machine, which may be in the middle of a run. It is caught
// for as long as the terminal is in line mode, so a Ctrl-C typed the moment the question shows is too.
std::string ask_in_line_mode(std::string_view question) {
  struct sigaction cancel {};
  cancel.sa_handler = interrupt_question;
  sigemptyset(&cancel.sa_mask);
  struct sigaction previous {};
  question_interrupted = 0;
  ::sigaction(SIGINT, &cancel, &previous);
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
  write_all(question);
  std::string answer;
  char c = 0;
  bool line_ended = false;
  while (!question_interrupted && ::read(STDIN_FILENO, &c, 1) == 1) {
    line_ended = c == '\n';
    if (line_ended) break;
    answer += c;
  }
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode);
  ::sigaction(SIGINT, &previous, nullptr);
  // A Ctrl-C typed in the moment before line mode came is in the line as a character.
  const bool given_up =
      question_interrupted || answer.find(static_cast<char>(platform::KEY_CTRL_C)) != std::string::npos;
  if (!line_ended) write_all("\r\n");
  return given_up ? std::string() : answer;
}

std::optional<platform::Key> extended(std::uint8_t scan) {
  return platform::Key{0, scan};
}

// The PC key of a CSI or SS3 sequence, from its final byte and its first parameter.
std::optional<platform::Key> sequence_key(char final, int parameter) {
  switch (final) {
    case 'A':
      return extended(0x48);
    case 'B':
      return extended(0x50);
    case 'C':
      return extended(0x4D);
    case 'D':
      return extended(0x4B);
    case 'H':
      return extended(0x47);
    case 'F':
      return extended(0x4F);
    case 'Z':
      return extended(0x0F);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return extended(static_cast<std::uint8_t>(SCAN_F1 + (final - 'P')));
    case '~':
      break;
    default:
      return std::nullopt;
  }
  switch (parameter) {
    case 1:
    case 7:
      return extended(0x47);
    case 2:
      return extended(0x52);
    case 3:
      return extended(0x53);
    case 4:
    case 8:
      return extended(0x4F);
    case 5:
      return extended(0x49);
    case 6:
      return extended(0x51);
    case 23:
      return extended(0x85);
    case 24:
      return extended(0x86);
    default:
      break;
  }
  if (parameter >= 11 && parameter <= 15)
    return extended(static_cast<std::uint8_t>(SCAN_F1 + parameter - 11));
  if (parameter >= 17 && parameter <= 21)
    return extended(static_cast<std::uint8_t>(SCAN_F1 + 5 + parameter - 17));
  return std::nullopt;
}

TerminalKey decode_escape(std::string_view bytes) {
  if (bytes.size() < 2) return {};
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return {};
    return {sequence_key(bytes[2], 0), 3};
  }
  if (bytes[1] != '[') return {platform::key_for_character(platform::KEY_ESC), 1};
  if (bytes.size() >= 3 && bytes[2] == '[') {  // the Linux console's F1 to F5
    if (bytes.size() < 4) return {};
    const char letter = bytes[3];
    if (letter >= 'A' && letter <= 'E')
      return {extended(static_cast<std::uint8_t>(SCAN_F1 + letter - 'A')), 4};
    return {std::nullopt, 4};
  }
  int parameter = 0;
  bool first = true;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (first) parameter = parameter * 10 + (c - '0');
    } else if (c == ';') {
      first = false;
    } else if (c >= 0x40 && c <= 0x7E) {
      return {sequence_key(c, parameter), i + 1};
    } else {
      return {std::nullopt, i + 1};
    }
  }
  return {};
}

TerminalKey decode_utf8(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1) return {std::nullopt, 1};
  if (bytes.size() < length) return {};
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    point = (point << 6) | (static_cast<std::uint8_t>(bytes[i]) & 0x3F);
  const auto character = cp437_from_code_point(point);
  if (!character) return {std::nullopt, length};
  return {platform::Key{*character, 0}, length};
}

}  // namespace

TerminalKey decode_terminal_key(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto first = static_cast<std::uint8_t>(bytes[0]);
  if (first == platform::KEY_ESC) return decode_escape(bytes);
  if (first == 0x7F) return {platform::key_for_character('\b'), 1};
  if (first >= 0x80) return decode_utf8(bytes);
  return {platform::key_for_character(first), 1};
}

TerminalConsole::TerminalConsole(DisketteChanger changer) : changer_(std::move(changer)) {
  ::tcgetattr(STDIN_FILENO, &saved_mode);
  raw_mode = saved_mode;
  ::cfmakeraw(&raw_mode);
  raw_mode.c_cc[VMIN] = 1;
  raw_mode.c_cc[VTIME] = 0;
  static const bool registered = std::atexit(restore_at_exit) == 0;
  (void)registered;
  for (const int signal_number : ENDING_SIGNALS) std::signal(signal_number, restore_and_end);
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode);
  raw_active = 1;
}

TerminalConsole::~TerminalConsole() {
  leave_drawn_screen();
  flush();
  restore_terminal();
  for (const int signal_number : ENDING_SIGNALS) std::signal(signal_number, SIG_DFL);
}

void TerminalConsole::flush() {
  write_all(output_);
  output_.clear();
}

bool TerminalConsole::read_input(int timeout_ms) {
  if (input_ended_) return false;
  pollfd wanted{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&wanted, 1, timeout_ms);
  if (ready <= 0) return false;
  std::array<char, 256> bytes{};
  const ssize_t got = ::read(STDIN_FILENO, bytes.data(), bytes.size());
  if (got < 0 && errno == EINTR) return false;
  if (got <= 0) {
    input_ended_ = true;
    return false;
  }
  input_.append(bytes.data(), static_cast<std::size_t>(got));
  return true;
}

// Ctrl-C typed while a program writes without reading keys stops it, as the PC's break key does;
// what was typed before it goes with it.
void TerminalConsole::note_break_if_typed() {
  read_input(0);
  const auto ctrl_c = input_.rfind(static_cast<char>(platform::KEY_CTRL_C));
  if (ctrl_c == std::string::npos || !pc_) return;
  input_.erase(0, ctrl_c + 1);
  pc_->keyboard.note_break();
}

std::optional<platform::Key> TerminalConsole::take_key(bool wait_for_rest) {
  while (!input_.empty()) {
    const TerminalKey decoded = decode_terminal_key(input_);
    if (decoded.used == 0) {
      if (wait_for_rest && read_input(ESCAPE_WAIT_MS)) continue;
      // Nothing more came: a lone Esc is the Esc key, a cut-off character is dropped.
      const bool escape = input_[0] == static_cast<char>(platform::KEY_ESC);
      input_.erase(0, 1);
      if (escape) return platform::key_for_character(platform::KEY_ESC);
      continue;
    }
    input_.erase(0, decoded.used);
    if (decoded.key) return decoded.key;
  }
  return std::nullopt;
}

std::optional<platform::Key> TerminalConsole::typed_ahead() {
  read_input(0);
  // F2 is the host's, not the program's: it waits in the input until a program waits for a key.
  if (decode_terminal_key(input_).key == F2_KEY) return std::nullopt;
  return take_key(true);
}

std::optional<platform::Key> TerminalConsole::read_key() {
  for (;;) {
    if (auto key = take_key(true)) {
      if (*key == F2_KEY && changer_.listing) {
        change_diskette();
        continue;
      }
      return key;
    }
    if (input_ended_) return std::nullopt;
    read_input(-1);
  }
}

bool TerminalConsole::key_ready() {
  return !input_.empty() || input_ended_ || input_waiting(STDIN_FILENO, 0);
}

void TerminalConsole::wait_for_input() {
  input_waiting(STDIN_FILENO, -1);
}

void TerminalConsole::change_diskette() {
  const bool was_drawn = drawn_;
  leave_drawn_screen();
  flush();
  // A Ctrl-C typed with F2, before the question showed, gives it up too, with what was typed before it.
  read_input(0);
  const auto ctrl_c = input_.find(static_cast<char>(platform::KEY_CTRL_C));
  std::string answer;
  if (ctrl_c != std::string::npos) {
    input_.erase(0, ctrl_c + 1);
  } else {
    answer = ask_in_line_mode("\r\n" + changer_.listing() +
                              "Diskette for A: (a name, a label or a path; Enter keeps it) ");
  }
  answer.erase(0, answer.find_first_not_of(" \t"));
  answer.erase(answer.find_last_not_of(" \t\r") + 1);
  std::string outcome;
  if (!answer.empty()) {
    outcome = changer_.insert(answer);
    if (!outcome.empty()) write_all(outcome + "\r\n");
  }
  if (was_drawn) {
    enter_drawn_screen();
    draw();
    if (!outcome.empty()) show_note(outcome);
  } else if (pc_) {
    // Show the line the program was on again, so that its prompt stands where the user types.
    const std::string row = pc_->screen.row_text(pc_->screen.cursor_row());
    output_ += utf8_from_cp437(std::string_view(row).substr(
        0, std::min<std::size_t>(row.size(), static_cast<std::size_t>(pc_->screen.cursor_column()))));
  }
  flush();
}

// The popup or the framed screen comes back whole, and what F2 did stands on its last row, where the user
// sees it while the program waits for its answer. The row shows video memory again as soon as the
// program writes there, and the note goes with the drawn screen; its line stays in the scrollback.
void TerminalConsole::show_note(std::string_view text) {
  const int last_row = platform::TextScreen::ROWS - 1;
  output_ += "\x1b[" + std::to_string(last_row + 1) + ";1H\x1b[2K";
  set_attribute(0x07);
  output_ += text.substr(0, platform::TextScreen::COLUMNS);
  output_ += "\x1b[" + std::to_string(pc_->screen.cursor_row() + 1) + ";" +
             std::to_string(pc_->screen.cursor_column() + 1) + "H";
  note_shown_ = true;
}

void TerminalConsole::set_attribute(std::uint8_t attribute) {
  if (attribute_ == attribute) return;
  attribute_ = attribute;
  const int foreground = ANSI_COLOUR[attribute & 7] + ((attribute & 8) ? 90 : 30);
  const int background = ANSI_COLOUR[(attribute >> 4) & 7] + 40;
  output_ += "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background) + "m";
}

void TerminalConsole::enter_drawn_screen() {
  if (drawn_) return;
  output_ += "\x1b[?1049h\x1b[2J";
  drawn_ = true;
  alternate_active = 1;
  shown_.clear();
  note_shown_ = false;
  attribute_.reset();
}

void TerminalConsole::leave_drawn_screen() {
  if (!drawn_) return;
  output_ += LEAVE_ALTERNATE;
  drawn_ = false;
  alternate_active = 0;
  attribute_.reset();
}

void TerminalConsole::draw() {
  if (!drawn_ || !pc_) return;
  const platform::TextScreen& screen = pc_->screen;
  const bool everything = shown_.empty();
  shown_.resize(platform::TextScreen::ROWS * platform::TextScreen::COLUMNS);
  if (note_shown_) {
    // The note stands until a cell of its row changes; then the whole row is video memory's again.
    const int row = platform::TextScreen::ROWS - 1;
    const auto first = shown_.begin() + row * platform::TextScreen::COLUMNS;
    bool changed = false;
    for (int column = 0; column < platform::TextScreen::COLUMNS; ++column)
      changed |= first[column] != Cell{screen.character(row, column), screen.attribute(row, column)};
    if (changed) {
      for (int column = 0; column < platform::TextScreen::COLUMNS; ++column)
        first[column].attribute = static_cast<std::uint8_t>(~screen.attribute(row, column));
      note_shown_ = false;
    }
  }
  int next_row = -1;
  int next_column = -1;
  for (int row = 0; row < platform::TextScreen::ROWS; ++row) {
    for (int column = 0; column < platform::TextScreen::COLUMNS; ++column) {
      const Cell cell{screen.character(row, column), screen.attribute(row, column)};
      Cell& shown = shown_[static_cast<std::size_t>(row * platform::TextScreen::COLUMNS + column)];
      if (!everything && shown == cell) continue;
      shown = cell;
      if (row != next_row || column != next_column) {
        output_ += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
      }
      set_attribute(cell.attribute);
      append_utf8(output_, cell.character);
      next_row = row;
      next_column = column + 1;
    }
  }
  output_ += "\x1b[" + std::to_string(screen.cursor_row() + 1) + ";" +
             std::to_string(screen.cursor_column() + 1) + "H";
}

void TerminalConsole::show_teletype(std::string_view text) {
  note_break_if_typed();
  if (drawn_) {
    draw();
  } else {
    const std::uint8_t attribute = pc_ ? pc_->screen.teletype_attribute : 0x07;
    if (attribute == 0x07) {
      if (attribute_ != attribute) output_ += "\x1b[0m";
      attribute_ = attribute;
    } else {
      set_attribute(attribute);
    }
    for (const char c : text) {
      if (c == '\r' || c == '\n' || c == '\b' || c == '\a') {
        output_ += c;
      } else {
        append_utf8(output_, static_cast<std::uint8_t>(c));
      }
    }
  }
  flush();
}

void TerminalConsole::show_cells(int, int, std::string_view) {
  note_break_if_typed();
  if (!in_popup_) framed_ = true;
  enter_drawn_screen();
  draw();
  flush();
}

void TerminalConsole::show_popup(bool open) {
  in_popup_ = open;
  if (open || framed_) {
    enter_drawn_screen();
    draw();
  } else {
    leave_drawn_screen();
  }
  flush();
}

void TerminalConsole::flush_before_key() {
  draw();
  flush();
}

}  // namespace host
