/*
 * Reads and writes the machine's memory by segment and offset, which linear turns into an index
 * into one byte array. Words are stored low byte first, and far pointers are built from two words.
 */
#include "platform/pc/memory.h"

#include <stdexcept>

namespace platform {

std::span<std::uint8_t> Memory::span(std::uint16_t segment, std::uint16_t offset, std::size_t length) {
  const std::uint32_t start = linear(segment, offset);
  // A range may end exactly at BYTES; one byte more throws.
  if (start + length > BYTES) throw std::out_of_range("memory access beyond the address space");
  return {bytes_.get() + start, length};
}

std::uint8_t Memory::byte(std::uint16_t segment, std::uint16_t offset) const {
  return bytes_[linear(segment, offset)];
}

void Memory::set_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  bytes_[linear(segment, offset)] = value;
}

std::uint16_t Memory::word(std::uint16_t segment, std::uint16_t offset) const {
  const std::uint32_t at = linear(segment, offset);
  return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
}

void Memory::set_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  const std::uint32_t at = linear(segment, offset);
  bytes_[at] = static_cast<std::uint8_t>(value);
  bytes_[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

FarPtr Memory::far_ptr(std::uint16_t segment, std::uint16_t offset) const {
  // The offset word lies first and the segment word two bytes above it. The cast keeps the sum
  // within 16 bits, so from offset FFFEh the segment is read at offset 0.
  return {word(segment, static_cast<std::uint16_t>(offset + 2)), word(segment, offset)};
}

void Memory::set_far_ptr(std::uint16_t segment, std::uint16_t offset, FarPtr value) {
  set_word(segment, offset, value.offset);
  set_word(segment, static_cast<std::uint16_t>(offset + 2), value.segment);
}

void Memory::write_text(std::uint16_t segment, std::uint16_t offset, std::string_view text) {
  // Asking for the whole range first means that text which does not fit throws before any byte is
  // changed. No terminator is added.
  auto target = span(segment, offset, text.size());
  for (std::size_t i = 0; i < text.size(); ++i) target[i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace platform
