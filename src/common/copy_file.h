#pragma once
// Whole-file copies that keep the file's date and time, and the installer's list of program files, which
// may ask for the next installation diskette. A failed copy says which step failed and DOS's error.

#include <cstdint>
#include <string_view>

#include "platform/dos/process.h"

namespace common {

// 0, or the failing step x 256 + the DOS error.
using TCopyStatus = std::uint16_t;
enum : TCopyStatus {
  COPY_OK = 0,
  COPY_OPEN_SOURCE = 256,
  COPY_READ_ERROR = 512,
  COPY_CLOSE_SOURCE = 768,
  COPY_CREATE_TARGET = 1024,
  COPY_WRITE_ERROR = 1280,
  COPY_SHORT_WRITE = 1309,  // the destination took less than was read: write fault (29) of the writing step
  COPY_CLOSE_TARGET = 1536,
};

// Copies source to destination, making the destination's directories. A destination that is the source
// itself is refused as COPY_CREATE_TARGET + access denied, and the file stays whole.
TCopyStatus copy_file(const platform::Process& process, std::string_view source, std::string_view destination,
                      bool show);

struct ListCopy {
  int status = 0;       // 0; -1 when the list cannot be opened; else the first failed copy's status
  int failed_line = 0;  // 1-based line of that copy
};
ListCopy copy_file_list(const platform::Process& process, std::string_view list_file,
                        std::string_view source_dir, std::string_view destination_dir, bool show);

}  // namespace common
