#pragma once
// ~RECOVER's screen: a double-line frame over the top five rows with the title and a status line, and
// everything else scrolling below it. The texts of the common units and of the DOS programs ~RECOVER
// starts go through DOS's teletype, which scrolls the whole screen; the frame's cells are put back
// after each of them, cell by cell, so that in a pipe only the texts themselves appear.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos/process.h"

namespace rescue {

class RecoverScreen {
 public:
  RecoverScreen(const platform::Process& process, bool monochrome);
  ~RecoverScreen();
  RecoverScreen(const RecoverScreen&) = delete;
  RecoverScreen& operator=(const RecoverScreen&) = delete;

  void draw_frame(bool clear);
  void status(std::string_view text);
  void say(std::string_view line);
  // Puts the frame back after output that scrolled it away.
  void keep_frame();
  // "<question> (Y,N)? " until Y or N; "?" (F1) shows the help lines and asks again.
  bool ask(std::string_view question, std::initializer_list<std::string_view> help);

 private:
  static constexpr int FRAME_ROWS = 5;
  static constexpr int COLUMNS = 80;
  const platform::Process& process_;
  bool monochrome_;
  std::array<std::array<std::uint8_t, 2>, FRAME_ROWS * COLUMNS> frame_{};
};

}  // namespace rescue
