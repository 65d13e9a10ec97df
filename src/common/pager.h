#pragma once
// The pause of a long listing ("/P"): after every screenful the pager prints "Press any key to continue
// . . .", waits for a fresh key (keys typed ahead do not count), and says where the listing goes on.
// Ctrl-C at the pause prints "^C" and ends the program with exit code 0. The programs differ only in the
// style below.

#include <string>
#include <string_view>

#include "platform/dos/process.h"

namespace common {

struct PagerStyle {
  int pause_at = 23;
  bool pause_at_or_above = false;  // for a program that also counts lines it wrote without page_line
  int lines_after_pause = 1;
  bool names_place =
      true;  // after the key: an empty line and "(Continuing " + place + ")", else the empty line
};

class Pager {
 public:
  Pager(const platform::Process& process, bool pause, PagerStyle style = {});

  // Ends the current output line, counts it and pauses when due.
  void page_line();
  // Counts lines the program wrote itself.
  void add_lines(int lines) { lines_ += lines; }
  void reset() { lines_ = 0; }
  int lines() const { return lines_; }
  // What the continuation line names: the directory, disk or record being listed.
  void set_place(std::string place) { place_ = std::move(place); }

 private:
  void pause();

  const platform::Process& process_;
  bool pause_;
  PagerStyle style_;
  int lines_ = 0;
  std::string place_;
};

}  // namespace common
