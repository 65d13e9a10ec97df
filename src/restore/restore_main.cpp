/*
 * Carries a restore from the command line to the exit code: it finds the monitor, checks the
 * drive, takes the utility lock, reads the disks header and walks the catalogue. For a record the
 * walk matches, the scan picks a backup generation or prints why it has none, and holds its
 * choices until the directory ends. It then lists the disks needed, or passes the files to the
 * restorer in disk order, with files of later directories offered for read-ahead. Control files
 * are read under the monitor's process, while the scan writes its text under the program's own
 * PSP.
 */
#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "common/backup_chain.h"
#include "common/control_files.h"
#include "common/dates.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "common/path_walker.h"
#include "common/switches.h"
#include "platform/dos/dos.h"
#include "restore/restore.h"
#include "restore/restore_file.h"
#include "restore/restore_options.h"

namespace restore {

namespace {

constexpr std::string_view USAGE[] = {
    "Recovers to your hard disk files that have been Zolved-Out or Backed up.",
    "",
    "~RESTORE [drive:][path][filename] [newfilename] [/A date]",
    "              [/C[Y|N]] [/D[Y|N]] [/Gnnn] [/M] [/P] [/R[Y|N|P]] [/S]",
    "",
    "  [drive:][path][filename]",
    "              Specifies drive, directory, and/or files to recover.",
    "  newfilename is the optional new name to give the files as they are recovered.",
    "  /A {date} Recover files as they where on this date.",
    "  /CY         Recover only Zolved-Out files.",
    "  /CN         Recover only files that are not Zolved-Out.",
    "  /DY         Recover only files that have been deleted.",
    "  /DN         Recover only files that have not been deleted.",
    "  /Gnnn       Recover a specified Generation of a backup.",
    "  /M          SiMulate the recovery to determine the required disks.",
    "  /P          Pauses after each screenful of information.",
    "  /RY         Replace existing files.",
    "  /RN         Do not replace existing files.",
    "  /RP         Prompt before replacing existing files.",
    "  /S          Recovers files in specified directory and all subdirectories.",
    "",
};

using formats::TBackupRec;
using formats::TCatRec;

// Gathers one directory's choices in match and acts on them in directory_done, so the walk has to
// finish a directory's records before it calls the second. No file is restored while its
// directory's records are still coming in.
class Scan {
 public:
  // With next_slot 5, marks_ covers slots 0 to 4. The listing begins at slot 1, and
  // mark_item_disks passes over a slot beyond the end.
  Scan(common::System& system, const RestoreOptions& options, common::Pager& pager, Restorer& restorer,
       std::uint16_t next_slot)
      : system_(system), options_(options), pager_(pager), restorer_(restorer), marks_(next_slot, false) {}

  void match(const common::WalkPlace& place, const TCatRec& record);
  void directory_done(const common::WalkPlace& place);

 private:
  // The files of the walk's next directories that a directory in one of their places would look at.
  struct Looked {
    // The directory's number in the walk; coming_after drops the entry once the walk has reached
    // that number.
    int entry = 0;
    std::vector<TRestoreItem> items;  // in the order they are restored
  };

  bool selected(const TCatRec& record) const;
  void choose_generation(const common::WalkPlace& place, const TCatRec& record);
  std::optional<TRestoreItem> newest_generation(std::string_view directory, const TCatRec& record) const;
  std::vector<TRestoreItem> coming_after(const common::WalkPlace& place);
  void mark_item_disks(const TRestoreItem& item);
  TBackupRec read_piece(std::uint32_t record) const {
    return common::read_backups_ctl(system_.process(), system_.backups_handle(), record);
  }
  // Called while the monitor is the current process. DOS looks handles up through the current PSP,
  // so the program's own is set for the output and the earlier one put back; otherwise the next
  // control file read would use the wrong handle table.
  void say(const TCatRec& record, std::string_view message) {
    const platform::Process& process = system_.process();
    const std::uint16_t saved = process.dos().current_psp();
    process.dos().set_current_psp(process.psp());
    process.write(std::string(record.DATKEY.FILENAME.view()) + " " + std::string(record.DATKEY.EXT.view()) +
                  std::string(message));
    pager_.page_line();
    process.dos().set_current_psp(saved);
  }

  common::System& system_;
  const RestoreOptions& options_;
  common::Pager& pager_;
  Restorer& restorer_;
  // The current directory's choices in catalogue order, emptied at the end of directory_done.
  std::vector<TRestoreItem> list_;
  std::vector<bool> marks_;
  // Kept from one directory to the next, so that a directory looked at early is not read again for
  // the read-ahead.
  std::vector<Looked> looked_;
};

// One directory's files, disk by disk: on a disk the single-piece files in catalogue order, then the
// files of several pieces in reverse order.
std::vector<TRestoreItem> in_restore_order(const std::vector<TRestoreItem>& list) {
  // Positions are sorted instead of items, because the reverse order of the files of several
  // pieces depends on their place in the list. If items 0 to 4 share a disk and 1, 2 and 4 have
  // several pieces, the result is 0, 3, 4, 2, 1.
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const TRestoreItem& x = list[a];
    const TRestoreItem& y = list[b];
    if (x.DISKID != y.DISKID) return x.DISKID < y.DISKID;
    if (x.MULTI != y.MULTI) return !x.MULTI;
    // Two single-piece files compare as equal here, and the stable sort then leaves them in
    // catalogue order.
    return x.MULTI && a > b;
  });
  std::vector<TRestoreItem> ordered;
  ordered.reserve(order.size());
  for (const std::size_t i : order) ordered.push_back(list[i]);
  return ordered;
}

bool Scan::selected(const TCatRec& record) const {
  const bool zolved = record.ZLVDT.get() != 0;
  const bool deleted = (record.FLAGS & formats::CAT_DELETED) != 0;
  // The record's state must equal the one asked for unless the filter is any. With /CN and a
  // non-zero ZLVDT, true is compared with false and the record is refused.
  if (options_.zolved != Filter::any && zolved != (options_.zolved == Filter::yes)) return false;
  return options_.deleted == Filter::any || deleted == (options_.deleted == Filter::yes);
}

void Scan::match(const common::WalkPlace& place, const TCatRec& record) {
  if (place.entry == 1 && list_.empty()) restorer_.set_start_directory(std::string(place.directory));
  if (selected(record)) choose_generation(place, record);
}

// Adds at most one item for a record. BACKPTR leads to the head of the chain: /G counts
// generations from there, /A compares dates, and without either the head itself is taken. A
// refusal prints its reason and adds nothing.
void Scan::choose_generation(const common::WalkPlace& place, const TCatRec& record) {
  std::uint32_t chosen = record.BACKPTR.get();
  if (chosen == 0) return say(record, " No backup exists");
  // Both walks end where a damaged chain would come back to a record already passed.
  common::BackupChain chain(system_.process(), system_.backups_handle(), chosen);
  if (options_.generation) {
    if (*options_.generation == 0) return say(record, " Generation does not exist");
    // A generation can span several pieces, so the count rises only after a piece that does not
    // continue. If records 40 and 41 form generation 1 and record 30 starts generation 2, /G2
    // passes 40 and 41 and stops at 30, the generation's first piece.
    for (std::uint32_t generation = 1;;) {
      const std::optional<common::ChainLink> link = chain.next();
      if (!link) return say(record, " Generation does not exist");
      // Tested before the number is compared, so a pending piece met on the way to an older
      // generation refuses the file too.
      if (link->piece.FLAGS & formats::PIECE_DUPLEX_PENDING) return say(record, " Base Backup is pending");
      if (generation == *options_.generation) {
        chosen = link->number;
        break;
      }
      if (!link->piece.continues()) ++generation;
    }
  } else if (options_.as_at) {
    // Packed date-times compare as unsigned numbers, so that dates from 2044 on still come after 1980.
    const std::uint32_t as_at = *options_.as_at;
    // The walk stops at the first piece that is not later than the given time. With backups of 10
    // May, 3 May and 20 April in chain order, /A for 5 May passes the first and takes the second.
    common::ChainLink link = *chain.next();
    if (link.piece.FLAGS & formats::PIECE_DUPLEX_PENDING) return say(record, " Base Backup is pending");
    while (as_at < link.piece.DOSDT.get() && chain.upcoming() != 0) link = *chain.next();
    chosen = link.number;
    // The loop also ends when the chain runs out, so the date of the piece it stopped at has to be
    // tested again before that piece is accepted.
    if (as_at < link.piece.DOSDT.get()) return say(record, " Backup for Asat Date does not exist");
  }
  // Without /G or /A this is the only test for a pending piece, and after /A it covers a piece the
  // walk moved on to. The item needs this record's DISKID and continuation in every case.
  const TBackupRec first = read_piece(chosen);
  if (first.FLAGS & formats::PIECE_DUPLEX_PENDING) return say(record, " Base Backup is pending");
  list_.push_back({record.DATKEY, std::string(place.directory), first.DISKID.get(), chosen, first.continues(),
                   record.ZLVDT.get() != 0, (record.FLAGS & formats::CAT_DELETED) != 0});
}

// The item that choose_generation makes of a record without /G or /A, where it makes one; it says
// nothing, and a control file it cannot read means no item.
std::optional<TRestoreItem> Scan::newest_generation(std::string_view directory, const TCatRec& record) const {
  if (!selected(record) || record.BACKPTR.get() == 0) return std::nullopt;
  const std::optional<TBackupRec> first =
      common::try_read_backups_ctl(system_.process().calls(), system_.backups_handle(), record.BACKPTR.get());
  if (!first || (first->FLAGS & formats::PIECE_DUPLEX_PENDING)) return std::nullopt;
  return TRestoreItem{record.DATKEY,
                      std::string(directory),
                      first->DISKID.get(),
                      record.BACKPTR.get(),
                      first->continues(),
                      record.ZLVDT.get() != 0,
                      (record.FLAGS & formats::CAT_DELETED) != 0};
}

// What this directory's files are followed by, for the read-ahead: the files of the directories the
// walk comes to next, as many as the read-ahead takes at once. Each directory is looked at once; its
// files are selected again from the catalogue at its turn, and only those are restored.
std::vector<TRestoreItem> Scan::coming_after(const common::WalkPlace& place) {
  std::erase_if(looked_, [&](const Looked& looked) { return looked.entry <= place.entry; });
  // newest_generation takes the head of the chain, which need not be the generation that /G or /A
  // would restore, so nothing is offered for read-ahead with either.
  if (options_.generation || options_.as_at) return {};
  std::size_t count = 0;
  for (const Looked& looked : looked_) count += looked.items.size();
  // Directories are taken whole, so the total can pass the limit: with a limit of 8, 5 files at
  // hand and 10 in the next directory, 15 are returned. A directory without a usable file is kept
  // as well, so that it is not looked at twice.
  while (count < restorer_.files_read_ahead() && place.ahead) {
    std::optional<common::WalkAhead::Directory> next = place.ahead->look();
    if (!next) break;
    Looked looked{next->entry, {}};
    for (const TCatRec& record : next->records) {
      if (std::optional<TRestoreItem> item = newest_generation(next->path, record))
        looked.items.push_back(std::move(*item));
    }
    looked.items = in_restore_order(looked.items);
    count += looked.items.size();
    looked_.push_back(std::move(looked));
  }
  std::vector<TRestoreItem> coming;
  for (const Looked& looked : looked_) coming.insert(coming.end(), looked.items.begin(), looked.items.end());
  return coming;
}

void Scan::mark_item_disks(const TRestoreItem& item) {
  if (item.DISKID < marks_.size()) marks_[item.DISKID] = true;
  if (!item.MULTI) return;
  // The first piece's disk is already marked from the item. The loop steps on before it marks, and
  // so includes the last piece, which no longer continues: for a file on disks 4, 5 and 6, it
  // marks 5 and 6.
  common::BackupChain chain(system_.process(), system_.backups_handle(), item.RECNO);
  for (std::optional<common::ChainLink> link = chain.next(); link && link->piece.continues();) {
    link = chain.next();
    if (link && link->piece.DISKID.get() < marks_.size()) marks_[link->piece.DISKID.get()] = true;
  }
}

void Scan::directory_done(const common::WalkPlace& place) {
  if (list_.empty()) return;
  const platform::Process& process = system_.process();
  if (options_.simulate) {
    for (const TRestoreItem& item : in_restore_order(list_)) mark_item_disks(item);
    const std::uint16_t saved = process.dos().current_psp();
    process.dos().set_current_psp(process.psp());
    pager_.page_line();
    process.write("Disks required to restore selected files :-");
    pager_.page_line();
    for (std::size_t slot = 1; slot < marks_.size(); ++slot) {
      if (!marks_[slot]) continue;
      // The disks handle belongs to the process that was current on entry, so that PSP is put back
      // for the read and the program's own is set again for the output.
      process.dos().set_current_psp(saved);
      const formats::TDiskRec disk =
          common::read_disks_ctl(process, system_.disks_handle(), static_cast<std::uint32_t>(slot));
      process.dos().set_current_psp(process.psp());
      process.write(disk.VOLSER.view());
      pager_.page_line();
    }
    process.dos().set_current_psp(saved);
  } else {
    const std::uint16_t saved = process.dos().current_psp();
    process.dos().set_current_psp(process.psp());
    pager_.page_line();
    process.write("Begin processing");
    pager_.page_line();
    process.dos().set_current_psp(saved);
    // Each file's restore mounts its disk, from which the files after it are read ahead, the next
    // directories' too.
    std::vector<TRestoreItem> ordered = in_restore_order(list_);
    // Taken before the coming files are appended: the loop restores only this many, and the
    // entries behind them serve read_ahead alone.
    const std::size_t count = ordered.size();
    const std::vector<TRestoreItem> coming = coming_after(place);
    ordered.insert(ordered.end(), coming.begin(), coming.end());
    for (std::size_t i = 0; i < count; ++i) {
      restorer_.restore_file(ordered[i]);
      restorer_.read_ahead(std::span(ordered).subspan(i + 1));
    }
    // Files written in place may still be waiting for their shared flush; this reports them before
    // the walk goes on to another directory.
    restorer_.settle();
  }
  list_.clear();
}

}  // namespace

int restore_main(platform::Process& process) {
  const common::CountryInfo country = common::get_country_info(process);
  const std::string_view order = common::date_order(country);
  const RestoreOptions options = read_options(process, country, order);
  if (options.help) return common::write_usage(process, USAGE, common::date_pattern(country, order));

  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_enabled);
  common::CatalogueCopies catalogues = common::copy_catalogue_blocks(system);
  const std::uint8_t saved_state = system.block().MONSTATE;
  // Only MON_ACTIVE is exchanged for MON_SKIPOWN; any other state is handed to the restorer as it
  // was found.
  const std::uint8_t in_place_state =
      saved_state == formats::MON_ACTIVE ? std::uint8_t{formats::MON_SKIPOWN} : saved_state;

  const std::string full = common::full_path(process, options.path);
  const int drive = system.drive_index(full[0]);
  // Index 0 means the drive is not monitored. This has to be settled before the index is used to
  // pick the catalogue copy below.
  if (drive == 0) common::halt(process, "Drive " + full.substr(0, 2) + " Not monitored", 1);
  // Held until the function returns. It is declared before the restorer, so it is released only
  // after the restorer has been destroyed.
  const common::UtilityLock lock(system);

  formats::TDisksHeader header;
  {
    // The scope covers just the header read, so that the lines printed after it go out under the
    // program's own process.
    const common::MonitorProcessScope monitor(system);
    header = common::read_disks_header(process, system.disks_handle());
  }
  common::Pager pager(process, options.pause);
  process.write("Begin scan Phase");
  pager.page_line();

  Restorer restorer(system, catalogues[drive], options, pager, header.POOLSER.get(), in_place_state);
  Scan scan(system, options, pager, restorer, header.NEXTSLOT.get());
  {
    const common::MonitorProcessScope monitor(system);
    // The try block lies inside the monitor scope, so settle in the handler runs under the same
    // process as it does in directory_done. The exit is then thrown on unchanged.
    try {
      common::walk_path(
          catalogues, options.path, {.subdirectories = options.subdirectories, .files_only = true}, &pager,
          [&](const common::WalkPlace& place, TCatRec& record) { scan.match(place, record); },
          [&](const common::WalkPlace& place) { scan.directory_done(place); });
    } catch (const platform::ProgramExit&) {
      // A halt or a Ctrl-C on the way: the files already restored still count.
      restorer.settle();
      throw;
    }
  }
  return restorer.failed() ? 1 : 0;
}

}  // namespace restore
