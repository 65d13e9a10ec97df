/*
 * Lets Windows programs reach the real-mode side of the machine: they issue INT 2Fh, read and
 * write memory through selectors, and hand out addresses that real-mode code can call back.
 * Selectors are plain map entries that lead to a real-mode segment. Callbacks live in a shared
 * table, while DOS holds for each address an entry that looks the callback up at the moment of the
 * call. Register contents are copied between the 32-bit call structure and the 16-bit DOS
 * registers in both directions.
 */
#include "platform/windows/dpmi.h"

#include <algorithm>
#include <mutex>

#include "platform/dos/dos.h"
#include "platform/windows/turn.h"

namespace platform::windows {

namespace {

// Real-mode callbacks lie in a segment of their own, one address per callback.
constexpr std::uint16_t CALLBACK_SEGMENT = 0xF100;

// The machine's turn when the host has one; nothing to take otherwise.
class MaybeTurn {
 public:
  // Holds the turn from construction to the end of the scope, early returns included. Copying is
  // ruled out because a second object would unlock the same turn again.
  explicit MaybeTurn(Turn* turn) : turn_(turn) {
    if (turn_) turn_->lock();
  }
  ~MaybeTurn() {
    if (turn_) turn_->unlock();
  }
  MaybeTurn(const MaybeTurn&) = delete;
  MaybeTurn& operator=(const MaybeTurn&) = delete;

 private:
  Turn* turn_;
};

}  // namespace

Dpmi::Dpmi(Dos& dos, Turn* turn) : dos_(dos), turn_(turn) {}

// Only the general registers shown here and DS and ES travel; EBP, the flags and the other fields
// of the structure stay as the caller left them. Any other interrupt number returns with the
// structure unchanged.
void Dpmi::simulate_real_mode_interrupt(std::uint8_t number, RealModeCall& call) {
  if (number != 0x2F) return;  // the multiplex interrupt is the only one the desktop's programs issue
  const MaybeTurn turn(turn_);
  Registers registers;
  registers.ax = static_cast<std::uint16_t>(call.EAX.get());
  registers.bx = static_cast<std::uint16_t>(call.EBX.get());
  registers.cx = static_cast<std::uint16_t>(call.ECX.get());
  registers.dx = static_cast<std::uint16_t>(call.EDX.get());
  registers.si = static_cast<std::uint16_t>(call.ESI.get());
  registers.di = static_cast<std::uint16_t>(call.EDI.get());
  registers.ds = call.DS.get();
  registers.es = call.ES.get();
  dos_.int2f(registers);
  // A 16-bit handler cannot change the upper halves, so they are kept: EAX 12341600h with an
  // answer of 0A03h in AX becomes 12340A03h.
  const auto low_word = [](le32& field, std::uint16_t value) { field = (field.get() & 0xFFFF0000u) | value; };
  low_word(call.EAX, registers.ax);
  low_word(call.EBX, registers.bx);
  low_word(call.ECX, registers.cx);
  low_word(call.EDX, registers.dx);
  low_word(call.ESI, registers.si);
  low_word(call.EDI, registers.di);
  call.DS = registers.ds;
  call.ES = registers.es;
}

Selector Dpmi::segment_to_descriptor(std::uint16_t segment) {
  const Selector selector = next_selector_;
  // Steps of 8 leave the low three bits alone, which on the x86 are not part of a selector's
  // index: 0107h is followed by 010Fh. Asking twice for one segment gives two selectors, each to
  // be freed by itself.
  next_selector_ = static_cast<Selector>(next_selector_ + 8);
  selectors_[selector] = segment;
  return selector;
}

bool Dpmi::free_descriptor(Selector selector) {
  return selectors_.erase(selector) != 0;
}

std::optional<std::span<std::uint8_t>> Dpmi::bytes(Selector selector, std::uint16_t offset,
                                                   std::size_t length) {
  const auto found = selectors_.find(selector);
  if (found == selectors_.end()) return std::nullopt;
  return dos_.memory().span(found->second, offset, length);
}

std::optional<std::vector<std::uint8_t>> Dpmi::read(Selector selector, std::uint16_t offset,
                                                    std::size_t length) {
  const MaybeTurn turn(turn_);
  const auto span = bytes(selector, offset, length);
  if (!span) return std::nullopt;
  // A copy, because the span is only to be used while the turn is held, and that ends with this
  // function.
  return std::vector<std::uint8_t>(span->begin(), span->end());
}

bool Dpmi::write(Selector selector, std::uint16_t offset, std::span<const std::uint8_t> data) {
  const MaybeTurn turn(turn_);
  const auto span = bytes(selector, offset, data.size());
  if (!span) return false;
  std::copy(data.begin(), data.end(), span->begin());
  return true;
}

std::uint32_t Dpmi::allocate_callback(RealModeCallback callback) {
  const MaybeTurn turn(turn_);
  std::uint16_t offset = 0;
  // Takes the lowest free offset in steps of 4: 0, 4, 8 and so on. An address that was freed is
  // therefore given out again.
  while (callbacks_->contains(FarPtr{CALLBACK_SEGMENT, offset}.packed()))
    offset = static_cast<std::uint16_t>(offset + 4);
  const std::uint32_t address = FarPtr{CALLBACK_SEGMENT, offset}.packed();
  (*callbacks_)[address] = std::move(callback);
  // The monitor far-calls the address with the prompt in AX and the extra value in BX, and takes the
  // answer from AL: the callback sees them as the real-mode caller's registers.
  const std::weak_ptr<std::map<std::uint32_t, RealModeCallback>> table = callbacks_;
  // Holds only a weak reference, since the entry can outlive this host. When the table or the
  // callback has gone, the call returns with its registers unchanged.
  dos_.register_int2f_entry(address, [table, address](Registers& registers) {
    const auto callbacks = table.lock();
    if (!callbacks) return;
    const auto found = callbacks->find(address);
    if (found == callbacks->end()) return;
    RealModeCall call{};
    call.EAX = registers.ax;
    call.EBX = registers.bx;
    call.ECX = registers.cx;
    call.EDX = registers.dx;
    call.ESI = registers.si;
    call.EDI = registers.di;
    call.DS = registers.ds;
    call.ES = registers.es;
    // Run from a copy, so that a callback may free its own address without destroying the function
    // that is still executing.
    const RealModeCallback run = found->second;
    run(call);
    // Only AX goes back to the caller; what the callback does to the other registers is dropped.
    registers.ax = static_cast<std::uint16_t>(call.EAX.get());
  });
  return address;
}

// Removes the table entry only. The entry in DOS stays and finds nothing until the address is
// given out again.
bool Dpmi::free_callback(std::uint32_t address) {
  const MaybeTurn turn(turn_);
  return callbacks_->erase(address) != 0;
}

}  // namespace platform::windows
