#include "common/pager.h"

#include "platform/dos/dos.h"

namespace common {

Pager::Pager(const platform::Process& process, bool pause, PagerStyle style)
    : process_(process), pause_(pause), style_(style) {}

void Pager::page_line() {
  process_.write_line();
  ++lines_;
  if (!pause_) return;
  if (style_.pause_at_or_above ? lines_ < style_.pause_at : lines_ != style_.pause_at) return;
  lines_ = style_.lines_after_pause;
  pause();
}

void Pager::pause() {
  platform::Dos& dos = process_.dos();
  process_.write_line("Press any key to continue . . .");
  // Only a key typed after the prompt answers it.
  while (dos.direct_console_input()) {
  }
  // An extended key comes whole, its second byte with it.
  const platform::Key key = dos.read_key();
  if (key.character == platform::KEY_CTRL_C) {
    process_.write_line("^C");
    throw platform::ProgramExit{0};
  }
  process_.write_line();
  if (style_.names_place) process_.write_line("(Continuing " + place_ + ")");
}

}  // namespace common
