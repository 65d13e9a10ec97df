/*
 * Draws a repeatable list of user actions from a seed, and rebuilds the bytes and the wording of a
 * step from its fields. plan_steps fills a Plan with the names first_files gives for the same
 * seed, picks kinds by weight, and has file_step or program_step complete a Step while updating
 * the Plan. These draws share one generator, so adding, dropping or moving a draw changes the
 * steps that follow it for a given seed. Dates also depend on the current clock. content_of has
 * its own generator, seeded from the step, so a step's bytes stay the same when its neighbours are
 * left out.
 */
#include "sequence_steps.h"

#include <ctime>
#include <set>

namespace sequence {

namespace {

// Where the user keeps files: names of one to eight letters, extensions of none to three, directories
// with extensions too, on both drives.
const std::vector<std::string> DIRECTORIES = {"C:\\WORK",          "C:\\WORK\\OLD", "C:\\MAIL",
                                              "C:\\MAIL\\IN.BX",   "C:\\DATA.DY",   "D:\\PAPERS",
                                              "D:\\PAPERS\\Y.DEF", "D:\\P"};
const std::vector<std::string> STEMS = {"A", "B", "LETTER", "NOTES", "REPORT7", "X", "LEDGER", "MEMO", "Q1"};
const std::vector<std::string> EXTENSIONS = {"", "T", "DY", "TXT", "BIN", "DOC"};
const std::vector<std::string> NEW_DIRECTORY_NAMES = {"POST", "OLDMAIL", "W2", "ARCHIVE"};

template <typename T>
const T& pick(Random& random, const std::vector<T>& from) {
  // `from` must not be empty, since the remainder would divide by zero. An entry listed twice is
  // drawn twice as often. The result refers into the vector, so a caller that builds a local one
  // has to return a copy.
  return from[random() % from.size()];
}

bool chance(Random& random, int percent) {
  // With 40, the remainders 0 to 39 pass and 40 to 99 fail. A draw is used up either way.
  return static_cast<int>(random() % 100) < percent;
}

std::string file_name(Random& random) {
  const std::string& extension = pick(random, EXTENSIONS);
  return pick(random, STEMS) + (extension.empty() ? "" : "." + extension);
}

std::size_t file_size(Random& random) {
  // Of 100 draws, 5 give an empty file, 20 give 1 to 100 bytes, 30 give 100 to 8,099, 30 give
  // 8,000 to 107,999, and 15 give 100,000 to 899,999.
  const int band = static_cast<int>(random() % 100);
  if (band < 5) return 0;
  if (band < 25) return 1 + random() % 100;
  if (band < 55) return 100 + random() % 8000;
  if (band < 85) return 8000 + random() % 100'000;
  return 100'000 + random() % 800'000;
}

// A date as the switches take it, in the machine's month-day-year order.
std::string dos_date(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::localtime_r(&time, &parts);
  char text[40];
  // tm_mon counts from 0 and tm_year from 1900, so 5 March 2026 arrives as 2, 5 and 126 and
  // becomes "03-05-26".
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year % 100);
  return text;
}

// Read as month-day-year, none of these is a calendar day: month 13, 30 February, month 0, 31
// April.
const std::vector<std::string> IMPOSSIBLE_DATES = {"13-45-26", "02-30-27", "00-12-26", "04-31-26"};

// What the planner knows of the machine while it draws the steps: which names it made, so that most
// steps work on something that is there. What is really there is the runner's business.
struct Plan {
  std::set<std::string> files;
  std::set<std::string> directories;
  // Counts diskettes as if each ~ENROL step succeeded; it sets the range of numbers that ~KEEPER
  // steps draw from.
  int disks = 0;
  Random& random;

  std::string some_directory() {
    std::vector<std::string> all(directories.begin(), directories.end());
    return all.empty() ? "C:\\WORK" : pick(random, all);
  }
  std::string some_file() {
    // The invented name is not added to `files`, so the step may well name a file that does not
    // exist.
    if (files.empty()) return some_directory() + "\\" + file_name(random);
    std::vector<std::string> all(files.begin(), files.end());
    return pick(random, all);
  }
  std::string new_file_in(const std::string& directory) { return directory + "\\" + file_name(random); }
  // A path that a run or a restore walks.
  std::string walk_path(bool& below) {
    // `below` tells the caller to add /S, and is set for single files too.
    below = chance(random, 40);
    const int kind = static_cast<int>(random() % 10);
    if (kind < 2) return some_file();
    // A whole drive is chosen only with `below`, for kinds 2 to 4, and those also pass the next
    // test. So kind 3 with `below` gives "C:\*.*" or "D:\*.*", kind 6 gives "C:\WORK\*.*", and
    // kind 8 gives the bare "C:\WORK".
    const std::string directory =
        below && kind < 5 ? std::string(chance(random, 50) ? "C:" : "D:") : some_directory();
    return kind < 7 ? directory + "\\*.*" : directory;
  }
  std::string date_switch(bool& invalid) {
    // The flag ends up in Step::invalid, which marks the command line as one the program must
    // refuse.
    invalid = chance(random, 4);
    if (invalid) return " /" + pick(random, IMPOSSIBLE_DATES);
    const std::int64_t now = std::time(nullptr);
    const std::vector<std::int64_t> offsets = {-400 * 86400, -1 * 86400, 0, 86400, 30 * 86400};
    return " /" + dos_date(now + pick(random, offsets));
  }
};

Trouble some_trouble(Random& random) {
  // The limits are cumulative: 8 in 100 for each of the first two troubles, 4 for each of the next
  // two, and the remaining 76 go without.
  const int kind = static_cast<int>(random() % 100);
  if (kind < 8) return Trouble::wrong_disk;
  if (kind < 16) return Trouble::no_disk;
  if (kind < 20) return Trouble::ctrl_c;
  if (kind < 24) return Trouble::full_disk;
  return Trouble::none;
}

int some_kilobytes(Random& random) {
  // 1440 stands twice so that it comes up in half of the draws.
  static const std::vector<int> sizes = {360, 720, 1440, 1440};
  return pick(random, sizes);
}

Step file_step(Plan& plan, Kind kind) {
  Random& random = plan.random;
  Step step;
  step.kind = kind;
  step.way = chance(random, 70) ? Way::mount : Way::shell;
  // Drawn for every file kind, even those that write no bytes, and used again below as a die for
  // the way.
  step.content = random();
  switch (kind) {
    case Kind::make_file:
      step.path = plan.new_file_in(plan.some_directory());
      step.size = file_size(random);
      step.noise = chance(random, 40);
      plan.files.insert(step.path);
      break;
    case Kind::edit_file:
    case Kind::grow_file:
    case Kind::shrink_file:
      step.path = plan.some_file();
      step.size = 1 + random() % (kind == Kind::grow_file ? 60'000 : 3000);
      step.noise = chance(random, 40);
      // This must come before the host test below, which may still override it: about one edit in
      // six, where the content seed divides by 6, goes to the host's folder. A shrink stays on the
      // mount.
      if (kind == Kind::edit_file) step.way = Way::mount;
      if (kind == Kind::shrink_file) step.way = Way::mount;
      // Now and then a new version is saved straight into the host's folder, over the file or its stub.
      if (kind != Kind::shrink_file && step.content % 6 == 0) step.way = Way::host;
      break;
    case Kind::date_file:
      step.path = plan.some_file();
      step.way = Way::mount;
      step.time = std::time(nullptr) - static_cast<std::int64_t>(random() % (3 * 365 * 86400));
      break;
    case Kind::rename_file: {
      step.path = plan.some_file();
      // Half of the renames are forced to the utility; the others keep the way drawn above. Only a
      // utility rename may change directory, the rest get a new name beside the old one.
      step.way = chance(random, 50) ? Way::utility : step.way;
      const std::string directory =
          step.way == Way::utility && chance(random, 40) ? plan.some_directory() : parent_of(step.path);
      step.target = plan.new_file_in(directory);
      // Erasing first matters when the drawn target equals the old path: the name then stays in
      // the plan.
      plan.files.erase(step.path);
      plan.files.insert(step.target);
      break;
    }
    case Kind::delete_file:
      step.path = plan.some_file();
      plan.files.erase(step.path);
      break;
    case Kind::make_directory: {
      std::vector<std::string> missing;
      // A directory is offered only when its parent is a drive, which parent_of returns as two
      // characters, or is already planned. "C:\WORK\OLD" therefore waits for "C:\WORK".
      for (const std::string& directory : DIRECTORIES) {
        const std::string parent = parent_of(directory);
        if (!plan.directories.contains(directory) &&
            (parent.size() == 2 || plan.directories.contains(parent)))
          missing.push_back(directory);
      }
      // `missing` is empty only when the plan holds all of DIRECTORIES, so the fallback asks for a
      // directory that should already be there.
      step.path = missing.empty() ? "C:\\WORK\\OLD" : pick(random, missing);
      plan.directories.insert(step.path);
      break;
    }
    case Kind::remove_directory:
      step.path = plan.some_directory();
      break;
    case Kind::rename_directory: {
      step.way = Way::utility;
      step.path = plan.some_directory();
      // For a top directory parent_of gives "C:", so the backslash added here makes "C:\POST".
      step.target = parent_of(step.path) + "\\" + pick(random, NEW_DIRECTORY_NAMES);
      plan.directories.erase(step.path);
      plan.directories.insert(step.target);
      break;
    }
    default:
      break;
  }
  return step;
}

Step program_step(Plan& plan, Kind kind) {
  Random& random = plan.random;
  Step step;
  step.kind = kind;
  step.way = Way::utility;
  // Trouble and diskette size are drawn for every program kind, whether or not the kind makes use
  // of them.
  step.trouble = some_trouble(random);
  step.kilobytes = some_kilobytes(random);
  bool below = false;
  switch (kind) {
    case Kind::set: {
      // The path needs its own statement: walk_path sets `below`, which the command line then
      // reads to decide on /S.
      const std::string path = plan.walk_path(below);
      static const std::vector<std::string> switches = {" /BD", " /BS", " /AN",   " /AY",     " /G1",
                                                        " /G2", " /G3", " /G255", " /BD /G1", " /BS /G4"};
      step.line = "~SET " + path + pick(random, switches) + (below ? " /S" : "");
      break;
    }
    case Kind::enrol:
      step.blanks = 1 + static_cast<int>(random() % 2);
      step.line = chance(random, 35) ? "~ENROL A: /D" : "~ENROL A:";
      // With /D each blank counts twice, so two blanks add 4.
      plan.disks += step.blanks * (step.line.ends_with("/D") ? 2 : 1);
      break;
    case Kind::evict:
    case Kind::backup:
    case Kind::kill_run: {
      // A kill_run tosses for which of the two programs to kill. The toss is skipped for the other
      // kinds, so it costs them no draw.
      const bool evict = kind == Kind::evict || (kind == Kind::kill_run && chance(random, 50));
      step.line = std::string(evict ? "~EVICT " : "~BACKUP ") + plan.walk_path(below);
      if (below) step.line += " /S";
      if (chance(random, 25)) step.line += plan.date_switch(step.invalid);
      if (chance(random, 15)) step.line += chance(random, 50) ? " /BD" : " /BS";
      if (evict && chance(random, 20)) step.line += chance(random, 50) ? " /T1K" : " /T2000M";
      if (evict && chance(random, 10)) step.line += " /A";
      if (!evict && chance(random, 15)) step.line += " /F";
      // A run takes tens of milliseconds from its boot: the kill falls anywhere in it.
      if (kind == Kind::kill_run) step.kill_after_ms = 3 + static_cast<int>(random() % 80);
      break;
    }
    case Kind::open:
      step.path = plan.some_file();
      step.line = "TYPE " + step.path;
      break;
    case Kind::restore: {
      const std::string path = plan.walk_path(below);
      step.line = "~RESTORE " + path + " /RY";
      if (below) step.line += " /S";
      const int which = static_cast<int>(random() % 10);
      // At most one of these switches is added: 0 to 2 choose a generation, 3 and 4 a date, 5 /CY,
      // and 6 to 9 nothing.
      if (which < 3) step.line += " /G" + std::to_string(1 + random() % 3);
      if (which >= 3 && which < 5) {
        // date_switch returns " /02-30-27"; dropping its first two characters leaves the bare date
        // to follow /A.
        step.line += " /A " + plan.date_switch(step.invalid).substr(2);
      }
      if (which == 5) step.line += " /CY";
      break;
    }
    case Kind::del: {
      static const std::vector<std::string> generations = {" ALL /BN", " 2-3 /BN", " 2", " ALL /BY", " /DY"};
      step.line = "~DEL " + plan.walk_path(below) + pick(random, generations) + (below ? " /S" : "");
      break;
    }
    case Kind::keeper: {
      static const std::vector<std::string> switches = {" /DI", " /DA", " /DA", " /S"};
      // The max keeps the remainder from dividing by zero while no diskette is counted.
      step.line =
          "~KEEPER " + std::to_string(1 + random() % std::max(1, plan.disks)) + pick(random, switches);
      break;
    }
    case Kind::compact:
      step.line = "~COMPACT";
      break;
    default:
      break;
  }
  return step;
}

}  // namespace

std::vector<Step> plan_steps(std::uint64_t seed, int count) {
  Random random(seed);
  Plan plan{{}, {}, 0, random};
  // The same seed yields the same first files here as for any other caller, so the plan starts
  // with names that match theirs.
  const FirstFiles first = first_files(seed);
  plan.directories.insert(first.directories.begin(), first.directories.end());
  for (const auto& [path, bytes] : first.files) plan.files.insert(path);

  // How often a user does each thing.
  static const std::vector<std::pair<Kind, int>> weights = {{Kind::make_file, 12},
                                                            {Kind::edit_file, 4},
                                                            {Kind::grow_file, 4},
                                                            {Kind::shrink_file, 3},
                                                            {Kind::date_file, 3},
                                                            {Kind::rename_file, 5},
                                                            {Kind::delete_file, 4},
                                                            {Kind::make_directory, 3},
                                                            {Kind::remove_directory, 2},
                                                            {Kind::rename_directory, 2},
                                                            {Kind::set, 7},
                                                            {Kind::enrol, 4},
                                                            {Kind::evict, 10},
                                                            {Kind::backup, 9},
                                                            {Kind::open, 6},
                                                            {Kind::restore, 6},
                                                            {Kind::del, 3},
                                                            {Kind::keeper, 3},
                                                            {Kind::compact, 2},
                                                            {Kind::kill_run, 4}};
  int total = 0;
  for (const auto& [kind, weight] : weights) total += weight;

  std::vector<Step> steps;
  // The user's first step is the README's: a diskette for the pool.
  steps.push_back(program_step(plan, Kind::enrol));
  while (static_cast<int>(steps.size()) < count) {
    // A draw of 14 passes make_file's 12, leaving 2, which is below edit_file's 4, so an edit is
    // chosen. As the draw is below the total, some kind always matches.
    int draw = static_cast<int>(random() % static_cast<std::uint64_t>(total));
    Kind kind = Kind::make_file;
    for (const auto& [candidate, weight] : weights) {
      if (draw < weight) {
        kind = candidate;
        break;
      }
      draw -= weight;
    }
    // Relies on the order of Kind: file kinds come before `set`, program kinds from it onwards.
    const bool program = kind >= Kind::set;
    steps.push_back(program ? program_step(plan, kind) : file_step(plan, kind));
  }
  return steps;
}

std::string content_of(const Step& step) {
  Random random(step.content);
  std::string bytes;
  bytes.reserve(step.size);
  if (step.noise) {
    while (bytes.size() < step.size) bytes.push_back(static_cast<char>(random()));
  } else {
    while (bytes.size() < step.size)
      bytes += "line " + std::to_string(random() % 100000) + " of the ledger, entry " +
               std::to_string(random() % 1000) + "\r\n";
    // The last line usually overshoots, so the text is cut to the exact size, often in the middle
    // of a line.
    bytes.resize(step.size);
  }
  return bytes;
}

FirstFiles first_files(std::uint64_t seed) {
  // The changed seed keeps this stream apart from the one plan_steps draws from the plain seed.
  Random random(seed ^ 0x5eed);
  FirstFiles first;
  first.directories = {"C:\\WORK", "D:\\PAPERS"};
  for (int i = 0; i < 4; ++i) {
    Step step;
    step.content = random();
    step.size = file_size(random);
    step.noise = chance(random, 40);
    first.files.emplace_back(pick(random, first.directories) + "\\" + file_name(random), content_of(step));
  }
  return first;
}

std::string Step::describe() const {
  // These three lists are indexed by enumerator value, so a new or moved enumerator needs its text
  // at the same position.
  static const std::vector<std::string> names = {
      "make",    "edit",   "grow",           "shrink",           "date",
      "rename",  "delete", "make directory", "remove directory", "rename directory",
      "set",     "enrol",  "evict",          "backup",           "open",
      "restore", "del",    "keeper",         "compact",          "kill"};
  static const std::vector<std::string> ways = {"through the mount", "in the shell", "with ~REN",
                                                "in the host's folder, the machine off"};
  static const std::vector<std::string> troubles = {
      "", ", wrong diskette at the first prompt", ", empty drive at the first prompt",
      ", Ctrl-C at the first prompt", ", a full diskette to ~ENROL"};
  std::string text = names[static_cast<std::size_t>(kind)];
  if (kind < Kind::set) {
    text += " " + path;
    if (!target.empty()) text += " to " + target;
    if (kind <= Kind::shrink_file)
      text += " (" + std::to_string(size) + (noise ? " bytes of noise" : " bytes of text") + ")";
    if (kind == Kind::date_file) text += " (" + dos_date(time) + ")";
    text += " " + ways[static_cast<std::size_t>(way)];
  } else {
    text += ": " + line;
    if (kind == Kind::enrol || kind == Kind::evict || kind == Kind::backup || kind == Kind::kill_run)
      text += " (" + std::to_string(kilobytes) + " KB diskettes)";
    if (kind == Kind::kill_run) text += ", killed after " + std::to_string(kill_after_ms) + " ms";
  }
  return text + troubles[static_cast<std::size_t>(trouble)];
}

}  // namespace sequence
