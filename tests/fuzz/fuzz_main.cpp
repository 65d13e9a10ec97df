// Damages what the system reads (catalogues, control files, the parameter file, pieces, diskette images
// and command lines) with seeded random damage, runs the program that reads it through the `zolve`
// command, and holds each run to three things: it ends by itself within a time limit, it ends without a
// crash or a sanitizer's report, and it writes nothing outside the machine's drives.
//
// Usage: zolve_fuzz ZOLVE [--runs N] [--seed S] [--limit SECONDS] [--only TEXT] [--work FOLDER]
// A finding prints its seed; `--seed S --runs 1` does that run again, and leaves its folder in place.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <stdexcept>

#include <unistd.h>

#include "child_run.h"
#include "damage.h"
#include "fuzz_cases.h"
#include "fuzz_machine.h"
#include "host_files.h"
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

int fuzz_main(const Options& options) {
  const fs::path work = options.work.empty()
                            ? fs::temp_directory_path() / ("zolve-fuzz." + std::to_string(::getpid()))
                            : options.work;
  fs::remove_all(work);
  fs::create_directories(work);
  const fuzz::Machine machine(options.zolve, options.limit, work / "run");
  fuzz::make_machine(machine);
  fuzz::copy_tree(work / "run", work / "made");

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
    fuzz::copy_tree(work / "made", work / "run");
    if (fuzz_case.diskette != "blank01") machine.step({"insert", "A", fuzz_case.diskette});
    std::string line = fuzz_case.command;
    // Half the damage to a hard disk's files comes while the system runs, after the activator has read
    // them, so that the programs meet it and not only the activator's refusal.
    const bool live = fuzz_case.target == Target::disk_file && random() % 2 == 0;
    const fuzz::TreeSnapshot before = fuzz::snapshot(work / "run", machine.drives());
    const auto damage = [&] { bytes_damaged += fuzz::apply_damage(machine, fuzz_case, random, line); };
    ChildResult result;
    if (live) {
      result = machine.boot_and_type(damage, line + "\n" + fuzz_case.keys + "EXIT\n");
    } else {
      damage();
      result = machine.zolve({"run", "--", line}, fuzz_case.keys);
    }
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
              << fuzz::last_lines(result.output, 25) << "\n";
    const fs::path kept = work / ("finding-" + std::to_string(seed));
    fuzz::copy_tree(work / "run", kept);
    testing_support::write_file(kept / "output.txt", result.output);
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
  return fuzz::run_sweep("zolve_fuzz", [&] { return fuzz_main(read_options(argc, argv)); });
}
