// An installed system of this gendate: drives join or leave the monitored ones, and the parameter file
// may be refreshed. Nothing changes before "Do Tailoring now" is answered Y. A drive that leaves takes
// its backups with it: every live piece of its files is released onto its disk's delete chain, with the
// disk's free space and file count set right, and leaves the chain of copies still to be made for duplex
// disks, so that no later run copies a piece that is no one's. The monitor stops tracking at once and
// learns the new drive list at the next boot.

#include <string>
#include <vector>

#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "common/open_system.h"
#include "formats/monitor_block.h"
#include "install/catalogue_scan.h"
#include "install/control_files_setup.h"
#include "install/installer_state.h"
#include "platform/dos/dos.h"

namespace install {

namespace {

using formats::TBackupRec;
using formats::TBackupsHeader;
using formats::TDiskRec;
using formats::TDisksHeader;

constexpr int LETTER_COLUMN = 29;

void panel(Installer& installer, std::string_view text, int x, int y) {
  show_panel_item(installer, text, x, y, WHITE, CYAN);
}

void panel_letters(Installer& installer, std::string_view letters, int y) {
  for (std::size_t i = 0; i < letters.size(); ++i)
    panel(installer, std::string(1, letters[i]), LETTER_COLUMN + 2 * static_cast<int>(i), y);
}

bool contains(std::string_view letters, char letter) {
  return letters.find(letter) != std::string_view::npos;
}

void erase_quietly(Installer& installer, const std::string& path) {
  (void)installer.process.calls().remove(path);
}

struct DriveChoice {
  std::string added;    // in the order of the fixed-disk list
  std::string deleted;  // in the order of the monitored drives
  std::string result;
};

DriveChoice choose_drives(Installer& installer, std::string_view monitored, std::string_view addable) {
  for (;;) {
    DriveChoice choice;
    panel(installer, "", 1, 2);
    panel(installer, "", 1, 3);

    if (!addable.empty() && ask(installer, "Add monitored Drives",
                                {"~ZOLVE Has Determined that you are Tailoring your setup",
                                 "If you wish to add Hard Disks to the drives that ~ZOLVE",
                                 "Monitors, reply Y, if you don't wish to add Drives reply N"}) == 'Y') {
      for (const char letter : addable) {
        if (ask(installer, "Add " + std::string(1, letter),
                {"~ZOLVE Has Determined that the specified drive is available",
                 "for adding to the drives that ~ZOLVE Monitors, If this drive",
                 "is not a Network drive, or a RAM disk and you wish to add", "it, reply Y, else reply N"}) ==
            'Y')
          choice.added += letter;
      }
    }
    panel(installer, choice.added.empty() ? "Don't add drives" : "Add Monitored drives:", 1, 2);
    panel_letters(installer, choice.added, 2);

    if (ask(installer, "Delete monitored Drives",
            {"~ZOLVE Has Determined that you are Tailoring your setup",
             "If you wish to delete Hard Disks from the drives that ~ZOLVE",
             "Monitors, reply Y, if you don't wish to delete Drives reply N"}) == 'Y') {
      for (const char letter : monitored) {
        if (ask(installer, "Delete " + std::string(1, letter),
                {"This drive is currently monitored. ~ZOLVE is giving you",
                 "the option to delete it from the list of monitored drives.",
                 "If you reply Y, the ~ZOLVE databases for this drive will",
                 "be deleted and all backups will be purged. This also means",
                 "that files ZolvedOut from this drive will be lost"}) == 'Y')
          choice.deleted += letter;
      }
    }
    panel(installer, choice.deleted.empty() ? "Don't Delete drives" : "Delete Monitored drives:", 1, 3);
    panel_letters(installer, choice.deleted, 3);

    std::string kept;
    for (const char letter : monitored)
      if (!contains(choice.deleted, letter)) kept += letter;
    choice.result = merged_drive_list(kept, choice.added);
    if (choice.result.size() > static_cast<std::size_t>(formats::MAX_DRIVES)) {
      say(installer, "Cannot Monitor all these, Maximum number of Drives supported is " +
                         std::to_string(formats::MAX_DRIVES));
    } else if (choice.result.empty()) {
      say(installer, "You must monitor at least one drive");
    } else {
      return choice;
    }
  }
}

// The backup pieces of the pool, by whole record number: which hold no live backup (on the free chain
// or on a disk's delete chain). A walk stops at a record it has met already and at a number past the
// file's end, so a chain that runs in a circle or into nothing is followed only as far as it is sound,
// and a released record is never taken for a live one. Read with the monitor's process current.
class PieceTable {
 public:
  void read(const platform::Process& process, const common::System& system) {
    process_ = &process;
    handle_ = system.backups_handle();
    const TBackupsHeader header = common::read_backups_header(process, handle_);
    next_free_ = header.NEXTFREE.get();
    released_.assign(next_free_, false);
    walk(header.FREECHAIN.get());
    const std::uint16_t slots = common::read_disks_header(process, system.disks_handle()).NEXTSLOT.get();
    for (std::uint32_t slot = 1; slot < slots; ++slot)
      walk(common::read_disks_ctl(process, system.disks_handle(), slot).DCHAIN.get());
  }

  std::uint32_t next_free() const { return next_free_; }
  bool live(std::uint32_t record) const { return record < next_free_ && !released_[record]; }

 private:
  void walk(std::uint32_t at) {
    while (at != 0 && at < next_free_ && !released_[at]) {
      released_[at] = true;
      at = common::read_backups_ctl(*process_, handle_, at).NEXTPTR.get();
    }
  }

  const platform::Process* process_ = nullptr;
  std::uint16_t handle_ = 0;
  std::uint32_t next_free_ = 1;
  std::vector<bool> released_;
};

// Takes the pieces of the drives that go off the chain of copies still to be made for duplex disks
// (linked through BKPDT while queued). When nothing is left on it, the header forgets the run that
// queued them; the drive whose staging directory held their copies is handed back to be emptied.
char drop_pending_pieces(const platform::Process& process, std::uint16_t handle, std::uint32_t next_free,
                         std::string_view deleted) {
  TBackupsHeader header = common::read_backups_header(process, handle);
  if (header.PENDHEAD.get() == 0) return 0;
  std::uint32_t previous = 0;
  std::uint32_t at = header.PENDHEAD.get();
  for (std::uint32_t steps = 0; at != 0 && at < next_free && steps < next_free; ++steps) {
    TBackupRec piece = common::read_backups_ctl(process, handle, at);
    const std::uint32_t next = piece.BKPDT.get();
    if (contains(deleted, piece.BASEDRV)) {
      if (previous == 0) {
        header.PENDHEAD = next;
      } else {
        TBackupRec before = common::read_backups_ctl(process, handle, previous);
        before.BKPDT = next;
        common::write_backups_ctl(process, handle, previous, before);
      }
      piece.FLAGS = static_cast<std::uint8_t>(piece.FLAGS & ~formats::PIECE_DUPLEX_PENDING);
      common::write_backups_ctl(process, handle, at, piece);
    } else {
      previous = at;
    }
    at = next;
  }
  char staged = 0;
  if (header.PENDHEAD.get() == 0) {
    staged = header.STAGEDRV;
    header.PENDDISK = 0;
    header.STAGEDRV = 0;
    header.PENDPURGE = 0;
  }
  common::write_backups_header(process, handle, header);
  return staged;
}

// Every live piece of the drives that go joins its disk's delete chain, whatever its flags; the disk
// gets its space back and counts one file less.
void release_pieces(Installer& installer, const PieceTable& pieces, std::string_view deleted) {
  common::System& system = *installer.system;
  const platform::Process& process = installer.process;
  const std::uint16_t backups = system.backups_handle();
  const std::uint16_t disks = system.disks_handle();
  char staged = 0;
  {
    const common::MonitorProcessScope scope(system);
    staged = drop_pending_pieces(process, backups, pieces.next_free(), deleted);
    for (std::uint32_t k = 1; k < pieces.next_free(); ++k) {
      if (!pieces.live(k)) continue;
      TBackupRec piece = common::read_backups_ctl(process, backups, k);
      if (!contains(deleted, piece.BASEDRV)) continue;
      TDiskRec disk = common::read_disks_ctl(process, disks, piece.DISKID.get());
      disk.set_space(disk.space() + piece.size());
      disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES.get() - 1);
      piece.NEXTPTR = disk.DCHAIN.get();
      disk.DCHAIN = k;
      common::write_backups_ctl(process, backups, k, piece);
      common::update_disks_ctl(process, disks, piece.DISKID.get(), disk);
    }
  }
  if (staged >= 'A' && staged <= 'Z') (void)common::clear_temp_dir(process, staged);
}

// Which of the drives that go still have backups, reading the piece table for the release to come.
std::string drives_with_backups(Installer& installer, PieceTable& pieces, const std::string& going) {
  std::string with_backups;
  if (going.empty()) return with_backups;
  common::System& system = *installer.system;
  const common::MonitorProcessScope scope(system);
  pieces.read(installer.process, system);
  for (std::uint32_t k = 1; k < pieces.next_free(); ++k) {
    if (!pieces.live(k)) continue;
    const char drive = common::read_backups_ctl(installer.process, system.backups_handle(), k).BASEDRV;
    if (contains(going, drive) && !contains(with_backups, drive)) with_backups += drive;
  }
  return with_backups;
}

// A drive that is no longer monitored loses its catalogue: closed, then both files erased.
void delete_database(Installer& installer, char letter) {
  common::System& system = *installer.system;
  const int drive = system.drive_index(letter);
  if (drive == 0) {
    say(installer, "Maximum number of disks exceeded, internal error");
    installation_failed(installer);
  }
  keyfile::TKeyStatus closed = keyfile::KEY_OK;
  {
    const common::MonitorProcessScope scope(system);
    closed = keyfile::key_close(installer.process.calls(), (*installer.catalogues)[drive].control_block());
  }
  if (closed != keyfile::KEY_OK && !installer.forced) {
    say(installer, "Error " + std::to_string(static_cast<int>(closed)) + " Closing ~ZOLVE Database on " +
                       std::string(1, letter));
    installation_failed(installer);
  }
  const std::string root = std::string(1, letter) + ":\\";
  erase_quietly(installer, root + "~ZOLVE.IDX");
  erase_quietly(installer, root + "~ZOLVE.DAT");
  say(installer, "~ZOLVE database on drive " + std::string(1, letter) + " has been deleted");
}

}  // namespace

std::string merged_drive_list(std::string_view kept, std::string_view added) {
  std::string list(kept);
  std::size_t at = 0;
  for (const char letter : added) {
    while (at < list.size() && list[at] < letter) ++at;
    list.insert(at, 1, letter);
    ++at;
  }
  return list;
}

void run_tailoring(Installer& installer) {
  const ExitProcedure exit_procedure(installer);
  common::System& system = *installer.system;
  const platform::Process& process = installer.process;
  const std::string disks = list_fixed_disks(installer);
  const std::string monitored(system.drive_letters());
  std::string addable;
  for (const char letter : disks)
    if (!contains(monitored, letter)) addable += letter;
  draw_flow_screen(installer, Flow::FLOW_TAILOR);
  panel(installer, "Monitored drives:", 1, 1);
  panel_letters(installer, monitored, 1);

  const DriveChoice choice = choose_drives(installer, monitored, addable);
  panel(installer, "New Monitored drives:", 1, 4);
  panel_letters(installer, choice.result, 4);

  PieceTable pieces;
  const std::string with_backups = drives_with_backups(installer, pieces, choice.deleted);
  for (const char letter : choice.deleted) {
    if (!contains(with_backups, letter)) continue;
    installer.window.set_foreground(WHITE);
    installer.window.write("Warning");
    installer.window.set_foreground(LIGHT_GREEN);
    say(installer, " Disk " + std::string(1, letter) + " has existing backups, they will be deleted");
  }

  const bool rescan = ask(installer, "Do you wish to Re-scan PRM file",
                          {"You may wish to have ~ZOLVE scan all hard disks to see",
                           "if there are programs present that should have their accesses",
                           "ignored. Reply Y if you want the PRM file to be updated with",
                           "are any programs that are not in the PRM file that ~INSTALL",
                           "believes should be there."}) == 'Y';
  panel(installer, rescan ? "PRM file will be updated" : "PRM file will not be updated", 1, 5);
  if (rescan) read_parameter_file(installer);

  if (ask(installer, "Do Tailoring now",
          {"If all the options you have selected are correct, reply",
           "Y to begin the process. A reply of N will cancel the selections",
           "you have made and return you to DOS"}) == 'N') {
    show_status(installer, "Tailoring Abandoned");
    return;
  }

  if (!choice.deleted.empty()) {
    release_pieces(installer, pieces, choice.deleted);
    if (!installer.forced) say(installer, "~ZOLVE has been disabled");
    system.block().MONSTATE = formats::MON_OFF;
    for (const char letter : choice.deleted) delete_database(installer, letter);
  }

  for (const char letter : choice.added) {
    const std::string drive(1, letter);
    bool created = false;
    {
      const TeletypeScope scope(installer.window);
      created = common::create_catalogue(installer.process, drive + ":\\~ZOLVE");
    }
    if (!created) installation_failed(installer);
    show_status(installer, "Creating ~ZOLVE Database on drive " + drive);
    say(installer, "Scanning drive " + drive);
    build_drive_catalogue(installer, letter, ScanMode::build);
  }

  if (!choice.added.empty() || !choice.deleted.empty()) {
    const common::MonitorProcessScope scope(system);
    TDisksHeader header = common::read_disks_header(process, system.disks_handle());
    header.DRIVES.assign(choice.result, '\0');
    common::update_disks_header(process, system.disks_handle(), header);
  }

  if (rescan) {
    show_status(installer, "Updating ~ZOLVE PRM file");
    for (const char letter : disks) {
      if (contains(choice.added, letter)) continue;
      say(installer, "Scanning drive " + std::string(1, letter));
      build_drive_catalogue(installer, letter, ScanMode::search);
    }
    write_parameter_file(installer, installer.install_dir, false);
    catalogue_file_made_unwatched(installer, installer.install_dir + "\\~ZOLVE.BAK");
  }

  say(installer, "Please reboot your computer ASAP to pick up new configuration");
  show_status(installer, "Tailoring Complete");
}

}  // namespace install
