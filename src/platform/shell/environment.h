#pragma once
// The shell's environment is its environment block in memory, not a copy: a program it starts gets
// the block's strings from DOS, as every child does. SET and PATH change the block in place and move
// it to a larger memory block when the strings outgrow it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/process.h"

namespace platform::shell {

// "NAME=value" strings, in the block's order.
std::vector<std::string> environment_strings(const Process& process);

// Sets NAME (upper case as given) to value; an empty value removes it. False when no memory block
// is large enough: "Out of environment space".
bool set_environment(const Process& process, std::string_view name, std::string_view value);

}  // namespace platform::shell
