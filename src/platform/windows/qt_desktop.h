#pragma once
// The desktop on Qt's widgets: the application object on the thread that runs WIN, an event loop per
// task, and system-modal message boxes that any thread can ask for.

#include <memory>

#include "platform/windows/desktop.h"

namespace platform::windows {

// Uses the application object there is, else makes one for the calling thread.
std::unique_ptr<Desktop> make_qt_desktop();

}  // namespace platform::windows
