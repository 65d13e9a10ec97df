/*
 * Lists the backup generations of files under a path, with their dates, sizes and disks, and each
 * file's backup policy. vlist_main walks the copied catalogue blocks; VlistListing gathers a
 * directory's files during the walk and prints them when the directory is done, following each
 * file's chain in the backup file and reading disk records for the labels. Directory sums are
 * added to totals that finish() prints after the walk. The chain and disk reads need the monitor's
 * process current, and each line written switches to the program's own process and back.
 */
#include "listings/vlist.h"

#include <cstdio>
#include <vector>

#include "common/backup_chain.h"
#include "common/command_line.h"
#include "common/control_files.h"
#include "common/dates.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "common/path_walker.h"
#include "common/switches.h"
#include "listings/listing_output.h"

namespace listings {

namespace {

using formats::TBackupRec;
using formats::TCatRec;
using formats::TDiskRec;

// The label number of a pool disk: characters 7-11 of its volume label.
std::string label_number(const TDiskRec& disk) {
  // Kept as text, so blanks or leading zeros stay and every label takes the same five places in
  // the disk list.
  return std::string(disk.VOLSER.view().substr(6, 5));
}

// newest_bytes adds only generation 1, all_bytes every generation: backups of 3000 and 2000 bytes
// add 3000 and 5000. files can grow without generations, since /N also lists files that have no
// backup.
struct Sums {
  std::int64_t files = 0;
  std::int64_t generations = 0;
  std::int64_t newest_bytes = 0;
  std::int64_t all_bytes = 0;
};

class VlistListing {
 public:
  VlistListing(common::System& system, const VlistOptions& options, common::Pager& pager,
               const common::CountryInfo& country, std::string_view order)
      : system_(system),
        process_(system.process()),
        options_(options),
        pager_(pager),
        country_(country),
        order_(order) {}

  // Only stores a copy; nothing is printed until list_files is called for the directory.
  void add_file(const TCatRec& record) { files_.push_back(record); }

  // The directory's files in catalogue order, then its sums. Runs with the monitor's process current.
  void list_files(const common::WalkPlace& place) {
    directories_ = std::max(directories_, place.entry);
    // The heading waits for the first file that is really printed, so a directory whose files are
    // all skipped shows none.
    heading_written_ = false;
    for (const TCatRec& file : files_) print_backups(place.directory, file);
    files_.clear();
    // Zero here means that no file was printed, even if some were gathered, so there are no sums
    // to show or carry over.
    if (directory_.files == 0) return;
    put_sums(directory_);
    total_.files += directory_.files;
    total_.generations += directory_.generations;
    total_.newest_bytes += directory_.newest_bytes;
    total_.all_bytes += directory_.all_bytes;
    directory_ = {};
  }

  int finish() {
    // Files without backups are not counted unless /N is given, so a path that matches only such
    // files also ends here, and 1 becomes the program's result.
    if (total_.files == 0) {
      const OwnProcess own(process_);
      process_.write_line();
      process_.write_line("File not found");
      return 1;
    }
    // With a single directory the totals would only repeat the sums already printed under it.
    if (directories_ > 1) {
      put("");
      put("Total files listed:");
      put_sums(total_);
    }
    return 0;
  }

 private:
  // Puts the monitor's process back after each line, so the next chain or disk read in the middle
  // of a file still works.
  void put(std::string_view text) { put_line(process_, pager_, text); }
  std::string date_time(std::uint32_t value) const { return common::date_time_text(value, country_, order_); }
  TDiskRec read_disk(std::uint32_t slot) const {
    return common::read_disks_ctl(process_, system_.disks_handle(), slot);
  }

  void put_sums(const Sums& sums) {
    put(right(sums.files, 10) + " File(s) listed  " + right(sums.newest_bytes, 10) +
        " total bytes in 1st Gen");
    put(right(sums.generations, 10) + " Gen(s) listed   " + right(sums.all_bytes, 10) +
        " total bytes backed up");
  }

  void vlist_heading(std::string_view directory) {
    if (heading_written_) return;
    heading_written_ = true;
    put("");
    put(" ~ZOLVE Backup statistics for " + std::string(directory));
    put("");
    put("Filename Ext ---BackDate---- ---Dos-Date----       Size Gen Comp  Disk(s)");
  }

  // A damaged chain that comes back on itself ends the file's generations where it would meet a record
  // already listed.
  void print_backups(std::string_view directory, const TCatRec& file) {
    // BACKPTR 0 means the catalogue knows no backup. Without /N such a file leaves no trace: no
    // heading, no line and no count.
    if (file.BACKPTR.get() == 0 && !options_.no_backups) return;
    vlist_heading(directory);
    std::string line =
        std::string(file.DATKEY.FILENAME.view()) + " " + std::string(file.DATKEY.EXT.view()) + " ";
    // The name is printed here because no generation line will carry it; the policy lines below
    // still follow.
    if (file.BACKPTR.get() == 0) put(line + " (no backups) ");

    common::BackupChain chain(process_, system_.backups_handle(), file.BACKPTR.get());
    // One pass prints one generation, which may use up several links. If the first of three links
    // continues, links 1 and 2 form generation 1 and link 3 is generation 2.
    for (int generation = 1; std::optional<common::ChainLink> link = chain.next(); ++generation) {
      TBackupRec piece = link->piece;
      // Size, dates and compression are taken from the first piece now, because the loop below
      // overwrites piece with the later ones.
      const std::int32_t size = piece.dos_size();
      const std::uint32_t backed_up = piece.BKPDT.get();
      const std::uint32_t dos_date = piece.DOSDT.get();
      const char compressed = (piece.FLAGS & formats::PIECE_COMPRESSED) ? 'Y' : 'N';
      std::string disks = label_number(read_disk(piece.DISKID.get()));
      // Collects the label of each further disk that the generation runs on to. If the chain ends
      // early, the generation is printed with the disks found so far.
      while (piece.continues() && (link = chain.next())) {
        piece = link->piece;
        disks += " " + label_number(read_disk(piece.DISKID.get()));
      }

      // Added once per generation and not per piece, so a backup spread over three disks still
      // counts its file size once.
      if (generation == 1) directory_.newest_bytes += size;
      directory_.all_bytes += size;
      // Thirteen blanks replace the name (8), the extension (3) and the space after each, so later
      // generations line up under the first.
      if (generation > 1) line = std::string(13, ' ');
      line += (piece.FLAGS & formats::PIECE_DUPLEX_PENDING) ? "   (Pending)   " : date_time(backed_up);
      line += " " + date_time(dos_date) + " " + right(size, 10) + " " + right(generation, 3) + "   " +
              compressed + "  " + disks;
      put(line);
      ++directory_.generations;
    }

    std::string policy = " Max gens = ";
    // The two special values are tested before the number, or they would be printed as if they
    // were limits.
    if (file.BACKMAX == formats::BACKMAX_NONE)
      policy += "Don't Backup";
    else if (file.BACKMAX == formats::BACKMAX_UNLIMITED)
      policy += "no Limit";
    else
      policy += std::to_string(file.BACKMAX);
    // The ratio is held in hundredths: 250 prints as " 2.50". A 0 means there is no ratio to show,
    // and the text is left out.
    if (file.compression_ratio() != 0) {
      char ratio[16];
      std::snprintf(ratio, sizeof ratio, "%5.2f", file.compression_ratio() / 100.0);
      policy += std::string("  Comp ratio = ") + ratio;
    }
    policy += (file.FLAGS & formats::CAT_DUPLEX) ? "  Duplex" : "  Simplex";
    put(policy);
    put("");
    // Counted after the generations, so a file listed under /N with no backup raises the file
    // count but not the generation count.
    ++directory_.files;
  }

  common::System& system_;
  platform::Process& process_;
  const VlistOptions& options_;
  common::Pager& pager_;
  const common::CountryInfo& country_;
  std::string_view order_;
  std::vector<TCatRec> files_;
  bool heading_written_ = false;
  Sums directory_;
  Sums total_;
  int directories_ = 0;
};

}  // namespace

VlistOptions read_vlist_options(const platform::Process& process) {
  const common::CommandLine line = common::parse_command_line(process);
  VlistOptions options;
  options.path = line.parameters;
  // No switch here takes letters or a date, so the reader needs neither country data nor a date
  // order.
  const common::Switch table[] = {
      common::flag('N', options.no_backups),     common::flag('P', options.pause),
      common::flag('S', options.subdirectories), common::final_flag('L', options.legend),
      common::final_flag('?', options.help),
  };
  common::read_switches(process, line.switches, table);
  return options;
}

namespace {

constexpr std::string_view USAGE[] = {
    "Displays a list of ~ZOLVE Backup stats for files.",
    "",
    "~VLIST [drive:][path][filename] [/N] [/P] [/S]",
    "",
    "  [drive:][path][filename]",
    "              Specifies drive, directory, and/or files to list.",
    "",
    "  /L          Displays a Legend describing each field in the listing",
    "  /N          Includes files that have no backup in list.",
    "  /P          Pauses after each screenful of information.",
    "  /S          Displays files in specified directory and all subdirectories.",
    "",
};

constexpr std::string_view LEGEND[] = {
    "",
    " BackDate   - The date and time this backup was taken",
    " Comp       - Indicates whether this backup is compressed",
    " Disks      - List of the ~ZOLVE volume(s) upon which this backup lives",
    " DosDate    - The date and time of last update, as shown by Dos",
    " Ext        - The extension of this backup",
    " Filename   - The filename of this backup",
    " Gen        - The generation number of this backup, 1 is latest",
    " Max gens   - The maximum number of backups that will be held for this file",
    " Size       - The size of this file, as shown by Dos",
    " Comp ratio - The compression ratio, SIZE / size on the ~ZOLVE volume(s)",
    " Simplex    - Only one copy will be taken when backing up this file",
    " Duplex     - Two copies will be taken when backing up this file",
    "",
};

}  // namespace

// Help and legend are answered before the monitor is looked for. The drive test comes before the
// walk and ends the program with code 1 for a drive that is not monitored.
int vlist_main(platform::Process& process) {
  const common::CountryInfo country = common::get_country_info(process);
  const std::string_view order = common::date_order(country);
  const VlistOptions options = read_vlist_options(process);
  if (options.help) return common::write_usage(process, USAGE);
  if (options.legend) return common::write_usage(process, LEGEND);

  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_gendate);
  common::CatalogueCopies catalogues = common::copy_catalogue_blocks(system);
  const std::string full = common::full_path(process, options.path);
  if (system.drive_index(full[0]) == 0)
    common::halt(process, "Drive " + full.substr(0, 2) + " Not monitored", 1);

  common::Pager pager(process, options.pause);
  // The listing refers to the options, pager and country data declared above, so they must stay
  // alive until finish() has returned.
  VlistListing listing(system, options, pager, country, order);
  {
    // Covers the walk and both callbacks, since list_files reads the backup and disk files through
    // the monitor's handles.
    const common::MonitorProcessScope monitor(system);
    common::walk_path(
        catalogues, options.path,
        {.subdirectories = options.subdirectories, .listing_defaults = true, .files_only = true}, &pager,
        [&](const common::WalkPlace&, TCatRec& record) { listing.add_file(record); },
        [&](const common::WalkPlace& place) { listing.list_files(place); });
  }
  // Runs after the block has closed; it only writes sums already in memory and needs none of the
  // monitor's files.
  return listing.finish();
}

}  // namespace listings
