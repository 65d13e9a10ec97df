#pragma once
// ~BRIDGE lets the resident monitor ask its questions on the Windows desktop. Windows starts it because
// the monitor names it at Windows' start; it registers a real-mode callback in the monitor's shared
// block, shows a small window for two seconds, and then stays hidden until Windows ends, showing each
// prompt of the System VM as a system-modal message box.

#include "platform/windows/task.h"

namespace wininterface {

int bridge_main(platform::windows::Task& task);

}  // namespace wininterface
