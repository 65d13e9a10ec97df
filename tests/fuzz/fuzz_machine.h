#pragma once
// The machine every run starts from, made once through the `zolve` command as a person would make it:
// ~ZOLVE installed on C: and D:, files backed up and moved out onto a pool diskette, and a recovery
// diskette. A run puts a copy of it in place, damages one thing, and runs one command line in it.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.h"
#include "damage.h"
#include "fuzz_cases.h"

namespace fuzz {

class Machine {
 public:
  Machine(std::filesystem::path zolve, std::chrono::milliseconds limit, std::filesystem::path root)
      : zolve_(std::move(zolve)), limit_(limit), root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  // Where each `zolve` runs: a folder outside the machine, watched like the rest.
  std::filesystem::path outside() const { return root_ / "outside"; }

  ChildResult zolve(const std::vector<std::string>& arguments, const std::string& keys = {}) const;
  // Boots the machine, and at its first prompt calls `when_prompted` and types `keys`.
  ChildResult boot_and_type(const std::function<void()>& when_prompted, const std::string& keys) const;
  // The same, for the steps that make the machine: they must succeed.
  void step(const std::vector<std::string>& arguments, const std::string& keys = {}) const;
  // The folders and the images that are the machine's drives.
  std::vector<std::filesystem::path> drives() const;

 private:
  std::filesystem::path zolve_;
  std::chrono::milliseconds limit_;
  std::filesystem::path root_;
};

void make_machine(const Machine& machine);
// A copy of a folder in place of another.
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);
// The damage of one run, to a file of the machine or to the command line; gives the bytes it changed.
std::size_t apply_damage(const Machine& machine, const FuzzCase& fuzz_case, Random& random,
                         std::string& line);

}  // namespace fuzz
