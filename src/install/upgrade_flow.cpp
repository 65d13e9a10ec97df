// An installed system of another gendate: the programs are copied over the installed ones, the parameter
// file is refreshed when asked, and both control-file headers and every catalogue's control record get
// this program's gendate. The date of the last database upgrade stays as it was. The running monitor
// goes on running its own version until the machine restarts; so that its next write of a control record
// does not put the old stamp back, its image of that record takes the new stamp too. A downgrade is the
// same run; only its words differ.

#include <cstddef>
#include <string>

#include "common/control_files.h"
#include "common/copy_file.h"
#include "common/messages.h"
#include "formats/monitor_block.h"
#include "install/catalogue_scan.h"
#include "install/control_files_setup.h"
#include "install/installer_state.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace install {

namespace {

constexpr int RIGHT_COLUMN = 34;

void panel(Installer& installer, std::string_view text, int x, int y) {
  show_panel_item(installer, text, x, y, WHITE, CYAN);
}

// Programs run from the installation directory are the installed ones: copying them onto themselves
// would only destroy them.
void copy_programs(Installer& installer) {
  if (platform::upper_case(installer.program_dir) == installer.install_dir) return;
  common::ListCopy copied;
  {
    const TeletypeScope scope(installer.window);
    copied = common::copy_file_list(installer.process, installer.program_dir + "\\ZLVFILES.LST",
                                    installer.program_dir, installer.install_dir, true);
  }
  if (copied.status == 0) return;
  say(installer, "Copy Failed, disk full?");
  installation_failed(installer);
}

void refresh_parameter_file(Installer& installer) {
  const std::string disks = list_fixed_disks(installer);
  read_parameter_file(installer);
  for (const char letter : disks) build_drive_catalogue(installer, letter, ScanMode::search);
  write_parameter_file(installer, installer.install_dir, false);
  catalogue_file_made_unwatched(installer, installer.install_dir + "\\~ZOLVE.BAK");
}

void stamp_control_files(Installer& installer) {
  common::System& system = *installer.system;
  const platform::Process& process = installer.process;
  const common::MonitorProcessScope scope(system);
  formats::TBackupsHeader backups = common::read_backups_header(process, system.backups_handle());
  formats::TDisksHeader disks = common::read_disks_header(process, system.disks_handle());
  backups.GENDATE.assign(OWN_GENDATE);
  disks.GENDATE.assign(OWN_GENDATE);
  common::write_backups_header(process, system.backups_handle(), backups);
  common::update_disks_header(process, system.disks_handle(), disks);
}

[[noreturn]] void catalogue_failed(Installer& installer, int code, std::string_view what, char letter) {
  say(installer, "Error " + std::to_string(code) + std::string(what) + std::string(1, letter));
  installation_failed(installer);
}

void stamp_catalogues(Installer& installer) {
  common::System& system = *installer.system;
  common::CatalogueCopies& catalogues = *installer.catalogues;
  const std::array<std::uint8_t, formats::CAT_KEYLEN> control_key{};
  for (int drive = 1; drive <= system.block().DRVCOUNT; ++drive) {
    common::CatalogueCopy& catalogue = catalogues[drive];
    formats::TCatRec control{};
    keyfile::TKeyStatus found = keyfile::KEY_OK;
    int updated = 0;
    {
      const common::MonitorProcessScope scope(system);
      found = catalogue.find(control, control_key);
      if (found == keyfile::KEY_OK) {
        control.ACCWHO.assign(OWN_GENDATE);
        updated = common::locked_update(catalogue, control, true);
      }
    }
    if (found != keyfile::KEY_OK)
      catalogue_failed(installer, static_cast<int>(found), " Reading ~ZOLVE CTL REC on ", catalogue.letter());
    if (updated != 0)
      catalogue_failed(installer, updated, " Updating ~ZOLVE database on ", catalogue.letter());
  }

  // The monitor writes its image of the control record whenever it numbers a new directory.
  if (installer.forced) return;
  constexpr std::size_t stamp_at = 1 + offsetof(formats::TCatRec, ACCWHO);
  auto stamp = installer.process.dos().memory().span(
      system.address().segment, static_cast<std::uint16_t>(formats::CONTROL_IMAGE_OFFSET + stamp_at),
      OWN_GENDATE.size());
  for (std::size_t i = 0; i < OWN_GENDATE.size(); ++i) stamp[i] = static_cast<std::uint8_t>(OWN_GENDATE[i]);
}

}  // namespace

bool run_upgrade(Installer& installer) {
  const ExitProcedure exit_procedure(installer);
  const std::string stem = installer.downgrade ? "Downgrad" : "Upgrad";
  draw_flow_screen(installer, Flow::FLOW_UPGRADE);
  panel(installer, stem + "ing from:", 1, 1);
  panel(installer, installer.system->block().GENDATE.view(), RIGHT_COLUMN, 1);
  panel(installer, stem + "ing to:", 1, 2);
  panel(installer, OWN_GENDATE, RIGHT_COLUMN, 2);

  const bool update_parameters = ask(installer, "Do you wish to " + stem + "e PRM file",
                                     {"You may wish to have ~ZOLVE scan all hard disks to see",
                                      "if there are programs present that should have their accesses",
                                      "ignored. Reply Y if you want the PRM file to be updated with",
                                      "are any programs that are not in the PRM file that ~INSTALL",
                                      "believes should be there."}) == 'Y';
  panel(installer, update_parameters ? "PRM file will be updated" : "PRM file will not be updated", 1, 3);

  if (ask(installer, "Do " + stem + "e now",
          {"If all the options you have selected are correct, reply",
           "Y to begin the process. A reply of N will cancel the selections",
           "you have made and return you to DOS"}) == 'N') {
    show_status(installer, stem + "e Abandoned");
    return true;
  }

  show_status(installer, stem + "ing Files");
  copy_programs(installer);
  if (update_parameters) {
    show_status(installer, stem + "ing ~ZOLVE PRM file");
    refresh_parameter_file(installer);
  }
  show_status(installer, stem + "ing ~ZOLVE Databases");
  stamp_control_files(installer);
  stamp_catalogues(installer);

  say(installer, "Please reboot your computer ASAP to pick up " + stem + "ed version");
  show_status(installer, stem + "e Complete");
  return true;
}

}  // namespace install
