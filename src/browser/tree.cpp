// The directory tree of a child window: read once from the catalogue's 'D' records, sorted per sibling
// list, and kept in step with the tree list as branches are expanded and collapsed.

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "browser/child_window.h"
#include "browser/sort_tree.h"

namespace browser {

using formats::TCatRec;

namespace {

// DEPTH is a byte: a chain of directory records deeper than this can only be a loop in the catalogue.
constexpr int MAX_TREE_DEPTH = 255;

// fcb must hold at least 11 characters: a blank-padded name of 8 and an extension of 3, without a
// dot.
bool fcb_equals(const TDirNode& node, std::string_view fcb) {
  return std::memcmp(node.DATKEY.FILENAME.text.data(), fcb.data(), 8) == 0 &&
         std::memcmp(node.DATKEY.EXT.text.data(), fcb.data() + 8, 3) == 0;
}

}  // namespace

std::string display_name(const formats::TCatKey& key) {
  std::string name(TrimTrailingBlanks(key.FILENAME.view()));
  const std::string_view ext = TrimTrailingBlanks(key.EXT.view());
  // No dot is added for a blank extension: "README" and "TXT" give "README.TXT", "DOS" alone gives
  // "DOS".
  if (!ext.empty()) name += "." + std::string(ext);
  return name;
}

// Keeps the widest text in both letter cases separately, since in a proportional font the widest
// upper-case name need not be the widest in lower case.
void ChildWindow::note_widest(Widest& widest, std::string_view text) {
  if (const int width = measuring.text_width(text); width > widest.upper_width) {
    widest.upper = std::string(text);
    widest.upper_width = width;
  }
  std::string lower = lower_case(text);
  if (const int width = measuring.text_width(lower); width > widest.lower_width) {
    widest.lower = std::move(lower);
    widest.lower_width = width;
  }
}

// Reads one directory's records, adding to the window's totals and widest texts, and calls itself
// for each subdirectory. The fields it adds to must be reset before the root is read, as fill_dirs
// does.
void ChildWindow::ReadDirLevel(TDirNode& node) {
  // A directory number already read (on the path down, or elsewhere) is a loop in the catalogue.
  if (!read_dirkeys_.insert(node.DIRKEY).second || node.DEPTH >= MAX_TREE_DEPTH) return;
  const auto key = directory_key(node.DIRKEY);
  TCatRec rec{};
  TDirNode* last_child = nullptr;
  // The first two key bytes identify the directory, so the level ends at the first record where
  // they differ.
  for (keyfile::TKeyStatus status = link.SearchRecord(DriveIndex, rec, key);
       status == keyfile::KEY_OK && std::memcmp(&rec.DATKEY, key.data(), 2) == 0;
       status = link.NextRecord(DriveIndex, rec)) {
    if (rec.RECIND == formats::CAT_FILE) {
      note_widest(WidestFileName,
                  std::string(rec.DATKEY.FILENAME.view()) + std::string(rec.DATKEY.EXT.view()));
      note_widest(WidestAccWho, rec.ACCWHO.view());
      if (rec.ZLVDT.get() != 0) {
        ++ZolvedOutCount;
        // The lower limit of 0 matters: a negative result cast to unsigned would become a huge
        // sum.
        SavedBytes += static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, RoundUpToMultiple(rec.dos_size(), ClusterBytes)));
      }
    } else if (rec.RECIND == formats::CAT_DIRECTORY) {
      auto* child = new TDirNode;
      (last_child ? last_child->NEXT : node.CHILD) = child;
      // Children are appended at the tail, so the NEXT list keeps catalogue order, which the sort
      // by name relies on.
      last_child = child;
      child->PARENT = &node;
      child->DATKEY = rec.DATKEY;
      child->DIRKEY = rec.dirkey();
      std::memcpy(child->ACCWHO.data(), rec.ACCWHO.text.data(), 8);
      child->ACCDT = rec.ACCDT.get();
      // Only the deleted bit is taken from the record; expanded and last are set later by the
      // window itself.
      child->STATE = rec.FLAGS & DIR_DELETED;
      // This can't wrap: a node at depth 255 returned before reading any children.
      child->DEPTH = static_cast<std::uint8_t>(node.DEPTH + 1);
      MaxDepth = std::max<std::uint16_t>(MaxDepth, child->DEPTH);
      note_widest(WidestDirName,
                  std::string(rec.DATKEY.FILENAME.view()) + std::string(rec.DATKEY.EXT.view()));
      ReadDirLevel(*child);
      // The level below moved the catalogue's position: find this record again.
      (void)link.SearchRecord(DriveIndex, rec, platform::bytes_of(child->DATKEY));
    }
  }
}

// Tells whether the new node s goes before the placed node e, as build_sort_tree expects.
bool ChildWindow::CompareDirNodes(const TDirNode& e, const TDirNode& s) const {
  // By name, the catalogue's order already is ascending: kept, or reversed.
  if (DirSortOrder == 0) return DirSortSequence != 0;
  const std::optional<bool> less = shared_key_less(DirSortOrder, e, s);
  // A sort order that shared_key_less doesn't know gives false, which leaves the list in catalogue
  // order.
  return less && goes_left(*less, DirSortSequence);
}

// Rebuilds the LEFT and RIGHT links of one sibling list and moves DIR_LAST to the sibling that
// will be listed last. NEXT isn't changed, so a list can be sorted again under another order.
void ChildWindow::do_sort(TDirNode* first) {
  if (first == nullptr) return;
  // The first node starts as the holder, and the mark moves on when a node is hung to the right of
  // the rightmost one. For A, B, C ascending it passes from A to B to C; reversed, B and C go to
  // the left and A keeps it.
  first->STATE |= DIR_LAST;
  for (TDirNode* s = first->NEXT; s != nullptr; s = s->NEXT) s->STATE &= static_cast<std::uint8_t>(~DIR_LAST);
  build_sort_tree(
      first, [](TDirNode* n) { return n->NEXT; },
      [this](const TDirNode& e, const TDirNode& s) { return CompareDirNodes(e, s); },
      [](TDirNode& holder, TDirNode& s) {
        if (holder.last()) {
          holder.STATE &= static_cast<std::uint8_t>(~DIR_LAST);
          s.STATE |= DIR_LAST;
        }
      });
}

// Lists the siblings in sorted order, so do_sort must have run on them. A position of -1 appends
// and stays -1; otherwise they are inserted there and position moves past them.
void ChildWindow::addseq(TDirNode* first, int& position) {
  std::vector<TDirNode*> sorted;
  walk_in_order(first, [&](TDirNode* node) { sorted.push_back(node); });
  if (position == -1) {
    tree_items.insert(tree_items.end(), sorted.begin(), sorted.end());
    return;
  }
  tree_items.insert(tree_items.begin() + position, sorted.begin(), sorted.end());
  position += static_cast<int>(sorted.size());
}

void ChildWindow::refresh_dir() {
  tree_items.assign(1, RootNode);
  // The list grows during the loop: children go in right after their parent and are reached in
  // turn, so expanded levels of any depth are filled. An index is used because inserting
  // invalidates iterators.
  for (std::size_t i = 0; i < tree_items.size(); ++i) {
    TDirNode* node = tree_items[i];
    if (!node->expanded()) continue;
    do_sort(node->CHILD);
    int position = static_cast<int>(i) + 1;
    addseq(node->CHILD, position);
  }
}

void ChildWindow::fill_dirs() {
  // ReadDirLevel only adds to these or raises them, so they start from zero for each reading.
  ZolvedOutCount = 0;
  SavedBytes = 0;
  WidestAccWho = WidestDirName = WidestFileName = {};
  MaxDepth = 0;
  CaptionStale = true;

  RootNode = new TDirNode;
  const char letter = Path.empty() ? '?' : Path[0];
  // Exactly 8 characters, the size of the name field: the letter, ":\" and five blanks.
  const std::string root_name = std::string(1, letter) + ":\\     ";
  std::memcpy(RootNode->DATKEY.FILENAME.text.data(), root_name.data(), 8);
  std::memset(RootNode->DATKEY.EXT.text.data(), ' ', 3);
  RootNode->ACCWHO.fill(' ');
  RootNode->STATE = DIR_EXPANDED;
  if (on_busy) on_busy(true);
  // Numbers left from an earlier reading would make its directories look like loops.
  read_dirkeys_.clear();
  ReadDirLevel(*RootNode);

  // Select the saved path's directory, expanding the levels above it. A directory that is gone ends the
  // walk at the deepest one that exists.
  const std::string path = Path.substr(0, std::min(Path.size(), Path.rfind('\\')));
  tree_items.assign(1, RootNode);
  std::size_t position = 3;  // 0-based: the first character after "X:\"
  // -1 while still at the root; afterwards one more than the index of the directory found, which
  // is also where its children are inserted.
  int sel = -1;
  do {
    // For a bare "X:" the position lies beyond the end, and the limits here and below keep substr
    // within the text.
    const std::size_t end = std::min(path.find('\\', position), path.size());
    const std::string fcb =
        ToFcbName(path.substr(std::min(position, path.size()), end - std::min(position, path.size()))).fcb;
    TDirNode* node = sel == -1 ? RootNode : tree_items[static_cast<std::size_t>(sel - 1)];
    node->STATE |= DIR_EXPANDED;
    do_sort(node->CHILD);
    // Taken before addseq moves sel past the new children; from is then the first child and sel -
    // 1 the last.
    const int from = sel == -1 ? 0 : sel;
    addseq(node->CHILD, sel);
    // Only the children just listed: a directory further down with the same name is another one.
    const int to = sel == -1 ? static_cast<int>(tree_items.size()) - 1 : sel - 1;
    int found = -1;
    for (int i = from; i <= to && i < static_cast<int>(tree_items.size()); ++i)
      if (tree_items[static_cast<std::size_t>(i)] != RootNode &&
          fcb_equals(*tree_items[static_cast<std::size_t>(i)], fcb)) {
        found = i;
        break;
      }
    if (found == -1) {
      // Goes back to the parent whose children were just searched, which stays expanded and
      // becomes the selection.
      sel = from == 0 ? -1 : from;
      break;
    }
    // For "C:\DOS\UTIL", if DOS is found at index 2, sel becomes 3 and its children are inserted
    // from 3. If UTIL is then at 4, sel is 5 and the selection is 4.
    sel = found + 1;
    position = end + 1;
  } while (position < path.size());
  tree_selected = sel == -1 ? 0 : sel - 1;

  DirChanged = true;
  if (on_status_changed) on_status_changed();
  calc_widths(Layout, measuring, item_height);
  // A width already set is kept; only 0 takes the tree's own width.
  if (TreePaneWidth == 0) TreePaneWidth = TreeWidth;
  RefreshView();
  // The view is up to date: the hourglass shown while the tree was read goes.
  if (on_busy) on_busy(false);
}

// Builds the path from the selected node up to the root, putting each name in front. The result
// ends in a backslash; with no valid selection it is empty.
std::string ChildWindow::getpath() const {
  if (tree_selected < 0 || tree_selected >= static_cast<int>(tree_items.size())) return {};
  std::string result;
  for (const TDirNode* node = tree_items[static_cast<std::size_t>(tree_selected)]; node;
       node = node->PARENT) {
    std::string text = display_name(node->DATKEY);
    // The root's name, such as "C:\", already ends in one, so DOS below it gives "C:\DOS\".
    if (text.empty() || text.back() != '\\') text += '\\';
    result = text + result;
  }
  return result;
}

void ChildWindow::set_d_flds() {
  const auto& l = Layout;
  // A hidden column adds no width. With 60 for the name of the accessor and 120 for the date, the
  // columns start at 60 and 180; with the accessor hidden, at 0 and 120.
  DirColAccDate = static_cast<std::uint16_t>(DirFieldDisplay & DIR_FIELD_ACCWHO ? l.AccWhoW : 0);
  DirColName =
      static_cast<std::uint16_t>(DirColAccDate + (DirFieldDisplay & DIR_FIELD_ACCDATE ? l.DateW : 0));
  // The deepest line has MaxDepth cells of connecting lines and one for the folder before its
  // name.
  TreeWidth = static_cast<std::uint16_t>(DirColName + l.DirNameW + (MaxDepth + 1) * l.CellW);
}

void ChildWindow::expand_at(int index) {
  TDirNode* node = tree_items[static_cast<std::size_t>(index)];
  // Without this return, expanding an open node would list its children twice.
  if (!node->has_children() || node->expanded()) return;
  node->STATE |= DIR_EXPANDED;
  do_sort(node->CHILD);
  int position = index + 1;
  addseq(node->CHILD, position);
}

void ChildWindow::expand_one_level() {
  if (tree_selected < 0) return;
  expand_at(tree_selected);
}

void ChildWindow::expand_branch() {
  if (tree_selected < 0) return;
  const int top = tree_selected;
  const std::uint8_t depth = tree_items[static_cast<std::size_t>(top)]->DEPTH;
  expand_at(top);
  // The size is read again on each turn because expand_at inserts the children right after i,
  // where the loop meets them next. The first node no deeper than the starting one ends the
  // branch.
  for (int i = top + 1;
       i < static_cast<int>(tree_items.size()) && tree_items[static_cast<std::size_t>(i)]->DEPTH > depth; ++i)
    expand_at(i);
}

void ChildWindow::expand_all() {
  // Remembered as a pointer, since its index shifts when branches above it open.
  TDirNode* selected = tree_selected >= 0 ? tree_items[static_cast<std::size_t>(tree_selected)] : nullptr;
  tree_selected = 0;
  expand_branch();
  const auto at = std::find(tree_items.begin(), tree_items.end(), selected);
  tree_selected = at == tree_items.end() ? 0 : static_cast<int>(at - tree_items.begin());
}

void ChildWindow::collapse_branch() {
  if (tree_selected < 0) return;
  TDirNode* node = tree_items[static_cast<std::size_t>(tree_selected)];
  if (!node->has_children() || !node->expanded()) return;
  // The flag is cleared on the nodes below as well, so opening the branch again shows just one
  // level.
  node->STATE &= static_cast<std::uint8_t>(~DIR_EXPANDED);
  const auto first = tree_items.begin() + tree_selected + 1;
  auto last = first;
  while (last != tree_items.end() && (*last)->DEPTH > node->DEPTH) {
    (*last)->STATE &= static_cast<std::uint8_t>(~DIR_EXPANDED);
    // Nodes leave the list but aren't deleted; they still belong to the tree.
    ++last;
  }
  tree_items.erase(first, last);
}

void ChildWindow::FreeSubtree(TDirNode* first) {
  // Iterative: a sibling list and everything below it, each node's subtree before the node.
  std::vector<TDirNode*> pending;
  // A stack on the heap replaces recursion; CHILD is put on it and NEXT is saved before the node
  // is deleted.
  if (first) pending.push_back(first);
  while (!pending.empty()) {
    TDirNode* node = pending.back();
    pending.pop_back();
    for (; node != nullptr;) {
      if (node->CHILD) pending.push_back(node->CHILD);
      TDirNode* next = node->NEXT;
      delete node;
      node = next;
    }
  }
}

void ChildWindow::rebuild_tree() {
  if (RootNode) {
    FreeSubtree(RootNode->CHILD);
    delete RootNode;
    RootNode = nullptr;
  }
  // These are pointers to the nodes just freed, so they must go before the tree is read again.
  tree_items.clear();
  tree_selected = -1;
  fill_dirs();
}

void ChildWindow::select_tree_item(int index) {
  tree_selected = index;
  DirChanged = true;
  RefreshView();
}

void ChildWindow::draw_tree_line(Canvas& canvas, Rect rect, int index, bool selected, bool focus_only) {
  if (focus_only || index < 0 || index >= static_cast<int>(tree_items.size())) return;
  const TDirNode& node = *tree_items[static_cast<std::size_t>(index)];
  const Rect source = selected ? SELECTED_PICTURE : NORMAL_PICTURE;
  const int cell = item_height;
  const auto shown = [&](std::string text) { return frame.LowerCase ? lower_case(text) : text; };
  canvas.fill(rect);
  int x = rect.left + 2;
  const int y = rect.top;
  if (DirFieldDisplay & DIR_FIELD_ACCWHO) {
    canvas.draw_text(x, y, shown(std::string(node.ACCWHO.data(), 8)));
    x += Layout.AccWhoW;
  }
  if (DirFieldDisplay & DIR_FIELD_ACCDATE) {
    // Without a date nothing is drawn, but x still moves on so that the tree part stays aligned.
    if (node.ACCDT != 0) canvas.draw_text(x, y, shown(dos_date_time_text(node.ACCDT, country_)));
    x += Layout.DateW;
  }
  const auto cell_at = [&](int k) { return Rect{x + k * cell, y, x + (k + 1) * cell, y + cell}; };
  const TDirNode* ancestor = node.PARENT;
  // Cell k - 1 belongs to the ancestor at depth k and gets a vertical line only if more siblings
  // of that ancestor follow. At depth 3 the parent decides cell 1 and the grandparent cell 0; the
  // node's own connector is in cell 2, the folder in 3 and the name from 4.
  for (int k = node.DEPTH - 1; k >= 1 && ancestor; --k, ancestor = ancestor->PARENT)
    if (!ancestor->last()) canvas.draw_bitmap("imagei", source, cell_at(k - 1));
  if (node.DEPTH > 0) canvas.draw_bitmap(node.last() ? "Imagel" : "Imaget", source, cell_at(node.DEPTH - 1));
  const char* folder = node.has_children() ? (node.expanded() ? (node.deleted() ? "dirdelm" : "directm")
                                                              : (node.deleted() ? "dirdelp" : "directp"))
                                           : (node.deleted() ? "Dirdel" : "directry");
  canvas.draw_bitmap(folder, source, cell_at(node.DEPTH));
  canvas.draw_text(cell_at(node.DEPTH + 1).left, y,
                   shown(node.DEPTH == 0 ? std::string(1, Path.empty() ? '?' : Path[0]) + ":\\"
                                         : display_name(node.DATKEY)));
}

}  // namespace browser
