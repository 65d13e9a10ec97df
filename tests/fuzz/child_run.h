#pragma once
// Runs one `zolve` command as a child process in a folder of its choosing, with its keys on standard
// input and a time limit. A run that outlives the limit is killed with everything it started, so a
// hang shows as a hang and never stops the sweep.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct ChildResult {
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  bool timed_out = false;
  bool killed = false;  // the caller's `stop` ended it
  bool idled = false;   // its input was ended because it wrote nothing for too long
  std::string output;   // standard output and standard error, interleaved
  double seconds = 0;
  long peak_kilobytes = 0;  // the child's own peak resident memory
};

// The frame of each sweep's main: the sanitizers' and mtools' settings for the children, a child that
// ends before its keys are typed costs no SIGPIPE, and an error ends the sweep with a line and code 2.
int run_sweep(std::string_view program, const std::function<int()>& sweep);

ChildResult run_child(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                      const std::string& input, std::chrono::milliseconds limit);

// The same, with the input held back until the output first shows `prompt`: `when_prompted` runs then,
// and the input follows it.
ChildResult run_child_at_prompt(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                const std::string& prompt, const std::function<void()>& when_prompted,
                                const std::string& input, std::chrono::milliseconds limit);

// What a caller types while the child runs, as a person at its console would.
struct Reply {
  std::string keys;
  bool end_of_input = false;  // after these keys: from then on every key is Ctrl-C
};

struct ChildControl {
  // Called at every look at the child, with all its output so far.
  std::function<Reply(std::string_view output)> answer;
  // Called at every look at the child; true kills it with everything it started.
  std::function<bool(std::string_view output, double seconds)> stop;
  // Without output for this long, the input ends (0: never): a child waiting for a key nobody knows.
  std::chrono::milliseconds idle{0};
};

ChildResult run_child_controlled(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                 const ChildControl& control, std::chrono::milliseconds limit);

// The last `lines` lines of a program's output, to show with a finding.
std::string last_lines(const std::string& text, std::size_t lines);

}  // namespace fuzz
