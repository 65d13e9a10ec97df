#pragma once
// The path walker: turns a path with wildcards on a monitored drive into the catalogue records it names,
// directory by directory, breadth-first in key order with "/S" (at most 900 directories). It works on the
// catalogue, never on the DOS directory, through the program's private copy of the drive's control block,
// and calls the program's step for every record whose name matches. A path naming a directory lists its
// contents; an exact file name is that one file. Refusals print their line and end the program: "Drive X:
// Not monitored", "Path not Found", "File not Found", "Error, too many subdirectories" (exit code 1), and
// an engine error reading the catalogue (its status as exit code).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/monitor_link.h"
#include "common/pager.h"
#include "formats/catalogue.h"

namespace common {

inline constexpr int MAX_WALK_DIRECTORIES = 900;

struct WalkOptions {
  bool subdirectories = false;  // "/S"
  bool listing_defaults =
      false;                // an empty path, "\", "X:" or "X:\" lists "*.*"; a name without a dot gets ".*"
  bool files_only = false;  // the match step sees only file records
};

// The directories the walk has yet to deliver, as far as it knows them, for a step that prepares its work
// ahead of their turn (the backup reads and compresses their files while it writes this directory's). It
// reads the catalogue as it stands and changes nothing: each record comes again, as it stands then, when
// its directory's turn comes. A look that cannot read the catalogue ends the looking, not the walk.
class WalkAhead {
 public:
  struct Directory {
    std::string path;
    int entry = 0;                          // its entry number, as its WalkPlace will give it
    std::vector<formats::TCatRec> records;  // those the match step will see, in key order
  };
  // The next directory not yet delivered nor looked at; none when the walk knows of no more.
  virtual std::optional<Directory> look() = 0;

 protected:
  ~WalkAhead() = default;
};

// Where the walk is: the directory (its path, "X:\" for the root) and its number, entry k of count.
struct WalkPlace {
  std::string_view directory;
  std::uint16_t dirnum = 0;
  int entry = 0;
  int entries = 0;
  WalkAhead* ahead = nullptr;  // the directories after this one, while the walk is at it
};

using MatchStep = std::function<void(const WalkPlace&, formats::TCatRec&)>;
using DirectoryDone = std::function<void(const WalkPlace&)>;

// The full upper-case path of a name, completed with the drive and its current directory.
std::string full_path(const platform::Process& process, std::string_view path);

// Walks `path`; the pager, when given, names the current directory in its continuation line.
void walk_path(CatalogueCopies& catalogues, std::string_view path, const WalkOptions& options, Pager* pager,
               const MatchStep& match, const DirectoryDone& directory_done = {});

}  // namespace common
