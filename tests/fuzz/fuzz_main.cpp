// Damages what the system reads (catalogues, control files, the parameter file, pieces, diskette images
// and command lines) with seeded random damage, runs the program that reads it through the `zolve`
// command, and holds each run to three things: it ends by itself within a time limit, it ends without a
// crash or a sanitizer's report, and it writes nothing outside the machine's drives.
//
// Usage: zolve_fuzz ZOLVE [--runs N] [--seed S] [--limit SECONDS] [--only TEXT] [--work FOLDER]
// A finding prints its seed; `--seed S --runs 1` does that run again, and leaves its folder in place.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "child_run.h"
#include "damage.h"
#include "fuzz_cases.h"
#include "tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using fuzz::ChildResult;
using fuzz::FuzzCase;
using fuzz::Random;
using fuzz::Target;

struct Options {
  fs::path zolve;
  int runs = 100;
  std::uint64_t seed = 1;
  std::chrono::milliseconds limit{30'000};
  std::string only;
  fs::path work;
};

Options read_options(int argc, char** argv) {
  if (argc < 2)
    throw std::runtime_error(
        "usage: zolve_fuzz ZOLVE [--runs N] [--seed S] [--limit SECONDS] [--only TEXT] [--work FOLDER]");
  Options options;
  options.zolve = fs::absolute(argv[1]);
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--runs")
      options.runs = std::stoi(value);
    else if (name == "--seed")
      options.seed = std::stoull(value);
    else if (name == "--limit")
      options.limit = std::chrono::milliseconds(std::stoi(value) * 1000);
    else if (name == "--only")
      options.only = value;
    else if (name == "--work")
      options.work = fs::absolute(value);
    else
      throw std::runtime_error("unknown option " + name);
  }
  return options;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class Machine {
 public:
  Machine(const Options& options, fs::path root) : options_(options), root_(std::move(root)) {}

  const fs::path& root() const { return root_; }
  fs::path outside() const { return root_ / "outside"; }

  ChildResult zolve(const std::vector<std::string>& arguments, const std::string& keys = {}) const {
    std::vector<std::string> argv = {options_.zolve.string(), "-m", (root_ / "machine").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return fuzz::run_child(argv, outside(), keys, options_.limit);
  }

  // Must work: the machine is made with these.
  void step(const std::vector<std::string>& arguments, const std::string& keys = {}) const {
    const ChildResult result = zolve(arguments, keys);
    if (result.exit_code != 0) {
      throw std::runtime_error("making the machine: `zolve " + arguments.front() + " " + arguments.back() +
                               "` ended with " + std::to_string(result.exit_code) + ":\n" + result.output);
    }
  }

  // The folders and the image that are the machine's drives.
  std::vector<fs::path> drives() const {
    std::vector<fs::path> drives = {root_ / "machine/C", root_ / "ddisk"};
    for (const char* drive : {"machine/A", "machine/B"}) {
      if (fs::is_symlink(root_ / drive)) drives.push_back(fs::canonical(root_ / drive));
    }
    return drives;
  }

 private:
  const Options& options_;
  fs::path root_;
};

void write_text_file(const fs::path& path, std::size_t size, Random& random) {
  std::string text;
  while (text.size() < size) text += "line " + std::to_string(random() % 100000) + " of the ledger\r\n";
  write_file(path, text);
}

// A machine with ~ZOLVE installed on C: and D:, files backed up and moved out onto a pool diskette,
// and a recovery diskette: what every run starts from.
void make_machine(const Machine& machine) {
  const fs::path& root = machine.root();
  fs::create_directories(machine.outside());
  fs::create_directories(root / "ddisk");
  write_file(machine.outside() / "SENTINEL.TXT", "outside the machine");
  machine.step({"new", "--disk", "D=" + (root / "ddisk").string()});

  Random random(12345);
  fs::create_directories(root / "machine/C/DOCS");
  fs::create_directories(root / "machine/C/NOTES");
  fs::create_directories(root / "ddisk/WORK/OLD");
  for (int i = 1; i <= 3; ++i) {
    write_text_file(root / ("machine/C/DOCS/LETTER" + std::to_string(i) + ".TXT"), 30'000, random);
    std::string data(20'000, '\0');
    for (char& c : data) c = static_cast<char>(random());
    write_file(root / ("ddisk/WORK/DATA" + std::to_string(i) + ".BIN"), data);
  }
  for (int i = 1; i <= 40; ++i)
    write_file(root / ("machine/C/NOTES/N" + std::to_string(i) + ".TXT"), "note\r\n");
  write_text_file(root / "ddisk/WORK/OLD/ARCHIVE.DAT", 5000, random);

  machine.step({"boot"}, "A:\\~INSTALL\ny\n\ny\ny\nEXIT\n");
  machine.step({"insert", "A", "blank01"});
  // ~ENROL asks for one more diskette, and the end of input is a Ctrl-C: exit code 1.
  machine.zolve({"run", "~ENROL A:"}, "\n");
  machine.step({"run", "~BACKUP C:\\DOCS\\*.*"}, "\n\n");
  machine.step({"run", "~BACKUP C:\\DOCS\\*.*"}, "\n\n");
  machine.step({"run", "~EVICT D:\\WORK\\*.* /S"}, "\n\n");
  machine.step({"run", "~EVICT C:\\DOCS\\LETTER3.TXT"}, "\n\n");
  machine.step({"insert", "A", "blank02"});
  machine.step({"run", "~SYS A:"}, "\n");
  machine.step({"insert", "A", "blank01"});
}

void copy_tree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The damage of one run; gives the number of bytes it changed.
std::size_t apply_damage(const Machine& machine, const FuzzCase& fuzz_case, Random& random,
                         std::string& line) {
  const fs::path path = machine.root() / fuzz_case.path;
  switch (fuzz_case.target) {
    case Target::disk_file: {
      std::string bytes = read_file(path);
      const std::size_t changed = fuzz::damage_bytes(bytes, random, 512);
      write_file(path, bytes);
      return changed;
    }
    case Target::whole_image: {
      std::string bytes = read_file(path);
      const std::size_t changed = fuzz::damage_bytes(bytes, random, 32 * 512);
      write_file(path, bytes);
      return changed;
    }
    case Target::image_file: {
      std::string dos_name = "::/" + fuzz_case.dos_name;
      for (char& c : dos_name) c = c == '\\' ? '/' : c;
      const fs::path copy = machine.outside() / "piece.tmp";
      const auto mtools = [&](const std::vector<std::string>& argv) {
        if (fuzz::run_child(argv, machine.outside(), {}, std::chrono::seconds(20)).exit_code != 0) {
          throw std::runtime_error("mtools could not reach " + dos_name + " in " + path.string());
        }
      };
      mtools({"mcopy", "-n", "-i", path.string(), dos_name, copy.string()});
      std::string bytes = read_file(copy);
      const std::size_t changed = fuzz::damage_bytes(bytes, random, 512);
      write_file(copy, bytes);
      mtools({"mcopy", "-o", "-i", path.string(), copy.string(), dos_name});
      fs::remove(copy);
      return changed;
    }
    case Target::command_line:
      line = fuzz::damage_command_line(line, random);
      return line.size();
  }
  return 0;
}

// What went wrong in a run, or nothing.
std::string finding(const ChildResult& result, const std::vector<std::string>& outside) {
  if (result.timed_out) return "hang";
  if (result.signal != 0) return "crash, signal " + std::to_string(result.signal);
  for (const char* report : {"Sanitizer", "runtime error:"}) {
    if (result.output.find(report) != std::string::npos) return "sanitizer report";
  }
  if (result.exit_code == 125) return "host fault";
  if (!outside.empty()) return "write outside the drives: " + outside.front();
  return {};
}

std::string tail(const std::string& text, std::size_t lines) {
  std::size_t at = text.size();
  for (std::size_t i = 0; i <= lines; ++i) {
    if (at == 0) return text;
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at + 1);
}

int fuzz_main(const Options& options) {
  const fs::path work = options.work.empty()
                            ? fs::temp_directory_path() / ("zolve-fuzz." + std::to_string(options.seed))
                            : options.work;
  fs::remove_all(work);
  fs::create_directories(work);
  const Machine machine(options, work / "run");
  make_machine(machine);
  copy_tree(work / "run", work / "made");

  std::vector<const FuzzCase*> cases;
  for (const FuzzCase& fuzz_case : fuzz::fuzz_cases()) {
    if (fuzz_case.name.find(options.only) != std::string::npos) cases.push_back(&fuzz_case);
  }
  if (cases.empty()) throw std::runtime_error("no case has \"" + options.only + "\" in its name");

  std::size_t bytes_damaged = 0, findings = 0;
  std::map<int, int> exit_codes;  // how the runs ended, to show that the damage reached the programs
  double longest = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < options.runs; ++run) {
    const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(run);
    Random random(seed);
    const FuzzCase& fuzz_case = *cases[random() % cases.size()];
    copy_tree(work / "made", work / "run");
    if (fuzz_case.diskette != "blank01") machine.step({"insert", "A", fuzz_case.diskette});
    std::string line = fuzz_case.command;
    bytes_damaged += apply_damage(machine, fuzz_case, random, line);

    const fuzz::TreeSnapshot before = fuzz::snapshot(work / "run", machine.drives());
    const ChildResult result = machine.zolve({"run", "--", line}, fuzz_case.keys);
    const fuzz::TreeSnapshot after = fuzz::snapshot(work / "run", machine.drives());
    longest = std::max(longest, result.seconds);
    ++exit_codes[result.exit_code];

    if ((run + 1) % 100 == 0) std::cout << run + 1 << " runs, " << findings << " findings" << std::endl;
    const std::string what = finding(result, fuzz::differences(before, after));
    if (options.runs == 1)
      std::cout << "case: " << fuzz_case.name << "\nline: " << line << "\n" << result.output << "\n";
    if (what.empty()) continue;
    ++findings;
    std::cout << "FINDING seed " << seed << ": " << what << "\n  case: " << fuzz_case.name
              << "\n  line: " << line << "\n  exit " << result.exit_code << " after " << result.seconds
              << " s; the last output:\n"
              << tail(result.output, 25) << "\n";
    const fs::path kept = work / ("finding-" + std::to_string(seed));
    copy_tree(work / "run", kept);
    write_file(kept / "output.txt", result.output);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << options.runs << " runs over " << cases.size() << " cases from seed " << options.seed << ", "
            << bytes_damaged << " bytes damaged, " << seconds << " s (longest run " << longest << " s), "
            << findings << " findings\nexit codes:";
  for (const auto& [code, count] : exit_codes) std::cout << " " << code << " x" << count;
  std::cout << "\n";
  if (findings == 0 && options.runs > 1) fs::remove_all(work);
  return findings == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 0);
    ::setenv("UBSAN_OPTIONS", "print_stacktrace=1", 0);
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    return fuzz_main(read_options(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "zolve_fuzz: " << error.what() << '\n';
    return 2;
  }
}
