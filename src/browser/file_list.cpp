// The file list of a child window: the selected directory's entries, filtered by kind, sorted, drawn in
// columns, with the DOS size and date fetched for files on the disk while a DOS column is shown.

#include <algorithm>
#include <array>
#include <cstring>

#include "browser/child_window.h"
#include "browser/sort_tree.h"

namespace browser {

using formats::TCatRec;

namespace {

bool passes_filter(const TCatRec& rec, std::uint16_t F) {
  const bool deleted = rec.FLAGS & formats::CAT_DELETED;
  switch (rec.RECIND) {
    case formats::CAT_CONTROL:
      return false;
    case formats::CAT_DIRECTORY:
      return (F & RECORDS_DIRECTORIES) || (deleted && (F & RECORDS_DELETED));
    case formats::CAT_FILE: {
      if (deleted) return F & RECORDS_DELETED;
      const bool out = rec.ZLVDT.get() != 0;
      const bool not_zolveable = rec.FLAGS & formats::ZLVNOZLV;
      return (out && (F & RECORDS_ZOLVED_OUT)) || (not_zolveable && (F & RECORDS_NON_ZOLVEABLE)) ||
             (!not_zolveable && (F & RECORDS_ZOLVEABLE)) || (!out && (F & RECORDS_ZOLVED_IN));
    }
    default:
      return deleted && (F & RECORDS_DELETED);
  }
}

}  // namespace

void ChildWindow::free_files() {
  for (TFileNode* node = FileHead; node != nullptr;) {
    TFileNode* next = node->next();
    delete node;
    node = next;
  }
  FileHead = nullptr;
}

void ChildWindow::read_files(std::uint16_t dirnum) {
  free_files();
  file_items.clear();
  file_selected = -1;
  const auto key = directory_key(dirnum);
  TCatRec rec{};
  TFileNode* last = nullptr;
  for (keyfile::TKeyStatus status = link.SearchRecord(DriveIndex, rec, key);
       status == keyfile::KEY_OK && std::memcmp(&rec.DATKEY, key.data(), 2) == 0;
       status = link.NextRecord(DriveIndex, rec)) {
    if (!passes_filter(rec, FileRecordDisplay)) continue;
    auto* node = new TFileNode;
    node->DATKEY = rec.DATKEY;
    node->RECIND = rec.RECIND;
    std::memcpy(node->ACCWHO.data(), rec.ACCWHO.text.data(), 8);
    node->FLAGS = rec.FLAGS;
    node->DOSDT = rec.DOSDT.get();
    node->ZLVDT = rec.ZLVDT.get();
    node->ACCDT = rec.ACCDT.get();
    node->DOSSIZE = rec.dos_size();
    node->COMPRAT = rec.compression_ratio();
    node->BACKCUR = rec.BACKCUR;
    node->BACKMAX = rec.BACKMAX;
    if (last)
      last->NEXT = node;
    else
      FileHead = node;
    last = node;
  }
}

bool ChildWindow::CompareFileNodes(const TFileNode& e, const TFileNode& s) const {
  if (FileSortOrder == 0) return FileSortSequence != 0;
  std::optional<bool> less = shared_key_less(FileSortOrder, e, s);
  if (FileSortOrder == 4) less = e.DOSDT < s.DOSDT;
  if (FileSortOrder == 5) less = e.DOSSIZE < s.DOSSIZE;
  return less && goes_left(*less, FileSortSequence);
}

void ChildWindow::sort_files() {
  build_sort_tree(
      FileHead, [](TFileNode* n) { return n->next(); },
      [this](const TFileNode& e, const TFileNode& s) { return CompareFileNodes(e, s); },
      [](TFileNode&, TFileNode&) {});
}

void ChildWindow::addseq_files(TFileNode* head) {
  file_items.clear();
  parent_entry_.reset();
  file_selected = -1;
  const TDirNode* selected = tree_selected >= 0 && tree_selected < static_cast<int>(tree_items.size())
                                 ? tree_items[static_cast<std::size_t>(tree_selected)]
                                 : nullptr;
  if (selected && selected->PARENT) {
    parent_entry_ = std::make_unique<TFileNode>();
    parent_entry_->DATKEY.FILENAME.assign("");
    parent_entry_->DATKEY.EXT.assign("");
    parent_entry_->DATKEY.DIRNUM = 0x2020;
    parent_entry_->RECIND = PARENT_ENTRY;
    parent_entry_->NEXT = selected->PARENT;
    file_items.push_back(parent_entry_.get());
  }
  walk_in_order(head, [&](TFileNode* node) { file_items.push_back(node); });
}

void ChildWindow::fetch_from_dos(TFileNode& entry, const std::string& path) {
  std::array<std::uint8_t, sizeof(platform::FindData)> dta{};
  const platform::DosCalls& dos = link.process().calls();
  (void)dos.set_dta(dta);
  if (dos.find_first(path + display_name(entry.DATKEY), 0x3F)) {
    platform::FindData found;
    std::memcpy(&found, dta.data(), sizeof found);
    entry.DOSSIZE = static_cast<std::int32_t>(found.size.get());
    entry.DOSDT = found.datetime().packed;
  } else {
    entry.DOSSIZE = 0;
    entry.DOSDT = 0;
  }
  entry.FLAGS |= FILE_DOS_FETCHED;
}

void ChildWindow::RefreshView() {
  if (on_busy) on_busy(true);
  if (TreeResort) {
    TDirNode* selected = tree_selected >= 0 && tree_selected < static_cast<int>(tree_items.size())
                             ? tree_items[static_cast<std::size_t>(tree_selected)]
                             : nullptr;
    refresh_dir();
    const auto at = std::find(tree_items.begin(), tree_items.end(), selected);
    tree_selected = at == tree_items.end() ? -1 : static_cast<int>(at - tree_items.begin());
  }
  if (FileResort || DirChanged) {
    if (DirChanged)
      read_files(tree_selected >= 0 ? tree_items[static_cast<std::size_t>(tree_selected)]->DIRKEY : 0);
    sort_files();
    addseq_files(FileHead);
    FileResort = false;
  }
  if (CaptionStale || DirChanged) {
    const std::string path = getpath();
    caption = path + "*.*";
    Path = caption;
    CaptionStale = false;
    // The counts are zeroed only here, where they are counted again: a re-sort alone keeps them.
    FileCount = 0;
    AccessedCount = 0;
    const bool fetch = FileFieldDisplay & (FIELD_DOS_SIZE | FIELD_DOS_DATE);
    for (TFileNode* entry : file_items) {
      if (entry->is_parent_entry()) continue;
      ++FileCount;
      if (entry->ACCDT != 0 && dos_to_date_time(entry->ACCDT) > StatusDate) ++AccessedCount;
      if (fetch && !(entry->FLAGS & FILE_DOS_FETCHED) && entry->on_disk()) fetch_from_dos(*entry, path);
    }
    if (on_status_changed) on_status_changed();
  }
  DirChanged = false;
  TreeResort = false;
  if (on_busy) on_busy(false);
}

void ChildWindow::calc_widths(TColumnLayout& layout, Canvas& canvas, int cell) {
  const auto w = [&](std::string_view text) { return static_cast<std::int16_t>(canvas.text_width(text)); };
  const auto widest = [&](const Widest& widest) { return frame.LowerCase ? widest.lower : widest.upper; };
  const std::string latest = date_time_text(encode_date_time(2999, 12, 31, 23, 59, 59), country_);
  layout.BlankW = w("  ");
  layout.NameW = static_cast<std::int16_t>(w(".") + w(widest(WidestFileName)) + layout.BlankW);
  layout.DirNameW = static_cast<std::int16_t>(w(".") + w(widest(WidestDirName)) + layout.BlankW);
  layout.AccWhoW = static_cast<std::int16_t>(w(widest(WidestAccWho)) + layout.BlankW);
  layout.DateW = static_cast<std::int16_t>(w(frame.LowerCase ? lower_case(latest) : latest) + layout.BlankW);
  layout.SizeW = static_cast<std::int16_t>(w("99,999,999") + layout.BlankW);
  layout.CellW = static_cast<std::int16_t>(cell);
  if (&layout == &Layout) set_d_flds();
  set_f_flds(layout);
  Ready = true;
}

void ChildWindow::set_f_flds(TColumnLayout& l) const {
  const std::uint16_t F = FileFieldDisplay;
  const auto add = [](std::int16_t x, bool on, std::int16_t w) {
    return static_cast<std::int16_t>(x + (on ? w : 0));
  };
  l.NameX = l.CellW;
  l.AccWhoX = static_cast<std::int16_t>(l.NameX + l.NameW);
  l.AccDateX = add(l.AccWhoX, F & FIELD_ACCWHO, l.AccWhoW);
  l.ZlvDateX = add(l.AccDateX, F & FIELD_ACCDATE, l.DateW);
  l.SizeX = add(l.ZlvDateX, F & FIELD_ZLVDATE, l.DateW);
  l.DateX = add(l.SizeX, F & (FIELD_SIZE_IF_IN | FIELD_DOS_SIZE), l.SizeW);
  l.EndX = add(l.DateX, F & (FIELD_DATE_IF_IN | FIELD_DOS_DATE), l.DateW);
}

void ChildWindow::drawent(Canvas& canvas, Rect rect, Rect source, int index, const TColumnLayout& layout) {
  if (index < 0 || index >= static_cast<int>(file_items.size())) return;
  const TFileNode& e = *file_items[static_cast<std::size_t>(index)];
  const std::uint16_t F = FileFieldDisplay;
  const auto shown = [&](std::string text) { return frame.LowerCase ? lower_case(text) : text; };
  int x = rect.left;
  const int y = rect.top;
  const Rect cell{x, y, x + layout.CellW, y + layout.CellW};
  if (e.is_parent_entry()) {
    canvas.draw_bitmap("arrow1u", source, cell);
    return;
  }
  const char* bitmap = e.RECIND == formats::CAT_DIRECTORY ? (e.deleted() ? "Dirdel" : "directry")
                       : e.deleted()                      ? "infdel"
                       : (e.FLAGS & formats::ZLVNOZLV)    ? "notinf"
                       : e.ZLVDT == 0                     ? "inf"
                                                          : "infout";
  canvas.draw_bitmap(bitmap, source, cell);
  x += layout.CellW + 2;
  canvas.draw_text(x, y, shown(display_name(e.DATKEY)));
  x += layout.NameW;
  if (F & FIELD_ACCWHO) {
    canvas.draw_text(x, y, shown(std::string(e.ACCWHO.data(), 8)));
    x += layout.AccWhoW;
  }
  if (F & FIELD_ACCDATE) {
    if (e.ACCDT != 0) canvas.draw_text(x, y, shown(dos_date_time_text(e.ACCDT, country_)));
    x += layout.DateW;
  }
  if (F & FIELD_ZLVDATE) {
    if (e.ZLVDT != 0) canvas.draw_text(x, y, shown(dos_date_time_text(e.ZLVDT, country_)));
    x += layout.DateW;
  }
  const bool on_disk = e.on_disk();
  if (F & (FIELD_SIZE_IF_IN | FIELD_DOS_SIZE)) {
    if (((F & FIELD_SIZE_IF_IN) && !on_disk) || ((F & FIELD_DOS_SIZE) && on_disk)) {
      const std::string size = FormatFloat("##,###,###", e.DOSSIZE);
      canvas.draw_text(x + layout.SizeW - layout.BlankW - canvas.text_width(size), y, size);
    }
    x += layout.SizeW;
  }
  if ((((F & FIELD_DATE_IF_IN) && !on_disk) || ((F & FIELD_DOS_DATE) && on_disk)) && e.DOSDT != 0)
    canvas.draw_text(x, y, shown(dos_date_time_text(e.DOSDT, country_)));
}

void ChildWindow::draw_file_line(Canvas& canvas, Rect rect, int index, bool selected, bool focus_only) {
  if (focus_only) return;
  canvas.fill(rect);
  drawent(canvas, rect, selected ? SELECTED_PICTURE : NORMAL_PICTURE, index, Layout);
}

}  // namespace browser
