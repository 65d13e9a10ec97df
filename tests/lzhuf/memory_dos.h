#pragma once
// Files as byte vectors behind the DOS file calls, as much as the codec uses: open, create, read,
// write (a write of nothing cuts the file there), seek and close. A disk can fill up at a given size
// and a read can fail at a given offset. Handle 1 is the screen.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_calls.h"

using Bytes = std::vector<std::uint8_t>;

class MemoryDos {
 public:
  MemoryDos();

  platform::DosCalls calls() {
    return platform::DosCalls([this](platform::DosCall& call) { return serve(call); });
  }

  void put(const std::string& name, Bytes bytes) { files_[name].bytes = std::move(bytes); }
  const Bytes& file(const std::string& name) { return files_[name].bytes; }
  std::string screen() { return {file("CON").begin(), file("CON").end()}; }

  // Writes to the file stop once it holds `size` bytes, as on a full disk.
  void fill_up_at(const std::string& name, std::size_t size) { files_[name].capacity = size; }
  // The next read that would take the byte at `offset` fails.
  void fail_read_at(const std::string& name, std::size_t offset) { files_[name].bad_byte = offset; }
  void fail_writes(const std::string& name, platform::DosError error) { files_[name].write_error = error; }

 private:
  struct File {
    Bytes bytes;
    std::size_t capacity = SIZE_MAX;
    std::optional<std::size_t> bad_byte;
    platform::DosError write_error = platform::DosError::none;
  };
  struct Open {
    std::string name;
    std::size_t position = 0;
  };

  platform::DosReply serve(platform::DosCall& call);
  platform::DosReply opened(const std::string& name);

  std::map<std::string, File> files_;
  std::map<std::uint16_t, Open> handles_;
};
