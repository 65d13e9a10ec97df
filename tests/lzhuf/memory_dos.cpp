/*
 * Answers DOS file calls from two maps: one holds each file's bytes and its planned failures by
 * name, the other gives each open handle a name and a position. Open and create are handled by
 * path and add a handle, while the other functions start from a handle and reach the file through
 * its name. Two handles on one name therefore share the bytes but not the position.
 */
#include "memory_dos.h"

#include <algorithm>

using platform::DosError;
using platform::DosFunction;
using platform::DosReply;

MemoryDos::MemoryDos() {
  handles_[1] = {"CON"};
}

DosReply MemoryDos::opened(const std::string& name) {
  // Takes the lowest number from 5 up that is not in use, so a closed handle's number is given out
  // again.
  std::uint16_t handle = 5;
  while (handles_.contains(handle)) ++handle;
  handles_[handle] = {name};
  return {.value = handle};
}

DosReply MemoryDos::serve(platform::DosCall& call) {
  if (call.function == DosFunction::open) {
    if (!files_.contains(call.path)) return {.error = DosError::file_not_found};
    return opened(call.path);
  }
  if (call.function == DosFunction::create) {
    // Clears just the bytes: a capacity, bad byte or write error set beforehand stays in force for
    // the created file.
    files_[call.path].bytes.clear();
    return opened(call.path);
  }
  const auto open = handles_.find(call.handle);
  if (open == handles_.end()) return {.error = DosError::invalid_handle};
  File& file = files_[open->second.name];
  std::size_t& position = open->second.position;
  switch (call.function) {
    case DosFunction::read: {
      const std::size_t count =
          std::min(call.buffer.size(), file.bytes.size() - std::min(position, file.bytes.size()));
      if (file.bad_byte && *file.bad_byte >= position &&
          *file.bad_byte < position + std::max<std::size_t>(count, 1)) {
        // The fault is used up here, so repeating the same read succeeds.
        file.bad_byte.reset();
        return {.error = DosError::read_fault};
      }
      std::copy_n(file.bytes.begin() + static_cast<std::ptrdiff_t>(position), count, call.buffer.begin());
      position += count;
      return {.value = static_cast<std::uint32_t>(count)};
    }
    case DosFunction::write: {
      if (file.write_error != DosError::none) return {.error = file.write_error};
      if (call.data.empty()) {
        file.bytes.resize(position);
        return {};
      }
      // With a capacity of 10 and the position at 8, writing 5 bytes stores 2 and answers 2,
      // without an error.
      const std::size_t room = file.capacity > position ? file.capacity - position : 0;
      const std::size_t count = std::min(call.data.size(), room);
      if (file.bytes.size() < position + count) file.bytes.resize(position + count);
      std::copy_n(call.data.begin(), count, file.bytes.begin() + static_cast<std::ptrdiff_t>(position));
      position += count;
      return {.value = static_cast<std::uint32_t>(count)};
    }
    case DosFunction::seek: {
      const std::int64_t base = call.subfunction == 0   ? 0
                                : call.subfunction == 1 ? static_cast<std::int64_t>(position)
                                                        : static_cast<std::int64_t>(file.bytes.size());
      if (base + call.offset < 0) return {.error = DosError::seek_error};
      position = static_cast<std::size_t>(base + call.offset);
      return {.value = static_cast<std::uint32_t>(position)};
    }
    case DosFunction::close:
      handles_.erase(open);
      return {};
    default:
      return {.error = DosError::invalid_function};
  }
}
