#include "checks/xaudit.h"

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checks/backups_in_use.h"
#include "checks/catalogue_owner.h"
#include "checks/check_report.h"
#include "common/command_line.h"
#include "common/dates.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "common/switches.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace checks {

namespace {

using common::CatalogueCopy;
using formats::TCatKey;
using formats::TCatRec;
using platform::Process;

// The directory number of the children of a directory that has no record: no record carries it, so with
// /R everything below such a directory is reported as missing and opened.
constexpr std::uint16_t UNCATALOGUED = 0xFFFF;

constexpr std::uint8_t ALL_ENTRIES = 0x3F;

// The monitor gives out directory numbers below this one.
constexpr std::uint16_t MAX_DIRECTORY_NUMBER = 5000;

// Files that come and go on their own: swap files and temporary files are never catalogued.
bool temporary_name(std::string_view name) {
  const std::string upper = platform::upper_case(name);
  return upper.find(".SWP") != std::string::npos || upper.find(".$$$") != std::string::npos ||
         upper.find(".TMP") != std::string::npos;
}

// What ~COMPACT makes and removes again while it puts a new catalogue in place: never a user's file, and
// catalogued, it would stand for a file that the next compaction takes away.
bool compact_work_file(std::string_view name) {
  const std::string upper = platform::upper_case(name);
  return upper == "~ZOLVEZ.IDX" || upper == "~ZOLVEZ.DAT" || upper == "~ZOLVE.SVI" || upper == "~ZOLVE.SVD";
}

// The runs stage their duplex copies in "~ZOLVE.TMP" in a drive's root, and remove it again when the copies
// are made; what a stopped run left there is the next run's to clear. Catalogued, it would stand for
// files that the next run takes away.
bool staging_directory(std::string_view path, std::string_view name) {
  return path.size() == 3 && platform::upper_case(name) == "~ZOLVE.TMP";
}

// "C:\" + name, or "C:\DIR" + "\" + name.
std::string child_path(std::string_view path, std::string_view name) {
  std::string result(path);
  if (!result.ends_with('\\')) result += '\\';
  return result + std::string(name);
}

struct DriveCounts {
  long files = 0;
  long directories = 0;
  long files_found = 0;
  long files_not_found = 0;
  long directories_found = 0;
  long directories_not_found = 0;
};

// The walk cannot go on; the DOS error is the exit code, and the line says where it stopped.
[[noreturn]] void directory_change_failed(const Process& process, platform::DosError error,
                                          std::string_view path) {
  common::halt(process,
               "Error " + std::to_string(platform::code(error)) + " Changing to " + std::string(path),
               platform::code(error));
}

void change_directory(const Process& process, std::string_view path) {
  if (const auto changed = process.calls().change_directory(path); !changed)
    directory_change_failed(process, changed.error(), path);
}

// One drive's walk, depth first in DOS directory order. Runs with the monitor's process current, whose
// handles the catalogue copy uses; every line is written with the program's own process current.
class TreeWalk {
 public:
  TreeWalk(Process& process, CatalogueCopy& catalogue, common::Pager& pager, const XauditOptions& options,
           const common::CountryInfo& country, std::string install_dir)
      : install_dir_(std::move(install_dir)),
        process_(process),
        catalogue_(catalogue),
        pager_(pager),
        options_(options),
        country_(country),
        order_(common::date_order(country)) {}

  const DriveCounts& counts() const { return counts_; }

  // The directory numbers that records or backups use and no directory record gives: the directories
  // whose record was lost. Found once, before a repairing walk, which gives each back its record when it
  // meets the directory on the disk.
  void find_unnamed_directories(common::System& system) {
    system_ = &system;
    backups_.emplace(system, catalogue_.letter());
    std::set<std::uint16_t> named;
    std::set<std::uint16_t> used;
    TCatRec record{};
    const std::array<std::uint8_t, 2> control{};
    keyfile::TKeyStatus status = catalogue_.find(record, control);
    while (status == keyfile::KEY_OK) {
      if (record.RECIND == formats::CAT_DIRECTORY) named.insert(record.dirkey());
      if (record.RECIND != formats::CAT_CONTROL) used.insert(record.DATKEY.DIRNUM.get());
      status = catalogue_.next(record);
    }
    if (status != keyfile::KEY_END) read_failed(status);
    used.merge(backups_->directories());
    used.erase(formats::ROOT_DIRNUM);
    for (const std::uint16_t number : used)
      if (!named.contains(number)) unnamed_.emplace(number, CatalogueListing(number));
  }

  void walk_dos_directory(const std::string& path, std::uint16_t number, bool catalogued) {
    CatalogueListing listing(number);
    std::array<std::uint8_t, sizeof(platform::FindData)> area{};
    const auto before = process_.calls().get_dta();
    (void)process_.calls().set_dta(area);
    bool more = process_.calls().find_first("*.*", ALL_ENTRIES).has_value();
    while (more) {
      platform::FindData entry;
      std::memcpy(&entry, area.data(), sizeof entry);
      const std::string name(entry.name_view());
      if (entry.attributes & platform::ATTR_DIRECTORY) {
        if (name != "." && name != ".." && !staging_directory(path, name)) {
          directory(path, listing, name, entry, catalogued);
          // The child's walk had a search area of its own.
          (void)process_.calls().set_dta(area);
        }
      } else if (!(entry.attributes & platform::ATTR_VOLUME) && !temporary_name(name) && !device(name) &&
                 !compact_work_file(name) && !set_aside(path, name) && !dos_system_file(path, entry)) {
        file(path, listing, name, entry, catalogued);
      }
      more = process_.calls().find_next().has_value();
    }
    if (before) (void)process_.calls().set_dta(*before);
  }

 private:
  // What ~RECOVER sets aside in place of the databases it puts back: the old catalogue beside the new
  // one and the old control files in the installation directory; and the record of a recovery under
  // way, which the next one takes away. They are the system's, and the next recovery replaces or
  // removes them; catalogued, they would stand for files that it takes away.
  bool set_aside(std::string_view path, std::string_view name) const {
    const std::string upper = platform::upper_case(name);
    const bool in_install_dir = platform::upper_case(path) == install_dir_;
    if (upper == "~ZOLVE.DTS" || upper == "~ZOLVE.IDS") return path.size() == 3 || in_install_dir;
    return (upper == "BACKUPS.CTS" || upper == "DISKS.CTS" || upper == "~RECOVER.UND") && in_install_dir;
  }

  // DOS's own files, hidden and system in the root of the disk it boots from: SYS writes them when it
  // makes a disk bootable, as the recovery does, and no program of the user's opens them.
  bool dos_system_file(std::string_view path, const platform::FindData& entry) const {
    constexpr std::uint8_t HIDDEN_SYSTEM = platform::ATTR_HIDDEN | platform::ATTR_SYSTEM;
    return path.size() == 3 && platform::upper_case(path[0]) == process_.dos().settings().boot_drive &&
           (entry.attributes & HIDDEN_SYSTEM) == HIDDEN_SYSTEM;
  }

  // DOS opens the device for such a name (CON.TXT is the console): the catalogue holds no file of it.
  bool device(std::string_view name) const {
    platform::Dos& dos = process_.dos();
    return common::names_device(dos.memory(), dos.list_of_lists().segment, name);
  }

  // The catalogue's entries of one directory, read by one walk along its number the first time a name is
  // looked up: the same answers as a find for each name, at the cost of a sequential read. The records
  // that a repair makes are of names already looked up.
  class CatalogueListing {
   public:
    explicit CatalogueListing(std::uint16_t number) : number_(number) {}
    std::uint16_t number() const { return number_; }
    bool loaded = false;
    std::unordered_map<std::string, std::uint16_t> dirkeys;  // name and extension, 11 characters
    std::set<std::string> without_backups;                   // the file records that name no backup
    std::set<std::string> directories;                       // the directory records
    std::set<std::string> deleted;                           // the records marked deleted

   private:
    std::uint16_t number_;
  };

  static std::string key_name(const TCatKey& key) {
    return std::string(key.FILENAME.view()) + std::string(key.EXT.view());
  }

  // The found record's DIRKEY, or nothing when the catalogue has no such name.
  std::optional<std::uint16_t> look_up(CatalogueListing& listing, std::string_view name) {
    if (!listing.loaded) load(listing);
    const auto found = listing.dirkeys.find(key_name(formats::make_cat_key(listing.number(), name)));
    if (found == listing.dirkeys.end()) return std::nullopt;
    return found->second;
  }

  void load(CatalogueListing& listing) {
    listing.loaded = true;
    const TCatKey directory = formats::make_cat_key(listing.number(), "");
    TCatRec record{};
    keyfile::TKeyStatus status = catalogue_.find(record, directory.directory_prefix());
    while (status == keyfile::KEY_OK && record.DATKEY.DIRNUM.get() == listing.number()) {
      listing.dirkeys.emplace(key_name(record.DATKEY), record.dirkey());
      if (record.RECIND == formats::CAT_DIRECTORY) listing.directories.insert(key_name(record.DATKEY));
      if (record.FLAGS & formats::CAT_DELETED) listing.deleted.insert(key_name(record.DATKEY));
      if (record.RECIND == formats::CAT_FILE && record.BACKPTR.get() == 0 && record.BACKCUR == 0 &&
          record.ZLVDT.get() == 0)
        listing.without_backups.insert(key_name(record.DATKEY));
      status = catalogue_.next(record);
    }
    if (status != keyfile::KEY_OK && status != keyfile::KEY_END) read_failed(status);
  }

  [[noreturn]] void read_failed(keyfile::TKeyStatus status) const {
    common::halt(process_,
                 common::error_line(status, common::OP_READING, common::database_object(catalogue_.letter())),
                 status);
  }

  // The entries in a directory on the disk that a walk looks up: files and directories, temporary files
  // left out.
  std::vector<platform::FindData> entries(const std::string& directory_path) {
    std::vector<platform::FindData> found;
    std::array<std::uint8_t, sizeof(platform::FindData)> area{};
    (void)process_.calls().set_dta(area);
    for (bool more = process_.calls().find_first(child_path(directory_path, "*.*"), ALL_ENTRIES).has_value();
         more; more = process_.calls().find_next().has_value()) {
      platform::FindData entry;
      std::memcpy(&entry, area.data(), sizeof entry);
      const std::string name(entry.name_view());
      if (name != "." && name != ".." && !(entry.attributes & platform::ATTR_VOLUME) && !temporary_name(name))
        found.push_back(entry);
    }
    return found;
  }
  std::vector<std::string> entry_names(const std::string& directory_path) {
    std::vector<std::string> names;
    for (const platform::FindData& entry : entries(directory_path)) names.emplace_back(entry.name_view());
    return names;
  }

  bool exists(const std::string& entry_path) {
    std::array<std::uint8_t, sizeof(platform::FindData)> area{};
    (void)process_.calls().set_dta(area);
    return process_.calls().find_first(entry_path, ALL_ENTRIES).has_value();
  }

  // The directory records under the parent that may be this directory with its name damaged: the disk
  // has no directory of the record's name beside this one, and this one holds the empty stubs (size and
  // date-time 0, as a move-out leaves them) of exactly the record's Zolved-Out files, those marked
  // deleted included. Its other entries carry their own data and are catalogued as any.
  std::vector<TCatRec> named_apart(CatalogueListing& parent, const std::string& path,
                                   const std::string& name) {
    std::set<std::string> stubs;
    for (const platform::FindData& entry : entries(child_path(path, name)))
      if (!(entry.attributes & platform::ATTR_DIRECTORY) && entry.size.get() == 0 &&
          entry.datetime().packed == 0)
        stubs.insert(key_name(formats::make_cat_key(0, entry.name_view())));
    std::vector<TCatRec> found;
    if (stubs.empty()) return found;
    if (!parent.loaded) load(parent);
    for (const std::string& directory : parent.directories) {
      TCatKey named = formats::make_cat_key(parent.number(), "");
      named.FILENAME.assign(std::string_view(directory).substr(0, 8));
      named.EXT.assign(std::string_view(directory).substr(8, 3));
      TCatRec record{};
      if (catalogue_.find(record, named) != keyfile::KEY_OK) continue;
      if (exists(child_path(path, common::dos_name_of_key(named)))) continue;
      if (zolved_out_names(record.dirkey()) == stubs) found.push_back(record);
    }
    return found;
  }

  std::set<std::string> zolved_out_names(std::uint16_t number) {
    std::set<std::string> names;
    const TCatKey directory = formats::make_cat_key(number, "");
    TCatRec record{};
    keyfile::TKeyStatus status = catalogue_.find(record, directory.directory_prefix());
    for (; status == keyfile::KEY_OK && record.DATKEY.DIRNUM.get() == number;
         status = catalogue_.next(record))
      if (record.RECIND == formats::CAT_FILE && record.ZLVDT.get() != 0)
        names.insert(key_name(record.DATKEY));
    if (status != keyfile::KEY_OK && status != keyfile::KEY_END) read_failed(status);
    return names;
  }

  // The record takes the directory's name again, with its number, so that its files and their backups
  // are where the disk has them; a deleted mark that the disk's absence gave it goes. The old key goes
  // first: a power cut between the two leaves a number that only files name, which this repair gives
  // its record back as a lost one.
  bool give_name_back(CatalogueListing& parent, const std::string& name, const TCatRec& damaged) {
    TCatRec record = damaged;
    record.DATKEY = formats::make_cat_key(parent.number(), name);
    record.FLAGS = static_cast<std::uint8_t>(record.FLAGS & ~formats::CAT_DELETED);
    if (common::locked_delete(catalogue_, damaged.DATKEY) != 0) return false;
    common::drop_dir_cache_entry(*system_, damaged.DATKEY, catalogue_.drive());
    if (common::locked_insert(catalogue_, record) != 0) {
      (void)common::locked_insert(catalogue_, damaged);
      return false;
    }
    common::drop_dir_cache_entry(*system_, record.DATKEY, catalogue_.drive());
    parent.dirkeys.erase(key_name(damaged.DATKEY));
    parent.dirkeys.emplace(key_name(record.DATKEY), record.dirkey());
    revived_.insert(record.dirkey());
    return true;
  }

  // In a directory whose record took its name back, what the disk holds is there: the deleted marks
  // that its absence gave the records go. A mark that stays is ~ZAUDIT's "Dos file found", which its
  // repair clears.
  void clear_deleted_mark(CatalogueListing& listing, const std::string& name) {
    const TCatKey key = formats::make_cat_key(listing.number(), name);
    if (!revived_.contains(listing.number()) || !listing.deleted.contains(key_name(key))) return;
    TCatRec record{};
    if (catalogue_.find(record, key) != keyfile::KEY_OK) return;
    record.FLAGS = static_cast<std::uint8_t>(record.FLAGS & ~formats::CAT_DELETED);
    if (common::locked_update(catalogue_, record, false) != 0) return;
    listing.deleted.erase(key_name(key));
    common::drop_dir_cache_entry(*system_, key, catalogue_.drive());
    if (record.RECIND == formats::CAT_DIRECTORY) revived_.insert(record.dirkey());
  }

  // The lost number of a directory on the disk that has no record: the one under which the catalogue
  // holds an entry of the directory's.
  std::optional<std::uint16_t> lost_number(const std::string& directory_path) {
    if (unnamed_.empty()) return std::nullopt;
    for (const std::string& name : entry_names(directory_path))
      for (auto& [number, listing] : unnamed_)
        if (look_up(listing, name) || backups_->names(number, name)) return number;
    return std::nullopt;
  }

  // The directory's record again, as the installer makes one, under its parent and with its lost number.
  bool restore_directory_record(const CatalogueListing& parent, std::string_view name, std::uint16_t number) {
    TCatRec record{};
    record.DATKEY = formats::make_cat_key(parent.number(), name);
    record.RECIND = formats::CAT_DIRECTORY;
    record.ACCWHO.assign("");
    record.set_dirkey(number);
    if (common::locked_insert(catalogue_, record) != 0) return false;
    unnamed_.erase(number);
    return true;
  }

  // An empty directory whose record was lost has no number that anything still names: it gets the next
  // one, as the monitor gives a new directory its number, and the catalogue and the monitor give out the
  // number after it. A directory with entries gets its number from the monitor when a file in it is opened.
  std::optional<std::uint16_t> give_new_number(const CatalogueListing& parent, std::string_view name) {
    auto& next = system_->block().NEXTKEY[static_cast<std::size_t>(catalogue_.drive() - 1)];
    TCatRec control{};
    const std::array<std::uint8_t, 2> prefix{};
    if (catalogue_.find(control, prefix) != keyfile::KEY_OK || control.RECIND != formats::CAT_CONTROL)
      return std::nullopt;
    const std::uint16_t number = std::max<std::uint16_t>(next.get(), control.dirkey());
    if (number == 0 || number >= MAX_DIRECTORY_NUMBER) return std::nullopt;
    if (!restore_directory_record(parent, name, number)) return std::nullopt;
    control.set_dirkey(static_cast<std::uint16_t>(number + 1));
    if (common::locked_update(catalogue_, control, false) != 0) return std::nullopt;
    next = static_cast<std::uint16_t>(number + 1);
    return number;
  }

  // A directory whose record was lost and made again by the monitor, under a new number, when a program
  // next used it: its files' records, and their backups, still name the lost number. Where the new number
  // names only records that carry nothing (the monitor's of the files opened since), those go and the
  // directory takes its lost number back; otherwise it keeps the new one and the finding stands.
  std::optional<std::uint16_t> take_back_lost_number(const CatalogueListing& parent, const std::string& path,
                                                     const std::string& name, std::uint16_t number) {
    const std::optional<std::uint16_t> lost = lost_number(child_path(path, name));
    if (!lost || *lost == number) return std::nullopt;
    std::vector<TCatKey> carry_nothing;
    const TCatKey directory = formats::make_cat_key(number, "");
    TCatRec record{};
    keyfile::TKeyStatus status = catalogue_.find(record, directory.directory_prefix());
    for (; status == keyfile::KEY_OK && record.DATKEY.DIRNUM.get() == number;
         status = catalogue_.next(record)) {
      if (record.RECIND != formats::CAT_FILE || record.BACKPTR.get() != 0 || record.ZLVDT.get() != 0 ||
          record.BACKCUR != 0)
        return std::nullopt;
      carry_nothing.push_back(record.DATKEY);
    }
    if (status != keyfile::KEY_OK && status != keyfile::KEY_END) read_failed(status);
    for (const TCatKey& key : carry_nothing)
      if (common::locked_delete(catalogue_, key) != 0) return std::nullopt;
    if (catalogue_.find(record, formats::make_cat_key(parent.number(), name)) != keyfile::KEY_OK)
      return std::nullopt;
    record.set_dirkey(*lost);
    if (common::locked_update(catalogue_, record, false) != 0) return std::nullopt;
    common::drop_dir_cache_entry(*system_, record.DATKEY, catalogue_.drive());
    unnamed_.erase(*lost);
    return lost;
  }

  std::string finding(const std::string& path, std::string_view name, const platform::FindData& entry,
                      std::string_view what) const {
    return std::string(LEVEL_TAGS[static_cast<std::size_t>(Level::error)]) + child_path(path, name) + " " +
           common::date_time_text(entry.datetime().packed, country_, order_) + std::string(what);
  }

  void file(const std::string& path, CatalogueListing& listing, const std::string& name,
            const platform::FindData& entry, bool catalogued) {
    ++counts_.files;
    if (!catalogued && !repairing()) return;
    if (look_up(listing, name)) {
      if (repairing()) clear_deleted_mark(listing, name);
      if (repairing() && backups_ &&
          listing.without_backups.contains(key_name(formats::make_cat_key(0, name))))
        if (take_backups_back(path, listing.number(), name, entry)) return;
      ++counts_.files_found;
      return;
    }
    ++counts_.files_not_found;
    std::string line = finding(path, name, entry, " File not found");
    if (repairing()) line += fix_file(path, listing.number(), name, entry) ? " - Fixed" : " - Fix failed";
    const OwnProcessScope own(process_);
    process_.write(line);
    pager_.page_line();
  }

  // The monitor catalogues a file that a program opens, as any file. The system's own files are then
  // given what the installer gives them, so that nothing ever moves them out. A file whose backups are
  // still in ~BACKUPS.CTL gets its record back from them instead: opened, a Zolved-Out file's empty stub
  // would be catalogued as a new, empty file, and its data left on the pool disks to nobody.
  bool fix_file(const std::string& path, std::uint16_t number, const std::string& name,
                const platform::FindData& entry) {
    if (backups_ && number != UNCATALOGUED) {
      const TCatKey key = formats::make_cat_key(number, name);
      if (const std::optional<BackupChainOfFile> chain = backups_->chain_of(key))
        return record_from_backups(key, *chain, entry, path.size() == 3);
    }
    const std::string file_path = child_path(path, name);
    {
      const OwnProcessScope own(process_);
      if (!open_once(file_path)) return false;
    }
    const TCatKey key = formats::make_cat_key(0, name);
    formats::FilePolicy policy = formats::file_policy(key_name(key), path.size() == 3);
    if (key_name(key) == formats::PARAMETER_FILE_KEY && platform::upper_case(path) == install_dir_)
      policy = {formats::ZLVNOZLV, formats::BACKMAX_NONE};
    if (policy.flags == 0) return true;
    std::optional<TCatRec> made = record_at(file_path);
    if (!made) return false;
    made->FLAGS = static_cast<std::uint8_t>(made->FLAGS | policy.flags);
    made->BACKMAX = policy.backmax;
    return common::locked_update(catalogue_, *made, false) == 0;
  }

  // The file's record as its newest backup describes it: Zolved-Out where the disk holds only the empty
  // stub of a file that had data, resident otherwise, and in either case holding its whole chain. A
  // newest generation that is not all there cannot bring the file back; the stub and the backups are
  // left as they are.
  bool record_from_backups(const TCatKey& key, const BackupChainOfFile& chain,
                           const platform::FindData& entry, bool in_root) {
    if (!chain.newest_whole) return false;
    TCatRec record{};
    record.DATKEY = key;
    record.RECIND = formats::CAT_FILE;
    record.ACCWHO.assign("");
    from_backups(record, chain, entry, in_root);
    if (common::locked_insert(catalogue_, record) != 0) return false;
    common::drop_dir_cache_entry(*system_, key, catalogue_.drive());
    return true;
  }

  // A record of the file that names no backup, made again by the monitor before this repair could make
  // it from the file's backups, which ~BACKUPS.CTL still holds: it takes them back, and a stub on the
  // disk is a Zolved-Out file again, where it stood for an empty one.
  bool take_backups_back(const std::string& path, std::uint16_t number, const std::string& name,
                         const platform::FindData& entry) {
    const TCatKey key = formats::make_cat_key(number, name);
    const std::optional<BackupChainOfFile> chain = backups_->chain_of(key);
    TCatRec record{};
    if (!chain || !chain->newest_whole || catalogue_.find(record, key) != keyfile::KEY_OK) return false;
    from_backups(record, *chain, entry, path.size() == 3);
    ++counts_.files_not_found;
    const bool fixed = common::locked_update(catalogue_, record, false) == 0;
    // A name the monitor still holds would open as the empty stub, without a ZolveIn.
    common::drop_dir_cache_entry(*system_, key, catalogue_.drive());
    const OwnProcessScope own(process_);
    process_.write(finding(path, name, entry, " Backups not catalogued") +
                   (fixed ? " - Fixed" : " - Fix failed"));
    pager_.page_line();
    return true;
  }

  void from_backups(TCatRec& record, const BackupChainOfFile& chain, const platform::FindData& entry,
                    bool in_root) const {
    record.DOSDT = chain.first.DOSDT.get();
    record.DOSSIZE = chain.first.DOSSIZE.get();
    if (entry.size.get() == 0 && chain.first.dos_size() > 0) record.ZLVDT = chain.latest_backup;
    record.BACKCUR = chain.generations;
    record.BACKMAX = std::max({chain.generations, formats::BACKMAX_DEFAULT, record.BACKMAX});
    record.BACKPTR = chain.head;
    const formats::FilePolicy policy = formats::file_policy(key_name(record.DATKEY), in_root);
    record.FLAGS =
        static_cast<std::uint8_t>(record.FLAGS | (chain.duplex ? formats::CAT_DUPLEX : 0) | policy.flags);
  }

  // The record of "X:\DIR\NAME.EXT", found along the directory records from the root.
  std::optional<TCatRec> record_at(std::string_view file_path) {
    std::uint16_t number = formats::ROOT_DIRNUM;
    std::string_view rest = file_path.substr(3);
    TCatRec record{};
    for (;;) {
      const std::size_t cut = rest.find('\\');
      if (catalogue_.find(record, formats::make_cat_key(number, rest.substr(0, cut))) != keyfile::KEY_OK)
        return std::nullopt;
      if (cut == std::string_view::npos) return record;
      number = record.dirkey();
      rest = rest.substr(cut + 1);
    }
  }

  // The monitor catalogues a file that a program opens; the program's own process opens it, as any
  // program would.
  bool open_once(const std::string& file_path) const {
    const auto handle = process_.calls().open(file_path, platform::OPEN_READ);
    if (!handle) return false;
    return process_.calls().close(*handle).has_value();
  }

  void directory(const std::string& path, CatalogueListing& listing, const std::string& name,
                 const platform::FindData& entry, bool catalogued) {
    ++counts_.directories;
    if (!catalogued && !repairing()) return;
    std::uint16_t next_number = UNCATALOGUED;
    bool next_catalogued = false;
    bool hold = false;
    if (const std::optional<std::uint16_t> found = look_up(listing, name)) {
      next_number = *found;
      next_catalogued = true;
      if (repairing()) clear_deleted_mark(listing, name);
      if (repairing() && !unnamed_.empty())
        if (const std::optional<std::uint16_t> lost = take_back_lost_number(listing, path, name, *found)) {
          next_number = *lost;
          ++counts_.directories_not_found;
          const OwnProcessScope own(process_);
          process_.write(finding(path, name, entry, " Directory numbered apart from its files - Fixed"));
          pager_.page_line();
        }
      if (next_number == *found) ++counts_.directories_found;
    } else {
      ++counts_.directories_not_found;
      std::string line = finding(path, name, entry, " Directory Not found");
      if (repairing() && listing.number() != UNCATALOGUED) {
        std::optional<std::uint16_t> number;
        bool tried = true;
        std::vector<TCatRec> damaged;
        if (const std::optional<std::uint16_t> lost = lost_number(child_path(path, name))) {
          if (restore_directory_record(listing, name, *lost)) number = lost;
        } else if (!(damaged = named_apart(listing, path, name)).empty()) {
          if (damaged.size() == 1 && give_name_back(listing, name, damaged.front()))
            number = damaged.front().dirkey();
          // Either record could be this directory: a guess could put one's files in the other's place, so
          // nothing changes, and no stub below is opened to stand for an empty file.
          hold = damaged.size() > 1;
          tried = !hold;
        } else if (entry_names(child_path(path, name)).empty()) {
          number = give_new_number(listing, name);
        } else {
          tried = false;  // the monitor numbers it when one of its files is opened
        }
        if (tried) line += number ? " - Fixed" : " - Fix failed";
        if (hold) line += " - Not repaired, more than one directory record matches";
        if (number) {
          next_number = *number;
          next_catalogued = true;
        }
      }
      const OwnProcessScope own(process_);
      process_.write(line);
      pager_.page_line();
    }
    const auto saved = process_.calls().current_directory();
    if (!saved) directory_change_failed(process_, saved.error(), path);
    const std::string below = child_path(path, name);
    change_directory(process_, below);
    held_ += hold ? 1 : 0;
    walk_dos_directory(below, next_number, next_catalogued);
    held_ -= hold ? 1 : 0;
    change_directory(process_, "\\" + *saved);
  }

  // Below a directory that the repair must not guess at, the walk only counts.
  bool repairing() const { return options_.repair && held_ == 0; }

  std::string install_dir_;
  Process& process_;
  CatalogueCopy& catalogue_;
  common::Pager& pager_;
  const XauditOptions& options_;
  const common::CountryInfo& country_;
  std::string_view order_;
  DriveCounts counts_;
  std::map<std::uint16_t, CatalogueListing> unnamed_;
  std::set<std::uint16_t> revived_;  // the directories whose records took their names back, and below
  int held_ = 0;
  std::optional<BackupsInUse> backups_;  // read before a repairing walk
  common::System* system_ = nullptr;     // the same
};

void write_statistics(const Process& process, common::Pager& pager, const DriveCounts& counts) {
  const OwnProcessScope own(process);
  const auto line = [&](std::string_view text, long value) {
    process.write(std::string(text) + std::to_string(value));
    pager.page_line();
  };
  line("Number of files ", counts.files);
  line("Number of directories ", counts.directories);
  line("Number of files found ", counts.files_found);
  line("Number of files not found ", counts.files_not_found);
  line("Number of Directories found ", counts.directories_found);
  line("Number of Directories not found ", counts.directories_not_found);
  pager.page_line();
}

std::string drive_root(char letter) {
  return std::string(1, letter) + ":\\";
}

}  // namespace

XauditOptions read_xaudit_options(const Process& process) {
  XauditOptions options;
  const common::Switch table[] = {
      common::flag('P', options.pause),
      common::flag('R', options.repair),
      common::flag('S', options.statistics),
      common::flag('?', options.help),
  };
  common::read_switches(process, common::parse_command_line(process).switches, table);
  return options;
}

namespace {

// The usage line shows what a user may type; the repair switch stays out of it, as in every checker.
constexpr std::string_view USAGE[] = {
    " ~XAUDIT checks the integrity of the ~ZOLVE database via the DOS File structure",
    "",
    " ~XAUDIT [/P] [/S] ",
    "",
    " /P     Pauses after each screen of data",
    " /S     Produces statistics",
};
constexpr std::string_view REPAIRS[] = {" File not found",
                                        " Directory Not found, when its files are catalogued"};

}  // namespace

int xaudit_main(Process& process) {
  const XauditOptions options = read_xaudit_options(process);
  if (options.help) return checker_usage(process, USAGE, REPAIRS, options.repair);
  const common::CountryInfo country = common::get_country_info(process);

  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_gendate);
  common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
  const platform::DosCalls& dos = process.calls();
  const std::uint8_t start_drive = dos.current_disk();
  const auto start_directory = dos.current_directory();
  common::Pager pager(process, options.pause, {.pause_at = 23, .lines_after_pause = 1, .names_place = false});

  long errors = 0;
  {
    const common::MonitorProcessScope monitor(system);
    // A repair's opens would catalogue one drive's files in the other's records.
    refuse_catalogues_on_the_wrong_drive(system);
    for (int drive = 1; drive <= copies.count(); ++drive) {
      const char letter = system.drive_letter(drive);
      const auto number = static_cast<std::uint8_t>(letter - 'A' + 1);
      const auto saved = dos.current_directory(number);
      if (!saved) directory_change_failed(process, saved.error(), drive_root(letter));
      if (const auto selected = dos.select_disk(static_cast<std::uint8_t>(number - 1)); !selected)
        directory_change_failed(process, selected.error(), drive_root(letter));
      change_directory(process, drive_root(letter));

      TreeWalk walk(process, copies[drive], pager, options, country,
                    platform::upper_case(system.install_dir()));
      if (options.repair) walk.find_unnamed_directories(system);
      walk.walk_dos_directory(drive_root(letter), formats::ROOT_DIRNUM, true);
      if (options.statistics) write_statistics(process, pager, walk.counts());
      errors += walk.counts().files_not_found + walk.counts().directories_not_found;
      change_directory(process, drive_root(letter) + *saved);
    }
    (void)dos.select_disk(start_drive);
    if (start_directory) change_directory(process, "\\" + *start_directory);
  }

  if (errors == 0) {
    process.write("No errors found.");
    pager.page_line();
    return 0;
  }
  process.write(std::to_string(errors) + " Error(s) found.");
  pager.page_line();
  return 3;
}

}  // namespace checks
