#pragma once
// The PC under DOS: memory, the text screen, the keyboard and the clock. No processor is emulated; the
// system's code is C++ that reaches these through the DOS and BIOS calls it makes.

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/memory.h"
#include "platform/pc/screen.h"

namespace platform {

struct Pc {
  Memory memory;
  TextScreen screen{memory};
  Keyboard keyboard;
  Clock clock;
};

}  // namespace platform
