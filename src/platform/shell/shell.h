#pragma once
// COMMAND.COM: the prompt, batch files and the commands that the system's batch files and a person
// working with files need. It is a program like any other: its file commands are DOS calls made under
// its own name, so the monitor sees them, and the programs it starts inherit its environment block.

#include <functional>

#include "platform/dos/process.h"

namespace platform {

// What the host may want to know while the shell runs.
struct ShellHooks {
  // Called once the boot drive's AUTOEXEC.BAT has run (or was not there), with the errorlevel it left,
  // so that the host can show the start-up's lines only when it failed or asked for them.
  std::function<void(int errorlevel)> after_startup;
};

// The command tail: "/P" runs AUTOEXEC.BAT and then the prompt until EXIT or the end of input;
// "/C line" runs that one line and gives its errorlevel (127 for an unknown command); both together
// run AUTOEXEC.BAT and then the line. Without either, the prompt runs as a secondary shell.
int shell_main(Process& process, const ShellHooks& hooks = {});

}  // namespace platform
