/*
 * Updates the record of the user's files and backups, and translates DOS paths to host paths.
 * Entries are keyed by the exact path string, and what lies below a directory is found by prefix.
 * Only dos_time_of looks at the disk.
 */
#include "user_files.h"

#include <sys/stat.h>

#include <algorithm>

namespace sequence {

namespace fs = std::filesystem;

void UserFiles::remember_backup(const std::string& path, const Version& version) {
  // Empty versions are never recorded, and a repeat must match in both bytes and time to be
  // dropped.
  if (version.bytes.empty() || was_backed_up(path, version)) return;
  backed_up[path].push_back(version);
}

bool UserFiles::was_backed_up(const std::string& path, const Version& version) const {
  const auto found = backed_up.find(path);
  return found != backed_up.end() &&
         std::find(found->second.begin(), found->second.end(), version) != found->second.end();
}

std::vector<std::string> UserFiles::files_in(const std::string& directory, bool below) const {
  std::vector<std::string> names;
  for (const auto& [path, version] : files) {
    const std::string parent = parent_of(path);
    // The added backslash keeps "C:\WORK2" out of "C:\WORK".
    if (parent == directory || (below && parent.starts_with(directory + "\\"))) names.push_back(path);
  }
  return names;
}

void UserFiles::rename(const std::string& from, const std::string& to, bool backups) {
  const auto moved = [&](const std::string& path) -> std::string {
    if (path == from) return to;
    if (path.starts_with(from + "\\")) return to + path.substr(from.size());
    return {};
  };
  std::map<std::string, Version> kept_files;
  for (auto& [path, version] : files) {
    const std::string now = moved(path);
    // If two entries land on one name, the later in path order replaces the earlier.
    kept_files[now.empty() ? path : now] = version;
  }
  files = std::move(kept_files);
  std::set<std::string> kept_directories;
  for (const std::string& path : directories) {
    const std::string now = moved(path);
    kept_directories.insert(now.empty() ? path : now);
  }
  directories = std::move(kept_directories);
  if (!backups) return;
  // The backups go with the file: the old ones follow the moved file's as older generations.
  std::map<std::string, std::vector<Version>> kept_backups;
  for (auto& [path, versions] : backed_up) {
    const std::string now = moved(path);
    auto& into = kept_backups[now.empty() ? path : now];
    into.insert(into.end(), versions.begin(), versions.end());
  }
  backed_up = std::move(kept_backups);
}

fs::path host_path(const fs::path& root, const std::string& dos_path) {
  fs::path path = dos_path[0] == 'C' ? root / "machine" / "C" : root / "ddisk";
  // Throws for a bare "C:", as parent_of returns it; at least "C:\" is needed.
  std::string rest = dos_path.substr(3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return rest.empty() ? path : path / rest;
}

fs::path mount_path(const fs::path& place, const std::string& dos_path) {
  std::string rest = dos_path.substr(3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return place / std::string(1, dos_path[0]) / rest;
}

std::string parent_of(const std::string& dos_path) {
  const std::size_t slash = dos_path.rfind('\\');
  // "C:\WORK" has its last backslash at 2 and gives "C:"; "C:\WORK\OLD" gives "C:\WORK".
  return slash <= 2 ? dos_path.substr(0, 2) : dos_path.substr(0, slash);
}

std::string name_of(const std::string& dos_path) {
  return dos_path.substr(dos_path.rfind('\\') + 1);
}

std::int64_t dos_time_of(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return -1;
  // 1001 becomes 1000. Results here are even, so -1 can only mean failure.
  return status.st_mtim.tv_sec / 2 * 2;
}

}  // namespace sequence
