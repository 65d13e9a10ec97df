/*
 * Answers the engine's DOS calls from a map of byte vectors, which the tests can also read, damage
 * or replace directly. handle first deals with open, create, close and commit, then looks up the
 * handle for seek, read and write, which share its position. write numbers each attempt and
 * applies the faults a test has set before it stores any bytes.
 */
#include "memory_dos.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace keyfile::testing {

using platform::DosError;
using platform::DosFunction;
using platform::DosReply;

namespace {
constexpr std::uint32_t LARGEST_FILE = 16u << 20;
DosReply error(DosError e) {
  return {e, 0, 0, 0};
}
DosReply value(std::uint32_t v) {
  return {DosError::none, v, 0, 0};
}
}  // namespace

// toupper is undefined for negative values, which a plain char above 127 may be, hence the cast to
// unsigned char.
std::string MemoryDos::upper(std::string path) {
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return path;
}

DosReply MemoryDos::write(Open& open, std::span<const std::uint8_t> data) {
  // Failed and shortened writes take a number too, so the numbers count attempts.
  const unsigned number = writes_++;
  // Taken before this write lands: with photograph_after 2 it happens when write number 2 arrives
  // and shows the files after writes 0 and 1. If too few writes come, photograph stays empty.
  if (photograph_after && number == *photograph_after) photograph = files;
  if (fail_writes_from && number >= *fail_writes_from) return error(write_error);
  FileBytes& bytes = files[open.path];
  std::size_t length = data.size();
  // A full disk is no DOS error: the reply succeeds with a smaller count, 1024 for 2048 bytes, and
  // the caller has to compare.
  if (short_writes_from && number >= *short_writes_from) length /= 2;
  if (open.position + length > LARGEST_FILE) length = 0;
  // Called before the bytes are stored, so a watcher still sees the header and nodes as they were,
  // and gets just the part that will land.
  if (on_write) on_write(open.path, open.position, data.first(length));
  // The file grows but never shrinks here; a gap left by a seek beyond the end is filled with
  // zeros.
  if (bytes.size() < open.position + length) bytes.resize(open.position + length);
  std::copy_n(data.begin(), length, bytes.begin() + open.position);
  open.position += static_cast<std::uint32_t>(length);
  return value(static_cast<std::uint32_t>(length));
}

DosReply MemoryDos::handle(platform::DosCall& call) {
  ++calls;
  switch (call.function) {
    case DosFunction::open: {
      const std::string path = upper(call.path);
      if (!files.contains(path)) return error(DosError::file_not_found);
      handles_[next_handle_] = {path, 0};
      return value(next_handle_++);
    }
    case DosFunction::create: {
      const std::string path = upper(call.path);
      // As in DOS, creating a file that exists empties it; operator[] adds one that does not.
      files[path].clear();
      handles_[next_handle_] = {path, 0};
      return value(next_handle_++);
    }
    case DosFunction::close:
      return handles_.erase(call.handle) ? value(0) : error(DosError::invalid_handle);
    case DosFunction::commit:
      if (commit_error) return error(*commit_error);
      return handles_.contains(call.handle) ? value(0) : error(DosError::invalid_handle);
    default:
      break;
  }

  auto it = handles_.find(call.handle);
  if (it == handles_.end()) return error(DosError::invalid_handle);
  Open& open = it->second;
  const FileBytes& bytes = files[open.path];
  switch (call.function) {
    case DosFunction::seek: {
      // An offset below zero wraps to a large unsigned number, and the addition wraps back: base
      // 100 with offset -2 gives 98.
      const auto offset = static_cast<std::uint32_t>(call.offset);
      const auto from = static_cast<platform::SeekFrom>(call.subfunction);
      const std::uint32_t base = from == platform::SeekFrom::start ? 0
                                 : from == platform::SeekFrom::current
                                     ? open.position
                                     : static_cast<std::uint32_t>(bytes.size());
      open.position = base + offset;
      seeks.emplace_back(open.path, open.position);
      return value(open.position);
    }
    case DosFunction::read: {
      // A seek may leave the position beyond the end. The subtraction is unsigned, so without the
      // test it would give a huge length instead of 0.
      const std::size_t available = open.position < bytes.size() ? bytes.size() - open.position : 0;
      const std::size_t length = std::min(available, call.buffer.size());
      std::copy_n(bytes.begin() + open.position, length, call.buffer.begin());
      open.position += static_cast<std::uint32_t>(length);
      return value(static_cast<std::uint32_t>(length));
    }
    case DosFunction::write:
      return write(open, call.data);
    default:
      return error(DosError::invalid_function);
  }
}

}  // namespace keyfile::testing
