#pragma once
// The monitor's text popup: a 5-row box in the middle of the colour text screen that asks for a backup
// disk, reports a failure or offers to wait, and reads the answer from the keyboard. It leaves the
// screen, the video mode and the cursor as it found them. The prompt numbers and answers are shared with
// the Windows interface, which shows the same questions as message boxes.

#include <cstdint>

#include "formats/monitor_block.h"
#include "platform/dos/dos.h"

namespace resident {

// Shows prompt `number` (with the extra value of an internal error) and gives the answer byte.
std::uint8_t text_popup(platform::Dos& dos, const formats::TMonitorBlock& block, std::uint8_t number,
                        std::uint16_t extra);

}  // namespace resident
