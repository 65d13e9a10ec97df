/*
 * Wraps DOS calls for files, directories, child programs and device names, mostly handing errors
 * back to the caller as values. create_file is the base for create_file_making_path and make_stub,
 * while path_of_key builds on dos_name_of_key. Several routines change state outside themselves
 * for a while, such as the monitor's state byte or the disk transfer address, and put it back
 * before they return. Handles given to or returned by these routines stay the caller's to close.
 */
#include "common/dos_helpers.h"

#include <algorithm>
#include <array>

#include "common/messages.h"
#include "common/monitor_link.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace common {

using namespace platform;

namespace {

DosResult<std::uint16_t> extended_open(const Process& process, std::string_view name, std::uint16_t mode,
                                       std::uint16_t action) {
  auto opened = process.calls().extended_open(name, mode, 0, action);
  if (!opened) return fail(opened.error());
  return opened->handle;
}

// Each turn ends in a backspace, so the next one overwrites it in place.
constexpr std::string_view SPINNER[] = {"\\\b", "|\b", "/\b", "-\b"};

}  // namespace

DosResult<std::uint16_t> create_file(const Process& process, std::string_view name) {
  return extended_open(process, name, OPEN_WRITE | OPEN_NO_CRITICAL_ERROR,
                       ACTION_REPLACE_IF_PRESENT | ACTION_CREATE_IF_ABSENT);
}

DosResult<std::uint16_t> open_file_read(const Process& process, std::string_view name) {
  return extended_open(process, name, OPEN_READ | SHARE_DENY_NONE | OPEN_NO_CRITICAL_ERROR,
                       ACTION_OPEN_IF_PRESENT);
}

DosResult<std::uint16_t> open_file_rw(const Process& process, std::string_view name) {
  return process.calls().open(name, OPEN_READ_WRITE | SHARE_DENY_NONE);
}

DosResult<std::uint16_t> create_file_making_path(const Process& process, std::string_view name) {
  auto created = create_file(process, name);
  // Only a missing path is worth a second try; any other error goes back unchanged.
  if (created || created.error() != DosError::path_not_found) return created;
  // Every level below the root in turn; those that exist already refuse, which is fine.
  const std::size_t root = name.size() >= 3 && name[1] == ':' ? 3 : 1;
  // For "C:\A\B\F.TXT" the search starts at 3 and makes "C:\A", then "C:\A\B". The part after the
  // last backslash is the file and is never made as a directory.
  for (std::size_t slash = name.find('\\', root); slash != std::string_view::npos;
       slash = name.find('\\', slash + 1))
    (void)process.calls().make_directory(name.substr(0, slash));
  return create_file(process, name);
}

// Results are added to the caller's progress and nothing is reset here, so one record can span
// several inputs. Both handles stay open.
void copy_data(const Process& process, std::uint16_t input, std::uint16_t output, CopyProgress& progress,
               bool spinner) {
  std::array<std::uint8_t, 1024> buffer{};
  for (;;) {
    auto count = process.calls().read(input, buffer);
    if (!count) {
      progress.read_error = count.error();
      return;
    }
    if (*count == 0) {
      progress.end_reached = true;
      return;
    }
    auto written = process.calls().write(output, std::span<const std::uint8_t>(buffer.data(), *count));
    if (!written) {
      progress.write_error = written.error();
      return;
    }
    // Counted before the test for a short write, so the total includes the bytes that still
    // fitted.
    progress.total += static_cast<std::int64_t>(*written);
    if (spinner && ++progress.blocks % 4 == 0)
      (void)process.calls().write(1, SPINNER[(progress.blocks / 4 - 1) % 4]);
    if (*written < *count) return;
  }
}

bool make_stub(System& system, std::string_view name) {
  const Process& process = system.process();
  // The system's own truncation is no access of the user's.
  std::uint8_t* state = system ? &system.block().MONSTATE : nullptr;
  // Only an active monitor is switched over; any other state is neither changed here nor set back
  // at the end.
  const bool skipped = state && *state == formats::MON_ACTIVE;
  if (skipped) *state = formats::MON_SKIPOWN;
  bool made = false;
  if (auto handle = create_file(process, name)) {
    // The stamp needs the open handle, so it comes before the close.
    made = static_cast<bool>(process.calls().set_datetime(*handle, DosDateTime{0}));
    // The close stands first in the condition so that it runs even when setting the stamp failed.
    made = process.calls().close(*handle) && made;
  }
  // Reached whether or not the file was made, so the monitor does not stay in its skipping state.
  if (skipped) *state = formats::MON_ACTIVE;
  return made;
}

ProgramRun run_program(const Process& process, std::string_view program, std::string_view command_line) {
  Dos& dos = process.dos();
  const std::uint16_t psp = process.psp();
  // DOS keeps a block's size in paragraphs at offset 3 of the control block, one paragraph below
  // the block itself.
  const std::uint16_t paragraphs = dos.memory().word(static_cast<std::uint16_t>(psp - 1), 3);
  // The program's block holds no heap beyond what it uses, so shrinking leaves it as it is.
  if (!dos.resize(psp, paragraphs)) throw ProgramExit{EXIT_NO_MEMORY_BACK};
  ProgramRun run;
  if (auto ran = process.calls().exec(program, command_line)) {
    // Asked for only after a successful exec; otherwise exit_code keeps its -1 and the error tells
    // why.
    run.exit_code = dos.last_exit_code();
  } else {
    run.error = ran.error();
  }
  // Asks for the same size as before the run; a refusal means this program no longer has its
  // memory and cannot go on.
  if (!dos.resize(psp, paragraphs)) {
    const ExtendedError error = dos.extended_error();
    halt(process,
         "Storage Reclaim Error " + std::to_string(error.code) + "," + std::to_string(error.error_class) +
             "," + std::to_string(error.action),
         EXIT_NO_MEMORY_BACK);
  }
  return run;
}

bool delete_file(const Process& process, std::string_view name) {
  return static_cast<bool>(process.calls().remove(name));
}

void rename_file(const Process& process, std::string_view from, std::string_view to) {
  (void)process.calls().rename(from, to);
}

std::uint16_t clear_temp_dir(const Process& process, char drive) {
  const std::string directory = std::string(1, drive) + ":\\~ZOLVE.TMP";
  // The search writes its results here, and each find_next overwrites the entry before it.
  std::array<std::uint8_t, 128> dta{};
  const auto& calls = process.calls();
  auto previous = calls.get_dta();
  (void)calls.set_dta(dta);
  for (auto found = calls.find_first(directory + "\\*.*", 0x37); found; found = calls.find_next()) {
    const auto& entry = *reinterpret_cast<const FindData*>(dta.data());
    const std::string_view name = entry.name_view();
    if (name == "." || name == "..") continue;
    (void)delete_file(process, directory + "\\" + std::string(name));
  }
  // The buffer is local, so DOS must stop pointing at it before this routine returns. A file that
  // could not be deleted shows up in the removal below, which fails on a directory that is not
  // empty.
  if (previous) (void)calls.set_dta(*previous);
  auto removed = calls.remove_directory(directory);
  return removed ? 0 : code(removed.error());
}

std::string dos_name_of_key(const formats::TCatKey& key) {
  const auto without_blanks = [](std::string_view part) {
    // For an all-blank part the search gives npos, and npos + 1 wraps to 0, which leaves an empty
    // text.
    return part.substr(0, part.find_last_not_of(' ') + 1);
  };
  std::string name(without_blanks(key.FILENAME.view()));
  const std::string_view extension = without_blanks(key.EXT.view());
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

std::string path_of_key(std::string_view directory, const formats::TCatKey& key) {
  std::string path(directory);
  // A length of 3 is taken as a root such as "C:\", which brings its own backslash; any other
  // directory must come without one.
  if (path.size() != 3) path += '\\';
  return path + dos_name_of_key(key);
}

// A device header holds the far pointer to the next header at offset 0, its attributes at 4 and
// its name, padded with blanks, at 10. The comparison is case-sensitive.
bool names_device(const platform::Memory& memory, std::uint16_t dos_segment, std::string_view component) {
  constexpr std::uint16_t CHAIN_END = 0xFFFF;
  constexpr std::uint16_t CHARACTER_DEVICE = 0x8000;
  constexpr int CHAIN_LIMIT = 256;  // a damaged chain that loops still ends
  const std::string_view base = component.substr(0, component.find('.'));
  // Device names have at most 8 characters, so a longer base cannot match.
  if (base.empty() || base.size() > 8) return false;
  platform::FarPtr device{dos_segment, 0x0048};
  for (int step = 0; step < CHAIN_LIMIT && device.offset != CHAIN_END; ++step) {
    if (memory.word(device.segment, static_cast<std::uint16_t>(device.offset + 4)) & CHARACTER_DEVICE) {
      std::array<char, 8> name{};
      for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char>(
            memory.byte(device.segment, static_cast<std::uint16_t>(device.offset + 10 + i)));
      // The blank after the base rules out mere beginnings: "CO" fails against "CON" because an N
      // follows.
      if (std::equal(base.begin(), base.end(), name.begin()) &&
          (base.size() == 8 || name[base.size()] == ' '))
        return true;
    }
    device = memory.far_ptr(device.segment, device.offset);
  }
  return false;
}

std::string get_program_dir(const Process& process) {
  const std::string path = platform::upper_case(process.program_path());
  // "C:\TOOLS\X.EXE" gives "C:\TOOLS", a program in the root gives "C:", and a path without a
  // backslash gives an empty text.
  return path.substr(0, path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\'));
}

// With a unit of 2048, 5000 is cut to 4096 and raised to 6144, while 4096 stays. The unit must not
// be 0.
std::int32_t round_up(std::int32_t value, std::int32_t unit) {
  const std::int32_t rounded = (value / unit) * unit;
  return rounded == value ? value : rounded + unit;
}

}  // namespace common
