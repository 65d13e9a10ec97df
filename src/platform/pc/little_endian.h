#pragma once
// Numbers as DOS lays them out in memory and in files: little-endian, with no alignment, so that a
// struct of these fields has exactly the size and offsets that the byte layout gives it.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace platform {

template <typename T>
class LittleEndian {
 public:
  LittleEndian() = default;
  LittleEndian(T value) { *this = value; }  // NOLINT(google-explicit-constructor): a stored number

  LittleEndian& operator=(T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes_[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }
  operator T() const { return get(); }  // NOLINT(google-explicit-constructor)
  T get() const {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value | (T(bytes_[i]) << (8 * i)));
    return value;
  }

 private:
  std::array<std::uint8_t, sizeof(T)> bytes_{};
};

using le16 = LittleEndian<std::uint16_t>;
using le32 = LittleEndian<std::uint32_t>;
static_assert(sizeof(le16) == 2 && sizeof(le32) == 4);

// A fixed-width text field, blank- or zero-padded by whoever fills it.
template <std::size_t N>
struct Chars {
  std::array<char, N> text{};

  std::string_view view() const { return {text.data(), N}; }
  void assign(std::string_view value, char pad = ' ') {
    text.fill(pad);
    if (!value.empty()) std::memcpy(text.data(), value.data(), value.size() < N ? value.size() : N);
  }
  bool operator==(const Chars&) const = default;
};

// Reads a layout struct from bytes and writes one back; the struct must be made of byte-sized parts.
template <typename Record>
Record record_from(std::span<const std::uint8_t> bytes) {
  Record record{};
  std::memcpy(&record, bytes.data(), sizeof(Record) < bytes.size() ? sizeof(Record) : bytes.size());
  return record;
}
template <typename Record>
std::span<const std::uint8_t> bytes_of(const Record& record) {
  return {reinterpret_cast<const std::uint8_t*>(&record), sizeof(Record)};
}
template <typename Record>
std::span<std::uint8_t> bytes_of(Record& record) {
  return {reinterpret_cast<std::uint8_t*>(&record), sizeof(Record)};
}

}  // namespace platform
