#pragma once
// The console shows the PC's characters as the terminal's UTF-8.

#include "platform/pc/cp437.h"

namespace host {

using platform::append_utf8;
using platform::cp437_code_point;
using platform::cp437_from_code_point;
using platform::utf8_from_cp437;

}  // namespace host
