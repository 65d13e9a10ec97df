#pragma once
// A FAT12 or FAT16 image as a diskette (or any disk up to 2 GB): the geometry comes from its boot
// record, so an image made by mkfs.fat serves as well as one made here. An image without write
// permission is write-protected.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/disk/volume.h"

namespace platform {

enum class DisketteSize { k360, k720, k1200, k1440, k2880 };

// Writes a blank, freshly formatted image of one of the usual diskette sizes.
DosResult<void> make_blank_image(const std::filesystem::path& image, DisketteSize size, std::uint32_t serial,
                                 std::optional<std::string_view> label = std::nullopt);

// To look at an image (its label, whether it is one at all, or to write one made here), or to mount it
// in a drive of the running machine, which first settles what a process killed while it wrote the image
// left. Only the machine that holds the image mounts it: another may be writing it.
enum class FatOpen { look, mount };
DosResult<std::unique_ptr<Volume>> open_fat_image(const std::filesystem::path& image,
                                                  FatOpen how = FatOpen::look);

}  // namespace platform
