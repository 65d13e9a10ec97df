/*
 * Sets up DOS's tables in the PC's memory and passes each INT 21h request to the routine that
 * carries it out. The request goes by reference, so results too large for the reply, such as a
 * directory path, travel back through it. Handlers are kept in two maps by far address, and the
 * constructor enters the kernel there as well, so a caller can reach it by the address in the
 * vector. Attaching a drive rebuilds the drive tables, which must therefore exist first.
 */
#include <cstring>

#include "platform/dos/dos_impl.h"

namespace platform {

using namespace layout;

void initialise_memory(Memory& memory, bool upper_memory);

namespace {

// Where DOS's own handlers would lie, so that 35h has an address to give.
constexpr std::uint32_t DOS_INT21_ADDRESS = 0x00C9'0FA0;
constexpr std::uint32_t DOS_INT2F_ADDRESS = 0x00C9'1000;

}  // namespace

// The order of the steps counts: memory is laid out before the tables are written into it, and the
// system PSP comes last because it is allocated from that memory. The handler keeps `this`, so the
// object must stay where it was built.
Dos::Dos(Pc& pc, ProgramTable programs, DosSettings settings)
    : pc_(pc), settings_(settings), impl_(std::make_unique<Impl>(*this, std::move(programs))) {
  register_int21_entry(DOS_INT21_ADDRESS, [this](DosCall& request) { return kernel(request); });
  // DOS's INT 2Fh answers nothing: every multiplex id is free and no Windows is running.
  register_int2f_entry(DOS_INT2F_ADDRESS, [](Registers&) {});
  // Each vector starts at the address just registered, so a lookup through it finds DOS's own
  // handler until something else is put there.
  vector21_ = DOS_INT21_ADDRESS;
  vector2f_ = DOS_INT2F_ADDRESS;
  initialise_memory(pc_.memory, settings_.upper_memory);
  impl_->write_tables();
  make_system_psp();
}

// DOS reads program files before any program runs, and its reads need a handle table: it has a PSP
// of its own, which owns nothing else.
void Dos::make_system_psp() {
  // Sizes are in paragraphs of 16 bytes, so 10h is the 256 bytes of a PSP. If there is no room,
  // the current PSP is left as it was.
  auto segment = allocate(0x10);
  if (!segment) return;
  auto psp = memory().span(*segment, 0, 256);
  std::fill(psp.begin(), psp.end(), 0);
  // FFh marks a handle as unused. Left at the zeros of the fill above, all 20 handles would point
  // to the first entry of the file table.
  std::fill(psp.begin() + 0x18, psp.begin() + 0x18 + 20, 0xFF);
  // The paragraph before an allocated block is its memory control block, whose word at offset 1
  // names the owner. The value 8 marks the block as belonging to DOS, so it is not taken for a
  // program's memory.
  memory().set_word(static_cast<std::uint16_t>(*segment - 1), 1, 8);
  current_psp_ = *segment;
}

// Defined here, where `Impl` is a complete type, as the `unique_ptr` needs that to delete it.
Dos::~Dos() = default;

// These calls go through `int21`, whereas those from `kernel_calls` go straight to the kernel and
// pass by whatever is registered in front of it.
DosCalls Dos::calls() {
  return DosCalls([this](DosCall& request) { return int21(request); });
}

// Registering an address a second time replaces the handler that was there.
void Dos::register_int21_entry(std::uint32_t address, Int21Handler handler) {
  int21_entries_[address] = std::move(handler);
}

void Dos::register_int2f_entry(std::uint32_t address, Int2FHandler handler) {
  int2f_entries_[address] = std::move(handler);
}

// A vector that points where no code was registered would crash a PC; here it is DOS's error 1.
DosReply Dos::call_int21_entry(std::uint32_t address, DosCall& request) {
  const auto entry = int21_entries_.find(address);
  if (entry == int21_entries_.end()) return error_reply(DosError::invalid_function);
  return entry->second(request);
}

void Dos::call_int2f_entry(std::uint32_t address, Registers& registers) {
  const auto entry = int2f_entries_.find(address);
  // An unknown address leaves the registers unchanged, which to the caller looks the same as DOS's
  // own empty handler.
  if (entry != int2f_entries_.end()) entry->second(registers);
}

// The address is looked up on each call and not here, so a handler registered later under it is
// still found.
DosCalls Dos::calls_at(std::uint32_t address) {
  return DosCalls([this, address](DosCall& request) { return call_int21_entry(address, request); });
}

DosCalls Dos::kernel_calls() {
  return DosCalls([this](DosCall& request) { return kernel(request); });
}

std::uint8_t Dos::major_version() const {
  // The OS/2 setting overrides the configured version, since a DOS session there reports 20.
  return settings_.os2_box ? 20 : settings_.major_version;
}

CountryInfo Dos::country() const {
  // A country code without an entry of its own is no error and gets the default formats.
  switch (settings_.country) {
    case 44:
      return {1, '/', ':', false, ',', '.'};
    case 46:
      return {2, '-', '.', false, ' ', ','};
    default:
      return {0, '-', ':', true, ',', '.'};
  }
}

void Dos::Impl::write_tables() {
  Memory& memory = dos.memory();
  // The word just before the list of lists holds the segment of the first memory control block,
  // where a walk through memory starts.
  memory.set_word(DOS_SEGMENT, LIST_OF_LISTS - 2, FIRST_MCB);
  const bool os2 = dos.settings().os2_box;
  // FFFFh:FFFFh is the end mark of a chain, so under plain DOS the list of drive parameter blocks
  // begins empty and is filled as drives are attached. In the OS/2 case the pointer stays 0:0,
  // because `write_drive_tables` returns before it would set it.
  memory.set_far_ptr(DOS_SEGMENT, LIST_OF_LISTS + 0x00, os2 ? FarPtr{0, 0} : FarPtr{0xFFFF, 0xFFFF});
  memory.set_far_ptr(DOS_SEGMENT, LIST_OF_LISTS + 0x16,
                     os2 ? FarPtr{0xFFFF, 0xFFFF} : FarPtr{DOS_SEGMENT, CDS_ARRAY});
  memory.set_byte(DOS_SEGMENT, LIST_OF_LISTS + 0x20, 0);
  memory.set_byte(DOS_SEGMENT, LIST_OF_LISTS + 0x21, 26);
  // The chain of character devices, from the NUL header on: next driver, attributes, strategy,
  // interrupt, name. Programs that must leave devices alone read their names here.
  struct DeviceHeader {
    std::uint16_t offset;
    std::uint16_t attributes;
    const char* name;
  };
  // Each header is 18 bytes: 4 for the link, three words, and 8 for the name, which is why the
  // offsets go up by 18 and the name starts at 0Ah. Names are padded with blanks to the full 8.
  static constexpr DeviceHeader devices[] = {
      {NUL_DEVICE, 0x8004, "NUL     "},        {DEVICE_CHAIN, 0x8013, "CON     "},
      {DEVICE_CHAIN + 18, 0x8000, "AUX     "}, {DEVICE_CHAIN + 36, 0xA0C0, "PRN     "},
      {DEVICE_CHAIN + 54, 0x8008, "CLOCK$  "}, {DEVICE_CHAIN + 72, 0x8000, "COM1    "},
      {DEVICE_CHAIN + 90, 0xA0C0, "LPT1    "}};
  for (std::size_t i = 0; i < std::size(devices); ++i) {
    const DeviceHeader& device = devices[i];
    // Each header points to the one after it in the array, so array order is chain order, and the
    // last gets the end mark.
    const FarPtr next =
        i + 1 < std::size(devices) ? FarPtr{DOS_SEGMENT, devices[i + 1].offset} : FarPtr{0xFFFF, 0xFFFF};
    memory.set_far_ptr(DOS_SEGMENT, device.offset, next);
    memory.set_word(DOS_SEGMENT, static_cast<std::uint16_t>(device.offset + 4), device.attributes);
    memory.write_text(DOS_SEGMENT, static_cast<std::uint16_t>(device.offset + 0x0A), device.name);
  }
  for (int drive = 0; drive < 26; ++drive) {
    set_current_directory(drive, "");
    // The flags word stays 0 for a drive that is not attached; `write_drive_tables` sets it when
    // one is.
    memory.set_word(DOS_SEGMENT, static_cast<std::uint16_t>(CDS_ARRAY + drive * CDS_ENTRY + 0x43), 0);
    memory.set_word(DOS_SEGMENT, static_cast<std::uint16_t>(CDS_ARRAY + drive * CDS_ENTRY + 0x4F), 2);
  }
  // Comes after the loop, so that the current drive is chosen once all 26 directory entries have
  // been written.
  set_current_drive(dos.settings().boot_drive - 'A');
}

// Rebuilds the chain of drive parameter blocks: one for each drive that is attached, in drive order.
void Dos::Impl::write_drive_tables(int drive) {
  Memory& memory = dos.memory();
  const auto cds = static_cast<std::uint16_t>(CDS_ARRAY + drive * CDS_ENTRY);
  // The drive's entry in the current directory structure is marked as present and pointed at its
  // parameter block. This is done in the OS/2 case too, and only the chain below is left out
  // there.
  memory.set_word(DOS_SEGMENT, static_cast<std::uint16_t>(cds + 0x43), CDS_PHYSICAL);
  const auto dpb = static_cast<std::uint16_t>(DPB_ARRAY + drive * DPB_ENTRY);
  memory.set_far_ptr(DOS_SEGMENT, static_cast<std::uint16_t>(cds + 0x45), {DOS_SEGMENT, dpb});
  if (dos.settings().os2_box) return;

  FarPtr next{0xFFFF, 0xFFFF};
  std::uint8_t count = 0;
  // Going from Z down to A means each block can be linked to the one built just before it. With A
  // and C attached, C is written first with the end mark, A then points to C, and `next` ends as
  // A, the head of the list.
  for (int letter = 25; letter >= 0; --letter) {
    if (!drives[static_cast<std::size_t>(letter)]) continue;
    ++count;
    const auto block = static_cast<std::uint16_t>(DPB_ARRAY + letter * DPB_ENTRY);
    auto bytes = memory.span(DOS_SEGMENT, block, DPB_ENTRY);
    // Blocks are rebuilt whole on each attachment, so a link from an earlier and shorter chain
    // cannot remain.
    std::memset(bytes.data(), 0, DPB_ENTRY);
    bytes[0x00] = static_cast<std::uint8_t>(letter);
    bytes[0x01] = static_cast<std::uint8_t>(letter);
    memory.set_word(DOS_SEGMENT, static_cast<std::uint16_t>(block + 0x02), 512);
    bytes[0x17] = drives[static_cast<std::size_t>(letter)]->fixed ? 0xF8 : 0xF0;
    memory.set_far_ptr(DOS_SEGMENT, static_cast<std::uint16_t>(block + 0x19), next);
    next = {DOS_SEGMENT, block};
  }
  memory.set_far_ptr(DOS_SEGMENT, LIST_OF_LISTS, next);
  memory.set_byte(DOS_SEGMENT, LIST_OF_LISTS + 0x20, count);
}

void Dos::attach_drive(char letter, Drive drive) {
  // The letter must be an upper-case A to Z, as the result is used as an index without a check.
  const int index = letter - 'A';
  impl_->drives[static_cast<std::size_t>(index)] = std::move(drive);
  // The drive has to be in its slot before this call, which reads the slots to build the chain.
  impl_->write_drive_tables(index);
}

// Most cases set `reply` and break, so that a failure is recorded as the extended error at the
// end. Those that return at once pass that step by, because they report no error or report it in
// their own way.
DosReply Dos::kernel(DosCall& request) {
  Impl& dos = *impl_;
  DosReply reply;
  switch (request.function) {
    case DosFunction::flush_buffers:
      // Writes reach the host at once; what is left is the host's own write-back. DOS gives no error
      // here, but the system's programs hear of a failed one and do not count their files as safe.
      for (const std::optional<Drive>& drive : dos.drives) {
        if (!drive) continue;
        const std::shared_ptr<Volume> volume = drive->media();
        if (!volume) continue;
        // The remaining drives are still flushed after a failure, and the first error is the one
        // kept: if A and C both fail, the reply carries A's.
        if (auto flushed = volume->flush(); !flushed && reply.error == DosError::none)
          reply.error = flushed.error();
      }
      return reply;
    case DosFunction::select_disk:
      // A drive that is not attached is ignored without an error, as the call has no way to report
      // one; a program finds out by asking for the current disk afterwards.
      if (request.drive < 26 && dos.drives[request.drive]) dos.set_current_drive(request.drive);
      reply.value = 26;
      return reply;
    case DosFunction::current_disk:
      reply.value = static_cast<std::uint32_t>(dos.current_drive());
      return reply;
    case DosFunction::set_dta:
      // The span keeps the length of the caller's buffer, and that length is what `put_found`
      // checks before it writes.
      dos.dta = request.buffer;
      return reply;
    case DosFunction::get_dta:
      request.buffer = dos.dta;
      return reply;
    case DosFunction::fcb_open:
    case DosFunction::fcb_close:
    case DosFunction::fcb_find_first:
    case DosFunction::fcb_find_next:
    case DosFunction::fcb_delete:
    case DosFunction::fcb_create:
    case DosFunction::fcb_rename:
      reply = dos.fcb(request);
      // FCB calls say only done or not done in AL, so the same extended error is recorded whatever
      // the cause was.
      if (reply.al != 0) set_extended_error({code(DosError::file_not_found), 8, 3, 2});
      return reply;
    case DosFunction::drive_allocation:
      reply = dos.drive_allocation(request);
      break;
    case DosFunction::disk_free:
      reply = dos.disk_free(request);
      break;
    case DosFunction::make_directory:
      reply = dos.make_directory(request);
      break;
    case DosFunction::remove_directory:
      reply = dos.remove_directory(request);
      break;
    case DosFunction::change_directory:
      reply = dos.change_directory(request);
      break;
    case DosFunction::create:
      reply = dos.create(request);
      break;
    case DosFunction::open:
      reply = dos.open(request);
      break;
    case DosFunction::close: {
      auto closed = dos.close_handle(request.handle);
      if (!closed) reply = error_reply(closed.error());
      break;
    }
    case DosFunction::read:
      reply = dos.read(request);
      break;
    case DosFunction::write:
      reply = dos.write(request);
      break;
    case DosFunction::remove:
      reply = dos.remove(request);
      break;
    case DosFunction::seek:
      reply = dos.seek(request);
      break;
    case DosFunction::attributes:
      reply = dos.attributes(request);
      break;
    case DosFunction::duplicate:
    case DosFunction::force_duplicate:
      reply = dos.duplicate(request);
      break;
    case DosFunction::current_directory: {
      // Drive 0 means the current one and 1 means A, so 3 becomes index 2, which is C.
      const int drive = request.drive == 0 ? dos.current_drive() : request.drive - 1;
      if (drive < 0 || drive >= 26 || !dos.drives[static_cast<std::size_t>(drive)]) {
        reply = error_reply(DosError::invalid_drive);
        break;
      }
      const std::string path = dos.current_directory(drive);
      // An empty buffer must be skipped, since its size minus 1 would wrap round to a huge number.
      // Otherwise one byte is kept for the closing zero: a 64-byte buffer takes at most 63
      // characters, and a longer path is cut.
      if (!request.buffer.empty()) {
        const std::size_t count = std::min(path.size(), request.buffer.size() - 1);
        std::memcpy(request.buffer.data(), path.data(), count);
        request.buffer[count] = 0;
      }
      break;
    }
    case DosFunction::exec:
      reply = dos.exec(request);
      break;
    case DosFunction::find_first:
      reply = dos.find_first(request);
      break;
    case DosFunction::find_next:
      reply = dos.find_next(request);
      break;
    case DosFunction::rename:
      reply = dos.rename(request);
      break;
    case DosFunction::file_datetime:
      reply = dos.file_datetime(request);
      break;
    case DosFunction::commit:
      reply = dos.commit_handle(request);
      break;
    case DosFunction::media_id:
      reply = dos.media_id(request);
      break;
    case DosFunction::extended_open:
      reply = dos.extended_open(request);
      break;
    default:
      reply = error_reply(DosError::invalid_function);
  }
  // Errors from all the cases that break meet here, so a program that asks for the extended error
  // gets the code of the call that just failed. A call that succeeds does not clear the earlier
  // record.
  if (reply.carry()) set_extended_error({code(reply.error), 1, 1, 1});
  return reply;
}

}  // namespace platform
