/*
 * Recognises the system's own files by comparing upper-cased paths and catalogue keys with names
 * built from the install directory and the monitored drives.
 */
#include "common/system_files.h"

#include <string>

#include "common/monitor_link.h"
#include "platform/disk/dos_names.h"

namespace common {

bool held_by_monitor(const System& system, std::string_view path) {
  const std::string wanted = platform::upper_case(path);
  const std::string install = platform::upper_case(system.install_dir());
  for (const char* name : {"~DISKS.CTL", "~BACKUPS.CTL"})
    if (wanted == install + "\\" + name) return true;
  for (const char letter : system.drive_letters()) {
    const std::string root = std::string(1, platform::upper_case(letter)) + ":\\";
    if (wanted == root + "~ZOLVE.IDX" || wanted == root + "~ZOLVE.DAT") return true;
  }
  return false;
}

std::optional<formats::FilePolicy> installed_policy(const System& system, std::string_view directory,
                                                    const formats::TCatKey& key) {
  const std::string text = std::string(key.FILENAME.view()) + std::string(key.EXT.view());
  const bool in_root = key.DIRNUM.get() == formats::ROOT_DIRNUM;
  // A root such as "C:\" is three characters long and keeps its backslash; a longer directory
  // loses it, to compare equal to the install directory.
  if (directory.size() > 3 && directory.back() == '\\') directory.remove_suffix(1);
  // The parameter file is tested apart because it counts only in the install directory, and
  // file_policy is told no more than whether the file is in the root.
  if (text == formats::PARAMETER_FILE_KEY &&
      platform::upper_case(directory) == platform::upper_case(system.install_dir()))
    return formats::FilePolicy{formats::ZLVNOZLV, formats::BACKMAX_NONE};
  const formats::FilePolicy policy = formats::file_policy(text, in_root);
  if (policy.flags == 0) return std::nullopt;
  return policy;
}

}  // namespace common
