#pragma once
// Runs one `zolve` command as a child process in a folder of its choosing, with its keys on standard
// input and a time limit. A run that outlives the limit is killed with everything it started, so a
// hang shows as a hang and never stops the sweep.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

struct ChildResult {
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  bool timed_out = false;
  std::string output;  // standard output and standard error, interleaved
  double seconds = 0;
};

ChildResult run_child(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                      const std::string& input, std::chrono::milliseconds limit);

// The same, with the input held back until the output first shows `prompt`: `when_prompted` runs then,
// and the input follows it.
ChildResult run_child_at_prompt(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                const std::string& prompt, const std::function<void()>& when_prompted,
                                const std::string& input, std::chrono::milliseconds limit);

}  // namespace fuzz
