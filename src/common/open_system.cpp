/*
 * Builds a working system without the resident monitor. The installation path is asked for or the
 * current directory is used, both control files are opened and their headers read, and a zeroed
 * substitute block is allocated to carry the two handles, the drive letters and the offset of a
 * control block for each drive. Each drive's catalogue is then opened into its slot and its first
 * record checked, after which the returned System refers to that block. Build stamps are compared
 * along the way, so a set of files from different builds is noticed before it is used.
 */
#include "common/open_system.h"

#include <array>
#include <cstring>

#include "common/control_files.h"
#include "common/dates.h"
#include "common/dos_helpers.h"
#include "common/line_input.h"
#include "common/messages.h"
#include "keyfile/key_layout.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace common {

using namespace formats;
using keyfile::TKeyFile;
using platform::Process;

namespace {

// The substitute block's catalogue slots: five of 8265 bytes, each a control block of 6220.
constexpr std::uint16_t SLOT_SIZE = 8265;
constexpr std::uint16_t SLOT_CBSIZE = 6220;
constexpr std::uint32_t SLOTS_BYTES = 5u * SLOT_SIZE;
// Where open_system_by_path keeps WINCMD's text inside the substitute block.
constexpr std::uint16_t WINCMD_TEXT_OFFSET = 119;

std::uint16_t paragraphs(std::uint32_t bytes) {
  // Adding 15 before dividing rounds up to whole paragraphs of 16 bytes: the 41325 bytes of the
  // five slots need 2583 paragraphs, which hold 41328. The result is 16 bits wide, as a DOS
  // allocation request takes it.
  return static_cast<std::uint16_t>((bytes + 15) / 16);
}

std::uint16_t allocate_or_halt(const Process& process, std::uint32_t bytes) {
  auto segment = process.dos().allocate(paragraphs(bytes));
  if (!segment)
    halt(process, "Error " + std::to_string(platform::code(segment.error())) + " Allocating memory",
         EXIT_FILE_ERROR);
  // DOS does not clear the memory it hands out. The fields that make_substitute leaves alone, and
  // the control blocks before they are opened, start from zero because of this.
  std::memset(process.dos().memory().span(*segment, 0, bytes).data(), 0, bytes);
  return *segment;
}

// The block and its catalogue slots in the program's own memory, with free busy bytes.
System make_substitute(Process& process, std::uint16_t backups, std::uint16_t disks,
                       const TDisksHeader& header) {
  // Room after the block for WINCMD's text, which begins inside it.
  const std::uint16_t segment = allocate_or_halt(process, sizeof(TMonitorBlock) + 256);
  // The block begins at offset 0 of its segment, so an offset inside the block is also an offset
  // in the segment; the placing of WINCMD's text relies on that.
  System system(process, {segment, 0});
  TMonitorBlock& block = system.block();
  block.MONSIG.assign(MONSIG);
  // The block keeps the handles that the caller opened, so both control files must stay open as
  // long as the system is in use.
  block.BKPHANDLE = backups;
  block.DSKHANDLE = disks;
  block.GENDATE = header.GENDATE;
  const std::string_view drives = header.drives();
  block.DRVCOUNT = static_cast<std::uint8_t>(drives.size());
  block.DRVLETTERS.assign(drives, '\0');
  block.BUFSEG = allocate_or_halt(process, SLOTS_BYTES);
  // Offsets count from the start of BUFSEG: the first drive has 0, the second 8265, the third
  // 16530. The allocation has room for five such slots.
  for (std::size_t i = 0; i < drives.size(); ++i) block.DBOFFS[i] = static_cast<std::uint16_t>(i * SLOT_SIZE);
  block.WINTSRINFO.OWNERPSP = process.psp();
  block.MONBUSY = 0;
  block.UTILBUSY = 0;
  return system;
}

// The size must stand in the control block before key_open is given it, so both ways of opening
// fetch their slot through here.
TKeyFile& slot(System& system, int drive) {
  TKeyFile& file = system.monitor_control_block(drive);
  file.CBSIZE = SLOT_CBSIZE;
  return file;
}

}  // namespace

// Returns only with an acceptable path; every refusal prints a line and asks again. The drive must
// be an upper-case letter, because the default built from it skips the conversion to upper case
// and still has to pass the A to Z test below.
InstallPath prompt_install_path(const Process& process, std::string_view prompt, char drive,
                                bool allow_create) {
  const std::string fallback = std::string(1, drive) + ":\\~ZOLVE";
  for (;;) {
    process.write_line(prompt);
    process.write("Press Enter for default of " + fallback + " ");
    std::string answer = edit_line(process);
    if (answer.empty()) {
      answer = fallback;
    } else {
      answer = platform::upper_case(answer);
    }
    // Two forms pass: with drive C, "\TOOLS" is completed to "C:\TOOLS", and "D:\TOOLS" stays as
    // it is. "TOOLS" and "D:TOOLS" depend on a current directory and are refused.
    const bool rooted = answer[0] == '\\';
    const bool qualified =
        answer.size() >= 3 && answer[0] >= 'A' && answer[0] <= 'Z' && answer[1] == ':' && answer[2] == '\\';
    if (!rooted && !qualified) {
      process.write_line("Path must be fully qualified");
      continue;
    }
    if (rooted) answer = std::string(1, drive) + ":" + answer;

    // DOS writes the result of a search into the current transfer area. A local one is set for the
    // search and the former one put back at once, so that DOS is not left pointing at a buffer
    // that ends with this pass.
    std::array<std::uint8_t, 128> dta{};
    const auto& calls = process.calls();
    auto previous = calls.get_dta();
    (void)calls.set_dta(dta);
    // The mask 0x37 lets read-only, hidden, system, directory and archive entries match, so a
    // hidden directory is found too. Bit 0x10 in the result then tells a directory from a file of
    // the same name.
    auto found = calls.find_first(answer, 0x37);
    if (previous) (void)calls.set_dta(*previous);
    if (found && (reinterpret_cast<const platform::FindData*>(dta.data())->attributes & 0x10))
      return {answer, false};
    // Only the answer that nothing matched allows a new directory. Other errors, and a plain file
    // under that name, lead to another question.
    if (!found && found.error() == platform::DosError::no_more_files && allow_create) {
      process.write_line(answer + " will be created");
      return {answer, true};
    }
    process.write_line((allow_create ? "Invalid Path " : "Path does not exist ") + answer);
  }
}

std::optional<System> open_system_by_path(Process& process, char default_drive, StampsSeen& stamps,
                                          bool tolerant, std::vector<std::string>* unreadable) {
  // Clears what an earlier attempt left, so that the caller sees only the stamps of this one.
  stamps = StampsSeen{};
  const std::string own = full_stamp(GENDATE);
  const std::string path =
      prompt_install_path(process, "Which Path is ~ZOLVE installed in?", default_drive, false).path;

  // Each file's stamp against the program's: false when strict mode stops here.
  auto stamp_ok = [&](std::string_view stamp, std::string_view against) {
    const std::string full = full_stamp(stamp);
    if (full == own) {
      stamps.same_seen = true;
      return true;
    }
    if (!tolerant) {
      process.write_line("Gendate mismatch this program(" + std::string(GENDATE) + std::string(against) +
                         std::string(stamp) + ")");
      return false;
    }
    // Year, month and day stand in that order with fixed widths, so comparing the text compares
    // the dates. The starting values lie beyond any real date, so the first newer or older stamp
    // replaces them.
    if (full > own && full > stamps.newest_newer) stamps.newest_newer = full;
    if (full < own && full < stamps.oldest_older) stamps.oldest_older = full;
    return true;
  };

  std::array<std::uint16_t, 2> handles{};
  const std::array<std::string, 2> names = {path + "\\" + std::string(BACKUPS_CTL),
                                            path + "\\" + std::string(DISKS_CTL)};
  for (std::size_t i = 0; i < 2; ++i) {
    auto opened = open_file_rw(process, names[i]);
    if (!opened) {
      process.write_line(error_line(platform::code(opened.error()), OP_OPENING, names[i]));
      return std::nullopt;
    }
    handles[i] = *opened;
  }
  const TDisksHeader disks = read_disks_header(process, handles[1]);
  if (!stamp_ok(disks.GENDATE.view(), ") <> ~DISKS.CTL Gendate(")) return std::nullopt;
  const TBackupsHeader backups = read_backups_header(process, handles[0]);
  if (!stamp_ok(backups.GENDATE.view(), ") <> ~BACKUPS.CTL Gendate(")) return std::nullopt;

  System system = make_substitute(process, handles[0], handles[1], disks);
  // One entry more than there are drives, so that the drive number is the index; entry 0 stays
  // empty.
  if (unreadable) unreadable->assign(static_cast<std::size_t>(system.block().DRVCOUNT) + 1, {});
  for (int drive = 1; drive <= system.block().DRVCOUNT; ++drive) {
    const char letter = system.drive_letter(drive);
    TKeyFile& file = slot(system, drive);
    TCatRec control{};
    const std::string in_root = std::string(1, letter) + ":\\~zolve";
    // This has to come before the open: an interrupted swap leaves the index missing, and key_open
    // would then report a missing catalogue although the old pair is still there under its saved
    // names.
    put_back_interrupted_swap(process, in_root);
    keyfile::TKeyStatus status = keyfile::key_open(process.calls(), file, in_root);
    if (keyfile::key_file_missing(status)) {
      // The second place is the installation directory's path on the catalogue's own drive: with
      // the path "C:\~ZOLVE", drive D is tried at "D:\~ZOLVE\~zolve". It is tried only when the
      // files are missing in the root, not after other errors.
      const std::string installed = std::string(1, letter) + path.substr(1) + "\\~zolve";
      put_back_interrupted_swap(process, installed);
      status = keyfile::key_second_place(status, keyfile::key_open(process.calls(), file, installed));
    }
    if (status != keyfile::KEY_OK) {
      const std::string line = error_line(status, OP_OPENING, database_object(letter));
      // A caller that passes unreadable goes on even in strict mode. Without it, tolerant mode
      // writes the line and goes on, and strict mode gives up.
      if (unreadable)
        (*unreadable)[static_cast<std::size_t>(drive)] = line;
      else
        process.write_line(line);
      if (!tolerant && !unreadable) return std::nullopt;
      continue;
    }
    status = keyfile::key_next(process.calls(), file, platform::bytes_of(control));
    // The first record after opening must be the control record, since the stamp is taken from it.
    // Unlike a failed open, a failure here ends the attempt even in tolerant mode, unless
    // unreadable was given.
    if (status != keyfile::KEY_OK || control.RECIND != CAT_CONTROL) {
      const std::string line = error_line(status, OP_READING, database_object(letter));
      if (!unreadable) {
        process.write_line(line);
        return std::nullopt;
      }
      (void)keyfile::key_close(process.calls(), file);
      (*unreadable)[static_cast<std::size_t>(drive)] = line;
      continue;
    }
    if (!stamp_ok(control.gendate(), ") <> ~ZOLVE Database Gendate(")) return std::nullopt;
  }

  // WINCMD's text, so that the installation directory is found as under the monitor.
  TMonitorBlock& block = system.block();
  // The text starts 119 bytes into the block's segment and may run past the block's end into the
  // 256 extra bytes that make_substitute allocated. For "C:\~ZOLVE" it reads "C:\~ZOLVE\ABC" and a
  // zero byte.
  const platform::FarPtr text{system.address().segment, WINCMD_TEXT_OFFSET};
  process.dos().memory().write_text(text.segment, text.offset, path + "\\ABC" + std::string(1, '\0'));
  block.WINTSRINFO.WINCMD = text.packed();
  return system;
}

// The copies are compared with each other and not with the program's own stamp, so a set from
// another build opens as long as it agrees within itself. No swap is put back and no second place
// is tried.
System force_open(Process& process) {
  std::array<std::uint16_t, 2> handles{};
  const std::array<std::string_view, 2> names = {BACKUPS_CTL, DISKS_CTL};
  for (std::size_t i = 0; i < 2; ++i) {
    auto opened = open_file_rw(process, names[i]);
    if (!opened) {
      process.write_line(error_line(platform::code(opened.error()), OP_OPENING, names[i]));
      halt(process, "Cannot do Force ", EXIT_FILE_ERROR);
    }
    handles[i] = *opened;
  }
  const TDisksHeader disks = read_disks_header(process, handles[1]);
  const TBackupsHeader backups = read_backups_header(process, handles[0]);
  // The stamp of the disks file is the reference for the backups file here and for each catalogue
  // in the loop below.
  const std::string stamp(disks.GENDATE.view());
  if (backups.GENDATE.view() != disks.GENDATE.view())
    halt(process,
         "Gendate mismatch ~DISKS.CTL Gendate(" + stamp + ") <> ~BACKUPS.CTL Gendate(" +
             std::string(backups.GENDATE.view()) + ")",
         EXIT_GENDATE);

  System system = make_substitute(process, handles[0], handles[1], disks);
  for (int drive = 1; drive <= system.block().DRVCOUNT; ++drive) {
    const char letter = system.drive_letter(drive);
    TKeyFile& file = slot(system, drive);
    // The drive letter is part of the name, as in "~zolveC", because the copies of all drives lie
    // side by side in one directory.
    keyfile::TKeyStatus status = keyfile::key_open(process.calls(), file, "~zolve" + std::string(1, letter));
    if (status != keyfile::KEY_OK)
      halt(process, error_line(status, OP_OPENING, database_object(letter)), EXIT_FILE_ERROR);
    TCatRec control{};
    status = keyfile::key_next(process.calls(), file, platform::bytes_of(control));
    if (status != keyfile::KEY_OK || control.RECIND != CAT_CONTROL)
      halt(process, error_line(status, OP_READING, std::string("~ZOLVE database on ") + letter),
           EXIT_FILE_ERROR);
    if (control.gendate() != disks.GENDATE.view())
      halt(process,
           "Gendate mismatch ~DISKS.CTL Gendate(" + stamp + ") <> ~zolve" + letter + " Gendate(" +
               std::string(control.gendate()) + ")",
           EXIT_GENDATE);
  }
  return system;
}

bool create_catalogue(const Process& process, std::string_view base_name) {
  const std::string index = std::string(base_name) + ".IDX";
  auto handle = create_file(process, index);
  if (!handle) {
    process.write_line(error_line(platform::code(handle.error()), OP_CREATING, index));
    return false;
  }
  const keyfile::TIdxHeader header = keyfile::catalogue_header();
  // Zero bytes that follow the header in the new index file; the data file is created with no
  // bytes at all.
  const std::array<std::uint8_t, 460> rest{};
  (void)process.calls().write(*handle, platform::bytes_of(header));
  auto written = process.calls().write(*handle, rest);
  // On a full disk DOS reports success with a smaller count, so the count must be compared as well
  // as the error.
  if (!written || *written < rest.size()) {
    process.write_line("Disk " + std::string(1, base_name.empty() ? '?' : base_name[0]) + " out of space");
    return false;
  }
  (void)process.calls().close(*handle);
  const std::string data = std::string(base_name) + ".DAT";
  auto created = create_file(process, data);
  if (!created) {
    process.write_line(error_line(platform::code(created.error()), OP_CREATING, data));
    return false;
  }
  (void)process.calls().close(*created);
  return true;
}

// The index is renamed last. If this routine is itself stopped or a rename fails, the live index
// is still missing and the saved one still there, so the next call takes up the work where it
// ended.
void put_back_interrupted_swap(const Process& process, std::string_view base_name) {
  const std::string base(base_name);
  const platform::DosCalls& dos = process.calls();
  const auto exists = [&dos](const std::string& path) { return dos.get_attributes(path).has_value(); };
  // A live index means no swap is pending, and without a saved index there is nothing to put back.
  // In both cases no file is touched.
  if (exists(base + ".IDX") || !exists(base + ".SVI")) return;
  // With a saved data file present, a live ".DAT" is the new one: it goes to "Z.DAT", then ".SVD"
  // becomes ".DAT". Without a saved one, ".DAT" already is the old file, and only the index has to
  // return.
  if (exists(base + ".SVD")) {
    if (exists(base + ".DAT") && !dos.rename(base + ".DAT", base + "Z.DAT")) return;
    if (!dos.rename(base + ".SVD", base + ".DAT")) return;
  }
  (void)dos.rename(base + ".SVI", base + ".IDX");
}

}  // namespace common
