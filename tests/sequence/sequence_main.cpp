// Seeded sequences of what a user does, run against a real machine through the `zolve` command, with
// the machine held after every step to what must always be true. A failing sequence is cut down to
// the fewest of its steps that still fail, and printed with its seed, ready to become a test.
//
// Usage: zolve_sequence ZOLVE [--seed S] [--seeds N] [--steps K] [--work FOLDER] [--only 1,4,9]
//                             [--shrink SECONDS] [--verbose 1]
// `--seed S --only 1,4,9` runs those steps of seed S again, and leaves the machine in place.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "child_run.h"
#include "host_files.h"
#include "sequence_runner.h"
#include "sequence_steps.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using sequence::Step;

struct Options {
  fs::path zolve;
  std::uint64_t seed = 1;
  int seeds = 1;
  int steps = 40;
  fs::path work;
  std::vector<int> only;  // step numbers from 1
  int shrink_seconds = 300;
  bool verbose = false;  // each step as it is run
};

std::vector<int> read_numbers(const std::string& text) {
  std::vector<int> numbers;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) numbers.push_back(std::stoi(item));
  return numbers;
}

Options read_options(int argc, char** argv) {
  if (argc < 2)
    throw std::runtime_error(
        "usage: zolve_sequence ZOLVE [--seed S] [--seeds N] [--steps K] [--work FOLDER] [--only 1,4,9] "
        "[--shrink SECONDS]");
  Options options;
  options.zolve = fs::absolute(argv[1]);
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--seed")
      options.seed = std::stoull(value);
    else if (name == "--seeds")
      options.seeds = std::stoi(value);
    else if (name == "--steps")
      options.steps = std::stoi(value);
    else if (name == "--work")
      options.work = fs::absolute(value);
    else if (name == "--only")
      options.only = read_numbers(value);
    else if (name == "--shrink")
      options.shrink_seconds = std::stoi(value);
    else if (name == "--verbose")
      options.verbose = value == "1";
    else
      throw std::runtime_error("unknown option " + name);
  }
  return options;
}

// A failure, by what it is rather than by the names and counts in it: a shorter sequence must fail the
// same way to count as the same failure.
std::string kind_of(const std::string& finding) {
  // Its first line, and what the program said of it: a checker's first message, else its last line.
  std::string kind = finding.substr(0, finding.find('\n'));
  std::size_t start = std::string::npos;
  for (const char* tag : {"*Fatal*", "*Error*", "*Warning*"})
    if (start == std::string::npos) start = finding.find(tag);
  if (start == std::string::npos) {
    const std::size_t end = finding.find_last_not_of(" \n");
    if (end != std::string::npos && finding.find('\n') < end) start = finding.rfind('\n', end) + 1;
  }
  if (start != std::string::npos) {
    const std::size_t end = finding.find('\n', start);
    kind += " | " + finding.substr(start, end == std::string::npos ? end : end - start);
  }
  // A program's command line becomes its name, and a path stands for any.
  for (const char* verb : {" ended with", " printed an error", " did not say", " hung", " crashed", " took",
                           " waited for a key", ": zolve insert"}) {
    const std::size_t at = kind.find(verb), space = kind.find(' ');
    if (at != std::string::npos && space < at && kind.starts_with("~")) kind.erase(space, at - space);
  }
  std::string words;
  std::stringstream in(kind);
  for (std::string word; in >> word;)
    words += (word.find(":\\") != std::string::npos || word.starts_with("/") ? "PATH" : word) + " ";
  kind = words.substr(0, words.size() - 1);
  std::erase_if(kind, [](char c) { return c >= '0' && c <= '9'; });
  return kind;
}

struct Outcome {
  std::string finding;        // empty when all held
  std::size_t failed_at = 0;  // index into the steps run; == size for the final read-back
};

// Runs the chosen steps on a new machine.
Outcome run_steps(const Options& options, std::uint64_t seed, const std::vector<Step>& steps,
                  const fs::path& root, long& peak, std::string& peak_command) {
  sequence::Machine machine(options.zolve, root);
  const sequence::FirstFiles first = sequence::first_files(seed);
  sequence::UserFiles files;
  machine.make([&] {
    for (const std::string& directory : first.directories) {
      fs::create_directories(sequence::host_path(root, directory));
      files.directories.insert(directory);
    }
    for (const auto& [path, bytes] : first.files) {
      testing_support::write_file(sequence::host_path(root, path), bytes);
      files.files[path] = {bytes, sequence::dos_time_of(sequence::host_path(root, path))};
    }
  });
  sequence::Runner runner(machine, files);
  Outcome outcome;
  for (std::size_t i = 0; i < steps.size() && outcome.finding.empty(); ++i) {
    const auto step_start = Clock::now();
    outcome.finding = runner.run(steps[i]);
    if (options.verbose)
      std::cout << "  " << i + 1 << ". " << steps[i].describe() << " ("
                << std::chrono::duration<double>(Clock::now() - step_start).count() << " s)" << std::endl;
    outcome.failed_at = i;
  }
  if (outcome.finding.empty()) {
    outcome.finding = runner.read_back_all();
    outcome.failed_at = steps.size();
  }
  if (machine.peak_kilobytes() > peak) {
    peak = machine.peak_kilobytes();
    peak_command = machine.peak_command();
  }
  return outcome;
}

// Takes away runs of steps, halving their length, while the rest still fails the same way, within the
// time given; the failing step itself always stays.
std::vector<std::size_t> shrink(const Options& options, std::uint64_t seed, const std::vector<Step>& all,
                                std::vector<std::size_t> kept, const std::string& kind,
                                const fs::path& root) {
  const auto deadline = Clock::now() + std::chrono::seconds(options.shrink_seconds);
  long peak = 0;
  std::string peak_command;
  for (std::size_t chunk = kept.size() / 2; chunk >= 1 && Clock::now() < deadline; chunk /= 2) {
    for (std::size_t from = 0; from + 1 < kept.size() && Clock::now() < deadline;) {
      std::vector<std::size_t> candidate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(from));
      const std::size_t to = std::min(from + chunk, kept.size() - 1);
      candidate.insert(candidate.end(), kept.begin() + static_cast<std::ptrdiff_t>(to), kept.end());
      std::vector<Step> steps;
      for (std::size_t index : candidate) steps.push_back(all[index]);
      const Outcome outcome = run_steps(options, seed, steps, root, peak, peak_command);
      if (!outcome.finding.empty() && kind_of(outcome.finding) == kind) {
        // Steps after the one that now fails are not needed either.
        candidate.resize(std::min(candidate.size(), outcome.failed_at + 1));
        kept = candidate;
      } else {
        from = to;
      }
    }
  }
  return kept;
}

int sequence_main(const Options& options) {
  const fs::path work = options.work.empty()
                            ? fs::temp_directory_path() / ("zolve-sequence." + std::to_string(::getpid()))
                            : options.work;
  const fs::path root = work / "run";
  int failures = 0;
  long peak = 0;
  std::string peak_command;
  const auto start = Clock::now();
  for (int n = 0; n < options.seeds; ++n) {
    const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(n);
    const auto seed_start = Clock::now();
    const std::vector<Step> all = sequence::plan_steps(seed, options.steps);
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < all.size(); ++i) chosen.push_back(i);
    if (!options.only.empty()) {
      chosen.clear();
      for (int number : options.only) chosen.push_back(static_cast<std::size_t>(number - 1));
    }
    std::vector<Step> steps;
    for (std::size_t index : chosen) steps.push_back(all[index]);
    const Outcome outcome = run_steps(options, seed, steps, root, peak, peak_command);
    const double seconds = std::chrono::duration<double>(Clock::now() - seed_start).count();
    if (outcome.finding.empty()) {
      std::cout << "seed " << seed << ": ok, " << steps.size() << " steps, " << seconds << " s" << std::endl;
      continue;
    }
    ++failures;
    const std::string where = outcome.failed_at < steps.size()
                                  ? "step " + std::to_string(chosen[outcome.failed_at] + 1) + " (" +
                                        steps[outcome.failed_at].describe() + ")"
                                  : "the final read-back";
    std::cout << "FAIL seed " << seed << " after " << where << ": " << outcome.finding
              << "\n  kind: " << kind_of(outcome.finding) << std::endl;
    std::vector<std::size_t> kept(
        chosen.begin(),
        chosen.begin() + static_cast<std::ptrdiff_t>(std::min(outcome.failed_at + 1, chosen.size())));
    if (options.only.empty() && options.shrink_seconds > 0)
      kept = shrink(options, seed, all, kept, kind_of(outcome.finding), root);
    std::cout << "  the fewest steps that still fail (" << kept.size() << "), run again with --seed " << seed
              << " --steps " << options.steps << " --only ";
    for (std::size_t i = 0; i < kept.size(); ++i) std::cout << (i ? "," : "") << kept[i] + 1;
    std::cout << "\n";
    for (std::size_t index : kept) std::cout << "    " << index + 1 << ". " << all[index].describe() << "\n";
    std::cout << std::flush;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::cout << options.seeds << " seeds of " << options.steps << " steps from seed " << options.seed << ": "
            << failures << " failed, " << seconds << " s; the most memory, " << peak << " KB, took `"
            << peak_command << "`" << std::endl;
  if (options.only.empty()) fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return fuzz::run_sweep("zolve_sequence", [&] { return sequence_main(read_options(argc, argv)); });
}
