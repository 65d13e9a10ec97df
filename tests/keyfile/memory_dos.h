#pragma once
// Files as byte vectors behind a DOS route: open, create, read, write, seek, commit and close, with the
// faults the engine must survive. Every write can be watched, and the disk can be photographed after the
// n-th write to stand for what a power cut leaves behind.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_calls.h"

namespace keyfile::testing {

using FileBytes = std::vector<std::uint8_t>;

class MemoryDos {
 public:
  std::map<std::string, FileBytes> files;  // by upper-case path

  // Faults, counted from the next write on: the write numbered n (0 = the next one) and all after it.
  std::optional<unsigned> fail_writes_from;
  platform::DosError write_error = platform::DosError::write_fault;
  std::optional<unsigned> short_writes_from;  // a full disk: half the bytes go out
  std::optional<platform::DosError> commit_error;
  // The files as they stood after the n-th write from now (0 = as they stand now).
  std::optional<unsigned> photograph_after;
  std::optional<std::map<std::string, FileBytes>> photograph;
  // Sees every write before it lands: the file, the offset and the bytes.
  std::function<void(const std::string&, std::uint32_t, std::span<const std::uint8_t>)> on_write;

  unsigned calls = 0;
  std::vector<std::pair<std::string, std::uint32_t>> seeks;

  platform::DosCalls dos() {
    return platform::DosCalls([this](platform::DosCall& call) { return handle(call); });
  }
  void start_counting_writes() { writes_ = 0; }
  FileBytes& file(const std::string& path) { return files.at(upper(path)); }

 private:
  struct Open {
    std::string path;
    std::uint32_t position = 0;
  };
  static std::string upper(std::string path);
  platform::DosReply handle(platform::DosCall& call);
  platform::DosReply write(Open& open, std::span<const std::uint8_t> data);

  std::map<std::uint16_t, Open> handles_;
  std::uint16_t next_handle_ = 5;
  unsigned writes_ = 0;
};

}  // namespace keyfile::testing
