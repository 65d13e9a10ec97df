// The run from the top: options, the monitor and the pool, the pending duplex copies left by an earlier
// run, the walk (each directory's files processed oldest access first, then its statistics), the totals,
// and the pending copies once more so that a run leaves nothing half-copied behind.

#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "common/path_walker.h"
#include "common/switches.h"
#include "evict/run.h"
#include "platform/dos/dos.h"

namespace evict {

using namespace formats;

namespace {

// Right-aligns the value in width columns, so number(512, 10) gives seven blanks and "512". A
// value wider than its column is kept whole: the line shifts, but no digit is lost.
std::string number(std::int64_t value, std::size_t width) {
  const std::string text = std::to_string(value);
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

constexpr std::string_view EVICT_USAGE[] = {
    "Moves selected files of hard disk.",
    "",
    "~EVICT [drive:][path][filename] [/date|/U] ",
    "        [/A] [/B[S|D]] [/P] [/S] [/Tnnnn] ",
    "",
    "  [drive:][path][filename]",
    "              Specifies drive, directory, and/or files to ZolveOut.",
    "  /{date}   Processes files accessed prior to date",
    "  /A          Processes files that are Already backed up",
    "  /B[S|D]     Forces Simplex or Duplex disks for backups.",
    "  /L          Displays a Legend describing each field in the listing",
    "  /M          SiMulates the function and reports on disk requirements.",
    "  /P          Pauses after each screenful of information.",
    "  /S          Processes files in specified directory and all subdirectories.",
    "  /Tnnnn      Processes files until nnnn bytes are available",
    "  /TnnnnK     Processes files until nnnn kilobytes are available",
    "  /TnnnnM     Processes files until nnnn megabytes are available",
    "  /U          Processes un-accessed files",
    "",
};

constexpr std::string_view BACKUP_USAGE[] = {
    "Moves selected files of hard disk.",
    "",
    "~BACKUP [drive:][path][filename] [/date|/U] ",
    "        [/F] [/B[S|D]] [/P] [/S]",
    "",
    "  [drive:][path][filename]",
    "              Specifies drive, directory, and/or files to Backup.",
    "  /{date}   Processes files accessed prior to date",
    "  /B[S|D]     Forces Simplex or Duplex disks for backups.",
    "  /F          Forces backups even if a current backup exists.",
    "  /L          Displays a Legend describing each field in the listing",
    "  /M          SiMulates the function and reports on disk requirements.",
    "  /P          Pauses after each screenful of information.",
    "  /S          Processes files in specified directory and all subdirectories.",
    "  /U          Processes un-accessed files",
    "",
};

// Explains the columns that walk() heads each directory's list with and the figures in the totals,
// so a change to those headings has to be carried over here.
constexpr std::string_view LEGEND[] = {
    "",
    " Act In      - The actual disk space occupied by this file, allowing",
    "               for the cluster size of the hard disk",
    " Bytes Saved - The sum of Act In for all files Zolved out. I.E. the total",
    "               Additional freespace now on this hard disk",
    " Bytes Used  - The total amount of backup space used",
    " Comprat     - The compression ratio achieved for this file, Bytes in Divided",
    "               Bytes out. May be Not-Cmp to indicate that the file was smaller",
    "               than the output Cluster size, or Bad-Cmp to indicate that",
    "               compression appeared not to be working and was abandoned",
    " DosDate     - The date and time of last update, as shown by Dos",
    " Ext         - The extension of this file",
    " Filename    - The filename of this file",
    " Size        - The size of this file according to DOS",
    "",
};

// Reads the cluster size and the free space of the drive in run.letter. Where a call returns
// nothing, the field keeps the value it had and the run goes on.
void measure_drive(Run& run) {
  const auto& calls = run.process.calls();
  // DOS counts drives from 1 in these calls, so 'A' gives 1 and 'C' gives 3. The letter has to be
  // upper case: 'c' would give 35. Inside this function the name hides the number() helper.
  const auto number = static_cast<std::uint8_t>(run.letter - 'A' + 1);
  // Four sectors of 512 bytes make a cluster of 2048, the unit to which simulate_file() rounds the
  // space a file frees.
  if (auto allocation = calls.drive_allocation(number))
    run.cluster = std::int32_t(allocation->sectors_per_cluster) * allocation->bytes_per_sector;
  if (auto free = calls.disk_free(number)) run.free_now = free->free_bytes();
}

// Compares the stamps of both control files with GENDATE. The header of ~BACKUPS.CTL stays in
// run.header, while that of ~DISKS.CTL is read for its stamp and dropped. The pool is built on the
// way, so this has to come before run_main() tests the pool lists for disks.
void check_stamps(Run& run) {
  const OnMonitor monitor(run);
  run.header = common::read_backups_header(run.process, run.backups());
  build_pool(run);
  if (run.header.GENDATE.view() != GENDATE)
    run.stop("File corruption detected on ~BACKUPS.CTL", EXIT_RUN_FAILED);
  if (common::read_disks_header(run.process, run.disks()).GENDATE.view() != GENDATE)
    run.stop("File corruption detected on ~DISKS.CTL", EXIT_RUN_FAILED);
}

// Closes one directory: prints its figures if it had files, adds them to the run's totals, then
// clears them.
void directory_report(Run& run, std::string_view directory) {
  Counts& counts = run.directory;
  if (counts.files > 0) {
    run.line(number(counts.files, 10) + " File(s) listed  " + number(counts.freed, 10) + " bytes freed");
    if (counts.used != 0) run.line(std::string(27, ' ') + number(counts.used, 10) + " bytes used");
  }
  (void)directory;
  run.total.files += counts.files;
  run.total.freed += counts.freed;
  run.total.used += counts.used;
  // counts is a reference, so this empties run.directory itself. Without it the next directory
  // would add these figures to the totals a second time.
  counts = {};
}

// Hands walk_path() two callbacks that share candidates: match collects records there, and done
// works through them when a directory is finished. Both capture locals by reference, so those
// locals have to live until walk_path() returns.
void walk(Run& run) {
  Candidates candidates(run);
  common::WalkOptions options;
  options.subdirectories = run.options.subdirectories;
  auto match = [&](const common::WalkPlace&, TCatRec& record) { candidates.add(record, run); };
  auto done = [&](const common::WalkPlace& place) {
    ++run.directories_visited;
    // Comes before the test for candidates, so that stubs are handled even in a directory that has
    // nothing to process.
    candidates.finish_stubs(run, place.directory);
    if (!candidates.empty()) {
      run.line("");
      run.line(" " + std::string(run.function_name()) + " statistics for " + std::string(place.directory));
      run.line("");
      run.line("Filename Ext ---Size--- ----DosDate---- ---ActIn-- Comprat");
      candidates.process(run, place);
    }
    // Stands outside the test too, so run.directory is cleared for the next directory whether or
    // not this one had candidates.
    directory_report(run, place.directory);
  };
  const OnMonitor monitor(run);
  common::walk_path(*run.catalogues, run.options.path, options, &*run.pager, match, done);
}

// Under /M the simulation report replaces the totals, even when no file was found.
void final_report(Run& run) {
  if (run.options.simulate) {
    simulation_report(run);
    return;
  }
  if (run.total.files == 0) {
    run.line("");
    run.line("File not found");
    run.line("");
    return;
  }
  // For a single directory the totals would only repeat what directory_report() has printed. The
  // count takes in directories without candidates, so two visited directories bring the totals
  // even if just one held files.
  if (run.directories_visited > 1) {
    run.line("");
    run.line("Total files listed:");
    run.line(number(run.total.files, 10) + " File(s) listed  " + number(run.total.freed, 10) +
             " bytes saved");
    if (run.total.used != 0) run.line(std::string(27, ' ') + number(run.total.used, 10) + " bytes used");
  }
}

}  // namespace

int run_main(platform::Process& process, Mode mode) {
  Run run(process, mode);
  run.options = read_options(process, mode, run.country, run.order);
  // The two usage arrays differ in length and therefore in type; naming the span on one side lets
  // the conditional convert the other. Help and legend both return before the monitor is looked
  // up.
  if (run.options.help)
    return common::write_usage(
        process, run.zolve_out() ? std::span<const std::string_view>(EVICT_USAGE) : BACKUP_USAGE,
        common::date_pattern(run.country, run.order));
  if (run.options.legend) return common::write_usage(process, LEGEND);
  run.pager.emplace(process, run.options.pause);

  run.system.emplace(common::locate_monitor(process, common::TMonitorCheck::check_enabled));
  // Needs run.system from the line above, and walk() dereferences both the catalogues and the
  // pager, so all three have to be in place before the walk.
  run.catalogues.emplace(common::copy_catalogue_blocks(*run.system));
  const std::string full = common::full_path(process, run.options.path);
  // An empty path falls back to drive C; "D:\DATA" gives 'D'.
  run.letter = full.empty() ? 'C' : full[0];
  run.drive = run.system->drive_index(run.letter);
  // Drive indexes count from 1 in the order of the monitored drives, which leaves 0 to mean that
  // the drive is not among them.
  if (run.drive == 0) run.stop("Drive " + full.substr(0, 2) + " Not monitored", EXIT_RUN_FAILED);
  measure_drive(run);

  // Held until the function returns, so it spans the stamp checks, the walk and both rounds of
  // pending copies.
  const common::UtilityLock lock(*run.system);
  check_stamps(run);
  run.program_dir = common::get_program_dir(process);
  process_pending(run, true);  // settles what a stopped run left, too
  // Only now: a disk that a stopped run filled with pieces nobody owns has its space back.
  if (run.simplex.disks.empty() && run.duplex.disks.empty() && !run.options.simulate)
    run.stop("No disks available, Cannot " + std::string(run.function_name()) + " files", EXIT_RUN_FAILED);

  walk(run);
  final_report(run);
  process_pending(run, false);
  return 0;
}

int evict_main(platform::Process& process) {
  return run_main(process, Mode::zolve_out);
}

int backup_main(platform::Process& process) {
  return run_main(process, Mode::backup);
}

}  // namespace evict
