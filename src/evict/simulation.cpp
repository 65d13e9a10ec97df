// /M: what a run would do, without moving out or backing up anything. Each file is tallied per list for
// the four usual cluster sizes, plain and at an assumed 2:1, and the report sets that against the space
// the active pool disks have.

#include <cstdio>

#include "common/dos_helpers.h"
#include "evict/run.h"

namespace evict {

namespace {

// The position in this table is the column number in the tallies and in the report. The space
// table adds a fifth column, 4, for other cluster sizes.
constexpr std::int32_t CLASSES[4] = {512, 1024, 2048, 4096};

std::string pad_left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string number(std::int64_t value, std::size_t width) {
  return pad_left(std::to_string(value), width);
}

// Adds one file to the simplex tally (0) or the duplex tally (1). /BS sends every file to simplex;
// otherwise a file goes to duplex if its own setting or /BD says so.
void tally(Run& run, const FileToWrite& file) {
  const bool simplex = run.options.force_simplex || (!file.duplex && !run.options.force_duplex);
  Tally& t = run.tallies[simplex ? 0 : 1];
  for (int c = 0; c < 4; ++c) {
    std::int64_t plain = file.dos_size;
    std::int64_t compressed = file.dos_size / 2;
    // A known ratio, held times 100, replaces both estimates: 10000 bytes at 250 count as 4000 in
    // each. The product is taken in 64 bits because a size above about 21 MB times 100 overflows
    // 32.
    if (file.compression != 0) plain = compressed = std::int64_t(file.dos_size) * 100 / file.compression;
    // Rounded for each class: 5000 bytes take 5120, 5120, 6144 and 8192.
    t.plain[c] += common::round_up(static_cast<std::int32_t>(plain), CLASSES[c]);
    t.compressed[c] += common::round_up(static_cast<std::int32_t>(compressed), CLASSES[c]);
  }
  t.files += 1;
}

}  // namespace

// Prints the line for one file and returns the space it would free, its size rounded up to whole
// clusters of the hard disk.
FileOutcome simulate_file(Run& run, const FileToWrite& file) {
  FileOutcome outcome;
  outcome.freed = common::round_up(file.dos_size, run.cluster);
  const std::string name = std::string(file.key.FILENAME.view()) + " " + std::string(file.key.EXT.view());
  // A backup is current only if it exists and both its size and its date-time match the file. /F
  // makes a backup run disregard that.
  const bool unchanged = file.backup_pointer != 0 && file.backup_size == file.dos_size &&
                         file.backup_datetime == file.dos_datetime;
  if (unchanged && (run.zolve_out() || !run.options.force)) {
    if (run.zolve_out()) {
      run.line(name + " Current Backup used");
      tally(run, file);
    } else {
      run.line(name + " Already backed up");
    }
    return outcome;
  }
  // With /A only files that have a current backup may go, so this one frees nothing and stays out
  // of the tallies.
  if (run.zolve_out() && run.options.already_backed_up) {
    run.line(name + " In need of a backup");
    outcome.freed = 0;
    return outcome;
  }
  tally(run, file);
  std::string text = name + " " + number(file.dos_size, 10) + " " +
                     common::date_time_text(file.dos_datetime, run.country, run.order) + " " +
                     number(outcome.freed, 10) + " ";
  // 250 prints as " 2.50"; a ratio of 0 leaves the column empty.
  if (file.compression != 0) {
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, "%5.2f", file.compression / 100.0);
    text += ratio;
  }
  run.line(text);
  return outcome;
}

// Needs the finished walk, since the tallies and run.total are filled file by file and directory
// by directory.
void simulation_report(Run& run) {
  run.line("Desc        Files  ClSize-512 ClSize-1024 ClSize-2048 ClSize-4096 ClSize-othr");
  const char* names[2] = {"Simplex     ", "Duplex      "};
  for (int list = 0; list < 2; ++list) {
    const Tally& t = run.tallies[list];
    std::string plain = std::string(names[list]) + number(t.files, 5);
    std::string compressed = "Compressed       ";
    for (int c = 0; c < 4; ++c) {
      plain += number(t.plain[c], 12);
      compressed += number(t.compressed[c], 12);
    }
    run.line(plain);
    run.line(compressed);
    run.line("");
  }
  std::int64_t space[2][5] = {};
  const PoolList* lists[2] = {&run.simplex, &run.duplex};
  for (int list = 0; list < 2; ++list) {
    for (const TPoolDisk& disk : lists[list]->disks) {
      // Stays 4 if no class matches, as with a cluster size of 8192.
      int column = 4;
      for (int c = 0; c < 4; ++c)
        if (disk.CLSIZE == CLASSES[c]) column = c;
      space[list][column] += disk.SPACE;
    }
  }
  run.line("Available Space on Active backup Disks");
  const char* spaces[2] = {"Simplex space    ", "Duplex space     "};
  std::int64_t available[2] = {};
  for (int list = 0; list < 2; ++list) {
    std::string text = spaces[list];
    for (int c = 0; c < 5; ++c) {
      text += number(space[list][c], 12);
      available[list] += space[list][c];
    }
    run.line(text);
  }
  run.line("");
  const char* shortfall[2] = {"Simplex          ", "Duplex           "};
  for (const bool compressed : {false, true}) {
    run.line(compressed ? "Shortfall of disk space, Current + 2X compression"
                        : "Shortfall of disk space, Current + no extra compression");
    bool any = false;
    for (int list = 0; list < 2; ++list) {
      // The need is read from the 512-byte column, whatever clusters the disks have. Each list is
      // compared with its own space, so spare simplex room does not make up for missing duplex
      // room.
      const std::int64_t needed = compressed ? run.tallies[list].compressed[0] : run.tallies[list].plain[0];
      if (available[list] < needed) {
        run.line(std::string(shortfall[list]) + number(needed - available[list], 12));
        any = true;
      }
    }
    if (!any) run.line("None");
    run.line("");
  }
  if (run.zolve_out()) {
    run.line("");
    run.line(number(run.total.freed, 12) + " Bytes would be freed");
  }
}

}  // namespace evict
