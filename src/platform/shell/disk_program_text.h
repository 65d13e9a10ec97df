#pragma once
// What SYS, FORMAT and FDISK share: the drive named on their command line.

#include <optional>
#include <string_view>

namespace platform::disk_programs {

// "C:" (or "c:") gives 'C'; anything else gives nothing.
std::optional<char> drive_argument(std::string_view word);

}  // namespace platform::disk_programs
