#include "sequence_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "formats/control_files.h"
#include "host_files.h"

namespace sequence {

namespace fs = std::filesystem;
using fuzz::ChildResult;
using fuzz::last_lines;
using testing_support::read_file;
using testing_support::write_file;
using namespace std::chrono_literals;

namespace {

constexpr long MEMORY_GOAL_KILOBYTES = 32 * 1024;
// Under the sanitizers a program takes several times its own memory for their shadow and bookkeeping,
// so the goal is the optimised build's.
#ifdef ZOLVE_SEQUENCE_SANITIZED
constexpr bool MEMORY_GOAL_HOLDS = false;
#else
constexpr bool MEMORY_GOAL_HOLDS = true;
#endif

// Texts that only a failure prints; a step that is made to cause one names it among its allowed texts.
const std::vector<std::string> ERROR_TEXTS = {"Error ",
                                              "*Error*",
                                              "*Fatal*",
                                              "*Warning*",
                                              "Hell and high water",
                                              "Internal error",
                                              "corrupt",
                                              "Cannot ",
                                              "Warning :-",
                                              "Discrepency",
                                              "failed",
                                              "Failed",
                                              "Failure",
                                              "Invalid Parameter",
                                              "another Window",
                                              "Storage Reclaim",
                                              "Read Error",
                                              "Write Error",
                                              "Not restored",
                                              "No disks available",
                                              "Still no more",
                                              "Pending records exist",
                                              "Sanitizer",
                                              "runtime error:"};

// What the system and DOS keep in the roots of the hard disks: everything else there is the user's.
const std::set<std::string> SYSTEM_ENTRIES = {"AUTOEXEC.BAT", "AUTOEXEC.BAK", "CONFIG.SYS", "CONFIG.BAK",
                                              "COMMAND.COM",  "DOS",          "WINDOWS",    "~ZOLVE",
                                              "~ZOLVE.DAT",   "~ZOLVE.IDX",   "IO.SYS",     "MSDOS.SYS"};

const std::vector<std::string> NOT_FOUND = {"File not Found", "Path not Found", "File not found"};

// The command line's path, and whether it walks the subdirectories too.
std::string walked_path(const std::string& line, bool& below) {
  below = line.find(" /S") != std::string::npos;
  const std::size_t start = line.find(' ') + 1;
  return line.substr(start, line.find(' ', start) - start);
}

Version host_version(const fs::path& file) {
  return {read_file(file), dos_time_of(file)};
}

std::string dos_path_of(char drive, const fs::path& relative) {
  std::string text = relative.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return std::string(1, drive) + ":\\" + text;
}

}  // namespace

Runner::Runner(Machine& machine, UserFiles files) : machine_(machine), files_(std::move(files)) {
  outside_ = fuzz::snapshot(machine_.root(),
                            {machine_.root() / "machine", machine_.root() / "ddisk", machine_.place()});
}

std::string Runner::run(const Step& step) {
  std::string finding;
  if (step.kind == Kind::kill_run)
    finding = kill_step(step);
  else if (step.kind < Kind::set)
    finding = file_step(step);
  else
    finding = program_step(step);
  return finding.empty() ? check() : finding;
}

bool Runner::is_stub(const std::string& path) const {
  const auto found = files_.files.find(path);
  if (found == files_.files.end() || found->second.bytes.empty()) return false;
  std::error_code error;
  return fs::file_size(host_path(machine_.root(), path), error) == 0 && !error;
}

std::string Runner::file_step(const Step& step) {
  const bool exists = files_.files.contains(step.path);
  const bool directory_there = files_.directories.contains(parent_of(step.path));
  Version version = exists ? files_.files[step.path] : Version{};
  std::string bytes = version.bytes;
  std::string line;           // in the shell
  std::function<int()> work;  // through the mount: 0, or the errno of the call that failed
  const fs::path mounted = mount_path(machine_.place(), step.path);
  const auto with_fd = [](const fs::path& path, int flags, const std::function<bool(int)>& use) -> int {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const bool ok = use(fd);
    const int error = ok ? 0 : errno;
    return ::close(fd) != 0 && ok ? errno : error;
  };

  if (step.way == Way::host) return host_step(step, exists, version);

  switch (step.kind) {
    case Kind::make_file:
      if (!directory_there) return {};
      if (step.way == Way::shell) {
        const std::string word = "ledger" + std::to_string(step.content % 100000);
        line = "ECHO " + word + " > " + step.path;
        bytes = word + " \r\n";
      } else {
        bytes = content_of(step);
        work = [&] {
          return with_fd(mounted, O_WRONLY | O_CREAT | O_TRUNC, [&](int fd) {
            return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
          });
        };
      }
      break;
    case Kind::edit_file: {
      if (!exists) return {};
      const std::string patch = content_of(step);
      const std::size_t at = bytes.empty() ? 0 : step.content % bytes.size();
      if (bytes.size() < at + patch.size()) bytes.resize(at + patch.size());
      bytes.replace(at, patch.size(), patch);
      work = [&, patch, at] {
        return with_fd(mounted, O_RDWR, [&](int fd) {
          return ::pwrite(fd, patch.data(), patch.size(), static_cast<off_t>(at)) ==
                 static_cast<ssize_t>(patch.size());
        });
      };
      break;
    }
    case Kind::grow_file:
      if (!exists) return {};
      if (step.way == Way::shell) {
        line = "ECHO more >> " + step.path;
        bytes += "more \r\n";
      } else {
        const std::string tail = content_of(step);
        bytes += tail;
        work = [&, tail] {
          return with_fd(mounted, O_WRONLY | O_APPEND, [&](int fd) {
            return ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
          });
        };
      }
      break;
    case Kind::shrink_file: {
      if (!exists) return {};
      const std::size_t size = bytes.empty() ? 0 : step.size % bytes.size();
      bytes.resize(size);
      work = [&, size] {
        return with_fd(mounted, O_RDWR,
                       [&](int fd) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; });
      };
      break;
    }
    case Kind::date_file:
      // A Zolved-Out file keeps the date-time of its backup; the user dates files that are there.
      if (!exists || is_stub(step.path)) return {};
      work = [&] {
        const timespec times[2] = {{step.time, 0}, {step.time, 0}};
        return ::utimensat(AT_FDCWD, mounted.c_str(), times, 0) == 0 ? 0 : errno;
      };
      break;
    case Kind::rename_file:
    case Kind::rename_directory: {
      const bool directory = step.kind == Kind::rename_directory;
      const bool source = directory ? files_.directories.contains(step.path) : exists;
      const bool taken = files_.files.contains(step.target) || files_.directories.contains(step.target);
      if (step.way == Way::utility) {
        if (!files_.directories.contains(parent_of(step.target))) return {};
        User user(machine_, Trouble::none, 0, step.kilobytes);
        const ChildResult result = machine_.run("~REN " + step.path + " " + step.target, user);
        Expect expect;
        if (!source || taken) {
          expect.exit_codes = {1};
          expect.needs = {"File not Found"};
          expect.allows = {"Already exists"};
        } else {
          expect.needs = {step.path[0] == step.target[0] ? "renamed" : "moved"};
        }
        const std::string finding = judge("~REN", result, expect, user);
        if (!finding.empty()) return finding;
        if (source && !taken) files_.rename(step.path, step.target, true);
        return {};
      }
      // A Zolved-Out file is renamed with ~REN: renamed any other way, the catalogue no longer knows it.
      if (!source || taken || directory || is_stub(step.path)) return {};
      if (step.way == Way::shell && parent_of(step.target) != parent_of(step.path)) return {};
      if (step.way == Way::shell) {
        line = "REN " + step.path + " " + name_of(step.target);
      } else {
        work = [&] {
          return ::rename(mounted.c_str(), mount_path(machine_.place(), step.target).c_str()) == 0 ? 0
                                                                                                   : errno;
        };
      }
      break;
    }
    case Kind::delete_file:
      if (!exists) return {};
      if (step.way == Way::shell)
        line = "DEL " + step.path;
      else
        work = [&] { return ::unlink(mounted.c_str()) == 0 ? 0 : errno; };
      break;
    case Kind::make_directory:
      if (files_.directories.contains(step.path) || files_.files.contains(step.path)) return {};
      if (parent_of(step.path).size() > 2 && !files_.directories.contains(parent_of(step.path))) return {};
      if (step.way == Way::shell)
        line = "MD " + step.path;
      else
        work = [&] { return ::mkdir(mounted.c_str(), 0755) == 0 ? 0 : errno; };
      break;
    case Kind::remove_directory: {
      if (!files_.directories.contains(step.path) || !files_.files_in(step.path, true).empty()) return {};
      for (const std::string& directory : files_.directories)
        if (directory.starts_with(step.path + "\\")) return {};
      if (step.way == Way::shell)
        line = "RD " + step.path;
      else
        work = [&] { return ::rmdir(mounted.c_str()) == 0 ? 0 : errno; };
      break;
    }
    default:
      return {};
  }

  // The system takes a file whose size and date-time (to the 2 seconds DOS keeps) are those of its last
  // backup as unchanged: a user who changes a file keeps to that by not changing it twice in 2 seconds.
  if (exists && step.kind != Kind::date_file) {
    while (std::time(nullptr) / 2 * 2 <= version.time) std::this_thread::sleep_for(100ms);
  }
  User user(machine_, Trouble::none, 0, step.kilobytes);
  if (!line.empty()) {
    const std::string finding = judge(line, machine_.run(line, user), {}, user);
    if (!finding.empty()) return finding;
  } else {
    int error = 0;
    const std::string finding = judge("the mount", machine_.mounted([&] { error = work(); }, user), {}, user);
    if (!finding.empty()) return finding;
    if (error != 0) return "through the mount the call failed: " + std::string(std::strerror(error));
  }

  switch (step.kind) {
    case Kind::rename_file:
      files_.rename(step.path, step.target, false);
      break;
    case Kind::delete_file:
      files_.files.erase(step.path);
      break;
    case Kind::make_directory:
      files_.directories.insert(step.path);
      break;
    case Kind::remove_directory:
      files_.directories.erase(step.path);
      break;
    case Kind::date_file:
      files_.files[step.path].time = step.time / 2 * 2;
      break;
    default:
      // The date-time the write gave it is the one the user gave it.
      files_.files[step.path] = {bytes, dos_time_of(host_path(machine_.root(), step.path))};
      break;
  }
  return {};
}

// A new version of a file saved straight into the host's folder while the machine is off, over the file
// or its stub, past the monitor: the user then opens it, and finds what was saved.
std::string Runner::host_step(const Step& step, bool exists, const Version& version) {
  if (!exists) return {};
  while (std::time(nullptr) / 2 * 2 <= version.time) std::this_thread::sleep_for(100ms);
  const std::string bytes = content_of(step);
  const fs::path file = host_path(machine_.root(), step.path);
  write_file(file, bytes);
  files_.files[step.path] = {bytes, dos_time_of(file)};
  User user(machine_, Trouble::none, 0, step.kilobytes);
  const std::string line = "TYPE " + step.path;
  const std::string finding = judge(line, machine_.run(line, user), {}, user);
  if (!finding.empty()) return finding;
  if (is_stub(step.path)) return step.path + " is empty after " + line;
  return {};
}

bool Runner::any_user_file_under(const std::string& line) const {
  bool below = false;
  const std::string path = walked_path(line, below);
  if (files_.files.contains(path)) return true;
  const std::string directory = path.ends_with("\\*.*") ? path.substr(0, path.size() - 4) : path;
  return !files_.files_in(directory, below).empty();
}

void Runner::remember_backups(const std::string& line) {
  bool below = false;
  const std::string path = walked_path(line, below);
  const std::string directory = path.ends_with("\\*.*") ? path.substr(0, path.size() - 4) : path;
  std::vector<std::string> names = files_.files_in(directory, below);
  if (files_.files.contains(path)) names.push_back(path);
  for (const std::string& name : names) files_.remember_backup(name, files_.files[name]);
}

void Runner::note_enrolled(const std::string& output) {
  std::vector<int> labels;
  std::size_t at = 0;
  while ((at = output.find_first_of("LD", at)) != std::string::npos) {
    if (output.compare(at, 12, "Label ~ZOLVE") == 0) {
      labels.push_back(std::atoi(output.substr(at + 12, 5).c_str()));
    } else if (output.compare(at, 18, "Disk(s) Catalogued") == 0 && !labels.empty()) {
      primaries_.push_back(labels.front());  // of a pair, the first takes the pieces
      pool_may_be_full_ = false;
      labels.clear();
    }
    ++at;
  }
}

std::string Runner::program_step(const Step& step) {
  User user(machine_, step.trouble, step.blanks, step.kilobytes);
  std::set<std::string> stubs;
  for (const auto& [path, version] : files_.files)
    if (is_stub(path)) stubs.insert(path);
  const ChildResult result = machine_.run(step.line, user);
  note_enrolled(result.output);

  Expect expect;
  const bool mistaken_ctrl_c = user.made_mistake() && step.trouble == Trouble::ctrl_c;
  const bool nothing_there = !any_user_file_under(step.line);
  if (nothing_there) {
    expect.exit_codes.push_back(1);
    expect.allows = NOT_FOUND;
  }

  switch (step.kind) {
    case Kind::enrol:
      expect.exit_codes = {1};
      if (!mistaken_ctrl_c) expect.needs = {"Disk(s) Catalogued"};
      break;
    case Kind::evict:
    case Kind::backup:
      if (mistaken_ctrl_c) {
        // Refused a diskette, the run gives up: at a mount prompt, or at the ~ENROL it started.
        expect.exit_codes = {0, 1};
        expect.allows.push_back("Failure to mount disk");
        expect.allows.push_back("Still no more disks available");
      }
      expect_pool(expect);
      break;
    case Kind::open:
      if (mistaken_ctrl_c || !files_.files.contains(step.path)) {
        expect.exit_codes = {0, 1};
        expect.allows = NOT_FOUND;
      }
      break;
    case Kind::restore:
      if (mistaken_ctrl_c) {
        expect.exit_codes = {0, 1};
        expect.allows.push_back("Not restored, failure to mount disk");
      }
      // A directory the user removed may still be catalogued with its files' backups.
      expect.exit_codes.push_back(1);
      expect.allows.push_back("Path not Found");
      break;
    case Kind::keeper: {
      if (primaries_.empty()) {
        expect.exit_codes = {0, 5};  // an empty pool: the first disk record is not there to read
        expect.allows = {"Error "};
      }
      const int label = std::atoi(step.line.substr(8).c_str());
      if (step.line.ends_with("/DI")) inactive_.push_back(label);
      if (step.line.ends_with("/DA")) std::erase(inactive_, label);
      break;
    }
    case Kind::compact:
      if (!mistaken_ctrl_c) expect.needs = {"Compact on C Ending"};
      break;
    default:
      break;
  }
  // A program file that was moved out and is then refused at its prompt is run as the empty stub it is.
  if (mistaken_ctrl_c) {
    expect.exit_codes.push_back(126);
    expect.allows.push_back("Error in EXE file");
  }
  // A run killed between taking a piece's record and making its file leaves a record without a file:
  // the next purge of its disk's delete chain warns of it, as a warning only.
  if (killed_ && (step.kind == Kind::evict || step.kind == Kind::backup))
    expect.allows.push_back("Warning :- Cannot find");
  // With no diskette in the drive, ~ENROL cannot label it, and says so before it asks again.
  if (user.made_mistake() && step.trouble == Trouble::no_disk)
    expect.allows.push_back("Label creation failed");
  if (step.invalid) {
    expect.exit_codes = {9};
    expect.needs = {"Invalid Parameter"};
    expect.allows = {"Invalid Parameter"};
  }
  const std::string finding = judge(step.line, result, expect, user);
  if (!finding.empty()) return finding;
  if (step.invalid) return {};

  if (step.kind == Kind::evict || step.kind == Kind::backup) remember_backups(step.line);
  if (step.kind == Kind::del)
    for (const std::string& path : stubs)
      if (!fs::exists(host_path(machine_.root(), path))) files_.files.erase(path);
  if (step.kind == Kind::restore) return take_restored(step.line);
  if (step.kind == Kind::open && files_.files.contains(step.path) && !mistaken_ctrl_c && is_stub(step.path))
    return step.path + " is still Zolved-Out after TYPE opened it";
  return {};
}

void Runner::expect_pool(Expect& expect) const {
  // The disk records may show no disk the run may write to (the only active one full, say), or the
  // pool may have filled before a kill: the run then refuses once it has settled what a stopped run
  // left, which can give a disk its room back.
  if (pool_may_be_full_ || !(pool_has_room() || pending_disk() != 0)) {
    expect.exit_codes.push_back(1);
    expect.allows.push_back("No disks available");
  }
  // A run refuses at once when the pool has no disk it may write to.
  const bool any_active = std::any_of(primaries_.begin(), primaries_.end(), [&](int label) {
    return std::find(inactive_.begin(), inactive_.end(), label) == inactive_.end();
  });
  if (any_active) return;
  expect.exit_codes = {1};
  expect.allows = {"No disks available"};
}

int Runner::pending_disk() const {
  std::ifstream in(machine_.root() / "machine" / "C" / "~ZOLVE" / "~BACKUPS.CTL", std::ios::binary);
  formats::TBackupsHeader header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return 0;
  return header.PENDDISK.get();
}

bool Runner::pool_has_room() const {
  // ~DISKS.CTL: its header, then a record for each disk enrolled; a run writes to the first disk of a
  // pair, and to a simplex disk, when it is active, takes new files and has a cluster's room.
  std::ifstream in(machine_.root() / "machine" / "C" / "~ZOLVE" / "~DISKS.CTL", std::ios::binary);
  in.seekg(sizeof(formats::TDisksHeader));
  for (formats::TDiskRec disk{}; in.read(reinterpret_cast<char*>(&disk), sizeof disk);)
    if (disk.space() >= 1024 && disk.NXTFILEN.get() != 0 && disk.DISKDRV != ' ' && !disk.inactive())
      return true;
  return false;
}

std::string Runner::kill_step(const Step& step) {
  User user(machine_, Trouble::none, 0, step.kilobytes);
  std::map<fs::path, fs::file_time_type> written_before;
  for (const fs::path& image : machine_.images()) written_before[image] = fs::last_write_time(image);
  const ChildResult result = machine_.run(step.line, user, [&](std::string_view, double seconds) {
    return seconds * 1000 >= step.kill_after_ms;
  });
  std::vector<fs::path> written;  // by the killed run
  for (const fs::path& image : machine_.images()) {
    const auto before = written_before.find(image);
    if (before == written_before.end() || before->second != fs::last_write_time(image))
      written.push_back(image);
  }
  note_enrolled(result.output);
  if (!step.invalid) remember_backups(step.line);
  if (!result.killed) {
    Expect expect;
    expect.exit_codes = {0, 1, 9};
    expect.allows = ERROR_TEXTS;  // the run ended before the kill; what it said is the next check's
    const std::string finding = judge(step.line, result, expect, user);
    if (!finding.empty()) return finding;
  }
  // Booted again, the user does what the README says after a crash.
  for (const std::string line : {"~ZAUDIT /R", "~VAUDIT /R", "~MAUDIT /R", "~XAUDIT /R"}) {
    User checker(machine_, Trouble::none, 0, step.kilobytes);
    Expect expect;
    expect.exit_codes = {0, 1, 2, 3, 4};
    expect.allows = ERROR_TEXTS;
    const std::string finding = judge(line, machine_.run(line, checker), expect, checker);
    if (!finding.empty()) return finding;
  }
  // The README's user backs up C:; this one has D: too.
  killed_ = killed_ || result.killed;
  // A run killed after it had filled the pool, and perhaps the disk it then enrolled as well, may leave
  // no disk with room: the next run then refuses at once, as it does for an empty pool.
  if (result.killed && result.output.find(", disks available") != std::string::npos) pool_may_be_full_ = true;
  for (const std::string backup : {"~BACKUP C:\\*.* /S", "~BACKUP D:\\*.* /S"}) {
    User again(machine_, Trouble::none, 0, step.kilobytes);
    Expect expect;
    expect_pool(expect);
    expect.allows.push_back("Warning :- Cannot find");
    const ChildResult after = machine_.run(backup, again);
    // The kill may have struck once the run had filled the pool, before it said so: the next run then
    // refuses, which is right only when, with what the kill left settled, no disk has room.
    if (!pool_has_room()) {
      expect.exit_codes.push_back(1);
      expect.allows.push_back("No disks available");
    }
    note_enrolled(after.output);
    const std::string finding = judge(backup + " after the kill", after, expect, again);
    if (!finding.empty()) return finding;
    remember_backups(backup);
  }
  // A diskette that the kill struck in the middle of a write is settled when it is next mounted, which
  // the runs above need not do: the user looks at each one the killed run wrote, and then takes it out.
  // One of them may be a diskette that the killed ~ENROL labelled but never catalogued, whose label the
  // next disk enrolled took as well; left in the drive, it would be taken for that disk.
  for (const fs::path& image : written) {
    if (std::string failed = machine_.insert('A', image.string()); !failed.empty()) return failed;
    User looking(machine_, Trouble::none, 0, step.kilobytes);
    const std::string finding = judge("DIR A:\\ of " + image.filename().string() + " after the kill",
                                      machine_.run("DIR A:\\", looking), {}, looking);
    if (!finding.empty()) return finding;
  }
  if (!written.empty()) return machine_.eject('A');
  return {};
}

std::string Runner::take_restored(const std::string& line) {
  // The generation as at a day: the newest whose date-time is not after the start of that day.
  std::int64_t as_at = -1;
  const std::size_t switch_at = line.find(" /A ");
  if (switch_at != std::string::npos) {
    std::tm day{};
    day.tm_mon = std::atoi(line.substr(switch_at + 4, 2).c_str()) - 1;
    day.tm_mday = std::atoi(line.substr(switch_at + 7, 2).c_str());
    day.tm_year = 100 + std::atoi(line.substr(switch_at + 10, 2).c_str());
    day.tm_isdst = -1;
    as_at = std::mktime(&day);
  }
  std::string finding;
  for_each_user_entry([&](const std::string& path, const fs::path& file, bool directory) {
    if (directory) {
      if (name_of(path) != "~ZOLVE.TMP") files_.directories.insert(path);
      return true;
    }
    const auto known = files_.files.find(path);
    const Version now = host_version(file);
    if (known != files_.files.end() && (known->second == now || is_stub(path))) return true;
    if (!files_.was_backed_up(path, now)) {
      finding = line + " left " + path + " with " + std::to_string(now.bytes.size()) +
                " bytes that are none of its backups";
      return false;
    }
    if (as_at >= 0 && now.time > as_at) {
      finding = line + " brought back a version of " + path + " dated after the day asked for";
      return false;
    }
    files_.files[path] = now;
    return true;
  });
  return finding;
}

std::string Runner::judge(const std::string& what, const ChildResult& result, const Expect& expect,
                          const User& user) {
  const std::string tail = "\n  its last output:\n" + last_lines(result.output, 20);
  if (!user.problem().empty()) return what + ": " + user.problem() + tail;
  if (result.timed_out) return what + " hung" + tail;
  if (result.signal != 0 && !result.killed)
    return what + " crashed, signal " + std::to_string(result.signal) + tail;
  if (result.exit_code == 125) return what + " ended with a host fault" + tail;
  if (result.idled) return what + " waited for a key at a prompt the user could not answer" + tail;
  if (MEMORY_GOAL_HOLDS && result.peak_kilobytes > MEMORY_GOAL_KILOBYTES)
    return what + " took " + std::to_string(result.peak_kilobytes) + " KB of memory, more than 32 MB";
  if (result.killed) return {};
  if (std::find(expect.exit_codes.begin(), expect.exit_codes.end(), result.exit_code) ==
      expect.exit_codes.end())
    return what + " ended with exit code " + std::to_string(result.exit_code) + tail;
  for (const std::string& text : expect.needs)
    if (result.output.find(text) == std::string::npos) return what + " did not say \"" + text + "\"" + tail;
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    if (end == std::string::npos) end = result.output.size();
    const std::string_view line(result.output.data() + start, end - start);
    start = end + 1;
    const auto has = [&](const std::string& text) { return line.find(text) != std::string_view::npos; };
    if (std::any_of(ERROR_TEXTS.begin(), ERROR_TEXTS.end(), has) &&
        std::none_of(expect.allows.begin(), expect.allows.end(), has))
      return what + " printed an error: " + std::string(line) + tail;
  }
  return {};
}

std::string Runner::check() {
  std::string finding = check_files();
  if (!finding.empty()) return finding;
  for (const std::string line : {"~ZAUDIT", "~VAUDIT", "~MAUDIT", "~XAUDIT"}) {
    User user(machine_, Trouble::none, 0, 1440);
    Expect expect;
    // An informatory message is no error: the first three checkers count it in their exit code 1.
    if (line != "~XAUDIT") expect.exit_codes = {0, 1};
    finding = judge(line, machine_.run(line, user), expect, user);
    if (!finding.empty()) return finding;
  }
  finding = check_diskettes();
  if (!finding.empty()) return finding;
  const std::vector<std::string> outside = fuzz::differences(
      outside_, fuzz::snapshot(machine_.root(),
                               {machine_.root() / "machine", machine_.root() / "ddisk", machine_.place()}));
  if (!outside.empty()) return "a program changed a file outside the machine: " + outside.front();
  return {};
}

std::string Runner::check_files() {
  std::set<std::string> seen;
  std::string finding;
  for_each_user_entry([&](const std::string& path, const fs::path& file, bool directory) {
    seen.insert(path);
    if (name_of(path) == "~ZOLVE.TMP") {
      finding = "the staging directory " + path + " is left after the run";
    } else if (directory) {
      if (!files_.directories.contains(path))
        finding = "the directory " + path + " is there, the user made none";
    } else {
      finding = check_file(path, host_version(file));
    }
    return finding.empty();
  });
  if (!finding.empty()) return finding;
  for (const auto& [path, version] : files_.files)
    if (!seen.contains(path)) return path + " is gone";
  for (const std::string& path : files_.directories)
    if (!seen.contains(path)) return "the directory " + path + " is gone";
  return {};
}

std::string Runner::check_file(const std::string& path, const Version& now) const {
  const auto known = files_.files.find(path);
  if (known == files_.files.end()) return path + " is there, though the user has no such file";
  if (now == known->second) return {};
  if (now.bytes.empty() && !known->second.bytes.empty()) {
    if (now.time != 0) return path + " is an empty stub with a date-time";
    if (!files_.was_backed_up(path, known->second))
      return path + " is Zolved-Out, but its bytes never went to a backup";
    return {};
  }
  if (now.bytes != known->second.bytes)
    return path + " holds " + std::to_string(now.bytes.size()) + " bytes that are not the " +
           std::to_string(known->second.bytes.size()) + " the user gave it";
  return path + " has the date-time " + std::to_string(now.time) + ", the user gave it " +
         std::to_string(known->second.time);
}

void Runner::for_each_user_entry(
    const std::function<bool(const std::string&, const fs::path&, bool)>& visit) const {
  for (const auto& [drive, folder] :
       {std::pair{'C', machine_.root() / "machine" / "C"}, std::pair{'D', machine_.root() / "ddisk"}}) {
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator();
         ++entry) {
      const std::string path = dos_path_of(drive, fs::relative(entry->path(), folder));
      if (entry.depth() == 0 && SYSTEM_ENTRIES.contains(name_of(path))) {
        entry.disable_recursion_pending();
        continue;
      }
      if (!visit(path, entry->path(), entry->is_directory())) return;
    }
  }
}

std::string Runner::check_diskettes() {
  for (const fs::path& image : machine_.images()) {
    const ChildResult result = fuzz::run_child({"fsck.fat", "-n", image.string()}, machine_.root(), "", 30s);
    // Clean, it says its version and one line of totals.
    const auto lines = std::count(result.output.begin(), result.output.end(), '\n');
    if (result.exit_code != 0 || lines > 2)
      return "fsck.fat -n finds " + image.filename().string() + " damaged:\n" + last_lines(result.output, 10);
  }
  return {};
}

std::string Runner::read_back_all() {
  std::vector<std::string> stubs;
  for (const auto& [path, version] : files_.files)
    if (is_stub(path)) stubs.push_back(path);
  for (const std::string& path : stubs) {
    User user(machine_, Trouble::none, 0, 1440);
    const std::string line = "TYPE " + path;
    std::string finding = judge(line, machine_.run(line, user), {}, user);
    if (finding.empty() && is_stub(path)) finding = path + " did not come back when TYPE opened it";
    if (finding.empty()) finding = check_files();
    if (!finding.empty()) return "reading back every file: " + finding;
  }
  return {};
}

}  // namespace sequence
