#pragma once
// The engine's working parts, shared by its source files and by nothing else. One Engine lives for one
// operation: it holds the DOS route and the control block, and gives names to the buffers' contents (the
// node's entries, the block's records) and to the steps that the operations share.

#include <array>
#include <cstdint>
#include <cstring>

#include "keyfile/key_file.h"

namespace keyfile::detail {

inline std::uint16_t u16(unsigned value) {
  return static_cast<std::uint16_t>(value);
}

// The in-order table of a node: slot numbers by key position, 1-based. Entry numbers fit a byte.
struct InOrder {
  std::array<std::uint8_t, 256> slot{};
  unsigned size = 0;
};

// Largest power of two not above n (n >= 1).
inline unsigned largest_power_of_two(unsigned n) {
  unsigned p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

class Engine {
 public:
  Engine(const platform::DosCalls& dos, TKeyFile& file) : dos_(dos), f_(file), h_(file.HEADER) {}

  TKeyFile& file() { return f_; }
  TIdxHeader& header() { return h_; }

  // Transfers: each counts its access, seeks and moves the whole node, block or header; a failure drops
  // both buffers. What is read is checked to lie inside its buffer before anything uses it.
  TKeyStatus write_index_header();
  TKeyStatus read_index_node(std::uint16_t n);
  TKeyStatus write_index_node(std::uint16_t n);
  TKeyStatus read_data_block(std::uint16_t n);
  TKeyStatus write_data_block(std::uint16_t n);
  TKeyStatus write_current_node() { return write_index_node(f_.CURNODE); }
  TKeyStatus write_current_block() { return write_data_block(f_.CURBLOCK); }
  // Read node or block n into its buffer unless it is the buffered one.
  TKeyStatus load_node(std::uint16_t n);
  TKeyStatus load_block(std::uint16_t n);

  // The buffered node.
  std::uint16_t count() const;
  void set_count(unsigned count);
  TIdxEntry& entry(unsigned slot);
  std::uint8_t* entry_key(unsigned slot) {
    return reinterpret_cast<std::uint8_t*>(&entry(slot)) + ENTRY_LINKS_SIZE;
  }
  bool is_entry(Link link) const {
    return link.kind == LINK_ENTRY && link.target >= 1 && link.target <= count();
  }

  // The buffered block.
  std::uint16_t bytes_used() const;
  void set_bytes_used(unsigned bytes);
  std::uint16_t records() const { return u16(bytes_used() / h_.RECLEN); }
  std::uint16_t capacity() const { return u16((h_.BLOCKSIZE - 2u) / h_.RECLEN); }
  std::uint8_t* record_address(unsigned r) { return block() + 2 + (r - 1) * h_.RECLEN; }
  std::uint8_t* record_key(unsigned r) { return record_address(r) + h_.KEYPOS; }
  void copy_record_out(unsigned r, Bytes record) { std::memcpy(record.data(), record_address(r), h_.RECLEN); }

  static int compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    return length == 0 ? 0 : std::memcmp(a, b, length);
  }

  // Operations.
  TKeyStatus find(Bytes record, ConstBytes key);
  TKeyStatus next(Bytes record);
  TKeyStatus prev(Bytes record);
  TKeyStatus update(ConstBytes record);
  TKeyStatus remove(ConstBytes key);
  TKeyStatus insert(ConstBytes record);

  // Insertion's parts.
  TKeyStatus rebalance_node();
  TKeyStatus walk_node_in_order(InOrder& table);
  void link_balanced_entry(const InOrder& table, unsigned position);
  std::uint16_t entry_of_current_block();
  void swap_entries(unsigned a, unsigned b, unsigned count);
  void move_entry_to_slot(InOrder& table, unsigned position, unsigned slot, unsigned count);
  void redirect_moved_link(unsigned limit, std::uint16_t node, unsigned count);
  TKeyStatus relink_neighbour_node(std::uint16_t neighbour, std::uint16_t from, std::uint16_t to);
  void swap_block_records(unsigned move, unsigned keep);

 private:
  enum class Area { header, node, block };
  TKeyStatus transfer(Area area, std::uint16_t n, bool write);
  TKeyStatus step_to_node(std::uint16_t node, std::uint16_t from, bool forward);
  TKeyStatus walk(bool forward);
  TKeyStatus insert_first(ConstBytes record);
  TKeyStatus block_split(unsigned& position);
  bool take_block_link(std::uint16_t n_slot);
  TKeyStatus node_split();

  std::uint8_t* node() { return f_.node_buffer().data(); }
  std::uint8_t* block() { return f_.block_buffer().data(); }
  const std::uint8_t* node() const { return const_cast<TKeyFile&>(f_).node_buffer().data(); }
  const std::uint8_t* block() const { return const_cast<TKeyFile&>(f_).block_buffer().data(); }

  const platform::DosCalls& dos_;
  TKeyFile& f_;
  TIdxHeader& h_;
};

}  // namespace keyfile::detail
