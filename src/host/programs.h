#pragma once
// The table of programs: every program the machine can run, by the name its program file carries,
// with where `zolve new` puts its file. A program file holds only a header, the name and the build
// stamp; EXEC finds the code here.

#include <functional>
#include <span>
#include <string_view>

#include "platform/dos/process.h"

namespace host {

enum class ProgramHome {
  boot_disk,        // C:\ of a new machine, as DOS is installed there
  dos_directory,    // C:\DOS
  install_diskette  // the installation diskette in A:
};

struct ProgramEntry {
  std::string_view name;  // in the program file and as the memory block's owner name
  std::string_view file;  // the file name on disk
  ProgramHome home;
  platform::ProgramImage image;
  std::uint16_t image_paragraphs = 16;  // the load image the header declares
};

// The whole table, in the order `zolve new` writes it.
std::span<const ProgramEntry> program_table();
const platform::ProgramImage* find_program(std::string_view name);

// The build stamp every program of the system carries.
inline constexpr std::string_view BUILD_STAMP = "95/12/12";

}  // namespace host
