#pragma once
// A program file on a disk is small: an MZ header, the program's name and its build stamp. The code is
// the C++ that the machine's table of programs has under that name; EXEC reads the file to find it. So
// programs can be copied, installed, put on a recovery diskette and Zolved-Out like any file, and any
// other file, an empty stub too, is refused as a bad format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProgramFile {
  std::string name;   // "~ZOLVE", "COMMAND"
  std::string stamp;  // the build stamp, "95/12/12"
  // The load image that the header describes, in paragraphs: what load-overlay callers reserve.
  std::uint16_t image_paragraphs = 16;
};

std::vector<std::uint8_t> make_program_file(const ProgramFile& program);
std::optional<ProgramFile> read_program_file(const std::vector<std::uint8_t>& bytes);

// The load-image size that the first ten bytes of an MZ header give, in bytes.
std::uint32_t mz_image_size(const std::uint8_t* header);

}  // namespace platform
