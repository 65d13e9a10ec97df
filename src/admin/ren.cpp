#include "admin/ren.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/backup_chain.h"
#include "common/command_line.h"
#include "common/control_files.h"
#include "common/copy_file.h"
#include "common/dos_helpers.h"
#include "common/line_input.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "common/path_walker.h"
#include "common/release.h"
#include "common/switches.h"
#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "platform/dos/dos.h"

namespace admin {

using formats::TBackupRec;
using formats::TCatRec;
using platform::FindData;
using platform::Process;

namespace {

constexpr std::size_t NAME_LENGTH = 8;
constexpr std::size_t EXT_LENGTH = 4;  // the dot and three characters
constexpr std::string_view EVERY_NAME = "????????.???";
constexpr std::uint8_t FIND_DIRECTORIES_AND_FILES = platform::ATTR_DIRECTORY | platform::ATTR_ARCHIVE;
constexpr std::uint8_t FIND_ANY = platform::ATTR_READ_ONLY | platform::ATTR_HIDDEN | platform::ATTR_SYSTEM |
                                  platform::ATTR_DIRECTORY | platform::ATTR_ARCHIVE;
constexpr std::uint8_t PROTECTED = platform::ATTR_READ_ONLY | platform::ATTR_HIDDEN | platform::ATTR_SYSTEM;
// The policy that travels with a file: duplex and not Zolveable.
constexpr std::uint8_t POLICY_FLAGS = formats::CAT_DUPLEX | formats::ZLVNOZLV;

enum class Replace : std::uint8_t { no, yes, ask };  // "/RN", "/RY", "/RP"

struct RenOptions {
  bool help = false;
  bool pause = false;
  bool subdirectories = false;
  Replace replace = Replace::no;
};

// Every switch is read before "/?" is answered, so a bad one is refused even beside it.
RenOptions read_options(const Process& process, std::string_view switches) {
  RenOptions options;
  const common::Switch table[] = {
      common::flag('?', options.help),
      common::flag('P', options.pause),
      common::maybe_choice('R', "YPN",
                           [&](char rule) {
                             options.replace = rule == 'Y'   ? Replace::yes
                                               : rule == 'P' ? Replace::ask
                                                             : Replace::no;
                             return true;
                           }),
      common::flag('S', options.subdirectories),
  };
  common::read_switches(process, switches, table);
  return options;
}

constexpr std::string_view USAGE[] = {
    " ~REN Renames or moves, files and/or directories",
    "",
    " ~REN [drive1:][path1]filename1 [drive2:][path2][filename2] [/P] [/S]",
    "                                                            [/R[Y|N|P]]",
    "",
    "  [drive1:][path1]filename1",
    "        Specifies drive, directory, and file[s] to rename.",
    "        filename1 may include * and ? wildcards",
    "  [drive2:][path2][filename2]",
    "        Specifies the destination of the rename. It is not necessary",
    "        to specify the drive and or path if they are not changing",
    "",
    " /P     Pauses after each screenful of information.",
    " /RY    Replace existing files.",
    " /RN    Do not replace existing files(Default).",
    " /RP    Prompt before replacing existing files.",
    " /S     Renames files in specified directory and all subdirectories.",
};

// A full path split into its directory (with the final backslash), its name (at most 8 characters) and
// its extension (the dot and at most 3 characters).
struct SplitName {
  std::string dir;
  std::string name;
  std::string ext;
};

SplitName split_name(const std::string& full) {
  const std::size_t slash = full.rfind('\\');
  const std::string rest = full.substr(slash + 1);
  const std::size_t dot = rest.find('.');
  SplitName split{full.substr(0, slash + 1), rest.substr(0, dot), {}};
  if (dot != std::string::npos) split.ext = rest.substr(dot);
  if (split.name.size() > NAME_LENGTH) split.name.resize(NAME_LENGTH);
  if (split.ext.size() > EXT_LENGTH) split.ext.resize(EXT_LENGTH);
  return split;
}

// From the first "*" to the part's length every character becomes "?".
void expand_wildcard_part(std::string& part, std::size_t length) {
  const std::size_t star = part.find('*');
  if (star == std::string::npos) return;
  part.resize(star);
  part.append(length > star ? length - star : 0, '?');
}

void pad_with_blanks(std::string& part, std::size_t length) {
  if (part.size() < length) part.append(length - part.size(), ' ');
}

bool generic(const SplitName& split) {
  return split.name.find('?') != std::string::npos || split.ext.find('?') != std::string::npos;
}

// Both split at their first "." into 8 + 3 blank-filled characters; "?" in the pattern matches any.
bool name_matches_pattern(std::string_view name, std::string_view pattern) {
  const auto fcb = [](std::string_view text) {
    const std::size_t dot = text.find('.');
    std::string base(text.substr(0, dot).substr(0, 8));
    std::string ext(dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1).substr(0, 3));
    pad_with_blanks(base, 8);
    pad_with_blanks(ext, 3);
    return base + ext;
  };
  const std::string a = fcb(name);
  const std::string b = fcb(pattern);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (b[i] != '?' && b[i] != a[i]) return false;
  }
  return true;
}

class Renamer {
 public:
  Renamer(Process& process, common::System& system, common::CatalogueCopies& catalogues,
          const RenOptions& options, common::Pager& pager, SplitName old_name, SplitName new_name)
      : process_(process),
        system_(system),
        catalogues_(catalogues),
        options_(options),
        pager_(pager),
        old_(std::move(old_name)),
        new_(std::move(new_name)),
        move_mode_(old_.dir.substr(0, 3) != new_.dir.substr(0, 3)),
        old_drive_(system.drive_index(old_.dir[0])),
        new_drive_(system.drive_index(new_.dir[0])) {}

  bool catalogue_work() const { return old_drive_ != 0 && new_drive_ != 0; }
  bool move_mode() const { return move_mode_; }
  int count() const { return count_; }

  // The entries of one directory that the pattern names; with "/S" its subdirectories after each.
  int process_directory(const std::string& pattern) {
    const std::string directory = pattern.substr(0, pattern.rfind('\\') + 1);
    const std::string saved_place = place_;
    place_ = directory.size() > 3 ? directory.substr(0, directory.size() - 1) : directory;
    pager_.set_place(place_);

    // Each directory searches in a DTA of its own: a nested walk and the look for a destination search too.
    std::array<std::uint8_t, sizeof(FindData)> dta{};
    const platform::DosCalls& calls = process_.calls();
    (void)calls.set_dta(dta);
    for (auto found = calls.find_first(pattern, FIND_DIRECTORIES_AND_FILES); found;
         (void)calls.set_dta(dta), found = calls.find_next()) {
      FindData entry;
      std::memcpy(&entry, dta.data(), sizeof entry);
      process_entry(directory, entry);
    }

    place_ = saved_place;
    pager_.set_place(place_);
    return 1;
  }

 private:
  void process_entry(const std::string& directory, const FindData& entry) {
    const std::string name(entry.name_view());
    if (name == "." || name == "..") return;
    const bool is_directory = (entry.attributes & platform::ATTR_DIRECTORY) != 0;
    const bool qualifies = (entry.attributes & PROTECTED) == 0 &&
                           (!options_.subdirectories || name_matches_pattern(name, old_.name + old_.ext));
    const std::string old_path = directory + name;
    if (qualifies) {
      const std::string new_path = new_.dir + directory.substr(old_.dir.size()) + new_name_of(name);
      process_.write(old_path + " ");
      handle_entry(old_path, new_path, is_directory);
    }
    if (options_.subdirectories && is_directory) {
      process_directory(old_path + "\\" + std::string(EVERY_NAME));
      // A directory whose contents went elsewhere does not stay behind empty.
      if (qualifies) (void)process_.calls().remove_directory(old_path);
    }
  }

  // The entry's name with the new name's fixed characters put in place.
  std::string new_name_of(std::string_view name) const {
    const std::size_t dot = name.find('.');
    std::string base(name.substr(0, dot));
    std::string ext(dot == std::string_view::npos ? std::string_view{} : name.substr(dot));
    pad_with_blanks(base, NAME_LENGTH);
    pad_with_blanks(ext, EXT_LENGTH);
    for (std::size_t i = 0; i < NAME_LENGTH; ++i) {
      if (new_.name[i] != '?') base[i] = new_.name[i];
    }
    for (std::size_t i = 0; i < EXT_LENGTH; ++i) {
      if (new_.ext[i] != '?') ext[i] = new_.ext[i];
    }
    base = common::trim_right(base);
    ext = common::trim_right(ext);
    if (ext == ".") ext.clear();
    return base + ext;
  }

  // The attributes of what a path names, if anything.
  std::optional<std::uint8_t> find_existing(const std::string& path) const {
    std::array<std::uint8_t, sizeof(FindData)> dta{};
    (void)process_.calls().set_dta(dta);
    if (!process_.calls().find_first(path, FIND_ANY)) return std::nullopt;
    FindData entry;
    std::memcpy(&entry, dta.data(), sizeof entry);
    return entry.attributes;
  }

  void handle_entry(const std::string& old_path, const std::string& new_path, bool is_directory) {
    const std::optional<std::uint8_t> existing = find_existing(new_path);
    const bool existing_directory = existing && (*existing & platform::ATTR_DIRECTORY) != 0;
    // An entry mapped onto itself is its own "existing destination": replacing it would delete it.
    if (old_path == new_path) return already_exists(existing_directory, is_directory);
    if (existing && options_.replace == Replace::no) return already_exists(existing_directory, is_directory);
    if (existing && options_.replace == Replace::ask && !confirmed("Exists. Replace it (Y/N)?")) return;

    readied_.reset();
    const int result = move_mode_ ? move_entry(old_path, new_path, is_directory, existing)
                                  : rename_entry(old_path, new_path, is_directory, existing);
    pager_.page_line();
    if (!catalogue_work() || is_directory || result != 0) return;
    if (readied_)
      finish_readied_rename(old_path, *readied_);
    else
      move_catalogue_entry(old_path, new_path);
  }

  void already_exists(bool existing_directory, bool is_directory) {
    process_.write(std::string(existing_directory ? "Directory " : "") + "Already exists" +
                   (!existing_directory && is_directory ? " as File" : ""));
    pager_.page_line();
  }

  // A single "Y" or "N", in either case; asked again for anything else.
  bool confirmed(std::string_view question) {
    for (;;) {
      process_.write(question);
      const std::string answer = common::read_line(process_, true);
      pager_.add_lines(1);
      if (answer == "Y" || answer == "y") return true;
      if (answer == "N" || answer == "n") return false;
    }
  }

  // A file that must go and will not ends the program with DOS's error as the exit code.
  void remove_or_end(const std::string& path) {
    const auto removed = process_.calls().remove(path);
    if (!removed) {
      process_.write_line();
      process_.exit(platform::code(removed.error()));
    }
  }

  // Removes an existing destination directory; false, after its line, when it will not go.
  bool remove_existing_directory(const std::string& path) {
    const auto removed = process_.calls().remove_directory(path);
    if (removed) return true;
    process_.write("Cannot remove existing Directory rc=" + std::to_string(platform::code(removed.error())));
    return false;
  }

  int rename_entry(const std::string& old_path, const std::string& new_path, bool is_directory,
                   std::optional<std::uint8_t> existing) {
    if (existing) {
      if (*existing & platform::ATTR_DIRECTORY) {
        if (!remove_existing_directory(new_path)) return 1;
      } else {
        remove_or_end(new_path);
      }
    }
    if (catalogue_work() && !is_directory) readied_ = ready_new_record(old_path, new_path);
    if (catalogue_work() && is_directory) join_removed_directory(old_path, new_path);
    const auto renamed = process_.calls().rename(old_path, new_path);
    if (!renamed) {
      if (readied_) take_back(*readied_);
      readied_.reset();
      process_.write("Rename failed, RC=" + std::to_string(platform::code(renamed.error())));
      return 1;
    }
    process_.write("Renamed");
    ++count_;
    return 0;
  }

  int move_entry(const std::string& old_path, const std::string& new_path, bool is_directory,
                 std::optional<std::uint8_t> existing) {
    const bool existing_directory = existing && (*existing & platform::ATTR_DIRECTORY) != 0;
    if (is_directory) {
      if (existing && !existing_directory) remove_or_end(new_path);
      if (existing_directory) {
        process_.write("Directory Exists");
        ++count_;
        return 0;
      }
      const auto made = process_.calls().make_directory(new_path);
      if (!made) {
        process_.write("Cannot Create Directory rc=" + std::to_string(platform::code(made.error())));
        return 1;
      }
      process_.write("Directory Created");
      ++count_;
      return 0;
    }

    if (existing_directory && !remove_existing_directory(new_path)) return 1;
    const common::TCopyStatus status = zolved_out(old_path)
                                           ? make_empty_stub(new_path)
                                           : common::copy_file(process_, old_path, new_path, false);
    if (status != common::COPY_OK) {
      static constexpr std::array<std::string_view, 7> steps = {"",         "Opening", "Reading", "Closing",
                                                                "Creating", "Writing", "Closing"};
      const std::size_t step = status / 256;
      process_.write("Error " + std::to_string(status % 256) + " " +
                     std::string(step < steps.size() ? steps[step] : "") + " " +
                     (status >= common::COPY_CREATE_TARGET ? new_path : old_path));
      return 1;
    }
    process_.write("Moved");
    remove_or_end(old_path);
    ++count_;
    return 0;
  }

  // Whether the source's record says its data is on the backup disks: such a file is never opened.
  bool zolved_out(const std::string& old_path) {
    if (old_drive_ == 0) return false;
    const common::MonitorProcessScope monitor(system_);
    TCatRec record{};
    return find_path_record(old_path, old_drive_, record) == 0 && record.ZLVDT.get() != 0;
  }

  // The 0-byte file dated 0 that a Zolved-Out file is on the hard disk, made where the file goes.
  common::TCopyStatus make_empty_stub(const std::string& new_path) {
    const auto created = common::create_file_making_path(process_, new_path);
    if (!created)
      return static_cast<common::TCopyStatus>(common::COPY_CREATE_TARGET + platform::code(created.error()));
    (void)process_.calls().set_datetime(*created, platform::DosDateTime{0});
    (void)process_.calls().close(*created);
    return common::COPY_OK;
  }

  // The record of a path's last component, walked from the root; the engine's status of the step that
  // failed otherwise. A component on the way that is no directory ends the walk as not found.
  keyfile::TKeyStatus find_path_record(const std::string& path, int drive, TCatRec& record) {
    common::CatalogueCopy& catalogue = catalogues_[drive];
    std::uint16_t dirnum = formats::ROOT_DIRNUM;
    std::size_t at = 3;
    for (;;) {
      const std::size_t slash = path.find('\\', at);
      const std::string component =
          path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      const keyfile::TKeyStatus status = catalogue.find(record, formats::make_cat_key(dirnum, component));
      if (status != keyfile::KEY_OK) return status;
      if (slash == std::string::npos) return keyfile::KEY_OK;
      if (record.RECIND != formats::CAT_DIRECTORY) return keyfile::KEY_NOT_FOUND;
      dirnum = record.dirkey();
      at = slash + 1;
    }
  }

  // Hands a file's backups and settings from its old record to its new one, after the monitor has
  // catalogued the DOS operation: the old record kept flagged deleted, the new one created.
  void move_catalogue_entry(const std::string& old_path, const std::string& new_path) {
    const common::MonitorProcessScope monitor(system_);
    TCatRec old_record{};
    TCatRec new_record{};
    const bool old_found = find_path_record(old_path, old_drive_, old_record) == 0;
    const bool new_found = find_path_record(new_path, new_drive_, new_record) == 0;
    if (old_found && new_found && old_record.ZLVDT.get() != 0)
      common::drop_dir_cache_entry(system_, new_record.DATKEY, new_drive_);
    if (!old_found || !new_found) return;
    if (old_record.RECIND != formats::CAT_FILE || new_record.RECIND != formats::CAT_FILE) return;

    rekey_chain(old_record, new_record);
    carry_state(old_record, new_record);
    (void)release_surplus(new_record);
    // The new record first: until it names the chain, the old one still does.
    written(common::locked_update(catalogues_[new_drive_], new_record, false), new_drive_);
    release_old_record(old_record);
  }

  // The backups a new name already had follow as older generations, and keep their date and size when
  // the moved file brings none; the moved-out date, the limit and the policy are the moved file's.
  static void carry_state(const TCatRec& old_record, TCatRec& new_record) {
    if (old_record.BACKPTR.get() != 0) {
      new_record.BACKPTR = old_record.BACKPTR.get();
      new_record.DOSDT = old_record.DOSDT.get();
      new_record.DOSSIZE = old_record.DOSSIZE.get();
    }
    new_record.ZLVDT = old_record.ZLVDT.get();
    new_record.BACKCUR = static_cast<std::uint8_t>(std::min(255, new_record.BACKCUR + old_record.BACKCUR));
    new_record.BACKMAX = old_record.BACKMAX;
    new_record.FLAGS =
        static_cast<std::uint8_t>((old_record.FLAGS & POLICY_FLAGS) | (new_record.FLAGS & ~POLICY_FLAGS));
  }

  // The generations beyond the new record's limit; whether any went.
  bool release_surplus(TCatRec& new_record) {
    if (new_record.BACKCUR <= new_record.BACKMAX || new_record.BACKMAX == formats::BACKMAX_UNLIMITED)
      return false;
    // The newest generation of a Zolved-Out file is its data; a rename never releases it.
    std::uint16_t first = static_cast<std::uint16_t>(new_record.BACKMAX + 1);
    if (new_record.ZLVDT.get() != 0 && first < 2) first = 2;
    return common::release_generations(catalogues_[new_drive_], new_record, first, 999).generations != 0;
  }

  // The old name's record gives up what went to the new one, and goes when nothing else keeps it.
  void release_old_record(TCatRec& old_record) {
    old_record.ZLVDT = 0;
    old_record.BACKPTR = 0;
    old_record.BACKCUR = 0;
    old_record.DOSDT = 0;
    old_record.DOSSIZE = 0;
    const bool zolveable = (old_record.FLAGS & formats::ZLVNOZLV) == 0;
    const bool deleted = (old_record.FLAGS & formats::CAT_DELETED) != 0;
    if (zolveable && deleted && old_record.BACKMAX == formats::BACKMAX_DEFAULT)
      written(common::locked_delete(catalogues_[old_drive_], old_record.DATKEY), old_drive_);
    else
      written(common::locked_update(catalogues_[old_drive_], old_record, false), old_drive_);
  }

  // A Zolved-Out file's state put into its new name's record before DOS renames the stub, and what it
  // takes to put that record back should the rename not happen.
  struct Readied {
    TCatRec record;                 // the new name's record as written
    std::optional<TCatRec> before;  // as it was; none when the name had no record
    formats::TCatKey old_key;
    std::uint32_t spliced = 0;  // the old chain's last piece, now leading on to the name's earlier chain
  };

  // The stub of a Zolved-Out file must never be under a name whose record says the data is on the disk,
  // where it would read as an empty file. So its new name's record takes the file's state first, and the
  // monitor leaves that record as it is when the stub arrives; a power cut before the rename leaves the
  // file under its old name and a record for a name without a file, which the audit marks deleted.
  // None: the file is not Zolved-Out, or the new name has no place in the catalogue yet, and the records
  // follow the rename as for any file.
  std::optional<Readied> ready_new_record(const std::string& old_path, const std::string& new_path) {
    const common::MonitorProcessScope monitor(system_);
    TCatRec old_record{};
    if (find_path_record(old_path, old_drive_, old_record) != keyfile::KEY_OK) return std::nullopt;
    if (old_record.RECIND != formats::CAT_FILE || !old_record.zolved_out()) return std::nullopt;

    Readied readied{.record = {}, .before = std::nullopt, .old_key = old_record.DATKEY};
    TCatRec& new_record = readied.record;
    const keyfile::TKeyStatus found = find_path_record(new_path, new_drive_, new_record);
    if (found == keyfile::KEY_OK) {
      if (new_record.RECIND != formats::CAT_FILE) return std::nullopt;
      readied.before = new_record;
    } else {
      const std::optional<std::uint16_t> dirnum = directory_number(new_path, new_drive_);
      if (found != keyfile::KEY_NOT_FOUND || !dirnum) return std::nullopt;
      new_record = TCatRec{};
      new_record.DATKEY = formats::make_cat_key(*dirnum, new_path.substr(new_path.rfind('\\') + 1));
      new_record.RECIND = formats::CAT_FILE;
      new_record.ACCDT = old_record.ACCDT.get();
      new_record.ACCWHO = old_record.ACCWHO;
    }
    carry_state(old_record, new_record);
    new_record.FLAGS = static_cast<std::uint8_t>(new_record.FLAGS & ~formats::CAT_DELETED);
    written(readied.before ? common::locked_update(catalogues_[new_drive_], new_record, false)
                           : common::locked_insert(catalogues_[new_drive_], new_record),
            new_drive_);
    // Only then does the old chain lead on to the name's earlier one: a cut in between leaves those
    // older generations on no chain, which the audit finds, rather than on the old name's as well.
    const std::uint32_t earlier = readied.before ? readied.before->BACKPTR.get() : 0;
    if (earlier != 0 && old_record.BACKPTR.get() != 0) readied.spliced = splice_chain(old_record, earlier);
    return readied;
  }

  // The number of the directory that a path lies in: the root's, or none when it has no record.
  std::optional<std::uint16_t> directory_number(const std::string& path, int drive) {
    const std::size_t slash = path.rfind('\\');
    if (slash <= 2) return formats::ROOT_DIRNUM;
    TCatRec directory{};
    if (find_path_record(path.substr(0, slash), drive, directory) != keyfile::KEY_OK) return std::nullopt;
    if (directory.RECIND != formats::CAT_DIRECTORY) return std::nullopt;
    return directory.dirkey();
  }

  // A removed directory whose files are kept for their backups keeps its record, which a directory renamed
  // to its name cannot take without leaving those files in no directory: the monitor refuses such a
  // rename. So the entries join the directory that takes the name first, as a new file of an old name
  // takes that name's record: a name the renamed directory also holds keeps the removed file's generations
  // as older ones of its own. Entries of another kind under the same name leave everything as it is.
  void join_removed_directory(const std::string& old_path, const std::string& new_path) {
    const common::MonitorProcessScope monitor(system_);
    TCatRec removed{};
    TCatRec renamed{};
    if (find_path_record(new_path, new_drive_, removed) != keyfile::KEY_OK) return;
    if (removed.RECIND != formats::CAT_DIRECTORY || (removed.FLAGS & formats::CAT_DELETED) == 0) return;
    if (find_path_record(old_path, old_drive_, renamed) != keyfile::KEY_OK) return;
    if (renamed.RECIND != formats::CAT_DIRECTORY || !joinable(removed.dirkey(), renamed.dirkey())) return;
    join_entries(removed.dirkey(), renamed.dirkey());
    written(common::locked_delete(catalogues_[new_drive_], removed.DATKEY), new_drive_);
    common::drop_dir_cache_entry(system_, removed.DATKEY, new_drive_);
  }

  // The records of one directory's entries, read before any of them changes.
  std::vector<TCatRec> entries_of(std::uint16_t dirnum) {
    common::CatalogueCopy& catalogue = catalogues_[new_drive_];
    std::vector<TCatRec> entries;
    TCatRec record{};
    formats::TCatKey prefix;
    prefix.DIRNUM = dirnum;
    for (keyfile::TKeyStatus status = catalogue.find(record, prefix.directory_prefix());
         status == keyfile::KEY_OK && record.DATKEY.DIRNUM.get() == dirnum; status = catalogue.next(record))
      entries.push_back(record);
    return entries;
  }

  // The record the entry's name has in the directory `into`, if any.
  std::optional<TCatRec> namesake(const TCatRec& entry, std::uint16_t into) {
    formats::TCatKey key = entry.DATKEY;
    key.DIRNUM = into;
    TCatRec found{};
    if (catalogues_[new_drive_].find(found, key) != keyfile::KEY_OK) return std::nullopt;
    return found;
  }

  bool joinable(std::uint16_t from, std::uint16_t into) {
    for (const TCatRec& entry : entries_of(from)) {
      const std::optional<TCatRec> other = namesake(entry, into);
      if (!other) continue;
      if (entry.RECIND != other->RECIND) return false;
      if (entry.RECIND == formats::CAT_DIRECTORY && !joinable(entry.dirkey(), other->dirkey())) return false;
    }
    return true;
  }

  void join_entries(std::uint16_t from, std::uint16_t into) {
    common::CatalogueCopy& catalogue = catalogues_[new_drive_];
    for (const TCatRec& entry : entries_of(from)) {
      std::optional<TCatRec> other = namesake(entry, into);
      if (!other) {
        TCatRec moved = entry;
        moved.DATKEY.DIRNUM = into;
        written(common::locked_insert(catalogue, moved), new_drive_);
        if (moved.RECIND == formats::CAT_FILE) rekey_pieces(moved.BACKPTR.get(), entry.DATKEY, moved);
        common::drop_dir_cache_entry(system_, moved.DATKEY, new_drive_);
      } else if (entry.RECIND == formats::CAT_DIRECTORY) {
        join_entries(entry.dirkey(), other->dirkey());
      } else {
        add_older_generations(entry, *other);
      }
      written(common::locked_delete(catalogue, entry.DATKEY), new_drive_);
      common::drop_dir_cache_entry(system_, entry.DATKEY, new_drive_);
    }
  }

  // The removed file's generations follow the namesake's own, and take its name.
  void add_older_generations(const TCatRec& removed, TCatRec& namesake) {
    if (removed.BACKPTR.get() == 0) return;
    rekey_pieces(removed.BACKPTR.get(), removed.DATKEY, namesake);
    if (namesake.BACKPTR.get() == 0) {
      namesake.BACKPTR = removed.BACKPTR.get();
      namesake.DOSDT = removed.DOSDT.get();
      namesake.DOSSIZE = removed.DOSSIZE.get();
    } else {
      (void)splice_chain(namesake, removed.BACKPTR.get());
    }
    // Generations beyond the limit go at the name's next backup, as those of a new file of an old name do.
    namesake.BACKCUR = static_cast<std::uint8_t>(std::min(255, namesake.BACKCUR + removed.BACKCUR));
    written(common::locked_update(catalogues_[new_drive_], namesake, false), new_drive_);
  }

  // The last piece of the old record's chain leads on to `onto`; its number.
  std::uint32_t splice_chain(const TCatRec& old_record, std::uint32_t onto) {
    const std::uint16_t backups = system_.backups_handle();
    common::BackupChain chain(process_, backups, old_record.BACKPTR.get());
    while (std::optional<common::ChainLink> link = chain.next()) {
      if (link->piece.NEXTPTR.get() != 0) continue;
      link->piece.NEXTPTR = onto;
      common::write_backups_ctl(process_, backups, link->number, link->piece);
      return link->number;
    }
    return 0;
  }

  // DOS did not rename: the new name's record is put back as it was.
  void take_back(const Readied& readied) {
    const common::MonitorProcessScope monitor(system_);
    if (readied.spliced != 0) {
      const std::uint16_t backups = system_.backups_handle();
      TBackupRec piece = common::read_backups_ctl(process_, backups, readied.spliced);
      piece.NEXTPTR = 0;
      common::write_backups_ctl(process_, backups, readied.spliced, piece);
    }
    written(readied.before ? common::locked_update(catalogues_[new_drive_], *readied.before, false)
                           : common::locked_delete(catalogues_[new_drive_], readied.record.DATKEY),
            new_drive_);
  }

  // After DOS renamed the stub onto its readied record: the pieces take the new name, and only then does
  // the old name's record let go of them, so that each piece always has a record that holds it.
  void finish_readied_rename(const std::string& old_path, Readied& readied) {
    const common::MonitorProcessScope monitor(system_);
    TCatRec& new_record = readied.record;
    common::drop_dir_cache_entry(system_, new_record.DATKEY, new_drive_);
    rekey_pieces(new_record.BACKPTR.get(), readied.old_key, new_record);
    if (release_surplus(new_record))
      written(common::locked_update(catalogues_[new_drive_], new_record, false), new_drive_);
    TCatRec old_record{};
    if (find_path_record(old_path, old_drive_, old_record) != keyfile::KEY_OK) return;
    if (old_record.RECIND == formats::CAT_FILE) release_old_record(old_record);
  }

  // The pieces from `head` that still name the old file; they end where the name's earlier chain begins.
  void rekey_pieces(std::uint32_t head, const formats::TCatKey& old_key, const TCatRec& new_record) {
    const std::uint16_t backups = system_.backups_handle();
    const char old_letter = system_.drive_letter(old_drive_);
    common::BackupChain chain(process_, backups, head);
    while (std::optional<common::ChainLink> link = chain.next()) {
      TBackupRec& piece = link->piece;
      if (!(piece.BASEKEY == old_key) || piece.BASEDRV != old_letter) return;
      piece.BASEKEY = new_record.DATKEY;
      piece.BASEDRV = system_.drive_letter(new_drive_);
      common::write_backups_ctl(process_, backups, link->number, piece);
    }
  }

  // Every piece of the old record's chain gets the new name and drive; its last one leads on to the
  // chain the new record already had.
  void rekey_chain(const TCatRec& old_record, const TCatRec& new_record) {
    const std::uint16_t backups = system_.backups_handle();
    common::BackupChain chain(process_, backups, old_record.BACKPTR.get());
    while (std::optional<common::ChainLink> link = chain.next()) {
      TBackupRec& piece = link->piece;
      piece.BASEKEY = new_record.DATKEY;
      piece.BASEDRV = system_.drive_letter(new_drive_);
      if (piece.NEXTPTR.get() == 0) piece.NEXTPTR = new_record.BACKPTR.get();
      common::write_backups_ctl(process_, backups, link->number, piece);
    }
  }

  // A catalogue that does not take the change ends the run, before anything else is changed.
  void written(int status, int drive) {
    if (status == 0) return;
    common::halt(
        process_,
        common::error_line(status, common::OP_UPDATING, common::database_object(system_.drive_letter(drive))),
        common::EXIT_FILE_ERROR);
  }

  Process& process_;
  common::System& system_;
  common::CatalogueCopies& catalogues_;
  const RenOptions& options_;
  common::Pager& pager_;
  const SplitName old_;
  const SplitName new_;
  const bool move_mode_;
  const int old_drive_;  // 0 when not monitored
  const int new_drive_;
  std::optional<Readied> readied_;  // the entry in hand's, when its records went ahead of the rename
  int count_ = 0;
  std::string place_;
};

// A new name without a drive or a directory keeps the old name's: the file is renamed where it lies,
// not moved to the current directory.
std::string new_full_path(const Process& process, const std::string& old_full, std::string_view new_name) {
  if (new_name.find_first_of(":\\") != std::string_view::npos) return common::full_path(process, new_name);
  return old_full.substr(0, old_full.rfind('\\') + 1) + platform::upper_case(new_name);
}

}  // namespace

int ren_main(Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  const RenOptions options = read_options(process, line.switches);
  if (options.help) return common::write_usage(process, USAGE);

  const std::string_view parameters = common::trim(line.parameters);
  const std::size_t blank = parameters.find(' ');
  if (blank == std::string_view::npos) common::invalid_parameter(process);
  const std::string old_full = common::full_path(process, parameters.substr(0, blank));
  const std::string new_full = new_full_path(process, old_full, common::trim(parameters.substr(blank)));
  SplitName old_name = split_name(old_full);
  SplitName new_name = split_name(new_full);
  if (new_name.name.empty() && new_name.ext.empty()) {
    new_name.name = old_name.name;
    new_name.ext = old_name.ext;
  }
  if (options.subdirectories && new_full.starts_with(old_name.dir) &&
      new_name.dir.size() != old_name.dir.size())
    common::halt(process, "Will not do recursive rename", common::EXIT_USER_STOP);

  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_gendate);
  common::CatalogueCopies catalogues = common::copy_catalogue_blocks(system);
  const bool catalogue_work = system.drive_index(old_full[0]) != 0 && system.drive_index(new_full[0]) != 0;
  std::optional<common::UtilityLock> lock;
  if (catalogue_work) lock.emplace(system, common::EXIT_USER_STOP);

  expand_wildcard_part(old_name.name, NAME_LENGTH);
  expand_wildcard_part(old_name.ext, EXT_LENGTH);
  expand_wildcard_part(new_name.name, NAME_LENGTH);
  expand_wildcard_part(new_name.ext, EXT_LENGTH);
  pad_with_blanks(new_name.name, NAME_LENGTH);
  pad_with_blanks(new_name.ext, EXT_LENGTH);
  if (generic(old_name) && !generic(new_name))
    common::halt(process, "Generic old name implies generic new name", common::EXIT_USER_STOP);
  if (options.subdirectories && !generic(new_name))
    common::halt(process, "/S Option implies generic new name", common::EXIT_USER_STOP);

  const std::string pattern = options.subdirectories ? old_name.dir + std::string(EVERY_NAME) : old_full;
  common::Pager pager(process, options.pause);
  Renamer renamer(process, system, catalogues, options, pager, std::move(old_name), std::move(new_name));
  const auto own_dta = process.calls().get_dta();
  renamer.process_directory(pattern);
  if (own_dta) (void)process.calls().set_dta(*own_dta);
  if (renamer.count() == 0) common::halt(process, "File not Found", common::EXIT_USER_STOP);
  process.write_line(std::to_string(renamer.count()) + " File(s) " +
                     (renamer.move_mode() ? "moved" : "renamed"));
  return 0;
}

}  // namespace admin
