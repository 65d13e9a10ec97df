#pragma once
// The records a child window builds from a drive's catalogue: one TDirNode per directory (the tree,
// read once per window) and one TFileNode per listed entry (the file list, read per directory). Both
// carry LEFT and RIGHT links of an unbalanced sort tree, whose ties decide the order users see.

#include <array>
#include <cstdint>
#include <string>

#include "formats/catalogue.h"

namespace browser {

enum : std::uint8_t {
  DIR_DELETED = 0x40,   // the record's CAT_DELETED
  DIR_EXPANDED = 0x04,  // its children are in the tree list
  DIR_LAST = 0x02,      // last of its siblings in display order
};

struct TDirNode {
  TDirNode* NEXT = nullptr;
  TDirNode* CHILD = nullptr;
  TDirNode* PARENT = nullptr;
  TDirNode* LEFT = nullptr;
  TDirNode* RIGHT = nullptr;
  formats::TCatKey DATKEY{};
  std::uint16_t DIRKEY = 0;
  std::array<char, 8> ACCWHO{};
  std::uint32_t ACCDT = 0;
  std::uint8_t DEPTH = 0;
  std::uint8_t STATE = 0;

  bool expanded() const { return STATE & DIR_EXPANDED; }
  bool deleted() const { return STATE & DIR_DELETED; }
  bool last() const { return STATE & DIR_LAST; }
  bool has_children() const { return CHILD != nullptr; }
};

enum : std::uint8_t { FILE_DOS_FETCHED = 0x01 };  // set in a TFileNode's FLAGS, never in the catalogue
inline constexpr char PARENT_ENTRY = 'B';         // RECIND of the ".." entry

struct TFileNode {
  void* NEXT = nullptr;  // the next TFileNode; in the ".." entry, the parent TDirNode
  TFileNode* LEFT = nullptr;
  TFileNode* RIGHT = nullptr;
  formats::TCatKey DATKEY{};
  char RECIND = 0;
  std::array<char, 8> ACCWHO{};
  std::uint8_t FLAGS = 0;
  std::uint32_t DOSDT = 0;
  std::uint32_t ZLVDT = 0;
  std::uint32_t ACCDT = 0;
  std::int32_t DOSSIZE = 0;
  std::int16_t COMPRAT = 0;
  std::uint8_t BACKCUR = 0;
  std::uint8_t BACKMAX = 0;

  TFileNode* next() const { return RECIND == PARENT_ENTRY ? nullptr : static_cast<TFileNode*>(NEXT); }
  TDirNode* parent_directory() const {
    return RECIND == PARENT_ENTRY ? static_cast<TDirNode*>(NEXT) : nullptr;
  }
  bool is_parent_entry() const { return RECIND == PARENT_ENTRY; }
  bool deleted() const { return FLAGS & formats::CAT_DELETED; }
  bool on_disk() const { return ZLVDT == 0 && !deleted(); }
};

// Where each file column starts and how wide the columns are, for one window or one printout.
struct TColumnLayout {
  std::int16_t NameX = 0, AccWhoX = 0, AccDateX = 0, ZlvDateX = 0, SizeX = 0, DateX = 0, EndX = 0;
  std::int16_t AccWhoW = 0, BlankW = 0, DateW = 0, DirNameW = 0, CellW = 0, SizeW = 0, NameW = 0;
};

// NAME.EXT from a catalogue key, without blanks; the root's "X:\".
std::string display_name(const formats::TCatKey& key);

}  // namespace browser
