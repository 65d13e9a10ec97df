#pragma once
// A Linux folder as a hard disk. DOS sees the regular files under 2 GiB and the directories whose names
// are valid 8.3 names, in either case; everything else, symbolic links included, is invisible and never
// changed, and no DOS name leads outside the folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/disk/volume.h"

namespace platform {

struct FolderOptions {
  std::filesystem::path root;
  std::uint32_t cluster_size = 8192;
  // The disk is full at this many bytes; without it the host's free space counts, up to DOS's 2 GB.
  std::optional<std::uint64_t> size_limit;
  std::uint32_t serial = 0;
};

DosResult<std::unique_ptr<Volume>> open_folder_volume(const FolderOptions& options);

// A folder volume holds each file it wrote open until the next flush, up to some thousands of them.
// Once the program runs a second thread, the host makes every growth of its table of descriptors wait
// for all threads to pass a quiet point, which takes milliseconds each time; called while the program
// still has one thread, this grows the table once to hold them all, and later growth costs nothing.
void reserve_descriptors();

}  // namespace platform
