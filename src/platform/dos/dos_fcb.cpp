// The FCB calls, which the shell's DEL and REN use and by which a volume label is made and deleted.
// An FCB is 37 bytes, or 44 when an extended header (FFh, five reserved bytes, attribute) comes first.

#include <cstring>

#include "platform/dos/dos_impl.h"

namespace platform {

// Callers pass an empty `disk` and use it only after a search has come back, because the call
// fills it in beside its result.
DosResult<Search> begin_fcb_search(const Dos::Impl& dos, std::string_view pattern_path,
                                   std::uint8_t attributes, std::shared_ptr<Volume>& disk);

namespace {

// These offsets count from the drive byte of the normal part, so `view` must have stripped an
// extended header first. The new name of a rename takes bytes 17 to 27 and so lies over the size,
// date, time and search fields; one FCB cannot hold both uses at once.
constexpr std::size_t FCB_NAME = 1;
constexpr std::size_t FCB_NEW_NAME = 17;
constexpr std::size_t FCB_SIZE = 16;
constexpr std::size_t FCB_DATE = 20;
constexpr std::size_t FCB_TIME = 22;
constexpr std::size_t FCB_SEARCH = 24;  // reserved bytes: the search, or the open file's table slot
constexpr std::size_t FCB_RECORD_SIZE = 14;

// `bytes` points into the caller's buffer and copies nothing, so a search number or file size
// written through it reaches the caller's FCB.
struct FcbView {
  std::span<std::uint8_t> bytes;  // the normal part
  std::uint8_t attributes = 0;
  bool extended = false;
};

// A first byte of FFh cannot be a drive number here and marks the extended form. Both length
// checks matter, since the helpers below index without checking: 44 is the 7 header bytes plus the
// 37 that the normal part needs.
std::optional<FcbView> view(std::span<std::uint8_t> fcb) {
  if (fcb.size() < 37) return std::nullopt;
  if (fcb[0] != 0xFF) return FcbView{fcb, 0, false};
  if (fcb.size() < 44) return std::nullopt;
  return FcbView{fcb.subspan(7), fcb[6], true};
}

// Blanks and "?" stay as they are; only letter case changes. The caller answers for 11 bytes being
// there, which holds for both name offsets once `view` has passed the buffer (17 + 11 = 28, within
// 37).
FcbName name_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  FcbName name;
  std::memcpy(name.data(), bytes.data() + at, 11);
  for (char& c : name) c = upper_case(c);
  return name;
}

// An FCB counts drives from 1 with 0 for the current one, while the kernel counts from 0 = A.
// Drive byte 3 gives letter 2 and so "C:".
std::string drive_prefix(const Dos::Impl& dos, std::uint8_t drive) {
  const int letter = drive == 0 ? dos.current_drive() : drive - 1;
  return std::string(1, static_cast<char>('A' + letter)) + ":";
}

// The pattern as a path in the current directory of the FCB's drive, "?" kept.
std::string pattern_path(const Dos::Impl& dos, const FcbView& fcb) {
  return drive_prefix(dos, fcb.bytes[0]) + from_fcb_name(name_at(fcb.bytes, FCB_NAME));
}

// An empty directory is the root and gets no backslash in front: "README.TXT", but
// "SUB\README.TXT" below SUB. Open files keep their paths in this same form, which `held_open`
// needs for its comparison.
std::string child(const std::string& directory, const FcbName& name) {
  return directory.empty() ? from_fcb_name(name) : directory + "\\" + from_fcb_name(name);
}

// Low byte first, as the 8086 stores words: 1234h becomes 34h, 12h.
void put_word(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The found entry, as an FCB of the caller's form, in the DTA.
void put_found(std::span<std::uint8_t> dta, const FcbView& fcb, int drive, const DirEntry& entry) {
  // The result is a drive byte and a 32-byte directory entry, 33 bytes, or 40 behind an extended
  // header. A DTA too short for its form is left untouched.
  std::size_t at = 0;
  if (fcb.extended) {
    if (dta.size() < 40) return;
    std::memset(dta.data(), 0, 7);
    dta[0] = 0xFF;
    dta[6] = entry.attributes;
    at = 7;
  } else if (dta.size() < 33) {
    return;
  }
  // Clearing the whole entry first gives zeros in the fields that are not filled below, such as
  // the starting cluster.
  std::memset(dta.data() + at, 0, 33);
  dta[at] = static_cast<std::uint8_t>(drive + 1);
  std::memcpy(dta.data() + at + 1, entry.name.data(), 11);
  dta[at + 12] = entry.attributes;
  // The 1 steps over the drive byte; 22, 24 and 28 are the places of time, date and size within a
  // directory entry.
  put_word(dta, at + 1 + 22, entry.datetime.time());
  put_word(dta, at + 1 + 24, entry.datetime.date());
  for (int i = 0; i < 4; ++i)
    dta[at + 1 + 28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(entry.size >> (8 * i));
}

// An FCB call answers 00h in AL when it was done and FFh when not.
DosReply result(bool done) {
  DosReply reply;
  reply.al = done ? 0x00 : 0xFF;
  return reply;
}

std::uint32_t get_dword(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t(bytes[at + i]) << (8 * i);
  return value;
}

void put_dword(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Same drive rule as `drive_prefix`, but as the 0 = A number that `volume` takes.
int fcb_drive(const Dos::Impl& dos, const FcbView& fcb) {
  return fcb.bytes[0] == 0 ? dos.current_drive() : fcb.bytes[0] - 1;
}

// Find first starts a search and keeps its number in the FCB; both calls then give the next match.
DosReply find_matches(Dos::Impl& dos, DosFunction function, FcbView& fcb, bool label) {
  // For find next this number is all that ties the call to its search, so a program must hand back
  // the FCB that find first wrote to.
  std::uint32_t id = get_dword(fcb.bytes, FCB_SEARCH);
  if (function == DosFunction::fcb_find_first) {
    std::shared_ptr<Volume> disk;
    auto search = begin_fcb_search(dos, pattern_path(dos, fcb),
                                   label ? std::uint8_t{ATTR_VOLUME} : fcb.attributes, disk);
    if (!search) return result(false);
    // The 11 bytes of the FCB itself become the pattern, in place of the one derived from the
    // path.
    search->pattern = name_at(fcb.bytes, FCB_NAME);
    // An FCB search for ordinary files passes over the label and what was not asked for.
    if (label) {
      std::erase_if(search->entries,
                    [&](const DirEntry& e) { return !fcb_matches(search->pattern, e.name); });
    }
    id = dos.start_search(std::move(*search));
    // The number is stored before a match is known. If nothing matches, the search is erased below
    // and a later find next with this FCB finds no such number.
    put_dword(fcb.bytes, FCB_SEARCH, id);
  }
  const auto found = dos.searches.find(id);
  if (found == dos.searches.end()) return result(false);
  // The volume is fetched anew on each call, because the diskette may have been changed or taken
  // out between two calls.
  auto disk = dos.volume(found->second.drive);
  if (!disk) return result(false);
  // The "." and ".." entries of a subdirectory are stepped over and not given to the caller.
  auto next = next_match(**disk, found->second);
  while (next && next->name[0] == '.') next = next_match(**disk, found->second);
  if (!next) {
    // Erasing invalidates `found`, so nothing may use it after this. Asking again then fails at
    // the lookup.
    dos.searches.erase(found);
    return result(false);
  }
  put_found(dos.dta, fcb, found->second.drive, *next);
  return result(true);
}

// Deletes every match that is neither read-only nor held open; an extended FCB for the label deletes
// the label.
DosReply delete_matches(Dos::Impl& dos, const FcbView& fcb, bool label) {
  if (label) {
    auto disk = dos.volume(fcb_drive(dos, fcb));
    if (!disk || !(*disk)->volume_label()) return result(false);
    return result(static_cast<bool>((*disk)->set_volume_label(std::nullopt)));
  }
  std::shared_ptr<Volume> disk;
  // The mask lets an FCB ask for hidden and system files but not for directories or the label,
  // whatever its attribute byte holds.
  auto search =
      begin_fcb_search(dos, pattern_path(dos, fcb), fcb.attributes & (ATTR_HIDDEN | ATTR_SYSTEM), disk);
  if (!search) return result(false);
  bool any = false;
  // Files can be removed during the walk because the search goes over the list taken when it
  // began.
  while (auto next = next_match(*disk, *search)) {
    if (next->is_directory() || (next->attributes & ATTR_READ_ONLY)) continue;
    const std::string path = child(search->directory, next->name);
    if (dos.held_open(search->drive, path)) continue;
    // One deletion is enough for success. With three matches of which one is read-only, two go and
    // the answer is 00h; if the read-only one is the sole match, the answer is FFh.
    if (disk->remove(path)) any = true;
  }
  return result(any);
}

// Each match takes the new name's characters where it has no "?".
DosReply rename_matches(Dos::Impl& dos, const FcbView& fcb) {
  std::shared_ptr<Volume> disk;
  // Unlike a delete, a rename may also ask for directories.
  auto search = begin_fcb_search(dos, pattern_path(dos, fcb),
                                 fcb.attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY), disk);
  if (!search) return result(false);
  const FcbName wanted = name_at(fcb.bytes, FCB_NEW_NAME);
  bool any = false;
  while (auto next = next_match(*disk, *search)) {
    if (next->name[0] == '.') continue;
    FcbName renamed = next->name;
    for (std::size_t i = 0; i < 11; ++i) {
      if (wanted[i] != '?') renamed[i] = wanted[i];
    }
    const std::string from = child(search->directory, next->name);
    // Turning the merged name into text and back shows whether it is still a valid file name.
    // Unlike a delete, which skips what it may not touch, this stops at the first obstacle, and
    // files renamed before it keep their new names.
    if (!to_fcb_name(from_fcb_name(renamed)) || dos.held_open(search->drive, from)) return result(false);
    if (!disk->rename(from, child(search->directory, renamed))) return result(false);
    any = true;
  }
  return result(any);
}

// The open file goes into the file table like a handle's, its slot (from 1) kept in the FCB.
DosReply open_file(Dos::Impl& dos, DosFunction function, FcbView& fcb, bool label) {
  const int drive = fcb_drive(dos, fcb);
  auto disk = dos.volume(drive);
  if (!disk) return result(false);
  const FcbName name = name_at(fcb.bytes, FCB_NAME);
  const bool create = function == DosFunction::fcb_create;
  // A label is not a file: it can be made through an FCB but not opened, and it takes no slot in
  // the file table.
  if (label) {
    if (!create) return result(false);
    Chars<11> text;
    std::memcpy(text.text.data(), name.data(), 11);
    return result(static_cast<bool>((*disk)->set_volume_label(text)));
  }
  // A create or open needs one definite file, so a wildcard is refused, as is a name that does not
  // survive the trip to text and back.
  if (std::memchr(name.data(), '?', 11) || !to_fcb_name(from_fcb_name(name))) return result(false);
  auto where = dos.resolve(drive_prefix(dos, fcb.bytes[0]) + from_fcb_name(name));
  if (!where || where->device != Device::none) return result(false);
  // Creating would empty a file that another entry is still using.
  if (create && dos.held_open(where->drive, where->path)) return result(false);
  // An open asks for write access unless the disk is write-protected, so files on a protected
  // diskette can still be read.
  auto file = create ? (*disk)->create(where->path, static_cast<std::uint8_t>(fcb.attributes & 0x27))
                     : (*disk)->open(where->path, !(*disk)->write_protected());
  if (!file) return result(false);
  auto opened = file_entry(*where, *disk, std::move(*file), OPEN_READ_WRITE);
  // This entry does not pass through `new_handle`, so owner and reference count are set here. The
  // owner and the FCB mark are what `close_process_files` later looks for.
  opened->owner = dos.dos.current_psp();
  opened->through_fcb = true;
  opened->references = 1;
  put_word(fcb.bytes, FCB_RECORD_SIZE, 128);
  // Size, date and time are read before `opened` is moved into the table; after the move the
  // pointer is empty.
  put_dword(fcb.bytes, FCB_SIZE, opened->file->size());
  put_word(fcb.bytes, FCB_DATE, opened->file->datetime().date());
  put_word(fcb.bytes, FCB_TIME, opened->file->datetime().time());
  auto slot = std::find(dos.files.begin(), dos.files.end(), nullptr);
  if (slot == dos.files.end()) slot = dos.files.insert(dos.files.end(), nullptr);
  const auto index = static_cast<std::uint32_t>(slot - dos.files.begin());
  *slot = std::move(opened);
  // Counting from 1 leaves 0 to mean that no file is open: table index 4 is stored as 5.
  put_dword(fcb.bytes, FCB_SEARCH, index + 1);
  return result(true);
}

DosReply close_file(Dos::Impl& dos, const FcbView& fcb) {
  const std::uint32_t slot = get_dword(fcb.bytes, FCB_SEARCH);
  auto& files = dos.files;
  // The number comes from the program's memory and may be anything, so it is checked against the
  // table before use. The last test keeps an FCB from closing an entry that belongs to a handle.
  if (slot == 0 || slot > files.size() || !files[slot - 1] || !files[slot - 1]->through_fcb)
    return result(false);
  auto& file = files[slot - 1];
  const bool closed = static_cast<bool>(file->file->close());
  // The slot is freed even if the close failed, and is set to null, not removed, so that the
  // numbers in other FCBs and handle tables still fit.
  file.reset();
  return result(closed);
}

}  // namespace

DosReply Dos::Impl::fcb(const DosCall& call) {
  auto parsed = view(call.buffer);
  if (!parsed) return result(false);
  FcbView& fcb = *parsed;
  // Only an attribute byte equal to the volume bit means the label; together with other bits it is
  // an ordinary request.
  const bool label = fcb.extended && fcb.attributes == ATTR_VOLUME;
  switch (call.function) {
    case DosFunction::fcb_find_first:
    case DosFunction::fcb_find_next:
      return find_matches(*this, call.function, fcb, label);
    case DosFunction::fcb_delete:
      return delete_matches(*this, fcb, label);
    case DosFunction::fcb_rename:
      return rename_matches(*this, fcb);
    case DosFunction::fcb_create:
    case DosFunction::fcb_open:
      return open_file(*this, call.function, fcb, label);
    case DosFunction::fcb_close:
      return close_file(*this, fcb);
    default:
      return result(false);
  }
}

}  // namespace platform
