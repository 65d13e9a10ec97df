/*
 * Turns a folder tree into a map from relative name to kind and content, and compares two such
 * maps by name. Two maps can be compared only when both were taken with the same root and the same
 * left-out paths; an empty result then means that no name came, went or changed.
 */
#include "tree_snapshot.h"

#include <algorithm>

#include "host_files.h"

namespace fuzz {

namespace fs = std::filesystem;
using testing_support::read_file;

namespace {

bool is_left_out(const fs::path& path, const std::vector<fs::path>& left_out) {
  return std::any_of(left_out.begin(), left_out.end(), [&](const fs::path& drive) {
    // With an error code, a path that can't be compared counts as no match instead of throwing.
    std::error_code error;
    return fs::equivalent(path, drive, error);
  });
}

}  // namespace

TreeSnapshot snapshot(const fs::path& root, const std::vector<fs::path>& left_out) {
  TreeSnapshot tree;
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator();
       ++entry) {
    const fs::path& path = entry->path();
    const std::string name = fs::relative(path, root).string();
    // Links are tested first because the tests below follow them: a link to a drive would be left
    // out, and a new target would go unnoticed.
    if (entry->is_symlink()) {
      tree[name] = "link " + fs::read_symlink(path).string();
    } else if (is_left_out(path, left_out)) {
      if (entry->is_directory()) entry.disable_recursion_pending();
    } else if (entry->is_directory()) {
      tree[name] = "folder";
    } else {
      tree[name] = "file " + std::to_string(std::hash<std::string>{}(read_file(path)));
    }
  }
  return tree;
}

std::vector<std::string> differences(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::vector<std::string> lines;
  for (const auto& [name, what] : before) {
    const auto now = after.find(name);
    if (now == after.end())
      lines.push_back("gone: " + name);
    else if (now->second != what)
      lines.push_back("changed: " + name);
  }
  for (const auto& [name, what] : after) {
    if (!before.contains(name)) lines.push_back("new: " + name);
  }
  return lines;
}

}  // namespace fuzz
