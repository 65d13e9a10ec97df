/*
 * Decides which host names DOS can see and keeps a listing of each directory, found by device and
 * inode. Reads go through one check that compares the directory's modification time with the one
 * remembered and reads the directory again when they differ. The volume's own additions and
 * removals are patched into the listing instead, which then takes over the new time. A reread or a
 * reported change gives the listing a new number, by which a caller can tell that it moved on.
 */
#include "platform/disk/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disk/folder_host.h"

namespace platform::folder {

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads the directory; the status is taken first, so that a change during the read leaves an older
// time behind and the next call reads again.
DosResult<Names> read_names(int directory) {
  // Opening "." gives a read position of its own, and closedir then closes this copy and not the
  // caller's descriptor.
  const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return fail_errno();
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return fail_errno();
  }
  Names names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string host = entry->d_name;
    const std::optional<FcbName> name = dos_name_of(host);
    // This spares links a status call. Where the host file system reports no type, fstatat shows
    // the link itself and visible_kind turns it away.
    if (!name || entry->d_type == DT_LNK) continue;
    struct stat status {};
    if (::fstatat(directory, host.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!visible_kind(status)) continue;
    const auto [place, fresh] = names.try_emplace(*name, HostName{host, S_ISDIR(status.st_mode)});
    // Host names that differ only in case share one DOS name. The lower in byte order wins, so
    // "README" beats "readme" in whatever order readdir gives them.
    if (!fresh && host < place->second.name) place->second = HostName{host, S_ISDIR(status.st_mode)};
  }
  ::closedir(stream);
  return names;
}

}  // namespace

std::optional<FcbName> dos_name_of(std::string_view host) {
  if (host == "." || host == "..") return std::nullopt;
  // A file named as a device could never be opened: DOS would reach the device.
  const std::optional<FcbName> name = to_fcb_name(host);
  if (!name || names_dos_device(host)) return std::nullopt;
  const std::string spelled = from_fcb_name(*name);
  // The name must survive the way to DOS form and back, letter case aside: "readme.txt" matches
  // "README.TXT", but a name that came back shortened or altered is hidden, as it would stand for
  // a different host name.
  if (spelled.size() != host.size()) return std::nullopt;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (upper_case(host[i]) != spelled[i]) return std::nullopt;
  }
  return name;
}

DosResult<SharedDirectory> share_directory(Fd directory) {
  struct stat status {};
  if (::fstat(directory.get(), &status) != 0) return fail_errno();
  return std::make_shared<const OpenDirectory>(
      OpenDirectory{std::move(directory), {status.st_dev, status.st_ino}});
}

DosResult<SharedDirectory> open_shared_directory(int parent, const std::string& name) {
  DosResult<Fd> opened = open_directory_at(parent, name);
  if (!opened) return fail(opened.error());
  return share_directory(std::move(*opened));
}

DosResult<NameCache::Listing*> NameCache::fresh(const OpenDirectory& directory) {
  struct stat status {};
  if (::fstat(directory.get(), &status) != 0) return fail_errno();
  // A directory not met before gets an empty listing here, whose unset `read` forces the first
  // read.
  Listing& listing = listings_[directory.key];
  if (!listing.read || !same_time(listing.modified, status.st_mtim)) {
    DosResult<Names> names = read_names(directory.get());
    if (!names) {
      // Dropping the entry keeps old names from being served after a failed read; `listing`
      // dangles from here on.
      listings_.erase(directory.key);
      return fail(names.error());
    }
    listing.names = std::move(*names);
    listing.modified = status.st_mtim;
    // The clock is shared by the listings, so one erased at 7 and read again comes back with a
    // higher number.
    listing.changes = ++clock_;
    listing.read = true;
  }
  return &listing;
}

DosResult<const Names*> NameCache::names(const OpenDirectory& directory) {
  DosResult<Listing*> listing = fresh(directory);
  if (!listing) return fail(listing.error());
  return &(*listing)->names;
}

DosResult<std::uint64_t> NameCache::changes(const OpenDirectory& directory) {
  DosResult<Listing*> listing = fresh(directory);
  if (!listing) return fail(listing.error());
  return (*listing)->changes;
}

DosResult<std::pair<const Names*, std::uint64_t>> NameCache::listing(const OpenDirectory& directory) {
  DosResult<Listing*> listing = fresh(directory);
  if (!listing) return fail(listing.error());
  // Names and number come from one check; two separate calls could have a reread between them and
  // not match.
  return std::pair<const Names*, std::uint64_t>{&(*listing)->names, (*listing)->changes};
}

// To be called once the host directory has changed: the time taken here keeps the next check from
// rereading for the volume's own change.
void NameCache::after_own_change(const OpenDirectory& directory, Listing& listing) {
  listing.changes = ++clock_;
  struct stat status {};
  if (::fstat(directory.get(), &status) == 0) listing.modified = status.st_mtim;
}

void NameCache::added(const OpenDirectory& directory, const FcbName& name, HostName host) {
  const auto found = listings_.find(directory.key);
  // A directory without a listing needs no patch, as its first use reads it whole.
  if (found == listings_.end()) return;
  found->second.names[name] = std::move(host);
  after_own_change(directory, found->second);
}

void NameCache::removed(const OpenDirectory& directory, const FcbName& name) {
  const auto found = listings_.find(directory.key);
  if (found == listings_.end()) return;
  found->second.names.erase(name);
  after_own_change(directory, found->second);
}

// Moves the number only. The names and the remembered time stay, so a differing time still brings
// a reread.
void NameCache::changed(const OpenDirectory& directory) {
  if (const auto found = listings_.find(directory.key); found != listings_.end())
    found->second.changes = ++clock_;
}

// Pointers handed out for this directory's names are invalid after this.
void NameCache::forget(const OpenDirectory& directory) {
  listings_.erase(directory.key);
}

}  // namespace platform::folder
