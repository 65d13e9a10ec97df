#pragma once
// The full path of a call's object, as the catalogue walk needs it: the drive's current-directory entry
// gives the start (for a substituted drive, the directory it stands for), a relative path is completed
// with the current directory, ".." steps back one directory, and runs of separators count once. The
// result holds at most 79 characters, as DOS's own paths do.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace resident {

inline constexpr std::size_t FULLPATH_LIMIT = 79;

// cds_path is the drive's current path ("C:\WORK\SUB"), root_offset the position of its root backslash
// (2, or more on a substituted drive), path the caller's path after its "X:". Nothing when the result
// would be too long or a ".." would climb above the root: such a call is not tracked.
std::optional<std::string> build_full_path(std::string_view cds_path, std::size_t root_offset,
                                           std::string_view path);

}  // namespace resident
