#pragma once
// What a folder holds, as names and contents, so that a run can be shown to have written nothing
// outside the machine's drives: the drives' folders and images are left out, the rest must not change.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

// Relative path to its kind and contents (a symbolic link to its target).
using TreeSnapshot = std::map<std::string, std::string>;

TreeSnapshot snapshot(const std::filesystem::path& root, const std::vector<std::filesystem::path>& left_out);

// One line for each name that came, went or changed.
std::vector<std::string> differences(const TreeSnapshot& before, const TreeSnapshot& after);

}  // namespace fuzz
