/*
 * Repeats a prompt, a key press and a read of the disk's identity until label and serial number
 * both match or the user gives up.
 */
#include "common/disk_mount.h"

#include <string>

#include "platform/dos/dos.h"

namespace common {

std::optional<TMediaInfo> get_media_id(const platform::Process& process, std::uint8_t drive) {
  TMediaInfo info{};
  if (!process.calls().get_media_id(drive, platform::bytes_of(info))) return std::nullopt;
  return info;
}

bool mount_disk(const platform::Process& process, std::string_view label, char drive,
                std::uint32_t pool_serial) {
  (void)process.calls().flush_buffers();
  // 'A' is 65, so A gives 1 and C gives 3; the letter must be upper case.
  const auto drive_number = static_cast<std::uint8_t>(drive - 64);
  platform::Chars<11> wanted;
  wanted.assign(label);
  // Empty on the first pass, so the test at the top can only succeed on what an earlier pass read
  // after a prompt.
  std::optional<TMediaInfo> mounted;
  for (;;) {
    if (mounted && mounted->LABEL == wanted && mounted->SERIAL.get() == pool_serial) return true;
    process.write_line("Please mount " + std::string(wanted.view()) + " on " + drive + ":");
    process.write_line("and press any key when ready . . .");
    platform::Dos& dos = process.dos();
    // Drops keys typed before the prompt, so that an old keystroke does not answer it.
    while (dos.direct_console_input()) {
    }
    if (dos.read_key().character == platform::KEY_CTRL_C) {
      process.write_line("^C");
      return false;
    }
    mounted = get_media_id(process, drive_number);
    if (!mounted)
      process.write_line("Drive is not ready");
    else if (mounted->LABEL != wanted)
      process.write_line("Incorrect Disk, disk mounted is " + std::string(mounted->LABEL.view()));
    else if (mounted->SERIAL.get() != pool_serial)
      process.write_line("Disk mounted is not this Computer's ~ZOLVE Disk");
  }
}

}  // namespace common
