#pragma once
// The machine's one megabyte of memory. It holds what the system addresses by segment and offset: the
// chain of memory blocks, the DOS tables, processes' PSPs, the monitor's blocks and the text screen.
// Everything else is an ordinary C++ object.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string_view>

namespace platform {

struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  std::uint32_t packed() const { return (std::uint32_t(segment) << 16) | offset; }
  static FarPtr from_packed(std::uint32_t value) {
    return {static_cast<std::uint16_t>(value >> 16), static_cast<std::uint16_t>(value & 0xFFFF)};
  }
  bool operator==(const FarPtr&) const = default;
};

class Memory {
 public:
  static constexpr std::uint32_t SIZE = 0x100000;

  // The wrap-around above 1 MB is there too, as with the A20 line open. The bytes come zeroed from the
  // host, page by page as they are first touched, so a machine that boots touches only what it uses.
  Memory() : bytes_(static_cast<std::uint8_t*>(std::calloc(BYTES, 1))) {
    if (!bytes_) throw std::bad_alloc();
  }

  static std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
    return (std::uint32_t(segment) << 4) + offset;
  }

  std::span<std::uint8_t> span(std::uint16_t segment, std::uint16_t offset, std::size_t length);
  std::span<std::uint8_t> span(FarPtr at, std::size_t length) { return span(at.segment, at.offset, length); }

  std::uint8_t byte(std::uint16_t segment, std::uint16_t offset) const;
  void set_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
  std::uint16_t word(std::uint16_t segment, std::uint16_t offset) const;
  void set_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
  FarPtr far_ptr(std::uint16_t segment, std::uint16_t offset) const;
  void set_far_ptr(std::uint16_t segment, std::uint16_t offset, FarPtr value);
  void write_text(std::uint16_t segment, std::uint16_t offset, std::string_view text);

  // A layout struct that lies in memory: its fields are byte arrays, so any address will do.
  template <typename Layout>
  Layout& at(std::uint16_t segment, std::uint16_t offset) {
    return *reinterpret_cast<Layout*>(span(segment, offset, sizeof(Layout)).data());
  }

 private:
  static constexpr std::size_t BYTES = SIZE + 0x10000;
  struct Free {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
};

}  // namespace platform
