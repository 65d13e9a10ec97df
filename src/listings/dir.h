#pragma once
// ~DIR: the catalogue's view of files and directories. For each entry the last access (date, time and
// program), whether the file is Zolved-Out and since when, its size, and with /D what DOS holds beside it;
// filtered by attributes or access date and sorted by a sequence of keys. Per directory it sums the bytes
// that ZolveOut freed and, with /D, the bytes still on the disk. It changes nothing and takes no utility
// flag, so it runs beside another utility.
//
// The selection of one directory is held in memory and put in order before it is printed. Entries equal
// in every sort key keep catalogue order, and without /O the listing is in catalogue order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "platform/dos/process.h"

namespace listings {

// The sort keys of /O, letters "AEGNSW": access date, extension, kind, name, Zolved-Out date, accessed-by.
enum class SortKey : std::uint8_t { access, extension, group, name, zolved, accessed_by };

struct DirFilter {
  std::int8_t accessed = 0;   // +1 accessed, -1 never accessed, 0 either
  std::int8_t zolved = 0;     // +1 Zolved-Out, -1 not
  std::int8_t kind = 0;       // +1 directories only, -1 files only
  std::int8_t date_sign = 0;  // +1 accessed on or after the date, -1 before it
  std::uint32_t date = 0;
};

struct DirSort {
  SortKey key;
  bool reversed = false;
};

struct DirOptions {
  std::string path;
  DirFilter filter;
  std::vector<DirSort> order;
  bool dos_info = false;  // /D
  bool pause = false;
  bool subdirectories = false;
  bool legend = false;
  bool help = false;
};

// Bad switches end the program: "Invalid Parameter" or "Parameter format not correct - ", exit code 9.
DirOptions read_dir_options(const platform::Process& process, const common::CountryInfo& country,
                            std::string_view order);

int dir_main(platform::Process& process);

}  // namespace listings
