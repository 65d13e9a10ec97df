/*
 * Reads machine.ini into a MachineConfig, creates new machine folders, and checks that hard disk
 * folders do not overlap with anything they must stay clear of. Loading resolves the root, parses
 * the whole text, tests that the folders are there and then runs the overlap check. Making builds
 * the same config in memory and runs the same check before it creates anything, then writes
 * machine.ini as the last part of the contents, since that file is what marks a root as a machine.
 * Both paths store a resolved root, and the relative paths in machine.ini and in the drive links
 * are joined to it.
 */
#include "host/machine_folder.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>

#include "host/host_fault.h"
#include "host/system_files.h"
#include "platform/disk/fat_volume.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view INI_NAME = "machine.ini";
// Goes into machine.ini for each disk of a new machine, so it must itself pass valid_cluster or
// the machine could not be loaded again.
constexpr std::uint32_t DEFAULT_CLUSTER = 8192;
constexpr int BLANK_DISKETTES = 10;

// Returns a view into the caller's text, not a copy. The carriage return is in the set because the
// parser splits at the newline alone, so a file with DOS line ends would otherwise keep one on
// each value.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string upper(std::string_view text) {
  std::string result(text);
  // The cast to unsigned char is needed because toupper is undefined for the negative values that
  // bytes above 127 have where char is signed.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// weakly_canonical follows the links in the part of the path that exists and only tidies the rest,
// so this also works for a folder not made yet. A trailing slash can leave an empty last
// component, which would never match in lies_within, so it is dropped; the second condition leaves
// "/" itself alone.
fs::path resolved(const fs::path& path) {
  fs::path result = fs::weakly_canonical(fs::absolute(path));
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// One line of machine.ini at fault, said so that the user can find and mend it.
class IniReader {
 public:
  explicit IniReader(const fs::path& root) : file_((root / INI_NAME).string()) {}

  // Being noreturn, a call ends the parse at once, so the code after a failed check may rely on
  // what was checked.
  [[noreturn]] void fail(int line, const std::string& problem) const {
    throw HostFault(file_ + " line " + std::to_string(line) + ": " + problem);
  }
  [[noreturn]] void fail(const std::string& problem) const { throw HostFault(file_ + ": " + problem); }

 private:
  std::string file_;
};

// Accepts the text only if from_chars consumes all of it: "12x", "-1", an empty text and a number
// beyond 64 bits give nothing, not a partial value.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "40M" gives unit 1048576 and number 40, so 41943040 bytes. "40 M" is refused, since the blank
// stays behind when the letter is removed. Zero is refused too, and the limit is tested by
// division so that the product cannot wrap.
std::optional<std::uint64_t> parse_size(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) unit = 1024;
  if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) unit = 1024 * 1024;
  if (unit != 1) text.remove_suffix(1);
  const auto number = parse_number(text);
  if (!number || *number == 0 || *number > UINT64_MAX / unit) return std::nullopt;
  return *number * unit;
}

// A power of two has a single bit set, so clearing its lowest bit leaves zero: 8192 & 8191 is 0,
// while 6144 & 6143 is 4096. The value is still 64 bits wide here, so a huge one is refused before
// the parser narrows it.
bool valid_cluster(std::uint64_t cluster) {
  return cluster >= 512 && cluster <= 32768 && (cluster & (cluster - 1)) == 0;
}

// Expects upper case; callers pass the name through upper first.
bool is_hard_disk_letter(std::string_view name) {
  return name.size() == 1 && name[0] >= 'C' && name[0] <= 'Z';
}

// What one drive section has given so far. The flags record that a key was really there, which the
// value alone cannot tell, and the line is that of the section's header, where a missing key is
// reported.
struct DiskSection {
  HardDiskConfig disk;
  int line = 0;
  bool has_folder = false;
  bool has_cluster = false;
};

void write_text_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so a full disk may show only now; the stream is tested after it
  // for that reason.
  out.close();
  if (!out) throw HostFault("could not write " + path.string() + "; check the space and rights there");
}

// The result must be readable by parse_machine_ini, which demands both folder and cluster in each
// drive section.
std::string ini_text(const MachineConfig& config) {
  std::string text =
      "[machine]\n"
      "; 1: month-day-year and 12 hours; 44: day-month-year; 46: year-month-day\n"
      "country = " +
      std::to_string(config.country) + "\n";
  for (const HardDiskConfig& disk : config.hard_disks) {
    // C: is written as a relative path, which the parser joins to the root again, so the machine
    // folder can be moved as a whole.
    const fs::path folder = disk.letter == 'C' ? fs::path("C") : disk.folder;
    text += "\n[" + std::string(1, disk.letter) + "]\nfolder = " + folder.string() +
            "\ncluster = " + std::to_string(disk.cluster) + "\n";
    if (disk.letter == 'C') text += "; optional, with K or M: the disk is full at this size\n; size = 40M\n";
  }
  return text;
}

std::uint32_t new_serial() {
  static std::random_device device;
  return device();
}

void make_diskette(const fs::path& image, std::optional<std::string_view> label) {
  if (!platform::make_blank_image(image, platform::DisketteSize::k1440, new_serial(), label)) {
    throw HostFault("could not make the diskette " + image.string() + "; check the space and rights there");
  }
}

// The padding keeps the names in number order when sorted: 1 gives blank01.img and 10 gives
// blank10.img.
std::string blank_name(int number) {
  return std::string("blank") + (number < 10 ? "0" : "") + std::to_string(number) + ".img";
}

// Set while `zolve new` fills the folder, so that a run stopped half-way (Ctrl-C, a kill) leaves a
// folder that is known to be its own and can be made again.
constexpr const char* UNFINISHED_NAME = ".unfinished";

// Empties the folder but keeps the folder itself. Removal errors are dropped, so a caller that
// needs it empty has to look afterwards, as make_machine does.
void clear_folder(const fs::path& folder) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove_all(entry.path(), ignored);
}

void fill_machine(const MachineConfig& config) {
  // Relies on C: being the first hard disk, which make_machine ensures by adding it before the
  // extra ones.
  const fs::path c = config.hard_disks.front().folder;
  fs::create_directories(c / "DOS");
  fs::create_directory(c / "WINDOWS");
  write_text_file(c / "AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\DOS;C:\\~ZOLVE\r\n");
  write_text_file(c / "CONFIG.SYS", "FILES=30\r\nBUFFERS=20\r\n");
  write_system_files(config);

  fs::create_directory(config.shelf());
  const fs::path install = config.shelf() / "install.img";
  make_diskette(install, "INSTALL");
  write_install_diskette(install);
  for (int number = 1; number <= BLANK_DISKETTES; ++number) {
    make_diskette(config.shelf() / blank_name(number), std::nullopt);
  }
  // The target is relative and diskette_in joins it to the root, so the link survives a move of
  // the machine folder. B gets no link and starts empty.
  fs::create_symlink(fs::path("shelf") / "install.img", config.drive_link('A'));
  write_text_file(config.root / INI_NAME, ini_text(config));
}

}  // namespace

bool lies_within(const fs::path& path, const fs::path& folder) {
  const fs::path inner = resolved(path);
  const fs::path outer = resolved(folder);
  // Compares whole components, so /m/C2 does not lie within /m/C although the text begins alike.
  // If the inner path runs out first it lies above the folder, and that test must come before the
  // iterator is read.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Goes through the text once and stops at the first fault. Missing sections and keys are looked
// for only after the loop, because sections may come in any order.
MachineConfig parse_machine_ini(std::string_view text, const fs::path& root) {
  const IniReader ini(root);
  MachineConfig config;
  config.root = root;
  std::optional<int> country;
  // Ordered by letter, so hard_disks comes out with C: first however the file orders its sections.
  std::map<char, DiskSection> disks;
  std::set<std::string> sections;
  std::set<std::string> keys;
  std::string section;

  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // A last line without a newline needs its own case: npos + 1 wraps to 0, and the same text
    // would be read for ever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;

    if (line.front() == '[') {
      if (line.back() != ']') ini.fail(line_number, "a section name ends with ]");
      // The line starts with [ and ends with ], so it has at least two characters and the length
      // cannot wrap. An empty name is refused just below.
      section = upper(trim(line.substr(1, line.size() - 2)));
      if (section != "MACHINE" && !is_hard_disk_letter(section)) {
        ini.fail(line_number,
                 "unknown section [" + section + "]; use [machine] or a hard disk's letter C to Z");
      }
      if (!sections.insert(section).second) ini.fail(line_number, "[" + section + "] comes twice");
      if (section != "MACHINE") {
        // The entry is made even if no key follows, so an empty section is reported for its
        // missing folder instead of being passed over.
        DiskSection& disk = disks[section[0]];
        disk.disk.letter = section[0];
        disk.line = line_number;
      }
      continue;
    }

    // Only the first equals sign splits the line, so a folder's path may contain others.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) ini.fail(line_number, "expected key = value");
    const std::string key = upper(trim(line.substr(0, equals)));
    const std::string_view value = trim(line.substr(equals + 1));
    if (section.empty()) ini.fail(line_number, "the key " + key + " stands before any section");
    // The section is part of the entry, as in D.FOLDER, so different disks can each have the same
    // key.
    if (!keys.insert(section + "." + key).second)
      ini.fail(line_number, key + " comes twice in [" + section + "]");

    if (section == "MACHINE") {
      if (key != "COUNTRY") ini.fail(line_number, "unknown key " + key + " in [machine]; the key is country");
      const auto number = parse_number(value);
      if (!number || (*number != 1 && *number != 44 && *number != 46)) {
        ini.fail(line_number, "country must be 1, 44 or 46");
      }
      country = static_cast<int>(*number);
      continue;
    }

    DiskSection& disk = disks[section[0]];
    if (key == "FOLDER") {
      if (value.empty()) ini.fail(line_number, "folder needs a path");
      const fs::path folder(value);
      disk.disk.folder = folder.is_absolute() ? folder : root / folder;
      disk.has_folder = true;
    } else if (key == "CLUSTER") {
      const auto cluster = parse_number(value);
      if (!cluster || !valid_cluster(*cluster)) {
        ini.fail(line_number, "cluster must be a power of two from 512 to 32768");
      }
      disk.disk.cluster = static_cast<std::uint32_t>(*cluster);
      disk.has_cluster = true;
    } else if (key == "SIZE") {
      disk.disk.size = parse_size(value);
      // Nothing also stands for a size that was never given, so a bad value must fail here or it
      // would pass as no size at all.
      if (!disk.disk.size) ini.fail(line_number, "size must be a number of bytes, or of K or M, such as 40M");
    } else {
      ini.fail(line_number,
               "unknown key " + key + " in [" + section + "]; the keys are folder, cluster and size");
    }
  }

  if (!country) ini.fail("no country in [machine]; add country = 1, 44 or 46");
  config.country = *country;
  if (!disks.contains('C')) ini.fail("no [C] section; drive C: needs a folder");
  for (auto& [letter, disk] : disks) {
    if (!disk.has_folder) ini.fail(disk.line, "[" + std::string(1, letter) + "] needs folder = PATH");
    if (!disk.has_cluster) ini.fail(disk.line, "[" + std::string(1, letter) + "] needs cluster = BYTES");
    config.hard_disks.push_back(disk.disk);
  }
  return config;
}

MachineConfig load_machine(const fs::path& root, bool hard_disks_may_be_missing) {
  const fs::path absolute_root = resolved(root);
  const fs::path ini = absolute_root / INI_NAME;
  std::ifstream in(ini, std::ios::binary);
  if (!in) {
    throw HostFault("there is no machine at " + absolute_root.string() +
                    "; make one with `zolve new`, or name one with -m DIR");
  }
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MachineConfig config = parse_machine_ini(text, absolute_root);
  for (const HardDiskConfig& disk : config.hard_disks) {
    // The flag excuses only a path where nothing exists; a plain file in the folder's place is
    // still refused.
    if (!fs::is_directory(disk.folder) && !(hard_disks_may_be_missing && !fs::exists(disk.folder))) {
      throw HostFault("the folder " + disk.folder.string() + " of " + disk.letter +
                      ": is not there; make it, or change its folder in " + ini.string());
    }
  }
  check_hard_disk_folders(config);
  return config;
}

ExtraDisk parse_disk_option(std::string_view option) {
  const auto equals = option.find('=');
  // Without an equals sign the letter becomes empty, and the next test refuses it along with C,
  // which is the machine's own folder.
  const std::string letter = upper(option.substr(0, equals == std::string_view::npos ? 0 : equals));
  if (equals == std::string_view::npos || !is_hard_disk_letter(letter) || letter == "C") {
    throw HostFault("--disk wants D=FOLDER, with a drive letter from D to Z");
  }
  const fs::path folder(option.substr(equals + 1));
  if (!fs::is_directory(folder)) {
    throw HostFault("--disk " + letter + "=" + folder.string() + ": no such folder; name an existing folder");
  }
  // Resolved now, against the current directory, because a relative path written to machine.ini
  // would later be taken from the machine folder.
  return {letter[0], resolved(folder)};
}

MachineConfig make_machine(const fs::path& root, const std::vector<ExtraDisk>& extra_disks) {
  MachineConfig config;
  config.root = resolved(root);
  if (fs::exists(config.root / INI_NAME)) {
    throw HostFault("there is a machine at " + config.root.string() +
                    " already; use it, or name a new folder with -m DIR");
  }
  // A `zolve new` that was stopped before it wrote machine.ini left its mark: what is there is its own
  // half-made machine, which a new one may clear away.
  if (fs::exists(config.root / UNFINISHED_NAME)) clear_folder(config.root);
  // Also catches a half-made machine that could not be cleared completely.
  if (fs::exists(config.root) && !(fs::is_directory(config.root) && fs::is_empty(config.root))) {
    throw HostFault(config.root.string() +
                    " is there and is not an empty folder; name a new folder with -m DIR");
  }
  config.hard_disks.push_back({'C', config.root / "C", DEFAULT_CLUSTER, std::nullopt});
  for (const ExtraDisk& extra : extra_disks) {
    // The list already holds C: and the earlier extras, so one loop finds a clash with either.
    for (const HardDiskConfig& disk : config.hard_disks) {
      if (disk.letter == extra.letter) {
        throw HostFault(std::string("--disk names ") + extra.letter + ": twice; give each drive one folder");
      }
    }
    config.hard_disks.push_back({extra.letter, resolved(extra.folder), DEFAULT_CLUSTER, std::nullopt});
  }
  check_hard_disk_folders(config);

  // Must be noted before the root is created, since it decides whether a failure removes the root
  // or only empties it.
  const bool made_root = !fs::exists(config.root);
  try {
    fs::create_directories(config.root);
    write_text_file(config.root / UNFINISHED_NAME, "");
    fill_machine(config);
    fs::remove(config.root / UNFINISHED_NAME);
  } catch (...) {
    // Everything under the root is ours: the root was missing or empty when we began.
    std::error_code ignored;
    if (made_root) {
      fs::remove_all(config.root, ignored);
    } else {
      clear_folder(config.root);
    }
    throw;
  }
  return config;
}

// Does not look whether the image exists: a link that points nowhere still gives a path.
std::optional<fs::path> diskette_in(const MachineConfig& config, char drive) {
  // One readlink, which fails for anything but a link: a diskette drive looks at every DOS call.
  const fs::path link = config.drive_link(drive);
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long target without saying so, so a completely filled buffer counts as no
  // diskette rather than as a shortened path.
  if (length <= 0 || static_cast<std::size_t>(length) == buffer.size()) return std::nullopt;
  const fs::path target(std::string(buffer.data(), static_cast<std::size_t>(length)));
  return target.is_absolute() ? target : config.root / target;
}

void check_hard_disk_folders(const MachineConfig& config) {
  std::vector<std::pair<std::string, fs::path>> diskettes;
  for (const char drive : {'A', 'B'}) {
    if (auto image = diskette_in(config, drive)) {
      diskettes.emplace_back(std::string("the diskette in ") + drive + ":", *image);
    }
  }
  diskettes.emplace_back("the shelf", config.shelf());

  for (const HardDiskConfig& disk : config.hard_disks) {
    const std::string name = "the folder " + disk.folder.string() + " of " + disk.letter + ":";
    // Only this direction is refused. The usual folder C under the root passes, because the root
    // does not lie within it.
    if (lies_within(config.root, disk.folder)) {
      throw HostFault(name + " holds the machine; give " + disk.letter + ": a folder outside " +
                      config.root.string());
    }
    for (const auto& [what, image] : diskettes) {
      if (lies_within(image, disk.folder)) {
        throw HostFault(name + " holds " + what + "; give " + disk.letter +
                        ": a folder without diskette images");
      }
    }
    for (const HardDiskConfig& other : config.hard_disks) {
      // Testing one direction is enough, as the outer loop brings each pair round both ways. Two
      // letters with the same folder are refused too, since a folder lies within itself.
      if (other.letter != disk.letter && lies_within(other.folder, disk.folder)) {
        throw HostFault(name + " holds the folder of " + other.letter +
                        ":; give each hard disk a folder of its own");
      }
    }
  }
}

}  // namespace host
