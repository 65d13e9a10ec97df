/*
 * Composes error texts and ends the program through halt, which throws instead of returning, so
 * destructors in the callers run after the line is written.
 */
#include "common/messages.h"

#include "platform/dos/dos.h"

namespace common {

std::string error_line(long code, std::string_view operation, std::string_view object) {
  return error_line(std::to_string(code), operation, object);
}

// Puts no space between the pieces itself; the operation carries its own on both sides, so "5", "
// Reading " and "X" give "Error 5 Reading X".
std::string error_line(std::string_view code, std::string_view operation, std::string_view object) {
  std::string line = "Error ";
  line += code;
  line += operation;
  line += object;
  return line;
}

std::string database_object(char drive) {
  return std::string("~ZOLVE Database on ") + drive;
}

void halt(const platform::Process& process, std::string_view line, int exit_code) {
  // The monitor's process may be current; its handle 1 is not this program's output.
  process.dos().set_current_psp(process.psp());
  process.write_line(line);
  throw platform::ProgramExit{exit_code};
}

void invalid_parameter(const platform::Process& process) {
  halt(process, "Invalid Parameter", EXIT_BAD_PARAMETER);
}

void parameter_format_error(const platform::Process& process, std::string_view switches) {
  halt(process, "Parameter format not correct - " + std::string(switches), EXIT_BAD_PARAMETER);
}

}  // namespace common
