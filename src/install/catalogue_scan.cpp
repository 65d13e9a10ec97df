/*
 * Walks a drive's tree depth first and, in build mode, inserts a record for the files and
 * directories it meets into a catalogue it opens and closes itself. In search mode the same walk
 * still counts and marks ignore candidates, but opens no catalogue and inserts nothing. Two
 * further functions add one file's record later: one opens the catalogue for itself, the other
 * uses the system's own block inside a monitor scope. Engine errors on opening, adding or closing
 * are printed and end the installation.
 */
#include "install/catalogue_scan.h"

#include <array>
#include <memory>
#include <string>

#include "common/dos_helpers.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "keyfile/key_file.h"
#include "platform/dos/dos.h"

namespace install {

namespace {

using formats::TCatRec;
using keyfile::TKeyStatus;

constexpr std::string_view PARAMETER_FILE = formats::PARAMETER_FILE_KEY;

// The engine's control block of a catalogue, with the room a catalogue's caller declares.
struct CatalogueBlock {
  keyfile::TKeyFile file;
  std::array<std::uint8_t, 4> spare{};
};
constexpr std::uint16_t CATALOGUE_CBSIZE = 6220;

// Directory numbers are 16-bit in every key.
constexpr std::uint32_t MAX_DIRECTORIES = 0xFFFF;

// Joins the 8 name characters and 3 extension characters into 11 bytes without a dot, the form
// that the file policy and the special names are compared in. The view points into the caller's
// buffer, so the buffer must outlive it.
std::string_view key_name(const formats::TCatKey& key, std::array<char, 11>& buffer) {
  std::copy(key.FILENAME.text.begin(), key.FILENAME.text.end(), buffer.begin());
  std::copy(key.EXT.text.begin(), key.EXT.text.end(), buffer.begin() + 8);
  return {buffer.data(), buffer.size()};
}

// One walk of one drive. The counters run on through the whole recursion and also hand out
// directory numbers, so an object serves for a single run.
class DriveScan {
 public:
  DriveScan(Installer& installer, char letter, ScanMode mode)
      : installer_(installer), letter_(letter), mode_(mode) {}

  void run();

 private:
  bool building() const { return mode_ == ScanMode::build; }
  void scan_directory(const std::string& path, std::uint16_t own);
  void add_file(const std::string& path, std::uint16_t own, std::string_view name);
  void add_directory(const std::string& path, std::uint16_t own, std::string_view name);
  void note_candidate(std::string_view name);
  void insert(const TCatRec& record);
  [[noreturn]] void engine_failed(std::string_view operation, TKeyStatus status);

  Installer& installer_;
  char letter_;
  ScanMode mode_;
  // Stays null in search mode; insert() therefore tests the mode before touching it.
  std::unique_ptr<CatalogueBlock> catalogue_;
  // Counts as shown: wide enough never to wrap.
  std::uint32_t files_ = 0;
  std::uint32_t directories_ = 0;
};

void DriveScan::engine_failed(std::string_view operation, TKeyStatus status) {
  say(installer_, common::error_line(status, operation, common::database_object(letter_)));
  installation_failed(installer_);
}

// Callers need not ask for the mode, since a search returns here at once. On return the record is
// in the catalogue or the walk is a search; every failure ends the installation.
void DriveScan::insert(const TCatRec& record) {
  if (!building()) return;
  const TKeyStatus status =
      keyfile::key_insert(installer_.process.calls(), catalogue_->file, platform::bytes_of(record));
  if (status == keyfile::KEY_OK) return;
  // The progress text leaves the cursor on its own row, so an empty line goes out before the error
  // message.
  say(installer_, "");
  if (status == keyfile::KEY_SHORT_IO) {
    say(installer_, "Disk out of space");
    installation_failed(installer_);
  }
  engine_failed(common::OP_ADDING_TO, status);
}

void DriveScan::run() {
  const platform::DosCalls& calls = installer_.process.calls();
  if (building()) {
    catalogue_ = std::make_unique<CatalogueBlock>();
    catalogue_->file.CBSIZE = CATALOGUE_CBSIZE;
    const TKeyStatus status =
        keyfile::key_open(calls, catalogue_->file, std::string(1, letter_) + ":\\~ZOLVE");
    if (status != keyfile::KEY_OK) engine_failed(common::OP_OPENING, status);
  }

  scan_directory(std::string(1, letter_) + ":\\", formats::ROOT_DIRNUM);

  TCatRec control = formats::make_control_record(0);
  // Known only after the walk, which is why the control record goes in last. With three
  // directories, numbered 1 to 3, it holds 4.
  control.BACKPTR = directories_ + 1;
  insert(control);

  TextWindow& window = installer_.window;
  // The last progress text ended in a carriage return, so the cursor stands at the start of its
  // row and the rest of it is wiped before the totals.
  window.clear_to_end_of_row();
  say(installer_,
      std::to_string(files_) + " Files and " + std::to_string(directories_) + " Directories Processed");

  if (building()) {
    const TKeyStatus status = keyfile::key_close(calls, catalogue_->file);
    if (status != keyfile::KEY_OK) engine_failed(common::OP_CLOSING, status);
  }
}

// Each level keeps its own search in its own transfer area, and points DOS at it again after a
// subdirectory's walk used another. A directory DOS cannot list is walked as empty.
void DriveScan::scan_directory(const std::string& path, std::uint16_t own) {
  // The path must end in a backslash, because the pattern and the names of subdirectories are
  // appended to it directly. `own` is the number that the keys of this directory's entries carry.
  const platform::DosCalls& calls = installer_.process.calls();
  platform::FindData found;
  const auto dta = platform::bytes_of(found);
  (void)calls.set_dta(dta);
  // The mask asks for hidden and system files, directories and the volume label as well as plain
  // files; the label then matches neither branch below.
  auto result = calls.find_first(path + "*.*", 0x3F);
  while (result) {
    const std::string name(found.name_view());
    if ((found.attributes & (platform::ATTR_DIRECTORY | platform::ATTR_VOLUME)) == 0) {
      add_file(path, own, name);
    } else if ((found.attributes & platform::ATTR_DIRECTORY) && name != "." && name != "..") {
      add_directory(path, own, name);
    }
    (void)calls.set_dta(dta);
    result = calls.find_next();
  }
}

// Looks only at EXE, COM and OVL files and compares the name before the dot exactly. The directory
// plays no part, so a program counts as found wherever it lies on the drive.
void DriveScan::note_candidate(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return;
  const std::string_view extension = name.substr(dot + 1);
  if (extension != "EXE" && extension != "COM" && extension != "OVL") return;
  for (std::size_t i = 0; i < IGNORE_CANDIDATES.size(); ++i) {
    if (IGNORE_CANDIDATES[i] != name.substr(0, dot)) continue;
    // A listed program stays listed: the parameter file already names it, and marking it found
    // would add a second line for it.
    if (installer_.candidates[i] != Candidate::CAND_LISTED) installer_.candidates[i] = Candidate::CAND_FOUND;
    return;
  }
}

void DriveScan::add_file(const std::string& path, std::uint16_t own, std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  // Such temporary files get no record, are not counted and are not looked at as candidates.
  if (extension == "$$$" || extension == "TMP" || extension == "SWP") return;
  // DOS opens the device for such a name (CON.TXT is the console), so it is no file to catalogue.
  platform::Dos& dos = installer_.process.dos();
  if (common::names_device(dos.memory(), dos.list_of_lists().segment, name)) return;
  note_candidate(name);

  TCatRec record{};
  record.DATKEY = formats::make_cat_key(own, name);
  record.RECIND = formats::CAT_FILE;
  record.ACCWHO.assign("");
  std::array<char, 11> buffer{};
  const std::string_view key = key_name(record.DATKEY, buffer);
  const bool in_install_dir = building() && !installer_.install_dir.empty() &&
                              path.substr(0, path.size() - 1) == installer_.install_dir;
  // The parameter file's record is made with ~DISKS.CTL's, below; the file itself then needs none.
  if (in_install_dir && key == PARAMETER_FILE) return;
  const formats::FilePolicy policy = formats::file_policy(key, own == formats::ROOT_DIRNUM);
  record.FLAGS = policy.flags;
  record.BACKMAX = policy.backmax;
  ++files_;
  insert(record);

  // The record is used again with only the name changed, so the parameter file takes the directory
  // number, flags and backup limit of this control file. It is counted here too, whether or not
  // the walk meets it.
  if (in_install_dir && key == formats::DISKS_CTL_KEY) {
    ++files_;
    record.DATKEY.FILENAME.assign("~ZOLVE");
    record.DATKEY.EXT.assign("PRM");
    insert(record);
  }
}

void DriveScan::add_directory(const std::string& path, std::uint16_t own, std::string_view name) {
  TextWindow& window = installer_.window;
  window.write(std::string(building() ? "Processing" : "Searching") + " subdirectory ---> " +
               std::string(name));
  window.clear_to_end_of_row();
  window.write("\r");

  // Tested before the count goes up, so the highest number given is 65535 and the cast below loses
  // nothing.
  if (directories_ >= MAX_DIRECTORIES) {
    say(installer_, "");
    say(installer_, "Error, too many subdirectories");
    installation_failed(installer_);
  }
  // Kept in a local, since the walk below raises the counter. If the root holds A and C, met in
  // that order, and A holds B, then A gets 1, B 2 and C 3.
  const auto number = static_cast<std::uint16_t>(++directories_);
  TCatRec record{};
  record.DATKEY = formats::make_cat_key(own, name);
  record.RECIND = formats::CAT_DIRECTORY;
  record.ACCWHO.assign("");
  record.set_dirkey(number);
  insert(record);
  scan_directory(path + std::string(name) + "\\", number);
}

}  // namespace

void build_drive_catalogue(Installer& installer, char letter, ScanMode mode) {
  DriveScan(installer, letter, mode).run();
}

namespace {

// A file's record as the installation gives one: never accessed, with the policy of its name.
TCatRec new_file_record(std::uint16_t directory, std::string_view name, bool in_root) {
  TCatRec record{};
  record.DATKEY = formats::make_cat_key(directory, name);
  record.RECIND = formats::CAT_FILE;
  record.ACCWHO.assign("");
  std::array<char, 11> buffer{};
  const formats::FilePolicy policy = formats::file_policy(key_name(record.DATKEY, buffer), in_root);
  record.FLAGS = policy.flags;
  record.BACKMAX = policy.backmax;
  return record;
}

}  // namespace

void catalogue_file_made_unwatched(Installer& installer, std::string_view path) {
  // The shortest path that names a file is four characters, such as C:\X. A file whose attributes
  // cannot be read gets no record.
  if (!installer.forced || path.size() < 4 || !installer.process.calls().get_attributes(path)) return;
  common::System& system = *installer.system;
  const std::size_t drive = system.drive_letters().find(path[0]);
  if (drive == std::string_view::npos) return;
  // Catalogues are numbered from 1 in the order of the drive letters, so the letter at position 0
  // has catalogue 1.
  common::CatalogueCopy& catalogue = (*installer.catalogues)[static_cast<int>(drive) + 1];
  int added = 0;
  {
    const common::MonitorProcessScope scope(system);
    // The directory's number, step by step from the root.
    std::uint16_t directory = formats::ROOT_DIRNUM;
    std::string_view rest = path.substr(3);
    // For C:\ZOLVE\~ZOLVE.BAK the loop looks up ZOLVE under the root, takes its number and leaves
    // ~ZOLVE.BAK in `rest`. A step that is not found, or is not a directory, ends the function
    // without a message.
    for (std::size_t slash = rest.find('\\'); slash != std::string_view::npos; slash = rest.find('\\')) {
      TCatRec found{};
      if (catalogue.find(found, formats::make_cat_key(directory, rest.substr(0, slash))) != keyfile::KEY_OK ||
          found.RECIND != formats::CAT_DIRECTORY)
        return;
      directory = static_cast<std::uint16_t>(found.dirkey());
      rest.remove_prefix(slash + 1);
    }
    const TCatRec record = new_file_record(directory, rest, directory == formats::ROOT_DIRNUM);
    TCatRec found{};
    if (catalogue.find(found, record.DATKEY) == keyfile::KEY_OK) return;
    added = common::locked_insert(catalogue, record);
  }
  // Reported only after the block above has closed, so the monitor scope is over before the
  // installation ends.
  if (added != 0) {
    say(installer, common::error_line(added, common::OP_ADDING_TO, common::database_object(path[0])));
    installation_failed(installer);
  }
}

void catalogue_made_file(Installer& installer, char letter, std::string_view name) {
  const platform::DosCalls& calls = installer.process.calls();
  const auto failed = [&](std::string_view operation, TKeyStatus status) {
    say(installer, common::error_line(status, operation, common::database_object(letter)));
    installation_failed(installer);
  };
  auto catalogue = std::make_unique<CatalogueBlock>();
  catalogue->file.CBSIZE = CATALOGUE_CBSIZE;
  TKeyStatus status = keyfile::key_open(calls, catalogue->file, std::string(1, letter) + ":\\~ZOLVE");
  if (status != keyfile::KEY_OK) failed(common::OP_OPENING, status);
  const TCatRec record = new_file_record(formats::ROOT_DIRNUM, name, true);
  status = keyfile::key_insert(calls, catalogue->file, platform::bytes_of(record));
  // A duplicate is no error here: the walk's record stands, and the catalogue must still be closed
  // below.
  if (status != keyfile::KEY_OK && status != keyfile::KEY_DUPLICATE) failed(common::OP_ADDING_TO, status);
  status = keyfile::key_close(calls, catalogue->file);
  if (status != keyfile::KEY_OK) failed(common::OP_CLOSING, status);
}

}  // namespace install
