/*
 * Turns the table of programs into files, choosing the place by each entry's home: the C: folder,
 * its DOS folder or the installation diskette. The first two are written as ordinary host files,
 * the diskette's through the FAT volume inside the image. A program added to the table needs no
 * change here.
 */
#include "host/system_files.h"

#include <fstream>
#include <string>

#include "browser/widgets/help_text.h"
#include "host/host_fault.h"
#include "host/programs.h"
#include "platform/disk/fat_volume.h"
#include "platform/dos/program_file.h"

namespace host {

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> program_bytes(const ProgramEntry& entry) {
  return platform::make_program_file(
      {std::string(entry.name), std::string(BUILD_STAMP), entry.image_paragraphs});
}

void write_host_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that did not open fails the write as well, so one test covers both.
  if (!out)
    throw HostFault("cannot write " + path.string() + ": check the folder's permissions and free space");
}

}  // namespace

void write_system_files(const MachineConfig& config) {
  // The first hard disk is taken as C:, so the list must not be empty. Its DOS folder must already
  // exist, since opening a file does not make folders.
  const fs::path c = config.hard_disks.front().folder;
  for (const ProgramEntry& entry : program_table()) {
    if (entry.home == ProgramHome::boot_disk)
      write_host_file(c / std::string(entry.file), program_bytes(entry));
    if (entry.home == ProgramHome::dos_directory)
      write_host_file(c / "DOS" / std::string(entry.file), program_bytes(entry));
  }
}

void write_install_diskette(const fs::path& image) {
  auto volume = platform::open_fat_image(image);
  if (!volume) throw HostFault("cannot open " + image.string() + " as a diskette image");
  const auto write_file = [&](std::string_view name, std::span<const std::uint8_t> bytes) {
    auto file = (*volume)->create(name, 0);
    if (!file) throw HostFault("cannot write " + std::string(name) + " onto " + image.string());
    auto written = (*file)->write(0, bytes);
    // A short write counts as a failure, and so does a failed close.
    if (!written || *written != bytes.size() || !(*file)->close())
      throw HostFault("the installation diskette " + image.string() + " is full");
  };
  // The installer copies what this list names, one program file a line.
  std::string list;
  for (const ProgramEntry& entry : program_table()) {
    if (entry.home != ProgramHome::install_diskette) continue;
    // The file goes first and its line after it, so the list names only what was written.
    write_file(entry.file, program_bytes(entry));
    list += std::string(entry.file) + "\r\n";
  }
  // The browser finds its help file beside itself, so the installer copies it with the programs.
  const std::string_view help = browser::widgets::help_file_text();
  write_file("~ZBROWSE.HLP", {reinterpret_cast<const std::uint8_t*>(help.data()), help.size()});
  list += "~ZBROWSE.HLP\r\n";
  // The list comes last because only now is it complete; it does not name itself.
  write_file("ZLVFILES.LST", {reinterpret_cast<const std::uint8_t*>(list.data()), list.size()});
}

}  // namespace host
