/*
 * Carries out the handle calls: opening, creating, reading, writing, seeking, duplicating and
 * closing. A handle is a position in the 20-byte table in the current process's PSP; the byte
 * there is an index into `files`, whose entry holds the open file or device, its position and its
 * access mode. Several handles may share one entry, which counts them and is dropped with the
 * last. A call first turns its handle into an entry through `entry`, then deals with devices,
 * which have no file object behind them, and only then touches the file.
 */
#include <algorithm>
#include <cstring>

#include "platform/dos/dos_impl.h"

namespace platform {

namespace {

// `make_system_psp` fills the same 20 bytes at 18h with FFh, so the place, the length and the
// unused mark must agree with it.
constexpr std::uint16_t PSP_HANDLE_TABLE = 0x18;
constexpr std::size_t HANDLES = 20;
constexpr std::uint8_t UNUSED = 0xFF;

// Whatever is not plain reading counts as writing, access values that do not exist included;
// `open` refuses those before it asks.
bool for_writing(std::uint16_t mode) {
  return (mode & OPEN_ACCESS_MASK) != OPEN_READ;
}

DosReply ok(std::uint32_t value = 0) {
  DosReply reply;
  reply.value = value;
  return reply;
}

}  // namespace

// The code is put in three places, because callers differ in where they look: the error field, the
// value that would otherwise be the result, and AL.
DosReply error_reply(DosError error) {
  DosReply reply;
  reply.error = error;
  reply.value = code(error);
  reply.al = 0xFF;
  return reply;
}

// The span lies in the emulated memory of whichever process is current, so a write through it
// changes the PSP at once. Changing `current_psp_` changes which table this is.
std::span<std::uint8_t> Dos::Impl::handle_table() const {
  return dos.memory().span(dos.current_psp(), PSP_HANDLE_TABLE, HANDLES);
}

// The table byte lies where a program can write, so the index is checked against the list and for
// an empty slot. The pointer returned is borrowed: it stays good while `files` grows, but not
// after its slot is reset.
DosResult<OpenFileEntry*> Dos::Impl::entry(std::uint16_t handle) const {
  if (handle >= HANDLES) return fail(DosError::invalid_handle);
  const std::uint8_t index = handle_table()[handle];
  if (index == UNUSED || index >= files.size() || !files[index]) return fail(DosError::invalid_handle);
  return files[index].get();
}

// Takes the entry over whatever happens: on failure the file is closed here, so callers have
// nothing to clean up. The lowest free handle is given out, as DOS programs expect when they close
// a standard handle and open a file in its place.
DosResult<std::uint16_t> Dos::Impl::new_handle(std::unique_ptr<OpenFileEntry> opened) {
  auto table = handle_table();
  const auto free_handle = std::find(table.begin(), table.end(), UNUSED);
  auto slot = std::find(files.begin(), files.end(), nullptr);
  // The limit on files counts only when the list would have to grow; an empty slot may be used
  // again even when the list has reached it.
  if (free_handle == table.end() || (slot == files.end() && files.size() >= dos.settings().files)) {
    if (opened->file) (void)opened->file->close();
    return fail(DosError::too_many_open_files);
  }
  // Growing the list may move it, so the iterator must be taken from `insert`. `free_handle` is
  // not affected, as it points into the PSP.
  if (slot == files.end()) slot = files.insert(files.end(), nullptr);
  opened->references = 1;
  opened->owner = dos.current_psp();
  *slot = std::move(opened);
  *free_handle = static_cast<std::uint8_t>(slot - files.begin());
  return static_cast<std::uint16_t>(free_handle - table.begin());
}

DosResult<void> Dos::Impl::close_handle(std::uint16_t handle) {
  auto opened = entry(handle);
  if (!opened) return fail(opened.error());
  // The index has to be read before the byte is overwritten, since it is needed below to free the
  // slot.
  const std::uint8_t index = handle_table()[handle];
  handle_table()[handle] = UNUSED;
  OpenFileEntry& file = **opened;
  // Other handles still use the entry, so the file stays open. After a duplicate the count is 2;
  // the first close makes it 1 and returns here, the second makes it 0 and closes.
  if (--file.references > 0) return {};
  DosResult<void> result;
  // An error from closing is reported, yet the handle and its entry are gone all the same, so the
  // close cannot be tried again.
  if (file.file) result = file.file->close();
  files[index].reset();
  return result;
}

// Files opened through FCBs count too. Paths are compared exactly, so `path` must be upper case
// and relative to the volume. The device test is needed because a device entry has drive 0 and an
// empty path and would otherwise pass for the root of A.
bool Dos::Impl::held_open(int drive, std::string_view path) const {
  return std::any_of(files.begin(), files.end(), [&](const auto& file) {
    return file && file->device == Device::none && file->drive == drive && file->path == path;
  });
}

bool Dos::is_open(char drive, std::string_view path) const {
  return impl_->held_open(drive - 'A', path);
}

namespace {

// Volume and file stay null, which is why each call must look at `device` before it uses either.
std::unique_ptr<OpenFileEntry> device_entry(Device device, std::uint16_t mode) {
  auto opened = std::make_unique<OpenFileEntry>();
  opened->device = device;
  opened->mode = mode;
  return opened;
}

}  // namespace

// The entry starts with no references and no owner; whoever puts it into `files` sets both. Its
// share in the volume keeps that object alive for as long as the file is open.
std::unique_ptr<OpenFileEntry> file_entry(const ResolvedPath& where, std::shared_ptr<Volume> volume,
                                          std::unique_ptr<OpenFile> file, std::uint16_t mode) {
  auto opened = std::make_unique<OpenFileEntry>();
  opened->drive = where.drive;
  opened->path = where.path;
  opened->volume = std::move(volume);
  opened->file = std::move(file);
  opened->mode = mode;
  return opened;
}

namespace {

// A file that someone else holds open may not be emptied under them.
bool truncation_refused(const Dos::Impl& dos, const ResolvedPath& where) {
  // The process that asks is not excepted: its own open handle on the file refuses the create as
  // well.
  return dos.held_open(where.drive, where.path);
}

}  // namespace

// Devices are settled before a volume is looked up, so opening one works whatever disk is in the
// drive.
DosReply Dos::Impl::open(const DosCall& call) {
  auto where = resolve(call.path);
  if (!where) return error_reply(where.error());
  if (where->device != Device::none) {
    auto handle = new_handle(device_entry(where->device, call.mode));
    return handle ? ok(*handle) : error_reply(handle.error());
  }
  if ((call.mode & OPEN_ACCESS_MASK) > OPEN_READ_WRITE) return error_reply(DosError::invalid_access);
  auto disk = volume(where->drive);
  if (!disk) return error_reply(disk.error());
  if (for_writing(call.mode) && (*disk)->write_protected()) return error_reply(DosError::write_protected);
  auto file = (*disk)->open(where->path, for_writing(call.mode));
  if (!file) return error_reply(file.error());
  auto handle = new_handle(file_entry(*where, *disk, std::move(*file), call.mode));
  return handle ? ok(*handle) : error_reply(handle.error());
}

DosReply Dos::Impl::create(const DosCall& call) {
  auto where = resolve(call.path);
  if (!where) return error_reply(where.error());
  if (where->device != Device::none) {
    auto handle = new_handle(device_entry(where->device, OPEN_READ_WRITE));
    return handle ? ok(*handle) : error_reply(handle.error());
  }
  auto disk = volume(where->drive);
  if (!disk) return error_reply(disk.error());
  if ((*disk)->write_protected()) return error_reply(DosError::write_protected);
  // Protection and other holders are checked before the volume's create, because that call empties
  // a file that already exists.
  if (truncation_refused(*this, *where)) return error_reply(DosError::sharing_violation);
  // The mask keeps read-only, hidden, system and archive and drops the label and directory bits:
  // 31h becomes 21h.
  auto file = (*disk)->create(where->path, static_cast<std::uint8_t>(call.attributes & 0x27));
  if (!file) return error_reply(file.error());
  auto handle = new_handle(file_entry(*where, *disk, std::move(*file), OPEN_READ_WRITE));
  return handle ? ok(*handle) : error_reply(handle.error());
}

// Finds out whether the name exists, then hands the work to `open` or `create` and notes in CX
// which of the three outcomes it was. A device name counts as existing.
DosReply Dos::Impl::extended_open(const DosCall& call) {
  auto where = resolve(call.path);
  if (!where) return error_reply(where.error());
  bool exists = where->device != Device::none;
  if (!exists) {
    auto disk = volume(where->drive);
    if (!disk) return error_reply(disk.error());
    exists = static_cast<bool>((*disk)->stat(where->path));
  }
  DosCall plain = call;
  plain.mode = static_cast<std::uint16_t>(call.mode & 0xFF);
  DosReply reply;
  if (exists) {
    // The low four bits decide about a file that is there, and the create bit further down about
    // one that is not; each is ignored in the other case.
    switch (call.action & 0x0F) {
      case ACTION_OPEN_IF_PRESENT:
        reply = open(plain);
        reply.cx = OPENED;
        break;
      case ACTION_REPLACE_IF_PRESENT:
        reply = create(plain);
        reply.cx = REPLACED;
        break;
      default:
        return error_reply(DosError::file_exists);
    }
  } else {
    if (!(call.action & ACTION_CREATE_IF_ABSENT)) return error_reply(DosError::file_not_found);
    reply = create(plain);
    reply.cx = CREATED;
  }
  // On failure `value` holds an error code and not a handle, so the lookup below must not be
  // reached.
  if (reply.carry()) return reply;
  // Opened through a create, the file still gets the access that was asked for.
  if (auto opened = entry(static_cast<std::uint16_t>(reply.value))) (*opened)->mode = plain.mode;
  return reply;
}

DosReply Dos::Impl::read(const DosCall& call) {
  auto opened = entry(call.handle);
  if (!opened) return error_reply(opened.error());
  OpenFileEntry& file = **opened;
  if ((file.mode & OPEN_ACCESS_MASK) == OPEN_WRITE) return error_reply(DosError::access_denied);
  if (file.device == Device::null) return ok(0);
  if (file.device == Device::console) {
    // Two bytes are kept for the line end: a 128-byte buffer asks for 126 characters. With a
    // buffer of 2 or less, one character is asked for, and the `min` below keeps the copy within
    // the buffer.
    const std::string line = dos.buffered_input(call.buffer.size() > 2 ? call.buffer.size() - 2 : 1) + "\r\n";
    const std::size_t count = std::min(line.size(), call.buffer.size());
    std::memcpy(call.buffer.data(), line.data(), count);
    return ok(static_cast<std::uint32_t>(count));
  }
  auto count = file.file->read(file.position, call.buffer);
  if (!count) return error_reply(count.error());
  // The pointer moves by what was read, not by what was asked for, so a short read leaves it right
  // for the next call.
  file.position += static_cast<std::uint32_t>(*count);
  return ok(static_cast<std::uint32_t>(*count));
}

DosReply Dos::Impl::write(const DosCall& call) {
  auto opened = entry(call.handle);
  if (!opened) return error_reply(opened.error());
  OpenFileEntry& file = **opened;
  if ((file.mode & OPEN_ACCESS_MASK) == OPEN_READ) return error_reply(DosError::access_denied);
  if (file.device == Device::null) return ok(static_cast<std::uint32_t>(call.data.size()));
  if (file.device == Device::console) {
    dos.console_output({reinterpret_cast<const char*>(call.data.data()), call.data.size()});
    // As with BREAK OFF, a Ctrl-C typed while the program ran is seen at its next console output.
    dos.check_break();
    return ok(static_cast<std::uint32_t>(call.data.size()));
  }
  // Tested on each write and not just at opening, since protection may have changed while the file
  // was open.
  if (file.volume->write_protected()) return error_reply(DosError::write_protected);
  // A write of nothing sets the file's size to the file pointer, as DOS does.
  if (call.data.empty()) {
    // With the pointer at 100, a 300-byte file is cut to 100 bytes and a 50-byte file grows to
    // 100. The pointer itself does not move.
    auto resized = file.file->resize(file.position);
    return resized ? ok(0) : error_reply(resized.error());
  }
  auto count = file.file->write(file.position, call.data);
  if (!count) return error_reply(count.error());
  file.position += static_cast<std::uint32_t>(*count);
  return ok(static_cast<std::uint32_t>(*count));
}

DosReply Dos::Impl::seek(const DosCall& call) {
  auto opened = entry(call.handle);
  if (!opened) return error_reply(opened.error());
  OpenFileEntry& file = **opened;
  if (file.device != Device::none) return ok(0);
  // The sum is made in signed 64 bits so that a target before the start shows as negative: from
  // position 10, a move of -20 gives -10 and is refused, with the pointer left where it was.
  std::int64_t base = 0;
  switch (static_cast<SeekFrom>(call.subfunction)) {
    case SeekFrom::start:
      base = 0;
      break;
    case SeekFrom::current:
      base = file.position;
      break;
    case SeekFrom::end:
      base = file.file->size();
      break;
    default:
      return error_reply(DosError::invalid_function);
  }
  const std::int64_t target = base + call.offset;
  if (target < 0) return error_reply(DosError::seek_error);
  file.position = static_cast<std::uint32_t>(target);
  return ok(file.position);
}

DosReply Dos::Impl::file_datetime(const DosCall& call) {
  auto opened = entry(call.handle);
  if (!opened) return error_reply(opened.error());
  OpenFileEntry& file = **opened;
  // This comes before the subfunction is looked at, so a device answers 0 to each of them.
  if (file.device != Device::none) return ok(0);
  if (call.subfunction == 0) return ok(file.file->datetime().packed);
  if (call.subfunction != 1) return error_reply(DosError::invalid_function);
  auto result = file.file->set_datetime(DosDateTime{call.datetime});
  return result ? ok() : error_reply(result.error());
}

DosReply Dos::Impl::duplicate(const DosCall& call) {
  auto opened = entry(call.handle);
  if (!opened) return error_reply(opened.error());
  auto table = handle_table();
  const std::uint8_t index = table[call.handle];
  std::uint16_t target = 0;
  if (call.function == DosFunction::duplicate) {
    const auto free_handle = std::find(table.begin(), table.end(), UNUSED);
    if (free_handle == table.end()) return error_reply(DosError::too_many_open_files);
    target = static_cast<std::uint16_t>(free_handle - table.begin());
  } else {
    target = call.handle2;
    if (target >= HANDLES) return error_reply(DosError::invalid_handle);
    // Without this early return the handle would be closed below, and its table byte would then be
    // set to an entry that may be gone.
    if (target == call.handle) return ok(target);
    // If the target already shares this entry, the count goes from 2 to 1 and back to 2, so the
    // entry survives. An error from the old file's close is not passed on.
    if (table[target] != UNUSED) (void)close_handle(target);
  }
  table[target] = index;
  ++(*opened)->references;
  return ok(target);
}

DosReply Dos::Impl::commit_handle(const DosCall& call) {
  auto opened = entry(call.handle);
  if (!opened) return error_reply(opened.error());
  if ((*opened)->device != Device::none) return ok();
  auto result = (*opened)->file->commit();
  return result ? ok() : error_reply(result.error());
}

void Dos::close_process_files(std::uint16_t psp) {
  const std::uint16_t current = current_psp_;
  // `entry` and `close_handle` work on the current process, so the ending one is made current for
  // the loop and the former one put back afterwards.
  current_psp_ = psp;
  for (std::uint16_t handle = 0; handle < HANDLES; ++handle) {
    auto opened = impl_->entry(handle);
    // Only what this process opened itself: a handle it inherited stays open for its parent.
    if (opened && (*opened)->device == Device::none && (*opened)->owner == psp)
      (void)impl_->close_handle(handle);
  }
  current_psp_ = current;
  // No handle leads to a file opened through an FCB, so the loop above cannot find these and the
  // whole table is searched by owner.
  for (auto& file : impl_->files) {
    if (file && file->through_fcb && file->owner == psp) {
      (void)file->file->close();
      file.reset();
    }
  }
}

}  // namespace platform
