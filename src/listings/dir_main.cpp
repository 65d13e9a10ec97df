/*
 * Prints the catalogue entries under a path with their access and zolve dates, grouped by
 * directory, each group followed by its sums. dir_main reads the options, finds the monitor and
 * walks the copied catalogue blocks; the walk hands its records to DirListing, which filters and
 * holds them, and at the end of a directory sorts, prints and drops what it held. Directory sums
 * flow into the totals that finish() prints, so finish() must come after the walk. The walk runs
 * with the monitor's process current, while output and DOS lookups switch to the program's own
 * process for their duration.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/dates.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "common/path_walker.h"
#include "common/switches.h"
#include "formats/catalogue.h"
#include "listings/dir.h"
#include "listings/listing_output.h"

namespace listings {

namespace {

constexpr std::string_view USAGE[] = {
    "Displays a list of ~ZOLVE stats for files and subdirectories.",
    "",
    "~DIR [drive:][path][filename] [/A[[:]attributes]] [/D]",
    "     [/O[[:]sortorder]] [/P] [/S]",
    "",
    "  [drive:][path][filename]",
    "              Specifies drive, directory, and/or files to list.",
    "  /A          Displays files with specified attributes.",
    "  attributes   A  Accessed files               D  Directories",
    "               S  Zolved-out files             {date} Accessed on or after",
    "               -  Prefix meaning \"not\"",
    "  /D          Includes DOS info in list.",
    "  /L          Displays a Legend describing each field in the listing",
    "  /O          List by files in sorted order.",
    "  sortorder    A  Access date(earliest first)   E  By extension(alphabetic)",
    "               G  Group directories first       N  By name (alphabetic)",
    "               S  Zolved-Out date(oldest first) W  By Accwho(alphabetic)",
    "               -  Prefix to reverse order",
    "  /P          Pauses after each screenful of information.",
    "  /S          Displays files in specified directory and all subdirectories.",
    "",
};

// These names repeat the column titles in DirListing::HEADING and the DosDate title added under
// /D, so a renamed column must change in both places.
constexpr std::string_view LEGEND[] = {
    "",
    " AccDate   - The date and time this file was last accessed",
    " Accwho    - The program that last accessed this file",
    " DosDate   - The date and time of last update, as shown by Dos",
    " Ext       - The extension of this file",
    " Filename  - The filename of this file",
    " Size      - The size of this file if it is zolved-in",
    " ZolveDate - The date and time this file was Zolved-out",
    "",
};

using formats::TCatRec;

// DOS attribute bits for read-only, hidden, system, directory and archive. The volume label bit
// 0x08 is left out, so a label cannot answer a lookup for a file of the same name.
constexpr std::uint8_t ALL_ATTRIBUTES = 0x37;

// N is deduced from both arguments, so fields of different widths do not compile, and memcmp
// covers the whole fixed field.
template <std::size_t N>
int compare_chars(const platform::Chars<N>& a, const platform::Chars<N>& b) {
  return std::memcmp(a.text.data(), b.text.data(), N);
}

// Negative, 0 or positive as a's value of the key is below, equal to or above b's. Character keys compare
// byte by byte as unsigned bytes.
int compare_key(SortKey key, const TCatRec& a, const TCatRec& b) {
  // Compares instead of subtracting: 0xFFFFFFFF - 0 forced into an int would be negative and put
  // the larger value first.
  auto numbers = [](std::uint32_t x, std::uint32_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  switch (key) {
    case SortKey::access:
      return numbers(a.ACCDT.get(), b.ACCDT.get());
    case SortKey::extension:
      return compare_chars(a.DATKEY.EXT, b.DATKEY.EXT);
    case SortKey::group:  // 'D' before 'F'
      return numbers(static_cast<std::uint8_t>(a.RECIND), static_cast<std::uint8_t>(b.RECIND));
    case SortKey::name:
      return compare_chars(a.DATKEY.FILENAME, b.DATKEY.FILENAME);
    case SortKey::zolved:
      return numbers(a.ZLVDT.get(), b.ZLVDT.get());
    case SortKey::accessed_by:
      return compare_chars(a.ACCWHO, b.ACCWHO);
  }
  return 0;
}

// Whether a sorts before b: the first key in which they differ decides, ascending unless reversed.
bool sorts_before(const std::vector<DirSort>& order, const TCatRec& a, const TCatRec& b) {
  // With the keys group and then name reversed, a directory and a file are decided by the group
  // alone, while files A and Z go on to the name, where Z sorts first. Records equal in every key
  // give false both ways, as std::stable_sort requires.
  for (const DirSort& sort : order) {
    const int difference = compare_key(sort.key, a, b);
    if (difference != 0) return sort.reversed ? difference > 0 : difference < 0;
  }
  return false;
}

// In each filter field 0 means no condition, a positive value asks for the property and a negative
// one for its absence. With accessed = -1, a record whose ACCDT is 0 gives false on both sides of
// the comparison and stays. All conditions given must hold.
bool passes(const DirFilter& filter, const TCatRec& record) {
  const std::uint32_t accessed = record.ACCDT.get();
  if (filter.accessed != 0 && (accessed != 0) != (filter.accessed > 0)) return false;
  if (filter.zolved != 0 && (record.ZLVDT.get() != 0) != (filter.zolved > 0)) return false;
  // A negative kind asks for files, which works as "not a directory" because add_entry has already
  // dropped records of other kinds.
  if (filter.kind != 0 && record.RECIND != (filter.kind > 0 ? formats::CAT_DIRECTORY : formats::CAT_FILE))
    return false;
  // Never-accessed entries (0) count as accessed before every date.
  if (filter.date_sign != 0 && (accessed >= filter.date) != (filter.date_sign > 0)) return false;
  return true;
}

// files counts printed lines, directories and deleted entries included. saved adds sizes rounded
// up to clusters for entries with a zolve date; used adds plain DOS sizes and stays 0 without /D.
struct Sums {
  std::int64_t files = 0;
  std::int64_t saved = 0;
  std::int64_t used = 0;
};

class DirListing {
 public:
  DirListing(platform::Process& process, const DirOptions& options, common::Pager& pager,
             const common::CountryInfo& country, std::string_view order, std::int32_t cluster)
      : process_(process),
        options_(options),
        pager_(pager),
        country_(country),
        order_(order),
        cluster_(cluster) {}

  void add_entry(const TCatRec& record) {
    if (record.RECIND != formats::CAT_FILE && record.RECIND != formats::CAT_DIRECTORY) return;
    if (passes(options_.filter, record)) entries_.push_back(record);
  }

  void directory_done(const common::WalkPlace& place) {
    // Taken before the empty test, so a directory with nothing to list still counts towards the
    // choice in finish() to print totals.
    directories_ = std::max(directories_, place.entry);
    if (entries_.empty()) return;
    // Without sort keys the entries stay in the order the walk delivered them; with keys, the
    // stable sort keeps that order among ties.
    if (!options_.order.empty())
      std::stable_sort(entries_.begin(), entries_.end(), [this](const TCatRec& a, const TCatRec& b) {
        return sorts_before(options_.order, a, b);
      });
    put("");
    put(" ~ZOLVE statistics for " + std::string(place.directory));
    put("");
    put(options_.dos_info ? HEADING + " ----DosDate----" : HEADING);
    for (const TCatRec& entry : entries_) print_entry(place.directory, entry);
    entries_.clear();
    entries_.shrink_to_fit();

    put(right(directory_.files, 10) + " File(s) listed  " + right(directory_.saved, 10) + " bytes saved");
    if (directory_.used != 0) put(std::string(27, ' ') + right(directory_.used, 10) + " bytes used");
    total_.files += directory_.files;
    total_.saved += directory_.saved;
    total_.used += directory_.used;
    // The sums have just been added to total_, so they must restart at zero or the next directory
    // would count them again.
    directory_ = {};
    flush();
  }

  int finish() {
    const OwnProcess own(process_);
    if (total_.files == 0) {
      process_.write_line();
      process_.write_line("File not found");
      return 0;
    }
    if (directories_ > 1) {
      pager_.page_line();
      process_.write("Total files listed:");
      pager_.page_line();
      process_.write_line(right(total_.files, 10) + " File(s) listed  " + right(total_.saved, 10) +
                          " bytes saved");
      if (total_.used != 0)
        process_.write_line(std::string(27, ' ') + right(total_.used, 10) + " bytes used");
    }
    return 0;
  }

 private:
  inline static const std::string HEADING = "Filename Ext Accwho-- ----AccDate---- ---ZolveDate--- --Size---";

  // Three outcomes: looked_up false leaves the DOS columns off, looked_up without found prints
  // "(not found)", and only with found do size and datetime hold values from DOS.
  struct DosView {
    bool looked_up = false;
    bool found = false;
    std::int32_t size = 0;
    std::uint32_t datetime = 0;
  };

  // Without /P nothing pauses, so a directory's lines go out in large writes; they are all out before the
  // walk reads on, so that a stop on a catalogue error finds every line already written before its own.
  void put(std::string_view text) {
    if (options_.pause) return put_line(process_, pager_, text);
    pending_ += text;
    pending_ += "\r\n";
    // Limits the buffer during a long directory; the flush at the end of directory_done writes
    // whatever is left.
    if (pending_.size() >= 16384) flush();
  }
  void flush() {
    if (pending_.empty()) return;
    const OwnProcess own(process_);
    process_.write(pending_);
    pending_.clear();
  }
  std::string date_time(std::uint32_t value) const { return common::date_time_text(value, country_, order_); }

  DosView look_up(std::string_view directory, const TCatRec& entry) {
    DosView view;
    const std::string path = common::path_of_key(directory, entry.DATKEY);
    // DOS would take '?' as a wildcard and could report some other file, so such a path is not
    // looked up at all.
    if (path.find('?') != std::string::npos) return view;
    view.looked_up = true;
    const OwnProcess own(process_);
    const platform::DosCalls& calls = process_.calls();
    // DOS find-first writes its result to the current transfer address. That address is pointed at
    // found_ for this one call and then put back, so code that relies on the earlier address finds
    // it unchanged.
    const auto previous = calls.get_dta();
    (void)calls.set_dta(platform::bytes_of(found_));
    view.found = static_cast<bool>(calls.find_first(path, ALL_ATTRIBUTES));
    if (previous) (void)calls.set_dta(*previous);
    if (view.found) {
      view.size = static_cast<std::int32_t>(found_.size.get());
      view.datetime = found_.datetime().packed;
    }
    return view;
  }

  void print_entry(std::string_view directory, const TCatRec& entry) {
    const bool deleted = (entry.FLAGS & formats::CAT_DELETED) != 0;
    const bool zolved = entry.ZLVDT.get() != 0;
    DosView dos;
    if (options_.dos_info && !deleted) dos = look_up(directory, entry);

    std::string line;
    line.reserve(100);
    line += entry.DATKEY.FILENAME.view();
    line += ' ';
    line += entry.DATKEY.EXT.view();
    line += ' ';
    line += entry.ACCWHO.view();
    line += ' ';
    line += date_time(entry.ACCDT.get());
    line += ' ';
    // The three fixed texts are 15 characters long, the width of the ZolveDate heading, so the
    // size that follows stays in its column.
    if (entry.RECIND == formats::CAT_DIRECTORY)
      line += "  <direcory>   ";
    else if (entry.FLAGS & formats::ZLVNOZLV)
      line += "(non-zolveable)";
    else if (zolved)
      line += date_time(entry.ZLVDT.get());
    else
      line += "  (zolved in)  ";

    // A zolve date wins over the deleted flag: such an entry shows the size and DOS date kept in
    // the catalogue, and "(deleted)" appears only for entries without that date.
    if (zolved) {
      line += right(entry.dos_size(), 10) + " ";
      // Space is freed in whole clusters: 5000 bytes with clusters of 2048 count as 6144 saved,
      // though the line shows 5000.
      directory_.saved += common::round_up(entry.dos_size(), cluster_);
      if (options_.dos_info) line += date_time(entry.DOSDT.get());
    } else if (options_.dos_info && (dos.looked_up || deleted)) {
      if (deleted) {
        line += "             (deleted)";
      } else if (!dos.found) {
        line += "            (not found)";
      } else {
        if (entry.RECIND == formats::CAT_DIRECTORY) {
          // Eleven blanks stand for the ten size places and the space after them, which keeps the
          // date in its column.
          line += std::string(11, ' ');
        } else {
          line += right(dos.size, 10) + " ";
          directory_.used += dos.size;
        }
        line += date_time(dos.datetime);
      }
    }
    put(line);
    ++directory_.files;
  }

  platform::Process& process_;
  const DirOptions& options_;
  common::Pager& pager_;
  const common::CountryInfo& country_;
  std::string_view order_;
  std::int32_t cluster_;
  std::vector<TCatRec> entries_;
  Sums directory_;
  Sums total_;
  int directories_ = 0;
  platform::FindData found_{};
  std::string pending_;
};

// Bytes per cluster of the drive, given as a capital letter: 'C' becomes DOS drive number 3, since
// 0 would mean the current drive. For example, 4 sectors of 512 bytes give 2048.
std::int32_t cluster_size(const platform::Process& process, char drive) {
  const auto allocation = process.calls().drive_allocation(static_cast<std::uint8_t>(drive - 'A' + 1));
  // With a cluster of 1 the saved bytes are simply the file sizes, so a failed call does not stop
  // the listing. The maximum below likewise keeps a zero out of the rounding.
  if (!allocation) return 1;
  return std::max<std::int32_t>(1, allocation->sectors_per_cluster * allocation->bytes_per_sector);
}

}  // namespace

int dir_main(platform::Process& process) {
  // Country data comes first because reading the options needs its date order for /A, and the help
  // text needs its date pattern.
  const common::CountryInfo country = common::get_country_info(process);
  const std::string_view order = common::date_order(country);
  const DirOptions options = read_dir_options(process, country, order);
  // Help and legend return before the monitor is looked for, so they do not depend on finding it.
  if (options.help) return common::write_usage(process, USAGE, common::date_pattern(country, order));
  if (options.legend) return common::write_usage(process, LEGEND);

  common::System system = common::locate_monitor(process, common::TMonitorCheck::check_gendate);
  common::CatalogueCopies catalogues = common::copy_catalogue_blocks(system);
  const std::string full = common::full_path(process, options.path);
  // Index 0 marks a drive the monitor does not handle. The test uses the full path, so a path
  // typed without a drive is checked as well.
  if (system.drive_index(full[0]) == 0)
    common::halt(process, "Drive " + full.substr(0, 2) + " Not monitored", 1);
  const std::int32_t cluster = cluster_size(process, full[0]);

  common::Pager pager(process, options.pause);
  DirListing listing(process, options, pager, country, order, cluster);
  {
    // The inner block ends this scope before finish() runs; the walk and its callbacks need it,
    // the totals do not.
    const common::MonitorProcessScope monitor(system);
    common::walk_path(
        catalogues, options.path, {.subdirectories = options.subdirectories, .listing_defaults = true},
        &pager, [&](const common::WalkPlace&, formats::TCatRec& record) { listing.add_entry(record); },
        [&](const common::WalkPlace& place) { listing.directory_done(place); });
  }
  return listing.finish();
}

}  // namespace listings
