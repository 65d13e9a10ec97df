#pragma once
// The steps of a sequence: what a user does with the machine, drawn from a seed. A step holds all it
// needs (names, bytes, switches, the mistake at a prompt), so any selection of a sequence's steps can be
// run again as it stands, which is how a failing sequence is cut down to the steps that make it fail.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sequence_machine.h"
#include "user_files.h"

namespace sequence {

using Random = std::mt19937_64;

enum class Kind {
  make_file,
  edit_file,
  grow_file,
  shrink_file,
  date_file,
  rename_file,
  delete_file,
  make_directory,
  remove_directory,
  rename_directory,
  set,
  enrol,
  evict,
  backup,
  open,
  restore,
  del,
  keeper,
  compact,
  kill_run,
};

// How a file step reaches the disk: `host` writes straight into the machine's folder while the machine is
// off, past the monitor.
enum class Way { mount, shell, utility, host };

struct Step {
  Kind kind = Kind::make_file;
  Way way = Way::mount;
  std::string path;           // the file or directory it works on
  std::string target;         // the new name of a rename
  std::string line;           // a program step's command line, as typed
  std::uint64_t content = 0;  // the seed of the bytes a file step writes
  std::size_t size = 0;
  bool noise = false;     // random bytes rather than text
  std::int64_t time = 0;  // the date-time a date step gives, seconds since the epoch
  Trouble trouble = Trouble::none;
  int kilobytes = 1440;  // the diskettes a step formats
  int blanks = 0;        // how many ~ENROL is given
  bool invalid = false;  // the command line holds a mistake that the program must refuse
  int kill_after_ms = 0;

  std::string describe() const;
};

std::vector<Step> plan_steps(std::uint64_t seed, int count);

// The bytes of a file step.
std::string content_of(const Step& step);

// The user's folders when the machine is made, before ~ZOLVE is installed.
struct FirstFiles {
  std::vector<std::string> directories;
  std::vector<std::pair<std::string, std::string>> files;  // DOS path, bytes
};
FirstFiles first_files(std::uint64_t seed);

}  // namespace sequence
