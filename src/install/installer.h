#pragma once
// ~INSTALL puts the system on a machine: it asks which fixed disks to monitor and where the programs
// go, copies them, creates the control files, builds a catalogue of every chosen drive by walking it,
// writes the parameter file and makes the boot run the activator. An installed system of another gendate
// it upgrades or downgrades; one of its own gendate it tailors (monitored drives, parameter file). It
// works with or without the monitor and talks to the user through one framed text screen and the
// keyboard.

#include "platform/dos/process.h"

namespace install {

int installer_main(platform::Process& process);

}  // namespace install
