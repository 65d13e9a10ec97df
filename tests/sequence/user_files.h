#pragma once
// What the user has put on the machine's hard disks, as the user knows it: every file's bytes and the
// DOS date-time it last got, the directories, and every version that a run may have copied onto a
// backup disk. The machine must always agree with it: a file reads back as the user left it, or as a
// version of its backups where the user asked for one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sequence {

struct Version {
  std::string bytes;
  std::int64_t time = 0;  // seconds since the epoch, rounded down to the 2 seconds that DOS keeps

  bool operator==(const Version&) const = default;
};

struct UserFiles {
  std::map<std::string, Version> files;  // by DOS path, "C:\WORK\A.TXT"
  std::set<std::string> directories;     // the user's own, "C:\WORK"
  // By DOS path, also of files since deleted or renamed: what a restore may bring back there.
  std::map<std::string, std::vector<Version>> backed_up;

  void remember_backup(const std::string& path, const Version& version);
  bool was_backed_up(const std::string& path, const Version& version) const;
  // The files of a directory, and with `below` those of its subdirectories too.
  std::vector<std::string> files_in(const std::string& directory, bool below) const;
  // Moves a file or a directory with everything in it; with `backups` its backups go along (as ~REN
  // moves them), else they stay with the old name (as a rename the catalogue only sees happen).
  void rename(const std::string& from, const std::string& to, bool backups);
};

// The folder of a DOS path: C: is the machine's own, D: a folder of the user's.
std::filesystem::path host_path(const std::filesystem::path& root, const std::string& dos_path);
std::filesystem::path mount_path(const std::filesystem::path& place, const std::string& dos_path);
std::string parent_of(const std::string& dos_path);
std::string name_of(const std::string& dos_path);

// The date-time DOS sees of a host file.
std::int64_t dos_time_of(const std::filesystem::path& file);

}  // namespace sequence
