#pragma once
// The DPMI host's services that the desktop's programs use: a simulated real-mode interrupt, selectors
// for real-mode segments, and real-mode callbacks. A selector here stands for a real-mode segment; what
// lies at selector:offset is the one megabyte of the machine.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/pc/little_endian.h"

namespace platform {
class Dos;
}

namespace platform::windows {

class Turn;

// The real-mode call structure of DPMI 0.9 (function 0300h and the real-mode callbacks): 50 bytes.
#pragma pack(push, 1)
struct RealModeCall {
  le32 EDI, ESI, EBP, RESERVED, EBX, EDX, ECX, EAX;
  le16 FLAGS, ES, DS, FS, GS, IP, CS, SP, SS;
};
#pragma pack(pop)
static_assert(sizeof(RealModeCall) == 50);

using Selector = std::uint16_t;

// What a real-mode callback runs: the structure holds the registers of the real-mode caller.
using RealModeCallback = std::function<void(RealModeCall&)>;

enum class DpmiError : std::uint16_t {
  descriptor_unavailable = 0x8011,
  callback_unavailable = 0x8015,
  invalid_selector = 0x8022,
  invalid_callback = 0x8024
};

class Dpmi {
 public:
  // With a turn, every service takes the machine's turn for itself (a Windows task holds none between
  // its calls); bytes() leaves that to its caller, who holds the turn while it uses the span.
  explicit Dpmi(Dos& dos, Turn* turn = nullptr);

  // 0300h: the interrupt as a real-mode program would issue it, with the structure's registers in and out.
  void simulate_real_mode_interrupt(std::uint8_t number, RealModeCall& call);

  // 0002h: a selector for a real-mode segment; 0001h gives it back.
  Selector segment_to_descriptor(std::uint16_t segment);
  bool free_descriptor(Selector selector);
  // The bytes at selector:offset. Nothing for a selector that was never given or was given back.
  std::optional<std::span<std::uint8_t>> bytes(Selector selector, std::uint16_t offset, std::size_t length);
  // Copies out of and into selector:offset, with the turn. False or nothing for a selector not given.
  std::optional<std::vector<std::uint8_t>> read(Selector selector, std::uint16_t offset, std::size_t length);
  bool write(Selector selector, std::uint16_t offset, std::span<const std::uint8_t> data);

  // 0303h: a real-mode address that runs `callback` when real-mode code far-calls it; 0304h frees it.
  std::uint32_t allocate_callback(RealModeCallback callback);
  bool free_callback(std::uint32_t address);

 private:
  Dos& dos_;
  Turn* turn_;
  std::map<Selector, std::uint16_t> selectors_;  // selector -> real-mode segment
  Selector next_selector_ = 0x0107;
  // Address -> callback. The entries that DOS keeps for the addresses share it, so that a callback
  // freed, or a host that has gone, is never run.
  std::shared_ptr<std::map<std::uint32_t, RealModeCallback>> callbacks_ =
      std::make_shared<std::map<std::uint32_t, RealModeCallback>>();
};

}  // namespace platform::windows
