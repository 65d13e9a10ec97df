#include <algorithm>
#include <cstring>

#include "platform/dos/dos_impl.h"

namespace platform {

namespace {

constexpr std::size_t KEPT_SEARCHES = 256;

std::string child_path(const std::string& directory, const FcbName& name) {
  return directory.empty() ? from_fcb_name(name) : directory + "\\" + from_fcb_name(name);
}

// DOS returns hidden, system and directory entries only when the search asks for them.
bool wanted(const DirEntry& entry, std::uint8_t attributes) {
  const std::uint8_t special = entry.attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
  return (special & ~attributes) == 0;
}

DirEntry dot_entry(std::string_view dots) {
  DirEntry entry;
  entry.name.fill(' ');
  for (std::size_t i = 0; i < dots.size(); ++i) entry.name[i] = '.';
  entry.attributes = ATTR_DIRECTORY;
  return entry;
}

void fill_find_data(std::span<std::uint8_t> dta, std::uint32_t id, const DirEntry& entry) {
  if (dta.size() < sizeof(FindData)) return;
  FindData data;
  for (int i = 0; i < 4; ++i)
    data.reserved[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
  data.attributes = entry.attributes;
  data.time = entry.datetime.time();
  data.date = entry.datetime.date();
  data.size = entry.size;
  const std::string name =
      entry.name[0] == '.' ? std::string(entry.name[1] == '.' ? ".." : ".") : from_fcb_name(entry.name);
  std::memcpy(data.name.data(), name.data(), std::min<std::size_t>(name.size(), 12));
  std::memcpy(dta.data(), &data, sizeof(FindData));
}

// A pattern without wildcards names one entry, which is looked up by name and not by listing the
// directory: ~RESTORE finds each file it brings back this way, in directories of thousands.
bool one_name(const FcbName& pattern) {
  return pattern[0] != '.' && std::find(pattern.begin(), pattern.end(), '?') == pattern.end();
}

DosResult<std::vector<DirEntry>> only_entry(Volume& volume, const std::string& path) {
  auto entry = volume.stat(path);
  if (!entry && entry.error() == DosError::file_not_found) return std::vector<DirEntry>{};
  if (!entry) return fail(entry.error());
  return std::vector<DirEntry>{*entry};
}

// Whether the directory may have changed since it was listed, so that each entry must be looked at again.
bool changed_since_listed(Volume& volume, Search& search) {
  if (!search.changes || search.volume.lock().get() != &volume) return true;
  const DosResult<std::uint64_t> now = volume.changes(search.directory);
  if (now && *now == *search.changes) return false;
  search.changes.reset();  // once changed, looked at again until the end
  return true;
}

}  // namespace

std::optional<DirEntry> next_match(Volume& volume, Search& search) {
  const bool look_again =
      search.next < search.entries.size() && !search.looked_up && changed_since_listed(volume, search);
  while (search.next < search.entries.size()) {
    const DirEntry listed = search.entries[search.next++];
    if (listed.name[0] == '.') return listed;
    if (search.attributes == ATTR_VOLUME || !look_again) return listed;
    // Look again: the entry may have been renamed, deleted or changed since the search began.
    auto now = volume.stat(child_path(search.directory, listed.name));
    if (!now || !wanted(*now, search.attributes)) continue;
    return *now;
  }
  return std::nullopt;
}

std::uint32_t Dos::Impl::start_search(Search search) {
  if (searches.size() >= KEPT_SEARCHES) searches.erase(searches.begin());
  const std::uint32_t id = next_search++;
  searches.emplace(id, std::move(search));
  return id;
}

namespace {

DosResult<Search> begin_search(const Dos::Impl& dos, std::string_view pattern_path, std::uint8_t attributes,
                               std::shared_ptr<Volume>& disk) {
  auto where = dos.resolve(pattern_path, true);
  if (!where)
    return fail(where.error() == DosError::file_not_found ? DosError::no_more_files : where.error());
  if (where->device != Device::none) return fail(DosError::no_more_files);
  auto mounted = dos.volume(where->drive);
  if (!mounted) return fail(mounted.error());
  disk = *mounted;
  const auto [directory, last] = split_parent(where->path);
  Search search;
  search.drive = where->drive;
  search.directory = std::string(directory);
  search.attributes = attributes;
  const auto pattern = to_fcb_pattern(last.empty() ? "*.*" : last);
  if (!pattern) return fail(DosError::no_more_files);
  search.pattern = *pattern;
  if (attributes == ATTR_VOLUME) {
    if (auto label = disk->volume_label(); label && directory.empty()) {
      DirEntry entry;
      std::memcpy(entry.name.data(), label->text.data(), 11);
      entry.attributes = ATTR_VOLUME;
      search.entries.push_back(entry);
    }
    return search;
  }
  // Taken before the listing: a change made while it is read moves the number past this one. One name
  // is looked up as the search begins, and its entry is given at once, so it needs none.
  search.volume = disk;
  search.looked_up = one_name(search.pattern);
  if (!search.looked_up) {
    if (auto changes = disk->changes(search.directory)) search.changes = *changes;
  }
  auto listed = search.looked_up ? only_entry(*disk, child_path(search.directory, search.pattern))
                                 : disk->list(search.directory);
  if (!listed)
    return fail(listed.error() == DosError::file_not_found ? DosError::path_not_found : listed.error());
  if (!search.directory.empty() && (attributes & ATTR_DIRECTORY)) {
    const auto own = disk->stat(search.directory);
    for (DirEntry dots : {dot_entry("."), dot_entry("..")}) {
      if (own) dots.datetime = own->datetime;
      if (fcb_matches(search.pattern, dots.name)) search.entries.push_back(dots);
    }
  }
  for (const DirEntry& entry : *listed) {
    if (fcb_matches(search.pattern, entry.name) && wanted(entry, attributes)) search.entries.push_back(entry);
  }
  return search;
}

}  // namespace

DosReply Dos::Impl::find_first(const DosCall& call) {
  std::shared_ptr<Volume> disk;
  auto search = begin_search(*this, call.path, static_cast<std::uint8_t>(call.attributes), disk);
  if (!search)
    return error_reply(search.error() == DosError::file_not_found ? DosError::no_more_files : search.error());
  auto first = next_match(*disk, *search);
  if (!first) return error_reply(DosError::no_more_files);
  fill_find_data(dta, start_search(std::move(*search)), *first);
  return {};
}

DosReply Dos::Impl::find_next(const DosCall&) {
  if (dta.size() < sizeof(FindData)) return error_reply(DosError::no_more_files);
  std::uint32_t id = 0;
  for (int i = 0; i < 4; ++i) id |= std::uint32_t(dta[static_cast<std::size_t>(i)]) << (8 * i);
  const auto found = searches.find(id);
  if (found == searches.end()) return error_reply(DosError::no_more_files);
  auto disk = volume(found->second.drive);
  if (!disk) return error_reply(disk.error());
  auto next = next_match(**disk, found->second);
  if (!next) {
    searches.erase(found);
    return error_reply(DosError::no_more_files);
  }
  fill_find_data(dta, id, *next);
  return {};
}

// Exposed for the FCB calls, which run the same search over an FCB's name.
DosResult<Search> begin_fcb_search(const Dos::Impl& dos, std::string_view pattern_path,
                                   std::uint8_t attributes, std::shared_ptr<Volume>& disk) {
  return begin_search(dos, pattern_path, attributes, disk);
}

}  // namespace platform
