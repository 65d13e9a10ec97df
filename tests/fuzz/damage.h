#pragma once
// Seeded random damage of the kinds a disk and a person inflict: flipped bits, a run of garbage or of
// zeros, a file cut short or grown, and for a command line, stray switches, drives, wildcards and
// characters. The same seed always does the same damage, so a finding is replayed from its seed.

#include <cstdint>
#include <random>
#include <string>

namespace fuzz {

using Random = std::mt19937_64;

// Damages `bytes` in one to four places, half the time within the first `focus` bytes (0: anywhere),
// where a file's headers and a diskette's boot record and tables lie. Gives the number of bytes changed.
std::size_t damage_bytes(std::string& bytes, Random& random, std::size_t focus = 0);

// A command line made from `line` by one to three edits.
std::string damage_command_line(const std::string& line, Random& random);

}  // namespace fuzz
