/*
 * Lists the backup disks whose label numbers fall in a requested range and, with /F, the pieces on
 * each. shelf_main reads the options, opens the control files through the monitor or by force, and
 * runs one Shelf with the process that owns the handles current. run() reads both headers and
 * marks the free chain once; for a disk in range, list_disk writes its line and list_pieces marks
 * its delete chain and scans the backup records. Both tables, free_ and released_, must be filled
 * before that scan tests a piece against them.
 */
#include "listings/shelf.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/control_files.h"
#include "common/dates.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/open_system.h"
#include "common/pager.h"
#include "common/switches.h"
#include "listings/listing_output.h"

namespace listings {

namespace {

using formats::TBackupRec;
using formats::TBackupsHeader;
using formats::TDiskRec;
using formats::TDisksHeader;

// A 32-bit decimal number and nothing else.
std::optional<std::int32_t> parse_number(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a leading '-', so signs are refused here. Stopping before the end refuses
  // "12x", and "2147483648" fails as out of range. The empty test stands first because text[0]
  // must not be read from an empty view.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || text[0] == '-' ||
      text[0] == '+')
    return std::nullopt;
  return value;
}

// The label number in characters 7-11 of a disk's volume label, leading blanks skipped.
std::optional<std::int32_t> label_number(const TDiskRec& disk) {
  // Characters "   12" lose their blanks and give 12; five blanks leave an empty text, which
  // parse_number refuses.
  std::string_view digits = disk.VOLSER.view().substr(6, 5);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  return parse_number(digits);
}

// The widths match list_disk: 11 for the label, 1 blank, 10 for free space, 6 for files, 7 around
// the drive letter and 11 for the partner. The "Duplex of" text fills the middle 10 + 6 + 7 = 23
// places.
constexpr std::string_view COLUMNS = "---Volume--  Freespace Files Drive ---Duplex--  Status";

// Keeps references to the system, options, pager and country data and only a view of the date
// order, so all of these must outlive it.
class Shelf {
 public:
  Shelf(common::System& system, const ShelfOptions& options, common::Pager& pager,
        const common::CountryInfo& country, std::string_view order)
      : system_(system),
        process_(system.process()),
        options_(options),
        pager_(pager),
        country_(country),
        order_(order) {}

  // Runs with the monitor's process (or the forced block's) current.
  void run() {
    const TDisksHeader disks = common::read_disks_header(process_, system_.disks_handle());
    backups_ = common::read_backups_header(process_, system_.backups_handle());
    note_free_chain();
    std::int32_t first = std::max<std::int32_t>(options_.first, 1);
    // NEXTLABEL is one past the highest label: with 8 there, the default range ends at 7. The
    // conversion to a signed type comes before the subtraction, so a 0 gives -1 and an empty
    // range, not a huge number.
    std::int32_t last = std::min<std::int32_t>(options_.last, std::int32_t{disks.NEXTLABEL.get()} - 1);

    for (std::uint32_t slot = 1; slot < disks.NEXTSLOT.get(); ++slot) {
      pager_.set_place(right(slot, 10));
      const TDiskRec disk = read_disk(slot);
      const std::optional<std::int32_t> label = label_number(disk);
      // A disk without a readable label number is passed over, and the scan goes on with the next
      // slot.
      if (!label) continue;
      if (*label >= first && *label <= last) list_disk(slot, disk, *label == first);
      // Ending here relies on label numbers rising with the slots; if that order changed, later
      // disks in the range would be left out.
      if (*label > last) break;
    }
  }

 private:
  void put(std::string_view text) { put_line(process_, pager_, text); }
  TDiskRec read_disk(std::uint32_t slot) const {
    return common::read_disks_ctl(process_, system_.disks_handle(), slot);
  }
  TBackupRec read_piece(std::uint32_t record) const {
    return common::read_backups_ctl(process_, system_.backups_handle(), record);
  }
  // One past the last record to look at. The minimum of 1 keeps free_ from being empty and leaves
  // the scan from record 1 with nothing to do.
  std::uint32_t records() const { return std::max<std::uint32_t>(backups_.NEXTFREE.get(), 1); }

  // Only records below NEXTFREE are ever listed, so only those need noting; a record met twice ends the
  // walk, as a chain that comes back on itself would otherwise never end.
  void note_free_chain() {
    free_.assign(records(), false);
    // With NEXTFREE 10 and a chain 7, 4, 0, entries 7 and 4 are marked. The head may lie at or
    // above NEXTFREE: it is not marked, but its link is still followed once.
    for (std::uint32_t at = backups_.FREECHAIN.get(); at != 0;) {
      if (at < free_.size()) {
        if (free_[at]) break;
        free_[at] = true;
      }
      at = read_piece(at).NEXTPTR.get();
      if (at >= free_.size()) break;
    }
  }

  // File numbers are 16-bit, so every one has its place. A sound delete chain is never longer than the
  // file has records.
  void note_released(const TDiskRec& disk) {
    // Cleared for each disk, because file numbers are looked up per disk and marks left from the
    // last one would show wrong pieces as deleted.
    released_.assign(65536, false);
    std::uint32_t steps = 0;
    // The walk ends at 0, at a record outside the file, or after records() steps, which also stops
    // a chain that loops.
    for (std::uint32_t at = disk.DCHAIN.get(); at != 0 && at < records() && steps < records(); ++steps) {
      const TBackupRec piece = read_piece(at);
      released_[piece.FILEID.get()] = true;
      at = piece.NEXTPTR.get();
    }
  }

  void list_disk(std::uint32_t slot, const TDiskRec& disk, bool at_start) {
    // A blank drive letter marks the second copy of a pair. Its line names the partner in place of
    // space, files and drive, carries no status, and its pieces are not listed even with /F.
    const bool duplex_copy = disk.DISKDRV == ' ';
    // With /F the piece lines come between the disks, so the headings are written again above each
    // one.
    if (options_.files || at_start) put(COLUMNS);
    std::string line = std::string(disk.VOLSER.view()) + " ";
    if (duplex_copy)
      line += " ------Duplex of------ ";
    else
      line += right(disk.space(), 10) + right(disk.NUMFILES.get(), 6) + "   " + disk.DISKDRV + "   ";
    // DUPLEXID is the partner's slot, not its label, so the partner's record is read to get the
    // label; 0 means no partner.
    if (disk.DUPLEXID.get() != 0)
      line += read_disk(disk.DUPLEXID.get()).VOLSER.view();
    else
      line += "   (none)  ";
    if (!duplex_copy) line += disk.inactive() ? "  Inactive" : "  Active";
    put(line);
    if (options_.files && !duplex_copy) list_pieces(slot, disk);
  }

  void list_pieces(std::uint32_t slot, const TDiskRec& disk) {
    note_released(disk);
    std::int64_t current = 0, released = 0, used = 0, to_free = 0;
    put("File No. Filename Ext ---BackDate----       Size");
    // No list of pieces per disk is used here: the whole backup file is scanned for each disk, and
    // DISKID picks out the matching records.
    for (std::uint32_t record = 1; record < records(); ++record) {
      // Must come before the read: a freed record is not in use, whatever disk its old contents
      // may still name.
      if (free_[record]) continue;
      const TBackupRec piece = read_piece(record);
      if (piece.DISKID.get() != slot) continue;
      const bool gone = released_[piece.FILEID.get()];
      std::string line = "   " + right(piece.FILEID.get(), 5) + " " +
                         std::string(piece.BASEKEY.FILENAME.view()) + " " +
                         std::string(piece.BASEKEY.EXT.view()) + " ";
      line += (piece.FLAGS & formats::PIECE_DUPLEX_PENDING)
                  ? std::string("   (Pending)   ")
                  : common::date_time_text(piece.BKPDT.get(), country_, order_);
      line += " " + right(piece.size(), 10) + " ";
      if (gone) {
        line += "(Deleted)";
        // Each listed piece goes to exactly one pair of sums. Current pieces of 3000 and 2000
        // bytes and a deleted one of 1000 give 2 files with 5000 used and 1 with 1000 to be freed.
        ++released;
        to_free += piece.size();
      } else {
        ++current;
        used += piece.size();
      }
      put(line);
    }
    put(right(current, 10) + " File(s) Current " + right(used, 10) + " bytes used");
    put(right(released, 10) + "         Deleted " + right(to_free, 10) + " bytes to be freed");
  }

  common::System& system_;
  platform::Process& process_;
  const ShelfOptions& options_;
  common::Pager& pager_;
  const common::CountryInfo& country_;
  std::string_view order_;
  TBackupsHeader backups_{};
  std::vector<bool> free_;
  std::vector<bool> released_;
};

}  // namespace

ShelfOptions read_shelf_options(const platform::Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  ShelfOptions options;
  const common::Switch table[] = {
      common::flag('F', options.files),      common::flag('P', options.pause),
      common::flag('E', options.force),      common::final_flag('L', options.legend),
      common::final_flag('?', options.help),
  };
  common::read_switches(process, line.switches, table);
  // Returns before the range is looked at, so a malformed range beside these switches does not
  // stop the help or legend.
  if (options.help || options.legend) return options;

  const std::string_view range = line.parameters;
  if (!range.empty()) {
    // "5" gives 5 to 5, "5-9" gives 5 to 9, "5-" runs to LAST_LABEL and "-9" starts at 1. A lone
    // "-" fails, because an empty end is accepted only after a start.
    const std::size_t dash = range.find('-');
    const std::string_view start = range.substr(0, dash);
    std::optional<std::int32_t> first = start.empty() && dash != std::string_view::npos
                                            ? std::optional<std::int32_t>(1)
                                            : parse_number(start);
    std::optional<std::int32_t> last = first;
    if (dash != std::string_view::npos) {
      const std::string_view end = range.substr(dash + 1);
      last = end.empty() && !start.empty() ? std::optional<std::int32_t>(LAST_LABEL) : parse_number(end);
    }
    // The values are read right after this test, which is valid only because invalid_parameter
    // ends the program.
    if (!first || !last || *first > *last) common::invalid_parameter(process);
    options.first = *first;
    options.last = *last;
  }
  return options;
}

namespace {

constexpr std::string_view USAGE[] = {
    " ~SHELF displays a list of disks under the control of ~ZOLVE",
    "",
    " ~SHELF [nnnn[-nnnn]] [/F] [/L] [/P]",
    "",
    " [nnnn[-[nnnn]]]",
    "        Specifies the optional starting to ending ranges of the disks",
    "        to be listed",
    " /F     Lists the files on the specified disk(s)",
    " /L     Displays a Legend describing each field in the listing",
    " /P     Pauses after each screen of data",
};

constexpr std::string_view LEGEND[] = {
    "",
    " BackDate  - The date and time this backup was taken",
    " Drive     - The disk letter upon which this disk will be mounted when needed",
    " Duplex    - The label of the disk which acts as a carbon copy of this one",
    " Ext       - The extension of this backup on the monitored disk",
    " File No.  - The file name of this backup on the backup disk",
    " Files     - The number of files on this disk, excluding expired ones",
    " Filename  - The filename of this backup on the monitored disk",
    " Freespace - The amount of space that would be on this disk if all expired",
    "             backups were deleted",
    " Size      - The size this file takes up on the backup disk, rounded up to",
    "             the cluster size of the backup disk",
    " Status    - Whether this disk is available for output",
    " Volume    - The Label of this backup disk",
    " (Deleted) - Indicates that this file has expired, but still physically exists",
    "             on the backup disk",
    "",
};

}  // namespace

int shelf_main(platform::Process& process) {
  const ShelfOptions options = read_shelf_options(process);
  if (options.help) return common::write_usage(process, USAGE);
  if (options.legend) return common::write_usage(process, LEGEND);

  common::System system = options.force
                              ? common::force_open(process)
                              : common::locate_monitor(process, common::TMonitorCheck::check_gendate);
  // Declared before the monitor scope, so on return the earlier process is current again before
  // the lock is destroyed.
  const common::UtilityLock lock(system);
  const common::CountryInfo country = common::get_country_info(process);
  common::Pager pager(process, options.pause);
  Shelf shelf(system, options, pager, country, common::date_order(country));
  // Must be in place before run(), whose first act is to read the headers through the control file
  // handles.
  const common::MonitorProcessScope monitor(system);
  shelf.run();
  return 0;
}

}  // namespace listings
