// Seeded damage to an installed machine, and then what a user does about it: the four checkers, their
// repairs, ~COMPACT and ~COMPACT /F, a new recovery set and ~RECOVER from it (from the set made before
// the damage when ~SYS cannot make one, or when that set is what was damaged), or after a lost disk the
// recovery from the diskette; then ~RESTORE of every Zolved-Out file and the repairs of what the
// recovered catalogues and the disks no longer share. Each run is held to four things: no file whose data
// survived somewhere is lost; no program crashes or hangs; every failure says so with a message and a failure
// exit code, and no program ends with success after printing an error; and the run ends with the checkers
// clean or with a repair that said it could not.
//
// Usage: zolve_damage ZOLVE [--seed S] [--runs N] [--work FOLDER]
// Each run prints one line; `--seed S --runs 1` does one run again with its output, and keeps its folder.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <stdexcept>

#include "child_run.h"
#include "damage_kinds.h"
#include "fuzz_machine.h"
#include "host_files.h"
#include "sequence_machine.h"
#include "user_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using damage::Choice;
using damage::Kind;
using damage::Target;
using fuzz::ChildResult;
using testing_support::read_file;
using testing_support::write_file;

struct Options {
  fs::path zolve;
  std::uint64_t seed = 1;
  int runs = 1;
  fs::path work;
};

Options read_options(int argc, char** argv) {
  if (argc < 2) throw std::runtime_error("usage: zolve_damage ZOLVE [--seed S] [--runs N] [--work FOLDER]");
  Options options;
  options.zolve = fs::absolute(argv[1]);
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--seed")
      options.seed = std::stoull(value);
    else if (name == "--runs")
      options.runs = std::stoi(value);
    else if (name == "--work")
      options.work = fs::absolute(value);
    else
      throw std::runtime_error("unknown option " + name);
  }
  return options;
}

// A file of the user's: what it holds now, and every version a backup took of it.
struct Known {
  std::string now;
  std::vector<std::string> backed_up;
  bool zolved_out = false;
};

// Texts that only a failure prints: a program that prints one must not end with exit code 0.
const std::vector<std::string> FAILURE_TEXTS = {"*Error*",    "*Fatal*",        "Error ",
                                                "Failed",     "failed",         "corrupt",
                                                "Cannot ",    "Internal error", "Hell and high water",
                                                "Read Error", "Write Error",    "Not restored"};

constexpr std::string_view PATH_PROMPT = "Press Enter for default of ";

bool holds_any(std::string_view text, const std::vector<std::string>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](const std::string& needle) { return text.find(needle) != std::string_view::npos; });
}

// The monitor's own report of a fault it met while the program ran: it says so in its popup and disables
// itself, and the program's exit code is about the program's own work.
constexpr std::string_view MONITOR_FAULT = "Internal Error Code = ";
constexpr std::string_view ACTIVATOR_REFUSAL = "~ZOLVE Could not be Activated";

// The first line of a program's own output that holds one of `needles`. What the boot said before the
// program started (the activator's refusal) is not the program's, nor is a read error of ~COMPACT's
// scan that it turns into a rebuild, as it says on the next line.
std::string first_line_with(const std::string& output, const std::vector<std::string>& needles) {
  const std::size_t refused = output.rfind(ACTIVATOR_REFUSAL);
  std::size_t start = refused == std::string::npos ? 0 : refused;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    if (output.compare(start, 11, "Rebuild on ") == 0) continue;
    if (holds_any(line, needles) && line.find(MONITOR_FAULT) == std::string::npos) return line;
  }
  return {};
}

// The machine every run starts from, made once through the `zolve` command.
// The person at the console while the user mends the machine: puts in each diskette a prompt names,
// a newly formatted one where a recovery set wants one, takes the default where the system's place is
// asked for, and at the recovery's questions formats only a disk that was lost.
class Console {
 public:
  Console(sequence::Machine& machine, std::string lost = {}) : machine_(machine), lost_(std::move(lost)) {}

  fuzz::ChildControl control() {
    fuzz::ChildControl control;
    control.idle = std::chrono::seconds(10);
    control.answer = [this](std::string_view output) { return answer(output); };
    return control;
  }
  // The first diskette formatted for the program, or empty.
  const std::string& first_formatted() const { return formatted_; }
  fuzz::Reply answer(std::string_view output);

 private:
  fuzz::Reply blank() {
    const std::string name = machine_.format_diskette(1440);
    if (formatted_.empty()) formatted_ = name;
    machine_.insert('A', name);
    return {"\n"};
  }

  sequence::Machine& machine_;
  std::string lost_;  // the drive letters of the disks that were lost
  std::string formatted_;
  std::size_t seen_ = 0;
};

fuzz::Reply Console::answer(std::string_view output) {
  // Each prompt, by the text that shows it and the text after which its program waits for the key.
  static const std::vector<std::pair<std::string_view, std::string_view>> prompts = {
      {"Please mount ", "and press any key when ready . . ."},
      {"Please Mount ", "Zolvein File"},
      {"Insert empty formatted disk in drive ", "Press any key to continue . . ."},
      {"Then Insert new empty formatted disk", "and press any key to continue . . ."},
      {"(Y/N)?", "(Y/N)?"},
      {"(Y,N)?", "(Y,N)?"},
      {"Press any key to continue . . .", "Press any key to continue . . ."},
      {"Press any key to Continue", "Press any key to Continue"},
      {PATH_PROMPT, PATH_PROMPT}};
  // The first stage of a recovery ends asking for a reboot: the user ends the machine.
  if (output.find("to begin part 2 of the recovery process", seen_) != std::string_view::npos)
    return {"", true};
  std::size_t at = std::string_view::npos, which = 0;
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    const std::size_t found = output.find(prompts[i].first, seen_);
    if (found < at) at = found, which = i;
  }
  if (at == std::string_view::npos) return {};
  const std::size_t wait = output.find(prompts[which].second, at);
  if (wait == std::string_view::npos) return {};  // the prompt is not whole yet
  seen_ = wait + prompts[which].second.size();
  switch (which) {
    case 0:
    case 1: {
      const std::size_t label = at + prompts[which].first.size();
      if (output.size() < label + 15) return {};
      // A label that no diskette of the shelf has: the user can only give up.
      if (!machine_.insert(output[label + 15], std::string(output.substr(label, 11))).empty())
        return {which == 1 ? "F" : "\x03", true};
      return {"\n"};
    }
    case 2:
    case 3:
      return blank();
    case 4:
    case 5: {
      const std::size_t line = output.rfind('\n', at);
      const std::string_view question = output.substr(line == std::string_view::npos ? 0 : line, at - line);
      const std::size_t format = question.find("Execute FORMAT for ");
      if (format != std::string_view::npos && lost_.find(question[format + 19]) == std::string::npos)
        return {"N\n"};
      return {"Y\n"};
    }
    default:
      return {"\n"};
  }
}

class Made {
 public:
  Made(const fs::path& zolve, const fs::path& work) : machine(zolve, work / "run"), work_(work) {}

  void make();

  sequence::Machine machine;
  std::map<std::string, Known> files;  // by DOS path
  std::vector<fs::path> pool_images;   // the pool's diskettes: a simplex one and a duplex pair
  std::string pool;                    // the first, as the shelf names it
  std::string recovery;                // the recovery diskette
  fs::path made() const { return work_ / "made"; }
  fs::path older() const { return work_ / "older"; }

 private:
  void step(const std::string& line, int blanks = 0, std::vector<int> exit_codes = {0});
  void note_backup(const std::string& prefix);
  void append(const std::string& path, const std::string& word);
  fs::path host(const std::string& path) const { return sequence::host_path(machine.root(), path); }

  fs::path work_;
};

void Made::step(const std::string& line, int blanks, std::vector<int> exit_codes) {
  sequence::User user(machine, sequence::Trouble::none, blanks, 1440);
  const ChildResult result = machine.run(line, user);
  if (std::find(exit_codes.begin(), exit_codes.end(), result.exit_code) == exit_codes.end() ||
      !user.problem().empty())
    throw std::runtime_error("making the machine: " + line + " ended with " +
                             std::to_string(result.exit_code) + " " + user.problem() + ":\n" +
                             fuzz::last_lines(result.output, 30));
}

void Made::note_backup(const std::string& prefix) {
  for (auto& [path, known] : files)
    if (path.starts_with(prefix) && (known.backed_up.empty() || known.backed_up.back() != known.now))
      known.backed_up.push_back(known.now);
}

void Made::append(const std::string& path, const std::string& word) {
  step("ECHO " + word + " >> " + path);
  files[path].now = read_file(host(path));
}

void Made::make() {
  damage::Random random(20261230);
  const auto text = [&](std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) bytes += "line " + std::to_string(random() % 100000) + " of the ledger\r\n";
    return bytes;
  };
  std::map<std::string, std::string> first;
  for (int i = 1; i <= 3; ++i) {
    first["C:\\DOCS\\LETTER" + std::to_string(i) + ".TXT"] = text(30'000);
    std::string data(20'000, '\0');
    for (char& c : data) c = static_cast<char>(random());
    first["D:\\WORK\\DATA" + std::to_string(i) + ".BIN"] = data;
  }
  for (int i = 1; i <= 12; ++i)
    first["C:\\NOTES\\N" + std::to_string(i) + ".TXT"] = "note " + std::to_string(i) + "\r\n";
  first["D:\\WORK\\OLD\\ARCHIVE.DAT"] = text(5000);
  machine.make([&] {
    fs::create_directories(host("C:\\EMPTY"));
    for (const auto& [path, bytes] : first) {
      fs::create_directories(host(path).parent_path());
      write_file(host(path), bytes);
      files[path].now = bytes;
    }
  });
  // Duplex pairs, three generations of the letters, Zolved-Out files on both drives.
  step("~ENROL A:", 1, {1});
  step("~ENROL A: /D", 1, {1});
  for (const fs::path& image : machine.images())
    if (image.stem().string().starts_with("disk")) pool_images.push_back(image);  // formatted for ~ENROL
  pool = pool_images.front().stem().string();
  step("~SET C:\\DOCS\\*.* /BD /G3");
  step("~SET D:\\WORK\\*.* /BD /S");
  step("~BACKUP C:\\*.* /S");
  note_backup("C:\\");
  append("C:\\DOCS\\LETTER1.TXT", "second");
  append("C:\\DOCS\\LETTER2.TXT", "second");
  step("~BACKUP C:\\DOCS\\*.*");
  note_backup("C:\\DOCS\\");
  step("~EVICT D:\\WORK\\*.* /S");
  note_backup("D:\\WORK\\");
  step("~EVICT C:\\DOCS\\LETTER3.TXT");
  for (const char* path : {"D:\\WORK\\DATA1.BIN", "D:\\WORK\\DATA2.BIN", "D:\\WORK\\DATA3.BIN",
                           "D:\\WORK\\OLD\\ARCHIVE.DAT", "C:\\DOCS\\LETTER3.TXT"}) {
    if (fs::file_size(host(path)) != 0) throw std::runtime_error(std::string(path) + " was not moved out");
    files[path].zolved_out = true;
  }
  // The databases as they were before the last backup: what a copy back from an old backup gives.
  fs::create_directories(older());
  const fs::path c = machine.root() / "machine/C";
  fs::copy_file(c / "~ZOLVE.DAT", older() / "C~ZOLVE.DAT");
  fs::copy_file(c / "~ZOLVE.IDX", older() / "C~ZOLVE.IDX");
  fs::copy_file(machine.root() / "ddisk/~ZOLVE.DAT", older() / "D~ZOLVE.DAT");
  fs::copy_file(machine.root() / "ddisk/~ZOLVE.IDX", older() / "D~ZOLVE.IDX");
  fs::copy_file(c / "~ZOLVE/~BACKUPS.CTL", older() / "~BACKUPS.CTL");
  fs::copy_file(c / "~ZOLVE/~DISKS.CTL", older() / "~DISKS.CTL");
  append("C:\\DOCS\\LETTER1.TXT", "third");
  step("~BACKUP C:\\DOCS\\*.*");
  note_backup("C:\\DOCS\\");
  // A note made after the last backup: only the hard disk holds it.
  step("ECHO late > C:\\NOTES\\LATE.TXT");
  files["C:\\NOTES\\LATE.TXT"].now = read_file(host("C:\\NOTES\\LATE.TXT"));
  Console console(machine);
  const ChildResult set = machine.zolve({"run", "--", "~SYS A:"}, console.control());
  recovery = console.first_formatted();
  if (set.exit_code != 0)
    throw std::runtime_error("making the machine: ~SYS A: ended with " + std::to_string(set.exit_code) +
                             ":\n" + fuzz::last_lines(set.output, 30));
  if (const std::string failed = machine.insert('A', pool); !failed.empty()) throw std::runtime_error(failed);
  fuzz::copy_tree(machine.root(), made());
}

struct Outcome {
  std::string fault;  // the first thing that must not happen, or empty
  int lost = 0;
  bool clean = false;                // the final checkers found nothing
  bool refused = false;              // a repair or a recovery ended with a failure and said why
  std::vector<std::string> spoiled;  // Zolved-Out files whose damaged piece came back as it was
  std::string log;
};

// One run: the damage, what the user does, and the look at what is left.
class DamageRun {
 public:
  DamageRun(Made& made, const Choice& choice) : made_(made), machine_(made.machine), choice_(choice) {}

  Outcome run(const std::string& damage);

 private:
  ChildResult program(const std::string& line, bool repair);
  void judge(const std::string& line, const ChildResult& result, bool repair);
  void disaster();
  void check_files();
  bool lost_drive(char drive) const { return lost_.find(drive) != std::string::npos; }

  Made& made_;
  sequence::Machine& machine_;
  Choice choice_;
  std::string lost_ = choice_.target == Target::c_disk ? "C" : choice_.target == Target::d_disk ? "D" : "";
  Outcome outcome_;
};

ChildResult DamageRun::program(const std::string& line, bool repair) {
  Console console(machine_, lost_);
  ChildResult result = machine_.zolve({"run", "--", line}, console.control());
  judge(line, result, repair);
  return result;
}

void DamageRun::judge(const std::string& line, const ChildResult& result, bool repair) {
  outcome_.log += "== " + line + " (exit " + std::to_string(result.exit_code) + ")\n" + result.output + "\n";
  std::string fault;
  if (result.timed_out)
    fault = "hung";
  else if (result.signal != 0)
    fault = "crashed, signal " + std::to_string(result.signal);
  else if (result.output.find("Sanitizer") != std::string::npos ||
           result.output.find("runtime error:") != std::string::npos)
    fault = "a sanitizer's report";
  else if (result.exit_code == 125)
    fault = "a host fault";
  else if (result.idled)
    fault = "waited for a key the user could not give";
  else if (result.exit_code == 0 && !first_line_with(result.output, FAILURE_TEXTS).empty())
    fault = "ended with exit code 0 after \"" + first_line_with(result.output, FAILURE_TEXTS) + "\"";
  else if (result.exit_code != 0 && result.output.find_first_not_of(" \r\n") == std::string::npos)
    fault = "ended with exit code " + std::to_string(result.exit_code) + " and no message";
  if (!fault.empty() && outcome_.fault.empty())
    outcome_.fault = line + " " + fault + "; its last output:\n" + fuzz::last_lines(result.output, 15);
  if (repair && result.exit_code != 0) outcome_.refused = true;
}

// After a lost disk, as the README tells: boot the recovery diskette, let it make the disks again and
// put the databases back, boot again for the second stage, which restores what was backed up.
void DamageRun::disaster() {
  machine_.insert('A', made_.recovery);
  Console console(machine_, lost_);
  judge("zolve boot --from A", machine_.zolve({"boot", "--from", "A"}, console.control()), false);
  machine_.insert('A', made_.pool);

  Console second(machine_, lost_);
  std::size_t size = 0;
  auto still = Clock::now();
  fuzz::ChildControl control;
  control.idle = std::chrono::seconds(10);
  control.answer = [&](std::string_view output) -> fuzz::Reply {
    if (output.size() != size) {
      size = output.size();
      still = Clock::now();
    }
    const fuzz::Reply reply = second.answer(output);
    if (!reply.keys.empty()) return reply;
    std::string_view tail = output.substr(0, output.find_last_not_of(" \r\n") + 1);
    if (tail.ends_with("C:\\>") && Clock::now() - still > std::chrono::milliseconds(1500))
      return {"EXIT\n", true};
    return {};
  };
  judge("zolve boot, the second stage", machine_.zolve({"boot"}, control), true);
}

void DamageRun::check_files() {
  for (const auto& [path, known] : made_.files) {
    const fs::path host = sequence::host_path(machine_.root(), path);
    const bool was_backed_up = !known.backed_up.empty();
    if (lost_drive(path[0]) && !was_backed_up) continue;  // its only copy was on the lost disk
    std::error_code error;
    const bool there = fs::is_regular_file(host, error);
    const std::string bytes = there ? read_file(host) : std::string();
    const bool as_now = there && bytes == known.now;
    const bool as_backed_up =
        there && std::find(known.backed_up.begin(), known.backed_up.end(), bytes) != known.backed_up.end();
    if (as_now || (lost_drive(path[0]) && as_backed_up)) continue;
    // A piece holds data of Zolved-Out files only; which of them a damaged piece spoils, only its
    // backups' records say, so such a file is only noted, unless it is gone altogether.
    const bool piece_damaged = choice_.target == Target::piece;
    if (there && piece_damaged && known.zolved_out) {
      outcome_.spoiled.push_back(path);
      continue;
    }
    ++outcome_.lost;
    const std::string what =
        !there          ? " is gone"
        : bytes.empty() ? " is still Zolved-Out after ~RESTORE"
                        : " holds " + std::to_string(bytes.size()) + " bytes that are none of its versions";
    if (outcome_.fault.empty()) outcome_.fault = path + what;
  }
}

Outcome DamageRun::run(const std::string& damage) {
  outcome_.log = "damage: " + choice_.describe() + ": " + damage + "\n";
  if (choice_.kind == Kind::lost_disk) {
    disaster();
  } else {
    for (const char* line : {"~ZAUDIT", "~VAUDIT", "~MAUDIT", "~XAUDIT"}) program(line, false);
    for (const char* line :
         {"~ZAUDIT /R", "~VAUDIT /R", "~MAUDIT /R", "~COMPACT", "~COMPACT /F", "~XAUDIT /R"})
      program(line, true);
    // A new recovery set from the mended system; where ~SYS cannot make one, the user takes the set
    // made before the damage.
    const bool new_set = choice_.target != Target::recovery && program("~SYS A:", true).exit_code == 0;
    if (!new_set) machine_.insert('A', made_.recovery);
    // A new set that ~RECOVER refuses sends the user to the one made before the damage.
    if (program("A:\\~RECOVER", true).exit_code != 0 && new_set) {
      machine_.insert('A', made_.recovery);
      program("A:\\~RECOVER", true);
    }
    machine_.insert('A', made_.pool);
  }
  for (const char* line : {"~RESTORE C:\\*.* /S /CY", "~RESTORE D:\\*.* /S /CY"}) program(line, true);
  // What the recovered catalogues still name that the disks no longer hold, and the other way round.
  for (const char* line : {"~ZAUDIT /R", "~XAUDIT /R"}) program(line, true);
  outcome_.clean = true;
  for (const char* line : {"~ZAUDIT", "~VAUDIT", "~MAUDIT", "~XAUDIT"}) {
    const ChildResult result = program(line, false);
    outcome_.clean = outcome_.clean && result.exit_code == 0 &&
                     result.output.find("No errors found.") != std::string::npos;
  }
  check_files();
  if (outcome_.fault.empty() && !outcome_.clean && !outcome_.refused)
    outcome_.fault = "the checkers are not clean, though every repair and recovery ended with success";
  return outcome_;
}

struct Row {
  int runs = 0, repaired = 0, refused = 0, faults = 0, lost = 0;
};

int damage_main(const Options& options) {
  const fs::path work = options.work.empty()
                            ? fs::temp_directory_path() / ("zolve-damage." + std::to_string(::getpid()))
                            : options.work;
  fs::remove_all(work);
  fs::create_directories(work / "scratch");
  Made made(options.zolve, work);
  made.make();
  const damage::Places places{made.machine.root(), made.older(), made.pool_images,
                              made.machine.shelf() / (made.recovery + ".img"), work / "scratch"};

  std::map<std::string, Row> table;
  int faults = 0;
  for (int n = 0; n < options.runs; ++n) {
    const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(n);
    damage::Random random(seed);
    const Choice choice = damage::choose(random);
    fuzz::copy_tree(made.made(), made.machine.root());
    const auto start = Clock::now();
    const std::string what = damage::apply(choice, places, random);
    DamageRun run(made, choice);
    const Outcome outcome = run.run(what);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Row& row = table[choice.describe()];
    ++row.runs;
    row.lost += outcome.lost;
    const std::string verdict = !outcome.fault.empty() ? "FAULT" : outcome.clean ? "repaired" : "refused";
    if (!outcome.fault.empty())
      ++row.faults, ++faults;
    else if (outcome.clean)
      ++row.repaired;
    else
      ++row.refused;
    std::cout << "seed " << seed << ": " << verdict << " | " << choice.describe() << " | lost "
              << outcome.lost << " | " << what << " | " << static_cast<int>(seconds) << " s";
    if (!outcome.spoiled.empty()) std::cout << " | spoiled by the damaged piece: " << outcome.spoiled.size();
    std::cout << "\n";
    if (!outcome.fault.empty()) std::cout << "  " << outcome.fault << "\n";
    if (options.runs == 1) std::cout << outcome.log;
    if (!outcome.fault.empty()) {
      const fs::path kept = work / ("fault-" + std::to_string(seed));
      fuzz::copy_tree(made.machine.root(), kept);
      write_file(kept / "log.txt", outcome.log);
    }
    std::cout << std::flush;
  }
  std::cout << "\n" << std::left;
  std::printf("%-40s %5s %9s %8s %7s %6s\n", "damage", "runs", "repaired", "refused", "faults", "lost");
  for (const auto& [name, row] : table)
    std::printf("%-40s %5d %9d %8d %7d %6d\n", name.c_str(), row.runs, row.repaired, row.refused, row.faults,
                row.lost);
  std::fflush(stdout);
  if (faults == 0 && options.runs > 1) fs::remove_all(work);
  return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return fuzz::run_sweep("zolve_damage", [&] { return damage_main(read_options(argc, argv)); });
}
