#pragma once
// What the three listings share around their output. A listing reads the catalogue and the control files
// through the monitor's handles, which are valid only while the monitor's process is current, but its own
// lines must go through its own handle 1: each line is built first and written with the program's own
// process current, then the monitor's process is made current again. Numbers are right-aligned in fixed
// columns, as the headings expect.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/pager.h"
#include "platform/dos/dos.h"

namespace listings {

// Makes the program's own process current for its life and puts back whichever process was current.
class OwnProcess {
 public:
  explicit OwnProcess(const platform::Process& process)
      : process_(process), saved_(process.dos().current_psp()) {
    process.dos().set_current_psp(process.psp());
  }
  ~OwnProcess() { process_.dos().set_current_psp(saved_); }
  OwnProcess(const OwnProcess&) = delete;
  OwnProcess& operator=(const OwnProcess&) = delete;

 private:
  const platform::Process& process_;
  std::uint16_t saved_;
};

// Writes the text and ends the line through the pager, with the program's own process current.
inline void put_line(const platform::Process& process, common::Pager& pager, std::string_view text) {
  const OwnProcess own(process);
  if (!text.empty()) process.write(text);
  pager.page_line();
}

// The number right-aligned in `width` places; wider numbers take the room they need.
inline std::string right(std::int64_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

}  // namespace listings
