#pragma once
// What one run of the damage test breaks: a kind of damage (a few bytes, a whole record, a whole block,
// a file cut short, a file swapped for another) in one of the files the system keeps, or a whole hard
// disk lost. The seed chooses both and the damage itself, so a finding is replayed from its seed.

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace damage {

using Random = std::mt19937_64;

enum class Kind { bytes, record, block, truncation, swap, lost_disk };

enum class Target {
  c_catalogue,  // C:\~ZOLVE.DAT
  c_index,      // C:\~ZOLVE.IDX
  d_catalogue,
  d_index,
  backups,   // ~BACKUPS.CTL
  disks,     // ~DISKS.CTL
  piece,     // a file of the pool diskette
  recovery,  // a file of the recovery diskette
  c_disk,    // the whole of C:, lost
  d_disk,    // the whole of D:, lost
};

struct Choice {
  Kind kind;
  Target target;
  std::string describe() const;  // "record in ~BACKUPS.CTL"
};

Choice choose(Random& random);

// Where the machine's files lie, and the copies of its databases from before its last backup.
struct Places {
  std::filesystem::path root;               // the machine's run folder
  std::filesystem::path older;              // the older copies, by file name ("~BACKUPS.CTL", "C~ZOLVE.DAT")
  std::vector<std::filesystem::path> pool;  // the images of the pool's diskettes
  std::filesystem::path recovery;           // the image of the recovery diskette
  std::filesystem::path scratch;            // a folder for the files taken out of an image
};

// Does the damage; gives a line that tells what was done, for the log of the run.
std::string apply(const Choice& choice, const Places& places, Random& random);

}  // namespace damage
