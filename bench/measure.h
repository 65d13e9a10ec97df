#pragma once
// What the benchmarks measure with: wall-clock seconds, the process's own memory, and `find -ls` of a
// folder, the Linux tool that walking a tree is set against.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A field of /proc/self/status in kB, such as "VmHWM:".
inline long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// The peak of resident memory starts again from what is resident now.
inline void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

inline double find_seconds(const std::filesystem::path& folder) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "find '" + folder.string() + "' -ls > /dev/null";
  if (std::system(command.c_str()) != 0) std::printf("find failed\n");
  return seconds_since(start);
}
