#pragma once
// The monitor's memory block as the monitor and its activator address it. Everything that other
// programs read lies here in machine memory with its fixed layout: the control-record image, the shared
// block, the directory-cache tables and slots, the ignore list and the text WINCMD points to. The
// monitor's own C++ state holds only the block's segment, so two machines can live in one process.
//
//   0000h  control-record image: byte 13, then a catalogue control record
//   0031h  TMonitorBlock
//   0116h  the load image's private part: the Windows id block and the two entry points
//   end of the load image: per drive 50 slot pointers, then per drive 50 slots, the ignore list, WINCMD

#include <cstdint>
#include <string_view>

#include "formats/catalogue.h"
#include "formats/monitor_block.h"
#include "keyfile/key_layout.h"
#include "platform/pc/memory.h"

namespace resident {

// The Windows id block: a 16-bit length 7 and the product name with a trailing blank.
inline constexpr std::uint16_t ID_BLOCK_OFFSET = 0x0116;
inline constexpr std::string_view ID_TEXT = "~ZOLVE ";
// Where the monitor's two entry points lie, so that a vector can hold their address.
inline constexpr std::uint16_t INT21_ENTRY_OFFSET = 0x0120;
inline constexpr std::uint16_t INT2F_ENTRY_OFFSET = 0x0128;
// The load image of ~RESIDE ends here; the activator lays the tables after it.
inline constexpr std::uint16_t IMAGE_BYTES = 0x0130;
inline constexpr std::uint16_t IMAGE_PARAGRAPHS = IMAGE_BYTES / 16;

// Bytes of one drive's share of the cache area: 50 pointers and 50 slots.
inline constexpr std::uint16_t CACHE_POINTERS_BYTES = 2 * formats::DIRCACHE_SLOTS;
inline constexpr std::uint16_t CACHE_SLOTS_BYTES = sizeof(formats::TDirCacheSlot) * formats::DIRCACHE_SLOTS;

// Directory numbers the monitor gives out stay below this.
inline constexpr std::uint16_t DIRNUM_LIMIT = 5000;

// The catalogue's control record with its key-length byte, as the monitor keeps it.
struct TControlImage {
  std::uint8_t KEYLENGTH = formats::CAT_KEYLEN;
  formats::TCatRec RECORD;
};
static_assert(sizeof(TControlImage) == 49);

inline std::uint32_t entry_address(std::uint16_t segment, std::uint16_t offset) {
  return platform::FarPtr{segment, offset}.packed();
}

class MonitorSegment {
 public:
  MonitorSegment(platform::Memory& memory, std::uint16_t segment) : memory_(&memory), segment_(segment) {}

  std::uint16_t segment() const { return segment_; }
  platform::Memory& memory() const { return *memory_; }
  formats::TMonitorBlock& block() const {
    return memory_->at<formats::TMonitorBlock>(segment_, formats::MONITOR_BLOCK_OFFSET);
  }
  TControlImage& control_image() const {
    return memory_->at<TControlImage>(segment_, formats::CONTROL_IMAGE_OFFSET);
  }
  // Drive i's (1-based) catalogue control block, at BUFSEG:DBOFFS[i].
  keyfile::TKeyFile& control_block(int drive) const {
    return memory_->at<keyfile::TKeyFile>(block().BUFSEG,
                                          block().DBOFFS[static_cast<std::size_t>(drive - 1)]);
  }

  // The directory cache of drive i: pointer k of its table, and the slot at an offset.
  std::uint16_t cache_pointer(int drive, int k) const {
    return memory_->word(segment_, pointer_at(drive, k));
  }
  void set_cache_pointer(int drive, int k, std::uint16_t slot_offset) const {
    memory_->set_word(segment_, pointer_at(drive, k), slot_offset);
  }
  formats::TDirCacheSlot& slot(std::uint16_t offset) const {
    return memory_->at<formats::TDirCacheSlot>(segment_, offset);
  }

  // The ignore list's bytes from IGNLIST, up to and including its closing zero byte.
  std::uint8_t ignore_byte(std::uint16_t index) const {
    return memory_->byte(segment_, static_cast<std::uint16_t>(block().IGNLIST + index));
  }

 private:
  std::uint16_t pointer_at(int drive, int k) const {
    return static_cast<std::uint16_t>(block().DIRCACHE[static_cast<std::size_t>(drive - 1)] + 2 * k);
  }
  platform::Memory* memory_;
  std::uint16_t segment_;
};

}  // namespace resident
