/*
 * Ties each program's name to the code that runs it, its file name and the place its file is put.
 * One constant table is built at the first call and then shared: program_table lends it out whole
 * as a span, and find_program lends out a single image by pointer. Neither copies anything, and
 * what they give stays valid until the process ends. Row order matters to whoever walks the span,
 * since files are written and listed in that order.
 */
#include "host/programs.h"

#include <array>

#include "admin/del.h"
#include "admin/enrol.h"
#include "admin/keeper.h"
#include "admin/ren.h"
#include "admin/set.h"
#include "checks/compact.h"
#include "checks/maudit.h"
#include "checks/vaudit.h"
#include "checks/xaudit.h"
#include "checks/zaudit.h"
#include "evict/run.h"
#include "install/installer.h"
#include "listings/dir.h"
#include "listings/shelf.h"
#include "listings/vlist.h"
#include "platform/shell/disk_programs.h"
#include "platform/shell/shell.h"
#include "platform/windows/session.h"
#include "rescue/rescue.h"
#include "resident/monitor_segment.h"
#include "resident/resident.h"
#include "restore/restore.h"

namespace host {

namespace {

// The row count is part of the type, so adding or removing a program means changing 27 here and in
// the definition below. One row too many does not compile.
const std::array<ProgramEntry, 27>& table() {
  // Being local, the array is built when first asked for and not at program start, so
  // resident::reside_image() does not run during the start-up of static objects. Only the ~RESIDE
  // row gives a paragraph count of its own; the others keep the default of 16.
  static const std::array<ProgramEntry, 27> entries = {
      ProgramEntry{"COMMAND",
                   "COMMAND.COM",
                   ProgramHome::boot_disk,
                   {[](platform::Process& process) { return platform::shell_main(process); }, {}}},
      ProgramEntry{"SYS", "SYS.COM", ProgramHome::dos_directory, {platform::sys_main, {}}},
      ProgramEntry{"FORMAT", "FORMAT.COM", ProgramHome::dos_directory, {platform::format_main, {}}},
      ProgramEntry{"FDISK", "FDISK.EXE", ProgramHome::dos_directory, {platform::fdisk_main, {}}},
      ProgramEntry{"~ZOLVE", "~ZOLVE.EXE", ProgramHome::install_diskette, {resident::activator_main, {}}},
      ProgramEntry{"~RESIDE", "~RESIDE.EXE", ProgramHome::install_diskette, resident::reside_image(),
                   resident::IMAGE_PARAGRAPHS},
      ProgramEntry{"~ENROL", "~ENROL.EXE", ProgramHome::install_diskette, {admin::enrol_main, {}}},
      ProgramEntry{"~DEL", "~DEL.EXE", ProgramHome::install_diskette, {admin::del_main, {}}},
      ProgramEntry{"~REN", "~REN.EXE", ProgramHome::install_diskette, {admin::ren_main, {}}},
      ProgramEntry{"~KEEPER", "~KEEPER.EXE", ProgramHome::install_diskette, {admin::keeper_main, {}}},
      ProgramEntry{"~SET", "~SET.EXE", ProgramHome::install_diskette, {admin::set_main, {}}},
      ProgramEntry{"~INSTALL", "~INSTALL.EXE", ProgramHome::install_diskette, {install::installer_main, {}}},
      ProgramEntry{"~RESTORE", "~RESTORE.EXE", ProgramHome::install_diskette, {restore::restore_main, {}}},
      ProgramEntry{"~DIR", "~DIR.EXE", ProgramHome::install_diskette, {listings::dir_main, {}}},
      ProgramEntry{"~VLIST", "~VLIST.EXE", ProgramHome::install_diskette, {listings::vlist_main, {}}},
      ProgramEntry{"~SHELF", "~SHELF.EXE", ProgramHome::install_diskette, {listings::shelf_main, {}}},
      ProgramEntry{"~EVICT", "~EVICT.EXE", ProgramHome::install_diskette, {evict::evict_main, {}}},
      ProgramEntry{"~BACKUP", "~BACKUP.EXE", ProgramHome::install_diskette, {evict::backup_main, {}}},
      ProgramEntry{"~VAUDIT", "~VAUDIT.EXE", ProgramHome::install_diskette, {checks::vaudit_main, {}}},
      ProgramEntry{"~MAUDIT", "~MAUDIT.EXE", ProgramHome::install_diskette, {checks::maudit_main, {}}},
      ProgramEntry{"~ZAUDIT", "~ZAUDIT.EXE", ProgramHome::install_diskette, {checks::zaudit_main, {}}},
      ProgramEntry{"~XAUDIT", "~XAUDIT.EXE", ProgramHome::install_diskette, {checks::xaudit_main, {}}},
      ProgramEntry{"~COMPACT", "~COMPACT.EXE", ProgramHome::install_diskette, {checks::compact_main, {}}},
      ProgramEntry{"~SYS", "~SYS.EXE", ProgramHome::install_diskette, {rescue::sys_main, {}}},
      ProgramEntry{"~RECOVER", "~RECOVER.EXE", ProgramHome::install_diskette, {rescue::recover_main, {}}},
      // Windows programs: the module that WIN loads runs them; at the DOS prompt they only say so.
      ProgramEntry{
          "~BRIDGE", "~BRIDGE.EXE", ProgramHome::install_diskette, {platform::windows::requires_windows, {}}},
      ProgramEntry{
          "ZBROWSE", "ZBROWSE.EXE", ProgramHome::install_diskette, {platform::windows::requires_windows, {}}},
  };
  return entries;
}

}  // namespace

std::span<const ProgramEntry> program_table() {
  return table();
}

// The match is exact, in upper case and without an extension: "SYS" finds the DOS program, "~SYS"
// the one on the diskette, and "sys" or "SYS.COM" give null. The caller must test for null and
// does not own what it gets.
const platform::ProgramImage* find_program(std::string_view name) {
  for (const ProgramEntry& entry : table()) {
    // The first row with the name wins, so a second row with the same name would never be reached;
    // names must stay unique.
    if (entry.name == name) return &entry.image;
  }
  return nullptr;
}

}  // namespace host
