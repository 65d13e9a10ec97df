#pragma once
// ZBROWSE, the Windows program that shows each monitored drive's catalogue: what was accessed, by
// whom and when, what is Zolved-Out and what its backups are.

#include "platform/windows/task.h"

namespace browser::widgets {

// WinMain: the frame, its windows of the last run, and the message loop until the frame closes. A
// second instance, or a monitor that cannot be reached, is one error box and the exit code.
int zbrowse_main(platform::windows::Task& task);

}  // namespace browser::widgets
