#pragma once
// The small routines the utilities share around DOS: files created and opened without the critical-error
// prompt, the block copy with its spinner, the empty stub a Zolved-Out file leaves, running another
// program, deleting, renaming, clearing the staging directory, a catalogue key turned back into a path and
// the program's own directory. They report DOS errors and never stop the program, except run_program.

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/catalogue.h"
#include "platform/dos/process.h"
#include "platform/pc/memory.h"

namespace common {

class System;

using platform::DosError;
using platform::DosResult;

DosResult<std::uint16_t> create_file(const platform::Process& process, std::string_view name);
DosResult<std::uint16_t> open_file_read(const platform::Process& process, std::string_view name);
DosResult<std::uint16_t> open_file_rw(const platform::Process& process, std::string_view name);
// create_file, making the missing directories of the name's path first when DOS says path not found.
DosResult<std::uint16_t> create_file_making_path(const platform::Process& process, std::string_view name);

struct CopyProgress {
  std::int64_t total = 0;    // bytes written, across calls
  bool end_reached = false;  // the input ran out; false after a short write (a full disk) or an error
  DosError read_error = DosError::none;
  DosError write_error = DosError::none;
  unsigned blocks = 0;  // for the spinner
};
// Copies in blocks of 1024 bytes until the input ends, a write falls short or a call fails. With the
// spinner, every 4th block writes the next of "\", "|", "/", "-" and a backspace through handle 1.
void copy_data(const platform::Process& process, std::uint16_t input, std::uint16_t output,
               CopyProgress& progress, bool spinner);

// Leaves the 0-byte file with date-time 0; the monitor skips the system's own access meanwhile. False
// when the file could not be made.
bool make_stub(System& system, std::string_view name);

struct ProgramRun {
  DosError error = DosError::none;
  int exit_code = -1;  // -1 when the program did not run
};
// Runs a program and gives its exit code. Memory not taken back ends this program: "Storage Reclaim
// Error " and the extended error, exit code 6.
ProgramRun run_program(const platform::Process& process, std::string_view program,
                       std::string_view command_line);

bool delete_file(const platform::Process& process, std::string_view name);
void rename_file(const platform::Process& process, std::string_view from, std::string_view to);
// Empties and removes "X:\~ZOLVE.TMP"; the DOS error of the removal, 0 when it went.
std::uint16_t clear_temp_dir(const platform::Process& process, char drive);

// The DOS name of a catalogue key: "FORMAT.COM", "MAKEFILE", "B.T". Every path made from catalogue
// names is built from this, since DOS takes the blanks of a short name or extension as part of it.
std::string dos_name_of_key(const formats::TCatKey& key);
// "C:\DOS" and FORMAT.COM's key give "C:\DOS\FORMAT.COM", the root "C:\" and MAKEFILE's "C:\MAKEFILE".
std::string path_of_key(std::string_view directory, const formats::TCatKey& key);
// Whether a path's last component names a character device of DOS's chain, which starts at the NUL
// device header at 0048h of DOS's segment. DOS opens the device for the name with any extension, so
// CON.TXT is the console and NUL.DAT the null device, never files.
bool names_device(const platform::Memory& memory, std::uint16_t dos_segment, std::string_view component);
// The directory of the running program, upper case, without a trailing backslash.
std::string get_program_dir(const platform::Process& process);
// Rounds up to whole units (a size to whole clusters).
std::int32_t round_up(std::int32_t value, std::int32_t unit);

}  // namespace common
