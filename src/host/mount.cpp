/*
 * Shows the machine's hard disks to Linux as a FUSE mount, with one top-level directory per drive
 * letter. Mount::start checks the place, mounts it and starts two threads, one running the FUSE
 * loop and one waiting for the ending signals. A callback first settles whether its path is DOS's
 * business or a file of the folder's own, then works through as_caller, which starts a DOS program
 * for one request, or with_file, which borrows the resident process holding an open file. The turn
 * lock covers both the DOS calls and the table of open files. Built without FUSE, start checks the
 * place, prints a message and returns null.
 */
#include "host/mount.h"

#include <iostream>

#include "host/host_fault.h"

#if ZOLVE_WITH_FUSE

// Must come before fuse.h, which picks the callback signatures and struct layouts from it; the
// callbacks below have the libfuse 3 forms.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/disk/dos_names.h"

#endif

namespace host {

namespace fs = std::filesystem;

namespace {

// True also when the two are the same folder. Both paths are resolved first, so a symbolic link or
// ".." cannot hide the nesting, and weakly_canonical accepts a place that does not exist yet.
bool inside(const fs::path& place, const fs::path& folder) {
  const fs::path a = fs::weakly_canonical(place);
  const fs::path b = fs::weakly_canonical(folder);
  // Compares whole path components, not characters: /disks/c2 is not inside /disks/c, while
  // /disks/c/mnt is, because the folder's components run out before a difference appears.
  auto [end, rest] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end == b.end();
}

// Throws on the first disk whose folder holds the place. A mount inside a drive's folder would
// make the drive contain itself, and a DOS search there would come back into FUSE.
void check_place(const fs::path& place, const std::vector<HardDiskConfig>& disks) {
  for (const HardDiskConfig& disk : disks) {
    if (inside(place, disk.folder)) {
      throw HostFault("--mount " + place.string() + " lies inside the folder of drive " + disk.letter +
                      ":; mount the hard disks somewhere outside them");
    }
  }
}

}  // namespace

#if ZOLVE_WITH_FUSE

using namespace platform;

namespace {

constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
constexpr std::uint8_t ATTR_HIDDEN = 0x02;
constexpr std::uint8_t ATTR_SYSTEM = 0x04;
constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
// A DOS search returns hidden, system and directory entries only when asked for them; plain files
// come in any case. The value is 0x02 | 0x04 | 0x10 = 0x16.
constexpr std::uint8_t ATTR_SEARCH = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
constexpr std::size_t CHUNK = 32 * 1024;  // the most one DOS read or write moves here

// Gives a positive errno, which Impl::failed negates for FUSE. An error without a case of its own
// becomes EIO.
int errno_of(DosError error) {
  switch (error) {
    case DosError::none:
      return 0;
    case DosError::file_not_found:
    case DosError::path_not_found:
    // A search for one exact name that runs out of entries means the name is not there.
    case DosError::no_more_files:
    case DosError::invalid_drive:
      return ENOENT;
    case DosError::too_many_open_files:
      return EMFILE;
    case DosError::access_denied:
    case DosError::invalid_access:
      return EACCES;
    case DosError::invalid_handle:
      return EBADF;
    case DosError::insufficient_memory:
      return ENOMEM;
    case DosError::remove_current_directory:
    case DosError::sharing_violation:
    case DosError::lock_violation:
      return EBUSY;
    // EXDEV is what makes mv fall back to copying and deleting.
    case DosError::not_same_device:
      return EXDEV;
    case DosError::write_protected:
      return EROFS;
    case DosError::drive_not_ready:
    case DosError::wrong_disk:
      return ENOMEDIUM;
    case DosError::file_exists:
    case DosError::cannot_make:
      return EEXIST;
    case DosError::invalid_function:
      return ENOSYS;
    default:
      return EIO;
  }
}

// The DOS name of a Linux program: its command name upper-cased, the characters a DOS name may hold,
// at most eight of them.
std::string dos_program_name(pid_t pid) {
  // Stays empty for pid 0 or a process that has already ended, and the name then falls back to
  // LINUX.
  std::string comm;
  if (pid > 0) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::getline(file, comm);
  }
  std::string name;
  for (const char c : comm) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Characters that do not fit are skipped, not replaced, and the limit counts only those kept:
    // python3.11 gives PYTHON31, the dot being dropped and the last 1 being the ninth.
    if (name.size() < 8 && upper != '.' &&
        (std::isalnum(static_cast<unsigned char>(upper)) || is_name_character(upper)))
      name += upper;
  }
  return name.empty() ? "LINUX" : name;
}

// A Linux path in the mount, "/C/DIR/FILE.TXT": the drive and, for what lies on it, the DOS path.
struct Where {
  char drive = 0;    // 0 for the mount's own root
  std::string path;  // "C:\\DIR\\FILE.TXT", "C:\\" for the drive's root
  // Only a drive's root has three characters, as in "C:\", since where adds no trailing backslash
  // to longer paths. It is false for the mount's own root, whose path is empty, so callers test
  // drive as well.
  bool root() const { return path.size() == 3; }
};

// One entry of the open-file table, of one of two kinds: with host_fd at 0 or above it is a host
// file and psp and handle mean nothing; with host_fd at -1 DOS holds the file through psp and
// handle.
struct OpenFile {
  std::uint16_t psp = 0;  // the resident process that holds it
  std::uint16_t handle = 0;
  bool append = false;
  int host_fd = -1;  // a file of a name DOS cannot hold, open in the folder itself
};

}  // namespace

// The state behind a mount. Its address is handed to FUSE as private data and to both threads, so
// it must stay in place until they have been joined and the session destroyed.
struct Mount::Impl {
  fs::path place;
  std::vector<char> drives;
  // References, not owned: the Dos and the turn must outlive the mount.
  Dos& dos;
  platform::windows::Turn& turn;
  fuse* session = nullptr;
  std::thread loop;
  std::thread signals;
  // Atomic because the signal thread reads it without holding the turn. It is set once, at
  // destruction, and never cleared.
  std::atomic<bool> stopping{false};
  // Keyed by the number given to FUSE as fh. Reached only with the turn held.
  std::map<std::uint64_t, OpenFile> files;
  // Starts at 1 so that no open file has fh 0, which truncate and utimens take to mean that there
  // is no open file.
  std::uint64_t next_file = 1;

  // The host folder behind each drive letter, used only to reach files that DOS cannot name.
  std::map<char, fs::path> folders;

  Impl(fs::path place_, std::vector<char> drives_, Dos& dos_, platform::windows::Turn& turn_)
      : place(std::move(place_)), drives(std::move(drives_)), dos(dos_), turn(turn_) {}

  // A name that DOS cannot hold, in a directory that DOS can: the folder's own business, which DOS
  // never sees. Editors and sed save through such a temporary file, so the mount makes, writes and
  // removes it in the folder itself. A name DOS takes for a device (con.txt, aux.c) is one too: DOS
  // would reach the device. The host path, or nothing when the name is one for DOS.
  std::optional<fs::path> host_side(const char* linux_path) const {
    // With "/C/longfilename.txt" the last slash is at 2, the parent is "/C" and the name is too
    // long for DOS, so the result is that name in drive C's folder. A slash at 0 leaves only a
    // drive letter, which is never a host file.
    std::string_view full(linux_path);
    const std::size_t slash = full.find_last_of('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    const std::string_view name = full.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || (to_fcb_name(name) && !names_dos_device(name)))
      return std::nullopt;
    int error = 0;
    const std::string parent(full.substr(0, slash));
    // The parent has to be a DOS path itself. Below a directory whose name DOS cannot hold there
    // is no host side, and the path goes on to where, which refuses it.
    const auto directory = where(parent.c_str(), error);
    const auto folder = directory && directory->drive ? folders.find(directory->drive) : folders.end();
    if (folder == folders.end()) return std::nullopt;
    // Each DOS name of the path stands for the host name that sorts first of those it matches.
    fs::path host = folder->second;
    // Drops the "C:\" so that the loop walks the directory names alone; for a drive's root nothing
    // is left and the folder itself is the parent.
    std::string_view rest = std::string_view(directory->path).substr(3);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\\');
      const std::string part(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      std::optional<std::string> chosen;
      // With an error code an unreadable folder gives an empty listing instead of an exception,
      // which ends as nothing chosen and no host path.
      std::error_code failed;
      for (const auto& entry : fs::directory_iterator(host, failed)) {
        const std::string candidate = entry.path().filename().string();
        const auto dos = to_fcb_name(candidate);
        // Symbolic links are passed over, so the walk cannot leave the drive's folder through one.
        if (!dos || from_fcb_name(*dos) != part || !entry.is_directory() || entry.is_symlink()) continue;
        // The order of a directory listing is unspecified, so the smallest name is kept over the
        // whole scan instead of stopping at the first match.
        if (!chosen || candidate < *chosen) chosen = candidate;
      }
      if (!chosen) return std::nullopt;
      host /= *chosen;
    }
    return host / std::string(name);
  }

  // Works only inside a FUSE callback, where the context of the current request exists.
  static Impl& current() { return *static_cast<Impl*>(fuse_get_context()->private_data); }

  // Nothing when the path is not one the mount can have; `invalid` says what a bad name gives.
  std::optional<Where> where(const char* linux_path, int& error, int invalid = ENOENT) const {
    // Splits "/C/DIR/FILE.TXT" into drive C and "C:\DIR\FILE.TXT". Repeated and trailing slashes
    // are skipped, and the mount's own root succeeds with drive 0 and an empty path. `error` is
    // written only on failure.
    std::string_view rest(linux_path);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    Where found;
    if (rest.empty()) return found;
    const std::size_t slash = rest.find('/');
    const std::string_view letter = rest.substr(0, slash);
    // The request's letter is upper-cased before the search, so /c and /C are the same drive and
    // the letters in `drives` have to be upper case. A longer name becomes 0 and matches no drive.
    const char drive =
        letter.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))) : 0;
    if (std::find(drives.begin(), drives.end(), drive) == drives.end()) {
      error = ENOENT;
      return std::nullopt;
    }
    found.drive = drive;
    found.path = std::string(1, drive) + ":\\";
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    bool first = true;
    while (!rest.empty()) {
      const std::size_t end = rest.find('/');
      const std::string_view part = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (part.empty()) continue;
      // A name DOS cannot hold is never shortened into one it can: it is not a DOS path.
      const auto name = to_fcb_name(part);
      if (!name || part == "." || part == "..") {
        // Callers that make a name pass EINVAL, since the name is unacceptable; for lookups ENOENT
        // is right, as such a file cannot exist on the DOS side.
        error = invalid;
        return std::nullopt;
      }
      // The drive part already ends in a backslash, so only later names need one in front.
      if (!first) found.path += '\\';
      found.path += from_fcb_name(*name);
      first = false;
    }
    return found;
  }

  // Runs `body` as a DOS program named after the calling Linux program, with the machine's turn.
  // `body` gives 0 or an errno, negated as FUSE wants it.
  template <class Body>
  int as_caller(Body&& body) {
    const std::string name = dos_program_name(fuse_get_context()->pid);
    std::lock_guard lock(turn);
    // Checked after the lock is taken, because a request may have waited for the turn while the
    // mount was being destroyed.
    if (stopping) return -ENODEV;
    // Stands when the body leaves by an exception instead of returning. open_as_caller does that
    // on success and therefore does not go by this result.
    int result = -EIO;
    const ProgramImage image{[&](Process& process) {
                               result = body(process);
                               return 0;
                             },
                             {}};
    dos.start("C:\\" + name, image, "");
    return result;
  }

  // Runs `body` with the process that holds an open file current, with the machine's turn.
  template <class Body>
  int with_file(std::uint64_t id, Body&& body) {
    std::lock_guard lock(turn);
    if (stopping) return -ENODEV;
    // The lookup needs the turn too, since the same lock guards the table.
    const auto file = files.find(id);
    if (file == files.end()) return -EBADF;
    // A DOS handle has meaning only within its own process, so the holder is made current for the
    // call and the interrupted program's PSP is put back afterwards. Bodies given to with_file
    // should return normally, not throw.
    const std::uint16_t previous = dos.current_psp();
    dos.set_current_psp(file->second.psp);
    const int result = body(dos.calls(), file->second);
    dos.set_current_psp(previous);
    return result;
  }

  static int failed(DosError error) { return -errno_of(error); }

  // find_first on one name: its directory entry.
  static DosResult<FindData> entry(const DosCalls& calls, const std::string& path) {
    // Replaces the process's DTA, where find_first and find_next put their results, so it must not
    // be called in the middle of a find_next loop.
    FindData data;
    auto bytes = std::span(reinterpret_cast<std::uint8_t*>(&data), sizeof data);
    if (auto set = calls.set_dta(bytes); !set) return std::unexpected(set.error());
    if (auto found = calls.find_first(path, ATTR_SEARCH); !found) return std::unexpected(found.error());
    return data;
  }

  void fill_directory(struct stat& info) const {
    // Only the user running the machine gets access. getattr uses these values for the mount root
    // and drive roots as they are, and corrects them for files.
    info.st_mode = S_IFDIR | 0700;
    info.st_nlink = 2;
    info.st_uid = ::getuid();
    info.st_gid = ::getgid();
  }
};

namespace {

using Impl = Mount::Impl;

void* mount_init(fuse_conn_info* connection, fuse_config* config) {
  // Nothing is cached: a file's size changes when an open brings it back, and every lookup must be
  // seen by the machine.
  config->entry_timeout = 0;
  // With any of these timeouts above zero the kernel would answer from memory, and changes made by
  // DOS programs would go unseen.
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  // Reads then go by what the read callback returns, not by the size getattr gave earlier.
  config->direct_io = 1;
  config->kernel_cache = 0;
  // Without this libfuse renames a removed file that is still open to a hidden name of its own,
  // which is not a DOS name.
  config->hard_remove = 1;
  config->use_ino = 0;
  // The kernel then passes O_TRUNC along with the open instead of sending a separate truncate,
  // which lets open_as_caller turn it into a DOS create.
  if (connection->capable & FUSE_CAP_ATOMIC_O_TRUNC) connection->want |= FUSE_CAP_ATOMIC_O_TRUNC;
  // What init returns becomes the private data of later requests, so returning anything else would
  // break Impl::current.
  return fuse_get_context()->private_data;
}

// For system calls that give -1 and set errno. It has to wrap the call directly, before anything
// else can change errno.
int host_result(int status) {
  return status < 0 ? -errno : status;
}

int mount_getattr(const char* path, struct stat* info, fuse_file_info*) {
  Impl& mount = Impl::current();
  if (const auto host = mount.host_side(path)) {
    if (::lstat(host->c_str(), info) != 0) return -errno;
    return S_ISREG(info->st_mode) ? 0 : -ENOENT;  // a link or a folder there stays the folder's own
  }
  int error = 0;
  const auto where = mount.where(path, error);
  if (!where) return -error;
  *info = {};
  mount.fill_directory(*info);
  // The mount root and the drive roots have no directory entry to search for, so they are answered
  // without DOS and keep a time of zero.
  if (!where->drive || where->root()) return 0;
  return mount.as_caller([&](Process& process) {
    const auto data = Impl::entry(process.calls(), where->path);
    if (!data) return Impl::failed(data.error());
    const std::uint8_t attributes = data->attributes;
    if (!(attributes & ATTR_DIRECTORY)) {
      info->st_mode = S_IFREG | ((attributes & ATTR_READ_ONLY) ? 0400 : 0600);
      info->st_nlink = 1;
      info->st_size = data->size.get();
      // st_blocks counts units of 512 bytes, rounded up: 1000 bytes give (1000 + 511) / 512 = 2.
      info->st_blocks = (info->st_size + 511) / 512;
    }
    info->st_mtime = info->st_ctime = info->st_atime =
        static_cast<std::time_t>(unix_from_dos_datetime(data->datetime()));
    return 0;
  });
}

int mount_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                  fuse_readdir_flags) {
  Impl& mount = Impl::current();
  int error = 0;
  const auto where = mount.where(path, error);
  if (!where) return -error;
  // Offset 0 in each fill tells libfuse that the whole listing comes in this one call, so there is
  // no position to resume from.
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  if (!where->drive) {
    for (const char drive : mount.drives)
      fill(buffer, std::string(1, drive).c_str(), nullptr, 0, fuse_fill_dir_flags{});
    return 0;
  }
  return mount.as_caller([&](Process& process) {
    const DosCalls& calls = process.calls();
    const std::string pattern = where->path + (where->root() ? "*.*" : "\\*.*");
    FindData data;
    // The DTA is laid over `data`, so each find_next in the loop below refreshes `data` in place.
    auto bytes = std::span(reinterpret_cast<std::uint8_t*>(&data), sizeof data);
    if (auto set = calls.set_dta(bytes); !set) return Impl::failed(set.error());
    auto found = calls.find_first(pattern, ATTR_SEARCH);
    if (!found) {
      if (found.error() == DosError::no_more_files || found.error() == DosError::file_not_found) {
        // An empty directory; a directory that is not there fails.
        const auto self = where->root() ? DosResult<FindData>{} : Impl::entry(calls, where->path);
        if (!self) return Impl::failed(self.error());
        if (!where->root() && !(self->attributes & ATTR_DIRECTORY)) return -ENOTDIR;
        return 0;
      }
      return Impl::failed(found.error());
    }
    for (; found; found = calls.find_next()) {
      const std::string name(data.name_view());
      // DOS returns these two itself in a subdirectory but not in a root; they were filled in
      // above for both.
      if (name == "." || name == "..") continue;
      fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
    }
    return 0;
  });
}

std::uint16_t open_mode(int flags) {
  const int access = flags & O_ACCMODE;
  // Deny-none sharing lets a file held open by Linux still be opened by DOS programs, and the
  // other way round.
  const std::uint16_t mode = access == O_WRONLY ? OPEN_WRITE : access == O_RDWR ? OPEN_READ_WRITE : OPEN_READ;
  return static_cast<std::uint16_t>(mode | SHARE_DENY_NONE);
}

// Opens or creates as the caller; the process that did it stays resident and holds the file.
int open_as_caller(const char* path, fuse_file_info* info, bool create, std::uint8_t attributes) {
  Impl& mount = Impl::current();
  if (const auto host = mount.host_side(path)) {
    // O_NOFOLLOW makes the open of a symbolic link fail, in line with getattr, which hides links.
    // O_CLOEXEC keeps the descriptor out of programs the host process may start.
    const int flags = (info->flags & ~O_CREAT) | (create ? O_CREAT : 0) | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::open(host->c_str(), flags, (attributes & ATTR_READ_ONLY) ? 0400 : 0600);
    if (fd < 0) return -errno;
    std::lock_guard lock(mount.turn);
    info->fh = mount.next_file++;
    // append stays false because the descriptor carries O_APPEND itself, and Linux then writes at
    // the end whatever offset pwrite is given.
    mount.files.emplace(info->fh, OpenFile{0, 0, false, fd});
    info->direct_io = 1;
    return 0;
  }
  int error = 0;
  const auto where = mount.where(path, error, create ? EINVAL : ENOENT);
  if (!where) return -error;
  if (!where->drive || where->root()) return -EISDIR;
  // Opening with O_TRUNC empties the file: that is a create, and nothing is brought back for it.
  const bool replace = create || (info->flags & O_TRUNC);
  // Its psp of 0 marks failure until the body fills it in.
  OpenFile opened;
  const int result = mount.as_caller([&](Process& process) {
    const DosCalls& calls = process.calls();
    const auto handle =
        replace ? calls.create(where->path, attributes) : calls.open(where->path, open_mode(info->flags));
    if (!handle) return Impl::failed(handle.error());
    // Only the file stays: the standard handles would take entries of the open-file table.
    for (std::uint16_t standard = 0; standard < 5; ++standard) (void)calls.close(standard);
    opened = {process.psp(), *handle, (info->flags & O_APPEND) != 0};
    // A normal return would end the process, and DOS would close the file with it. Staying
    // resident keeps the handle valid until mount_release.
    throw ProgramExit{0, ProgramExit::Kind::resident, 0};
  });
  // The body leaves by staying resident, so success shows in what it noted.
  if (opened.psp == 0) return result;
  // as_caller has let go of the turn by now, so it is taken again for the table.
  std::lock_guard lock(mount.turn);
  info->fh = mount.next_file++;
  mount.files.emplace(info->fh, opened);
  info->direct_io = 1;
  return 0;
}

int mount_open(const char* path, fuse_file_info* info) {
  return open_as_caller(path, info, false, 0);
}

int mount_create(const char* path, mode_t mode, fuse_file_info* info) {
  // Only the owner's write bit counts: 0644 gives a plain file, 0444 a read-only one. The handle
  // from this create can still be written.
  return open_as_caller(path, info, true, (mode & S_IWUSR) ? 0 : ATTR_READ_ONLY);
}

// The folder's own file behind a FUSE handle, or -1 for a file that DOS holds.
int host_fd_of(std::uint64_t id) {
  Impl& mount = Impl::current();
  std::lock_guard lock(mount.turn);
  const auto file = mount.files.find(id);
  return file == mount.files.end() ? -1 : file->second.host_fd;
}

int mount_read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
  if (const int fd = host_fd_of(info->fh); fd >= 0)
    return host_result(static_cast<int>(::pread(fd, buffer, size, offset)));
  // A DOS seek takes a signed 32-bit position, so anything past that is simply end of file.
  if (offset > INT32_MAX) return 0;
  return Impl::current().with_file(info->fh, [&](const DosCalls& calls, OpenFile& file) {
    if (auto moved = calls.seek(file.handle, static_cast<std::int32_t>(offset), SeekFrom::start); !moved)
      return Impl::failed(moved.error());
    std::size_t done = 0;
    // A read of 100000 bytes goes as three chunks of 32768 and one of 1696. A chunk that comes
    // back short is the end of the file and stops the loop.
    while (done < size) {
      const std::size_t want = std::min(CHUNK, size - done);
      const auto got =
          calls.read(file.handle, std::span(reinterpret_cast<std::uint8_t*>(buffer) + done, want));
      // Bytes already moved are reported as a short read; the error is returned only when nothing
      // was read.
      if (!got) return done ? static_cast<int>(done) : Impl::failed(got.error());
      done += *got;
      if (*got < want) break;
    }
    return static_cast<int>(done);
  });
}

int mount_write(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
  if (const int fd = host_fd_of(info->fh); fd >= 0)
    return host_result(static_cast<int>(::pwrite(fd, buffer, size, offset)));
  // Refused as a whole, before any byte is written, if the end of the data would lie past what a
  // DOS seek can reach.
  if (offset + static_cast<off_t>(size) > INT32_MAX) return -EFBIG;
  return Impl::current().with_file(info->fh, [&](const DosCalls& calls, OpenFile& file) {
    // An appending file writes at its end as DOS knows it: the kernel's idea of the size may be that
    // of the stub the open found.
    const auto moved = file.append
                           ? calls.seek(file.handle, 0, SeekFrom::end)
                           : calls.seek(file.handle, static_cast<std::int32_t>(offset), SeekFrom::start);
    if (!moved) return Impl::failed(moved.error());
    std::size_t done = 0;
    // A size of 0 makes no DOS call, which matters because a DOS write of zero bytes cuts the file
    // at the current position.
    while (done < size) {
      const std::size_t want = std::min(CHUNK, size - done);
      const auto put =
          calls.write(file.handle, std::span(reinterpret_cast<const std::uint8_t*>(buffer) + done, want));
      if (!put) return done ? static_cast<int>(done) : Impl::failed(put.error());
      done += *put;
      // DOS reports a full disk as a short count, not as an error. What did fit is returned first,
      // and ENOSPC only when nothing fitted.
      if (*put < want) return done ? static_cast<int>(done) : -ENOSPC;
    }
    return static_cast<int>(done);
  });
}

int mount_fsync(const char*, int, fuse_file_info* info) {
  if (const int fd = host_fd_of(info->fh); fd >= 0) return host_result(::fsync(fd));
  return Impl::current().with_file(info->fh, [](const DosCalls& calls, OpenFile& file) {
    const auto done = calls.commit(file.handle);
    return done ? 0 : Impl::failed(done.error());
  });
}

int mount_release(const char*, fuse_file_info* info) {
  Impl& mount = Impl::current();
  std::lock_guard lock(mount.turn);
  const auto file = mount.files.find(info->fh);
  if (file == mount.files.end()) return 0;
  // Host files have psp 0 and must leave here, before end_resident is asked to end a process that
  // never existed.
  if (file->second.host_fd >= 0) {
    ::close(file->second.host_fd);
    mount.files.erase(file);
    return 0;
  }
  // Ending the holder closes the file, and gives its memory back.
  mount.dos.end_resident(file->second.psp);
  mount.files.erase(file);
  return 0;
}

int set_length(const DosCalls& calls, std::uint16_t handle, off_t size) {
  // The cast is sound because mount_truncate has already refused sizes above INT32_MAX.
  const auto cut = calls.cut_at(handle, static_cast<std::uint32_t>(size));
  return cut ? 0 : Impl::failed(cut.error());
}

int mount_truncate(const char* path, off_t size, fuse_file_info* info) {
  if (size > INT32_MAX) return -EFBIG;
  Impl& mount = Impl::current();
  // An open file is cut through its own handle, so its holder works on; the path is used only when
  // there is no handle.
  if (info && info->fh) {
    if (const int fd = host_fd_of(info->fh); fd >= 0) return host_result(::ftruncate(fd, size));
    return mount.with_file(info->fh, [&](const DosCalls& calls, OpenFile& file) {
      return set_length(calls, file.handle, size);
    });
  }
  if (const auto host = mount.host_side(path)) return host_result(::truncate(host->c_str(), size));
  int error = 0;
  const auto where = mount.where(path, error);
  if (!where) return -error;
  if (!where->drive || where->root()) return -EISDIR;
  return mount.as_caller([&](Process& process) {
    const DosCalls& calls = process.calls();
    // Emptying is a create and brings nothing back; any other length needs the file's data first.
    const auto handle =
        size == 0 ? calls.create(where->path, 0) : calls.open(where->path, OPEN_READ_WRITE | SHARE_DENY_NONE);
    if (!handle) return Impl::failed(handle.error());
    const int result = size == 0 ? 0 : set_length(calls, *handle, size);
    // The handle is closed whether or not the cut worked, and the first error is the one returned.
    const auto closed = calls.close(*handle);
    return result ? result : closed ? 0 : Impl::failed(closed.error());
  });
}

int mount_chmod(const char* path, mode_t mode, fuse_file_info*) {
  Impl& mount = Impl::current();
  if (const auto host = mount.host_side(path)) return host_result(::chmod(host->c_str(), mode & 07777));
  int error = 0;
  const auto where = mount.where(path, error);
  if (!where) return -error;
  if (!where->drive || where->root()) return -EPERM;
  return mount.as_caller([&](Process& process) {
    const DosCalls& calls = process.calls();
    const auto attributes = calls.get_attributes(where->path);
    if (!attributes) return Impl::failed(attributes.error());
    // Hidden, system and the other remaining bits are kept, so only read-only follows the mode:
    // attributes 0x03 with mode 0600 become 0x02, and with mode 0400 stay 0x03.
    std::uint8_t wanted = *attributes & ~(ATTR_DIRECTORY | 0x08);
    wanted = (mode & S_IWUSR) ? (wanted & ~ATTR_READ_ONLY) : (wanted | ATTR_READ_ONLY);
    // A directory made writable needs nothing from DOS, so the usual chmod 700 succeeds.
    if ((*attributes & ATTR_DIRECTORY) && !(wanted & ATTR_READ_ONLY)) return 0;
    const auto set = calls.set_attributes(where->path, wanted);
    return set ? 0 : Impl::failed(set.error());
  });
}

int mount_utimens(const char* path, const timespec times[2], fuse_file_info* info) {
  // Only the modification time, times[1], reaches DOS; an access time alone is accepted and
  // dropped.
  if (times[1].tv_nsec == UTIME_OMIT) return 0;
  const std::time_t moment = times[1].tv_nsec == UTIME_NOW ? std::time(nullptr) : times[1].tv_sec;
  Impl& mount = Impl::current();
  // Comes before the handle test, so an open host file, which has no DOS process, never gets to
  // with_file here.
  if (const auto host = mount.host_side(path))
    return host_result(::utimensat(AT_FDCWD, host->c_str(), times, AT_SYMLINK_NOFOLLOW));
  if (info && info->fh) {
    return mount.with_file(info->fh, [&](const DosCalls& calls, OpenFile& file) {
      const auto set = calls.set_datetime(file.handle, dos_datetime_from_unix(moment));
      return set ? 0 : Impl::failed(set.error());
    });
  }
  int error = 0;
  const auto where = mount.where(path, error);
  if (!where) return -error;
  // Roots have no entry to stamp; success keeps tools that copy times from failing on them.
  if (!where->drive || where->root()) return 0;
  return mount.as_caller([&](Process& process) {
    const DosCalls& calls = process.calls();
    const auto data = Impl::entry(calls, where->path);
    if (!data) return Impl::failed(data.error());
    // DOS keeps no time of its own for a directory.
    if (data->attributes & ATTR_DIRECTORY) return 0;
    // DOS sets a time through a handle, and an open for reading is enough, so read-only files can
    // be stamped as well.
    const auto handle = calls.open(where->path, OPEN_READ | SHARE_DENY_NONE);
    if (!handle) return Impl::failed(handle.error());
    const auto set = calls.set_datetime(*handle, dos_datetime_from_unix(moment));
    const auto closed = calls.close(*handle);
    return !set ? Impl::failed(set.error()) : closed ? 0 : Impl::failed(closed.error());
  });
}

// Runs one path call as the caller: `invalid` is what a name DOS cannot hold gives.
template <class Call>
int path_call(const char* path, int invalid, Call&& call) {
  Impl& mount = Impl::current();
  int error = 0;
  const auto where = mount.where(path, error, invalid);
  if (!where) return -error;
  if (!where->drive || where->root()) return -EPERM;
  return mount.as_caller([&](Process& process) {
    const DosResult<void> done = call(process.calls(), where->path);
    return done ? 0 : Impl::failed(done.error());
  });
}

int mount_mkdir(const char* path, mode_t) {
  return path_call(path, EINVAL, [](const DosCalls& calls, const std::string& dos_path) {
    return calls.make_directory(dos_path);
  });
}

int mount_rmdir(const char* path) {
  return path_call(path, ENOENT, [](const DosCalls& calls, const std::string& dos_path) {
    return calls.remove_directory(dos_path);
  });
}

int mount_unlink(const char* path) {
  if (const auto host = Impl::current().host_side(path)) {
    struct stat status {};
    if (::lstat(host->c_str(), &status) != 0) return -errno;
    // Links and folders give ENOENT, just as getattr says they are not there.
    return S_ISREG(status.st_mode) ? host_result(::unlink(host->c_str())) : -ENOENT;
  }
  return path_call(path, ENOENT,
                   [](const DosCalls& calls, const std::string& dos_path) { return calls.remove(dos_path); });
}

// A file of the folder's own renamed onto a DOS name: its bytes are written over that file through DOS,
// as a program's write would be, so that the monitor, the catalogue and the next backup see the change;
// then the folder's file goes.
int replace_from_host(Impl& mount, const fs::path& host, const char* to, unsigned int flags) {
  int error = 0;
  const auto target = mount.where(to, error, EINVAL);
  if (!target) return -error;
  if (!target->drive || target->root()) return -EPERM;
  struct stat status {};
  if (::lstat(host.c_str(), &status) != 0) return -errno;
  if (!S_ISREG(status.st_mode)) return -ENOENT;
  // Checked before the file is read into memory, as DOS could not hold it anyway.
  if (status.st_size > INT32_MAX) return -EFBIG;
  std::ifstream in(host, std::ios::binary);
  // Read in full before as_caller, so that the machine does not wait for its turn while the host
  // disk is read.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return -EIO;
  const int written = mount.as_caller([&](Process& process) {
    const DosCalls& calls = process.calls();
    const auto there = Impl::entry(calls, target->path);
    // Tested with the turn held, in the same DOS program that creates the file, so no DOS program
    // can make the name in between.
    if (there && (flags & RENAME_NOREPLACE)) return -EEXIST;
    if (there && (there->attributes & ATTR_DIRECTORY)) return -EISDIR;
    const auto handle = calls.create(target->path, (status.st_mode & S_IWUSR) ? 0 : ATTR_READ_ONLY);
    if (!handle) return Impl::failed(handle.error());
    const auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (std::size_t done = 0; done < data.size();) {
      const auto put = calls.write(*handle, data.subspan(done, std::min(CHUNK, data.size() - done)));
      // A count of 0 without an error is a full disk; going on would repeat the same write for
      // ever.
      if (!put || *put == 0) {
        (void)calls.close(*handle);
        return put ? -ENOSPC : Impl::failed(put.error());
      }
      done += *put;
    }
    // Stamped after the last write, since DOS would otherwise give the file the time of writing.
    const auto set = calls.set_datetime(*handle, dos_datetime_from_unix(status.st_mtim.tv_sec));
    const auto closed = calls.close(*handle);
    return !set ? Impl::failed(set.error()) : closed ? 0 : Impl::failed(closed.error());
  });
  // The source is removed only when all bytes are written and the target is closed, so on any
  // failure the host file is still there.
  if (written != 0) return written;
  return host_result(::unlink(host.c_str()));
}

int mount_rename(const char* from, const char* to, unsigned int flags) {
  // RENAME_NOREPLACE is the only flag handled; an exchange of two names is refused.
  if (flags & ~RENAME_NOREPLACE) return -EINVAL;
  Impl& mount = Impl::current();
  if (const auto host = mount.host_side(from)) {
    if (const auto host_target = mount.host_side(to)) {
      if ((flags & RENAME_NOREPLACE) && ::access(host_target->c_str(), F_OK) == 0) return -EEXIST;
      return host_result(::rename(host->c_str(), host_target->c_str()));
    }
    return replace_from_host(mount, *host, to, flags);
  }
  int error = 0;
  const auto source = mount.where(from, error);
  if (!source) return -error;
  // A DOS file cannot take a name DOS cannot hold; the EINVAL for that comes from here.
  const auto target = mount.where(to, error, EINVAL);
  if (!target) return -error;
  if (!source->drive || source->root() || !target->drive || target->root()) return -EPERM;
  if (source->drive != target->drive) return -EXDEV;
  return mount.as_caller([&](Process& process) {
    const DosCalls& calls = process.calls();
    // The source is looked up before the target is touched, so a rename from a missing name does
    // not cost the file under the new one.
    const auto moving = Impl::entry(calls, source->path);
    if (!moving) return Impl::failed(moving.error());
    // Linux names that differ only in case can become one DOS path. Without this return the step
    // below would remove the very file being renamed.
    if (source->path == target->path) return 0;
    // DOS renames only onto a free name: what the new name holds goes first, as Linux's rename does.
    if (const auto there = Impl::entry(calls, target->path)) {
      if (flags & RENAME_NOREPLACE) return -EEXIST;
      const bool directory = there->attributes & ATTR_DIRECTORY;
      // A directory may replace only a directory and a file only a file, as rename requires on
      // Linux.
      if (directory != bool(moving->attributes & ATTR_DIRECTORY)) return directory ? -EISDIR : -ENOTDIR;
      const auto removed = directory ? calls.remove_directory(target->path) : calls.remove(target->path);
      if (!removed)
        return removed.error() == DosError::access_denied && directory ? -ENOTEMPTY
                                                                       : Impl::failed(removed.error());
    }
    const auto renamed = calls.rename(source->path, target->path);
    return renamed ? 0 : Impl::failed(renamed.error());
  });
}

int mount_statfs(const char* path, struct statvfs* info) {
  Impl& mount = Impl::current();
  int error = 0;
  const auto where = mount.where(path, error);
  if (!where) return -error;
  *info = {};
  // Eight characters, a dot and three more: 8 + 1 + 3 = 12.
  info->f_namemax = 12;
  if (!where->drive) return 0;
  return mount.as_caller([&](Process& process) {
    // DOS numbers drives from 1 here, 0 being the current drive: 'C' - 'A' + 1 = 3.
    const auto space = process.calls().disk_free(static_cast<std::uint8_t>(where->drive - 'A' + 1));
    if (!space) return Impl::failed(space.error());
    // One cluster is one block: 8 sectors of 512 bytes give 4096. Widening first keeps the product
    // out of 16-bit range trouble.
    info->f_bsize = info->f_frsize = std::uint32_t(space->sectors_per_cluster) * space->bytes_per_sector;
    info->f_blocks = space->total_clusters;
    info->f_bfree = info->f_bavail = space->free_clusters;
    return 0;
  });
}

fuse_operations operations() {
  // Operations left null, such as symlink and link, are refused by libfuse with ENOSYS.
  fuse_operations ops{};
  ops.init = mount_init;
  ops.getattr = mount_getattr;
  ops.readdir = mount_readdir;
  ops.open = mount_open;
  ops.create = mount_create;
  ops.read = mount_read;
  ops.write = mount_write;
  ops.fsync = mount_fsync;
  ops.release = mount_release;
  ops.truncate = mount_truncate;
  ops.chmod = mount_chmod;
  ops.utimens = mount_utimens;
  ops.mkdir = mount_mkdir;
  ops.rmdir = mount_rmdir;
  ops.unlink = mount_unlink;
  ops.rename = mount_rename;
  ops.statfs = mount_statfs;
  return ops;
}

// The signals that end the machine: each unmounts first, then ends the process as it would have.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

Mount::Mount(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A place inside a drive's folder throws, while a missing /dev/fuse or a failed mount only prints
// a message and returns null, so callers must be ready to run without a mount.
std::unique_ptr<Mount> Mount::start(const fs::path& place, const std::vector<HardDiskConfig>& disks, Dos& dos,
                                    platform::windows::Turn& turn) {
  check_place(place, disks);
  if (!fs::exists("/dev/fuse")) {
    std::cerr << "zolve: there is no /dev/fuse here, so the machine runs without --mount; install fuse3 "
                 "(and load the fuse module) to mount its hard disks\n";
    return nullptr;
  }
  std::error_code ignored;
  // An error is ignored here because fuse_mount then fails on the missing directory and reports
  // it.
  fs::create_directories(place, ignored);
  std::vector<char> drives;
  for (const HardDiskConfig& disk : disks) drives.push_back(disk.letter);
  auto impl = std::make_unique<Impl>(place, std::move(drives), dos, turn);
  for (const HardDiskConfig& disk : disks) impl->folders.emplace(disk.letter, disk.folder);

  std::string program = "zolve";
  std::string option = "-o";
  std::string names = "fsname=zolve,subtype=zolve";
  // libfuse takes writable char pointers, hence the named strings; arguments[0] stands for the
  // program name, as in main.
  char* arguments[] = {program.data(), option.data(), names.data()};
  fuse_args args = FUSE_ARGS_INIT(3, arguments);
  const fuse_operations ops = operations();
  // libfuse copies the table, so `ops` may end with this function, while the Impl pointer is kept
  // and must live as long as the session.
  impl->session = fuse_new(&args, &ops, sizeof ops, impl.get());
  fuse_opt_free_args(&args);  // what fuse_new added to them is its own copy
  if (!impl->session || fuse_mount(impl->session, place.c_str()) != 0) {
    // The threads have not been started yet, so the session is all there is to undo.
    if (impl->session) fuse_destroy(impl->session);
    std::cerr << "zolve: cannot mount the hard disks at " << place.string()
              << ", so the machine runs without --mount; install fuse3 (fusermount3) and check the place\n";
    return nullptr;
  }

  // The ending signals are taken by a thread of their own, so that they unmount before the end.
  const sigset_t ending = ending_signals();
  // Blocked before the threads are made, because a new thread inherits the mask. A thread with
  // these signals open could receive one and end the process before the unmount.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  Impl* shared = impl.get();
  impl->loop = std::thread([shared] { fuse_loop(shared->session); });
  impl->signals = std::thread([shared, ending] {
    int signal_number = 0;
    sigwait(&ending, &signal_number);
    // Tells the destructor's wake-up apart from a real signal; the destructor does the unmounting
    // itself.
    if (shared->stopping) return;
    fuse_unmount(shared->session);
    // raise sends to the calling thread, so the signal has to be open here for its usual action to
    // follow.
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    std::raise(signal_number);
  });
  return std::unique_ptr<Mount>(new Mount(std::move(impl)));
}

// The thread that destroys the mount must not hold the turn: the loop may be waiting for it in a
// callback, and joining the loop would then never end.
Mount::~Mount() {
  // Set before the wake-up below, so that the signal thread returns instead of raising the signal,
  // and waiting requests give ENODEV.
  impl_->stopping = true;
  pthread_kill(impl_->signals.native_handle(), SIGTERM);
  // Joined before the unmount, so that the two threads do not both unmount the session.
  impl_->signals.join();
  // Only sets a flag. The loop may be asleep reading from the FUSE device, and the unmount on the
  // next line is what wakes it.
  fuse_exit(impl_->session);
  fuse_unmount(impl_->session);
  impl_->loop.join();
  // Only after the join, as the loop uses the session up to its last step.
  fuse_destroy(impl_->session);
  const sigset_t ending = ending_signals();
  // Gives the signals back their usual effect, now that nothing waits for them; this changes the
  // calling thread's mask only.
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

#else

// Empty but complete, since destroying a unique_ptr<Impl> needs the full type.
struct Mount::Impl {};

Mount::Mount(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Mount::~Mount() = default;

std::unique_ptr<Mount> Mount::start(const fs::path& place, const std::vector<HardDiskConfig>& disks,
                                    platform::Dos&, platform::windows::Turn&) {
  // Checked in this build as well, so a badly chosen place throws the same fault with or without
  // FUSE.
  check_place(place, disks);
  std::cerr << "zolve: this zolve was built without FUSE, so the machine runs without --mount; install "
               "libfuse3-dev and fuse3 and build again\n";
  return nullptr;
}

#endif

}  // namespace host
