#pragma once
// The two programs of the resident part: ~ZOLVE, the activator that AUTOEXEC.BAT runs to bring the
// system to life, and ~RESIDE, the monitor's load image, which works only when the activator loads it.

#include "platform/dos/process.h"

namespace resident {

int activator_main(platform::Process& process);
// ~RESIDE: started by itself it says how to start the system; loaded as an overlay it lays the monitor's
// image into memory and registers the monitor's entry points.
platform::ProgramImage reside_image();

}  // namespace resident
