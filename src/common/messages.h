#pragma once
// The error line and the stops that every program shares. A line is assembled from pieces, "Error " +
// code + operation + object, so that one failure reads the same in every program; a stop is one line on
// standard output and one exception with the exit code, caught where the program was started. The line
// is written with the program's own process current, whose handle 1 is the program's output.

#include <string>
#include <string_view>

#include "platform/dos/process.h"

namespace common {

inline constexpr std::string_view OP_READING = " Reading ";
inline constexpr std::string_view OP_WRITING = " Writing ";
inline constexpr std::string_view OP_UPDATING = " Updating ";
inline constexpr std::string_view OP_OPENING = " Opening ";
inline constexpr std::string_view OP_CREATING = " Creating ";
inline constexpr std::string_view OP_CLOSING = " Closing ";
inline constexpr std::string_view OP_ADDING_TO = " Adding to ";

// Shared exit codes; each program adds its own.
enum : int {
  EXIT_USER_STOP = 1,       // Ctrl-C at a line input; the path walker's refusals
  EXIT_FILE_ERROR = 5,      // a control file or a catalogue failed
  EXIT_NO_MEMORY_BACK = 6,  // memory was not taken back after running another program
  EXIT_GENDATE = 7,         // build stamps differ
  EXIT_NOT_ACTIVE = 8,      // the monitor is absent or disabled
  EXIT_BAD_PARAMETER = 9,
};

// "Error " + code + operation + object.
std::string error_line(long code, std::string_view operation, std::string_view object);
std::string error_line(std::string_view code, std::string_view operation, std::string_view object);
// The object of a catalogue's error line: "~ZOLVE Database on " and the drive letter.
std::string database_object(char drive);

// Makes the program's own process current again, prints the line and ends the program with the code.
[[noreturn]] void halt(const platform::Process& process, std::string_view line, int exit_code);
// "Invalid Parameter", exit code 9.
[[noreturn]] void invalid_parameter(const platform::Process& process);
// "Parameter format not correct - " and the whole switches text, exit code 9.
[[noreturn]] void parameter_format_error(const platform::Process& process, std::string_view switches);

}  // namespace common
