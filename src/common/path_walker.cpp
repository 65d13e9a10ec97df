/*
 * Walks catalogue records that match a path, directory by directory. The path is first completed
 * to a drive, a starting directory number and a name pattern; the walk then reads that directory's
 * records in key order and hands the matching ones to the match step. With subdirectories wanted,
 * directories met on the way join the end of a table that the same loop works through. After each
 * directory its done step may look ahead at later ones through the same catalogue copy, which is
 * possible because every directory begins with a fresh search.
 */
#include "common/path_walker.h"

#include <algorithm>
#include <vector>

#include "common/command_line.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace common {

using namespace formats;
using keyfile::KEY_END;
using keyfile::KEY_NOT_FOUND;
using keyfile::KEY_OK;
using keyfile::TKeyStatus;

namespace {

struct DirectoryEntry {
  std::string path;
  std::uint16_t dirnum = 0;
};

// The search key of a directory and a name prefix.
std::vector<std::uint8_t> search_key(std::uint16_t dirnum, std::string_view prefix) {
  // The directory number goes low byte first: number 258 with the prefix "AB" gives the bytes 2,
  // 1, 'A', 'B'. An empty prefix leaves only the number, so the search starts at the directory's
  // first record.
  std::vector<std::uint8_t> key = {static_cast<std::uint8_t>(dirnum & 0xFF),
                                   static_cast<std::uint8_t>(dirnum >> 8)};
  key.insert(key.end(), prefix.begin(), prefix.end());
  return key;
}

class Walk {
 public:
  Walk(CatalogueCopy& catalogue, Pager* pager) : catalogue_(catalogue), pager_(pager) {}

  [[noreturn]] void stop(std::string_view line, int code) { halt(catalogue_.system().process(), line, code); }
  void check(TKeyStatus status) {
    // KEY_NOT_FOUND passes, because the callers have their own answer to it. KEY_END does not, so
    // a caller that reads on with next must sort it out before calling this.
    if (status != KEY_OK && status != KEY_NOT_FOUND)
      stop(error_line(status, OP_READING, database_object(catalogue_.letter())), status);
  }

  // Follows the directories named between backslashes from the root; the number of the last one.
  std::uint16_t resolve(std::string_view directories) {
    // Each directory's number becomes the parent for the next search: "TOOLS\BIN" looks for TOOLS
    // under the root, then for BIN under the number TOOLS gave. Empty text runs no search and
    // gives the root.
    std::uint16_t dirnum = ROOT_DIRNUM;
    std::size_t start = 0;
    while (start < directories.size()) {
      std::size_t end = directories.find('\\', start);
      if (end == std::string_view::npos) end = directories.size();
      const FcbPattern component = make_fcb_pattern(directories.substr(start, end - start));
      TCatRec record{};
      const TKeyStatus status = catalogue_.find(record, search_key(dirnum, component.prefix));
      check(status);
      if (status != KEY_OK || record.RECIND != CAT_DIRECTORY) stop("Path not Found", EXIT_USER_STOP);
      dirnum = record.dirkey();
      start = end + 1;
    }
    return dirnum;
  }

  CatalogueCopy& catalogue_;
  Pager* pager_;
};

}  // namespace

// The result always has a drive, a colon and a backslash at its start, which find_start depends on
// when it cuts the path at fixed positions.
std::string full_path(const platform::Process& process, std::string_view path) {
  std::string name = platform::upper_case(path);
  char drive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = name[0];
    name.erase(0, 2);
  } else {
    drive = static_cast<char>('A' + process.calls().current_disk());
  }
  if (name.empty() || name[0] != '\\') {
    // DOS numbers drives from 1 for A here and gives the directory without its leading backslash,
    // empty for the root. With TOOLS current on C, "C:X.TXT" becomes "C:\TOOLS\X.TXT"; in the root
    // it becomes "C:\X.TXT". If the directory cannot be read, the root is assumed.
    auto current = process.calls().current_directory(static_cast<std::uint8_t>(drive - 'A' + 1));
    const std::string directory = current ? platform::upper_case(*current) : std::string{};
    name = (directory.empty() ? "\\" : "\\" + directory + "\\") + name;
  }
  return std::string(1, drive) + ":" + name;
}

namespace {

// Where a walk begins: its drive, the first directory and the name pattern.
struct WalkStart {
  int drive = 0;
  DirectoryEntry directory;
  std::string name;
};

// The drive must be monitored and the directories must exist. A path without wildcards that names a
// directory stands for all that directory's files.
WalkStart find_start(CatalogueCopies& catalogues, std::string_view path, const WalkOptions& options,
                     Pager* pager) {
  std::string text = platform::upper_case(path);
  System& system = catalogues.system();
  const platform::Process& process = system.process();
  // For a listing, an empty path, a bare drive or a bare root means all files: "D:" becomes
  // "D:*.*", which full_path then completes with the current directory of D.
  if (options.listing_defaults) {
    if (text.empty() || text == "\\" || (text.size() == 2 && text[1] == ':') ||
        (text.size() == 3 && text.substr(1) == ":\\"))
      text += "*.*";
  }
  std::string full = full_path(process, text);
  // A path that ends with a backslash names a directory, which must exist as every directory on the
  // way must.
  if (full.size() > 3 && full.back() == '\\') full += "*.*";
  const bool wildcards = full.find_first_of("?*") != std::string::npos;

  const char letter = full[0];
  const int drive = system.drive_index(letter);
  if (drive == 0) halt(process, std::string("Drive ") + letter + ": Not monitored", EXIT_USER_STOP);
  Walk walk(catalogues[drive], pager);
  CatalogueCopy& catalogue = catalogues[drive];

  std::size_t last_slash = full.rfind('\\');
  // Takes what lies between "C:\" and the last backslash: "C:\A\B\X.TXT" gives "A\B", and
  // "C:\X.TXT" gives empty text and so the root.
  std::uint16_t dirnum = walk.resolve(std::string_view(full).substr(3, last_slash > 3 ? last_slash - 3 : 0));
  std::string name = full.substr(last_slash + 1);

  bool named_directory = false;
  // If "C:\TOOLS" turns out to be a directory, the walk starts inside it with the pattern "*.*".
  // With wildcards the name is always taken as a pattern.
  if (!wildcards && !name.empty()) {
    const TCatKey key = make_cat_key(dirnum, "");
    TCatKey whole = key;
    whole.FILENAME.assign(name.substr(0, 8));
    whole.EXT.assign(name.size() > 8 ? std::string_view(name).substr(8) : std::string_view{});
    TCatRec record{};
    const TKeyStatus status = catalogue.find(record, whole);
    walk.check(status);
    if (status == KEY_OK && record.RECIND == CAT_DIRECTORY) {
      dirnum = record.dirkey();
      full += "\\*.*";
      last_slash = full.rfind('\\');
      name = "*.*";
      named_directory = true;
    }
  }
  // In a listing a name without a dot stands for every extension: "REPORT" becomes "REPORT.*".
  if (options.listing_defaults && !named_directory && name.find('.') == std::string::npos) name += ".*";
  // The root keeps its backslash, as in "C:\", and other directories are given without one, as in
  // "C:\TOOLS".
  return {drive, {last_slash <= 2 ? full.substr(0, 3) : full.substr(0, last_slash), dirnum}, name};
}

}  // namespace

namespace {

// The records of the directories after the walk's place that the match step will see, read as a walk
// reads them; only the catalogue copy's place moves, and the walk finds each directory afresh.
class Looking final : public WalkAhead {
 public:
  // Only references are kept, so the table, pattern and prefix must outlive this object. The table
  // may grow between looks, which is why the place in it is an index.
  Looking(CatalogueCopy& catalogue, const std::vector<DirectoryEntry>& table, const FcbPattern& pattern,
          const std::string& prefix, const WalkOptions& options)
      : catalogue_(catalogue), table_(table), pattern_(pattern), prefix_(prefix), options_(options) {}

  // The walk is at entry k: what it delivers from now on needs no look.
  void at(std::size_t k) { next_ = std::max(next_, k + 1); }

  // Each call gives the next directory not yet looked at, so repeated calls move forward and none
  // is given twice. It moves the catalogue copy's place and must therefore not be called while the
  // walk is still reading a directory.
  std::optional<Directory> look() override {
    if (failed_ || next_ >= table_.size()) return std::nullopt;
    const DirectoryEntry& entry = table_[next_];
    Directory directory{entry.path, static_cast<int>(next_ + 1), {}};
    ++next_;
    TCatRec record{};
    TKeyStatus status = catalogue_.find(record, search_key(entry.dirnum, prefix_));
    while (status == KEY_OK) {
      const KeyMatch matched = match_key(record.DATKEY, pattern_.pattern, entry.dirnum);
      if (matched == KeyMatch::other_directory) break;
      if (matched == KeyMatch::matches && (!options_.files_only || record.RECIND == CAT_FILE))
        directory.records.push_back(record);
      status = catalogue_.next(record);
    }
    if (status != KEY_OK && status != KEY_END) {
      // A look never ends the program. It gives nothing more from here on, and the walk meets a
      // lasting read error itself when it reaches the directory.
      failed_ = true;
      return std::nullopt;
    }
    return directory;
  }

 private:
  CatalogueCopy& catalogue_;
  const std::vector<DirectoryEntry>& table_;
  const FcbPattern& pattern_;
  const std::string& prefix_;
  const WalkOptions& options_;
  std::size_t next_ = 0;
  bool failed_ = false;
};

}  // namespace

void walk_path(CatalogueCopies& catalogues, std::string_view path, const WalkOptions& options, Pager* pager,
               const MatchStep& match, const DirectoryDone& directory_done) {
  const platform::Process& process = catalogues.system().process();
  const WalkStart start = find_start(catalogues, path, options, pager);
  CatalogueCopy& catalogue = catalogues[start.drive];
  Walk walk(catalogue, pager);
  std::vector<DirectoryEntry> table = {start.directory};
  const FcbPattern pattern = make_fcb_pattern(start.name);
  // The prefix shortens the search to where matching names can begin. With subdirectories it must
  // be empty, since a directory whose name sorts before the pattern would otherwise be passed
  // over.
  const std::string prefix = options.subdirectories ? std::string{} : pattern.prefix;
  Looking looking(catalogue, table, pattern, prefix, options);

  // The size is tested anew on each pass because the loop body appends to the table. With A and B
  // in the root and X in A, the order is root, A, B, A\X.
  for (std::size_t k = 0; k < table.size(); ++k) {
    looking.at(k);
    // A copy, not a reference: push_back below may move the table's storage while this entry is
    // still in use.
    const DirectoryEntry entry = table[k];
    if (pager) pager->set_place(entry.path);
    TCatRec record{};
    TKeyStatus status = catalogue.find(record, search_key(entry.dirnum, prefix));
    walk.check(status);
    // No record at all at or after the key: for the starting directory, nothing the path could name.
    if (status == KEY_NOT_FOUND && k == 0) halt(process, "File not Found", EXIT_USER_STOP);
    const WalkPlace place{entry.path, entry.dirnum, static_cast<int>(k + 1), static_cast<int>(table.size())};
    while (status == KEY_OK) {
      const KeyMatch matched = match_key(record.DATKEY, pattern.pattern, entry.dirnum);
      if (matched == KeyMatch::other_directory) break;
      if (options.subdirectories && record.RECIND == CAT_DIRECTORY) {
        // Tested before the append, so the table, the starting directory included, never exceeds
        // the limit.
        if (table.size() >= MAX_WALK_DIRECTORIES)
          halt(process, "Error, too many subdirectories", EXIT_USER_STOP);
        table.push_back({path_of_key(entry.path, record.DATKEY), record.dirkey()});
      }
      // A directory record can be both queued above and delivered here, if its name matches and
      // files_only is off.
      if (matched == KeyMatch::matches && (!options.files_only || record.RECIND == CAT_FILE)) {
        WalkPlace now = place;
        // The table may have grown since place was filled in, so the match step is given the
        // present count.
        now.entries = static_cast<int>(table.size());
        match(now, record);
      }
      status = catalogue.next(record);
      // KEY_END is the normal end of the catalogue, and check would halt on it.
      if (status != KEY_OK && status != KEY_END) walk.check(status);
    }
    if (directory_done) {
      WalkPlace done = place;
      // The reading of this directory is finished here, so the done step may move the catalogue's
      // place by looking ahead.
      done.ahead = &looking;
      directory_done(done);
    }
  }
}

}  // namespace common
