#include "resident/full_path.h"

namespace resident {

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

std::optional<std::string> build_full_path(std::string_view cds_path, std::size_t root_offset,
                                           std::string_view path) {
  if (root_offset > cds_path.size()) root_offset = cds_path.size();
  std::string full(cds_path.substr(0, root_offset));
  if (path.empty() || !is_separator(path[0])) {
    full += cds_path.substr(root_offset);
    if (!(full.size() == 3 && full[1] == ':' && full[2] == '\\')) full += '\\';
  }

  for (std::size_t i = 0; i < path.size();) {
    const bool component_start = i == 0 || is_separator(path[i - 1]);
    if (component_start && path.substr(i, 2) == ".." && i + 2 < path.size() && is_separator(path[i + 2])) {
      // FULLPATH ends with the separator after its last directory; drop that directory.
      if (full.size() < 2) return std::nullopt;
      const std::size_t before = full.find_last_of("\\/", full.size() - 2);
      if (before == std::string::npos || before < root_offset) return std::nullopt;
      full.resize(before + 1);
      i += 3;
      continue;
    }
    if (is_separator(path[i]) && i > 0 && is_separator(path[i - 1])) {
      ++i;
      continue;
    }
    full += path[i];
    ++i;
    if (full.size() > FULLPATH_LIMIT) return std::nullopt;
  }
  if (full.size() > FULLPATH_LIMIT) return std::nullopt;
  return full;
}

}  // namespace resident
