#pragma once
// The path of the call that a prompt is about, as the monitor's text popup and the Windows message
// boxes both show it: a prompt has room for 38 characters, so a longer path keeps its drive and its
// last 32 characters, which name the file.

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Whole when path_length is at most 39, else its first 3 characters, "..." and its last 32.
// path_length counts the terminating zero, as the shared block's PATHLEN does; the text ends at the
// first zero in any case, so a length that overstates the path shows only what is there.
std::string shortened_path(std::string_view full_path, std::size_t path_length);

}  // namespace common
