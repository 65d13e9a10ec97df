// Every node, block and header goes to and from the disk through transfer(), one seek and one whole
// transfer each, so that the counting, the error codes and the dropping of stale buffers live in one place.

#include "keyfile/engine.h"

namespace keyfile::detail {

TKeyStatus Engine::transfer(Area area, std::uint16_t n, bool write) {
  std::uint32_t offset = 0;
  std::uint16_t handle = f_.IDXHANDLE;
  std::span<std::uint8_t> buffer = platform::bytes_of(h_);
  switch (area) {
    case Area::header:
      h_.IDXACCESSES = h_.IDXACCESSES + 1;
      break;
    case Area::node:
      h_.IDXACCESSES = h_.IDXACCESSES + 1;
      offset = IDX_FIRST_NODE_OFFSET + (std::uint32_t{n} - 1) * h_.NODESIZE;
      buffer = f_.node_buffer();
      break;
    case Area::block:
      h_.DATACCESSES = h_.DATACCESSES + 1;
      offset = (std::uint32_t{n} - 1) * h_.BLOCKSIZE;
      handle = f_.DATHANDLE;
      buffer = f_.block_buffer();
      break;
  }

  TKeyStatus status = KEY_OK;
  if (auto sought = dos_.seek(handle, static_cast<std::int32_t>(offset), platform::SeekFrom::start);
      !sought) {
    status = with_dos_error(KEY_SEEK, sought.error());
  } else {
    auto moved =
        write ? dos_.write(handle, std::span<const std::uint8_t>(buffer)) : dos_.read(handle, buffer);
    if (!moved) {
      status = with_dos_error(KEY_IO, moved.error());
    } else if (*moved < buffer.size()) {
      status = KEY_SHORT_IO;
    }
  }
  if (status != KEY_OK) f_.drop_buffers();
  return status;
}

TKeyStatus Engine::write_index_header() {
  return transfer(Area::header, 0, true);
}
TKeyStatus Engine::write_index_node(std::uint16_t n) {
  return transfer(Area::node, n, true);
}
TKeyStatus Engine::write_data_block(std::uint16_t n) {
  return transfer(Area::block, n, true);
}

// A node read from disk must have an entry count that its buffer holds; a block, a whole number of records
// that fit it. Anything else is damage, and nothing past the buffers may be trusted.
TKeyStatus Engine::read_index_node(std::uint16_t n) {
  if (TKeyStatus status = transfer(Area::node, n, false)) return status;
  if (count() == 0 || count() > f_.MAXENTRIES) {
    f_.drop_buffers();
    return KEY_TREE_BROKEN;
  }
  return KEY_OK;
}

TKeyStatus Engine::read_data_block(std::uint16_t n) {
  if (TKeyStatus status = transfer(Area::block, n, false)) return status;
  if (bytes_used() % h_.RECLEN != 0 || records() > capacity()) {
    f_.drop_buffers();
    return KEY_TREE_BROKEN;
  }
  return KEY_OK;
}

// Number 0 names nothing: a link that leads there is damage, and it must not pass for the buffered one.
TKeyStatus Engine::load_node(std::uint16_t n) {
  if (n == 0) {
    f_.drop_buffers();
    return KEY_TREE_BROKEN;
  }
  if (n == f_.CURNODE) return KEY_OK;
  if (TKeyStatus status = read_index_node(n)) return status;
  f_.CURNODE = n;
  return KEY_OK;
}

TKeyStatus Engine::load_block(std::uint16_t n) {
  if (n == 0) {
    f_.drop_buffers();
    return KEY_TREE_BROKEN;
  }
  if (n == f_.CURBLOCK) return KEY_OK;
  if (TKeyStatus status = read_data_block(n)) return status;
  f_.CURBLOCK = n;
  return KEY_OK;
}

std::uint16_t Engine::count() const {
  return u16(node()[0] | node()[1] << 8);
}
void Engine::set_count(unsigned count) {
  node()[0] = static_cast<std::uint8_t>(count);
  node()[1] = static_cast<std::uint8_t>(count >> 8);
}
TIdxEntry& Engine::entry(unsigned slot) {
  return *reinterpret_cast<TIdxEntry*>(node() + 2 + (slot - 1) * f_.ENTRYSIZE);
}

std::uint16_t Engine::bytes_used() const {
  return u16(block()[0] | block()[1] << 8);
}
void Engine::set_bytes_used(unsigned bytes) {
  block()[0] = static_cast<std::uint8_t>(bytes);
  block()[1] = static_cast<std::uint8_t>(bytes >> 8);
}

}  // namespace keyfile::detail
