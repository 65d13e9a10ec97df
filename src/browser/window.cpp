// A child window's life and its answers to the user: opening on a drive, Enter and the File Details,
// keys, the options dialogs' values, the status boxes, the column hints and the splitter.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "browser/child_window.h"

namespace browser {

namespace {

// A packed date of 0 stands for no date and shows as blank.
std::string date_time_or_empty(std::uint32_t packed, const CountryInfo& country) {
  return packed == 0 ? std::string{} : dos_date_time_text(packed, country);
}

}  // namespace

ChildWindow::ChildWindow(MonitorLink& link_, const FrameSettings& frame_, Canvas& measuring_)
    : link(link_), frame(frame_), measuring(measuring_), country_(link_.process().dos().country()) {}

// The files go first, then the tree below the root, and last the root itself, which FreeSubtree is
// not given.
ChildWindow::~ChildWindow() {
  free_files();
  if (RootNode) {
    FreeSubtree(RootNode->CHILD);
    delete RootNode;
  }
}

void ChildWindow::open_new(int drive_index) {
  DriveIndex = drive_index;
  // drive_index counts from 1, so 1 takes the first of the drive letters. The letter put in front
  // here is what open_drive reads back.
  Path = std::string(1, link.drive_letters()[static_cast<std::size_t>(drive_index - 1)]) + ":\\*.*";
  Hints = true;
  DirFieldDisplay = 0;
  FileFieldDisplay = 127;
  // 63 sets all six bits that apply_file_options accepts.
  FileRecordDisplay = 63;
  StatusDate = today(link.process().dos()) - 3;
  StatusFixed = false;
  TreePaneWidth = 0;
}

void ChildWindow::open_drive() {
  Dragging = false;
  FileResort = DirChanged = TreeResort = false;
  // A is 1 and C is 3; an empty Path gives 0, which DOS takes as the current drive. Path therefore
  // has to be set before this method runs.
  DriveNumber = Path.empty() ? 0 : std::toupper(static_cast<unsigned char>(Path[0])) - 'A' + 1;
  TRegisters registers{.AX = 0x1C00, .DX = static_cast<std::uint16_t>(DriveNumber)};
  link.CallDos(registers);
  // DOS function 1Ch returns the sectors per cluster in AL and the bytes per sector in CX: 8 and
  // 512 make clusters of 4096 bytes.
  ClusterBytes = static_cast<std::uint32_t>(registers.AX & 0xFF) * registers.CX;
  fill_dirs();
}

// Acts on the selected file row by its kind. The parent entry and directories move the tree's
// selection and refresh the view here, while for a file only the action is returned and the
// details are left to the caller.
WindowAction ChildWindow::activate_entry() {
  if (file_selected < 0 || file_selected >= static_cast<int>(file_items.size())) return WindowAction::none;
  const TFileNode& entry = *file_items[static_cast<std::size_t>(file_selected)];
  if (entry.is_parent_entry()) {
    const auto at = std::find(tree_items.begin(), tree_items.end(), entry.parent_directory());
    if (at != tree_items.end()) tree_selected = static_cast<int>(at - tree_items.begin());
    DirChanged = true;
    RefreshView();
    return WindowAction::none;
  }
  if (entry.RECIND == formats::CAT_DIRECTORY) {
    const int t = tree_selected;
    const std::uint8_t d = tree_items[static_cast<std::size_t>(t)]->DEPTH;
    expand_at(t);
    const formats::TCatKey wanted = entry.DATKEY;
    // The search starts below the open directory and ends at the wanted key, at a row of smaller
    // depth or at the last row. If t is itself the last of five rows, i starts at 5 and min brings
    // it back to 4.
    int i = t + 1;
    const int last = static_cast<int>(tree_items.size()) - 1;
    while (i < last && !(tree_items[static_cast<std::size_t>(i)]->DATKEY == wanted) &&
           tree_items[static_cast<std::size_t>(i)]->DEPTH >= d)
      ++i;
    tree_selected = std::min(i, last);
    DirChanged = true;
    RefreshView();
    return WindowAction::none;
  }
  return entry.RECIND == formats::CAT_FILE ? WindowAction::file_details : WindowAction::none;
}

// A file on disk takes its size and date from a fresh DOS search. For any other the catalogue's
// values serve, and only while a backup is held, that is, while BACKCUR is not 0.
FileDetails ChildWindow::file_details(const TFileNode& e) {
  FileDetails d;
  d.caption = display_name(e.DATKEY);
  d.access_by = std::string(e.ACCWHO.data(), 8);
  d.access_on = date_time_or_empty(e.ACCDT, country_);
  if (e.on_disk()) {
    std::array<std::uint8_t, sizeof(platform::FindData)> dta{};
    const platform::DosCalls& dos = link.process().calls();
    (void)dos.set_dta(dta);
    // find_first leaves its result in the DTA set just above, so that call has to come first. The
    // mask 0x3F lets hidden and system files match too. Without a match the size and date stay
    // blank.
    if (dos.find_first(getpath() + display_name(e.DATKEY), 0x3F)) {
      platform::FindData found;
      std::memcpy(&found, dta.data(), sizeof found);
      d.dos_size = FormatFloat("###,###,###", found.size.get());
      d.dos_date = date_time_or_empty(found.datetime().packed, country_);
    }
    d.dos_status = "Exists";
    d.zolve_state = (e.FLAGS & formats::ZLVNOZLV) ? "Non Zolveable" : "Zolved In";
  } else {
    d.dos_size = e.BACKCUR != 0 ? FormatFloat("###,###,##0", e.DOSSIZE) : "N/A";
    d.dos_date = e.BACKCUR != 0 ? date_time_or_empty(e.DOSDT, country_) : "N/A";
    if (e.deleted()) {
      d.dos_status = "Deleted";
      d.zolve_state = e.BACKCUR != 0 ? "Backup available" : "No Backup available";
      d.zolve_second_label = e.BACKCUR != 0 ? "for ~Restore" : "";
    } else {
      d.dos_status = "N/A";
      d.zolve_state = "ZolvedOut";
      d.zolve_second_label = "On:";
      d.zolve_second_value = date_time_or_empty(e.ZLVDT, country_);
    }
  }
  d.backups_current = e.BACKMAX != 0 ? std::to_string(e.BACKCUR) : "N/A";
  // 0 and 255 have meanings of their own; 1 to 254 show as the number.
  d.backups_maximum = e.BACKMAX == 0     ? "Don't backup"
                      : e.BACKMAX == 255 ? "No limit"
                                         : std::to_string(e.BACKMAX);
  // COMPRAT counts hundredths: 215 shows as 2.15.
  d.backups_compression = e.BACKCUR != 0 ? FormatFloat("#0.00", e.COMPRAT / 100.0) : "N/A";
  d.backups_type = (e.FLAGS & formats::CAT_DUPLEX) ? "Duplex" : "Simplex";
  return d;
}

// Each branch returns, so one key does one thing: Enter on a collapsed directory expands it and
// cannot go on to the collapse test below. Options and file details are only returned as actions.
WindowAction ChildWindow::key_down(ListBox list, ListKey key, bool shift) {
  const TDirNode* node = tree_selected >= 0 && tree_selected < static_cast<int>(tree_items.size())
                             ? tree_items[static_cast<std::size_t>(tree_selected)]
                             : nullptr;
  // Without a valid tree selection this is false, which also keeps the branches below from reading
  // a null node.
  const bool children = node && node->has_children();
  const bool enter_in_tree = key == ListKey::enter && list == ListBox::tree;
  if (key == ListKey::expand_all) {
    expand_all();
    return WindowAction::none;
  }
  if (key == ListKey::eight && shift && children) {
    expand_branch();
    return WindowAction::none;
  }
  if ((enter_in_tree || key == ListKey::keypad_plus) && children && !node->expanded()) {
    expand_one_level();
    return WindowAction::none;
  }
  if ((enter_in_tree || key == ListKey::keypad_minus) && children && node->expanded()) {
    collapse_branch();
    return WindowAction::none;
  }
  if (key == ListKey::f11)
    return list == ListBox::tree ? WindowAction::directory_options : WindowAction::file_options;
  if (key == ListKey::enter && list == ListBox::files && file_selected >= 0) return activate_entry();
  return WindowAction::none;
}

// The character that typing is matched against follows the sort order, so a search goes by the
// column the list is sorted on. index must be a valid row.
char ChildWindow::key_character(ListBox list, int index) const {
  if (list == ListBox::files) {
    const TFileNode& e = *file_items[static_cast<std::size_t>(index)];
    if (FileSortOrder == 1) return e.DATKEY.EXT.text[0];
    if (FileSortOrder == 3) return e.ACCWHO[0];
    return e.DATKEY.FILENAME.text[0];
  }
  const TDirNode& n = *tree_items[static_cast<std::size_t>(index)];
  if (DirSortOrder == 1) return n.DATKEY.EXT.text[0];
  if (DirSortOrder == 0) return n.DATKEY.FILENAME.text[0];
  if (DirSortOrder == 3) return n.ACCWHO[0];
  return '\0';  // sorted by date: no key character
}

// "+" is Expand One Level, as the Tree menu shows it, on either keyboard.
void ChildWindow::key_press(ListBox list, char character) {
  if (character == '+') return expand_one_level();
  if (character == '-') return collapse_branch();
  const auto c = static_cast<unsigned char>(character);
  // Spaces and control characters are not searched for, so the '\0' of a tree sorted by date never
  // matches.
  if (c < 0x21 || c > 0x7F) return;
  const char wanted = static_cast<char>(std::toupper(c));
  int& selected = list == ListBox::tree ? tree_selected : file_selected;
  const int count = static_cast<int>(list == ListBox::tree ? tree_items.size() : file_items.size());
  // The search starts below the selection, wraps round and tries the selected row last: with row 3
  // of five selected, the order is 4, 0, 1, 2, 3. Typing a letter again thus finds the next match.
  // With nothing selected it starts at row 0, and an empty list skips the loop and with it a
  // division by zero.
  for (int step = 1; step <= count; ++step) {
    const int i = ((selected < 0 ? -1 : selected) + step) % count;
    if (list == ListBox::files && file_items[static_cast<std::size_t>(i)]->is_parent_entry()) continue;
    if (key_character(list, i) == wanted) {
      if (list == ListBox::tree) return select_tree_item(i);
      selected = i;
      return;
    }
  }
}

FileOptions ChildWindow::file_options() const {
  return {FileRecordDisplay, FileFieldDisplay, FileSortOrder, FileSortSequence};
}

// Each setting is compared with the current one before it is stored, and only a difference raises
// a flag. RefreshView comes once, at the end, when all the fields hold their new values.
void ChildWindow::apply_file_options(const FileOptions& o) {
  constexpr std::uint16_t CATALOGUE_FIELDS = 0x1F, DOS_FIELDS = FIELD_DOS_SIZE | FIELD_DOS_DATE;
  // XOR leaves the bits that differ: 127 against 126 leaves 1, so the low five bits are replaced
  // and the higher ones kept.
  if ((o.FileFieldDisplay ^ FileFieldDisplay) & CATALOGUE_FIELDS) {
    FileFieldDisplay = static_cast<std::uint16_t>((FileFieldDisplay & ~CATALOGUE_FIELDS) |
                                                  (o.FileFieldDisplay & CATALOGUE_FIELDS));
    set_f_flds(Layout);
    FileResort = true;
  }
  if ((o.FileFieldDisplay ^ FileFieldDisplay) & DOS_FIELDS) {
    FileFieldDisplay =
        static_cast<std::uint16_t>((FileFieldDisplay & ~DOS_FIELDS) | (o.FileFieldDisplay & DOS_FIELDS));
    set_f_flds(Layout);
    CaptionStale = true;
  }
  if ((o.FileRecordDisplay ^ FileRecordDisplay) & 0x3F) {
    FileRecordDisplay = o.FileRecordDisplay & 0x3F;
    DirChanged = true;
  }
  // An order above 5 is stored as 5. The comparison has to come before the assignment, or no
  // change would be seen.
  const std::uint8_t order = o.FileSortOrder <= 5 ? o.FileSortOrder : 5;
  if (order != FileSortOrder) FileResort = true;
  FileSortOrder = order;
  const std::uint8_t sequence = o.FileSortSequence == 0 ? 0 : 1;
  if (sequence != FileSortSequence) FileResort = true;
  FileSortSequence = sequence;
  RefreshView();
}

DirectoryOptions ChildWindow::directory_options() const {
  return {DirFieldDisplay, DirSortOrder, DirSortSequence};
}

void ChildWindow::apply_directory_options(const DirectoryOptions& o) {
  if ((o.DirFieldDisplay ^ DirFieldDisplay) & 0x03) {
    DirFieldDisplay = o.DirFieldDisplay & 0x03;
    set_d_flds();
    // The pane takes the tree's new width, so a position set with the splitter is given up when
    // the shown fields change.
    TreePaneWidth = TreeWidth;
    TreeResort = true;
  }
  // Unlike the file orders, an order above 3 falls back to 1, the extension.
  const std::uint8_t order = o.DirSortOrder <= 3 ? o.DirSortOrder : 1;
  if (order != DirSortOrder) TreeResort = true;
  DirSortOrder = order;
  const std::uint8_t sequence = o.DirSortSequence == 0 ? 0 : 1;
  if (sequence != DirSortSequence) TreeResort = true;
  DirSortSequence = sequence;
  RefreshView();
}

void ChildWindow::set_status_date(DateTime date, bool fixed) {
  StatusDate = date;
  StatusFixed = fixed;
  CaptionStale = true;
  RefreshView();
}

void ChildWindow::fonts_changed(int new_item_height) {
  item_height = new_item_height;
  // The columns are measured before TreeWidth is read for the pane, which here too replaces a
  // dragged width.
  calc_widths(Layout, measuring, item_height);
  TreePaneWidth = TreeWidth;
}

std::string ChildWindow::fill_box1() const {
  if (ZolvedOutCount == 0) return "No files ZolvedOut";
  return FormatFloat("###,###", ZolvedOutCount) + " Files ZolvedOut, " +
         FormatByteCount(static_cast<std::int64_t>(SavedBytes)) + " Saved";
}

std::string ChildWindow::fill_box2() const {
  const auto free = link.process().calls().disk_free(static_cast<std::uint8_t>(DriveNumber));
  if (!free) return FormatByteCount(0) + " Total, " + FormatByteCount(0) + " Free";
  // The first factor is 64 bits wide so that the products are too: 64 sectors of 512 bytes and
  // 65,535 clusters already make 2,147,450,880 bytes, just below the signed 32-bit limit.
  const std::int64_t cluster = std::int64_t{free->sectors_per_cluster} * free->bytes_per_sector;
  return FormatByteCount(cluster * free->total_clusters) + " Total, " +
         FormatByteCount(cluster * free->free_clusters) + " Free";
}

std::string ChildWindow::fill_box3() const {
  return std::to_string(AccessedCount) + " of " + std::to_string(FileCount) + " Files accessed since " +
         short_date_text(StatusDate, country_);
}

std::optional<std::string> ChildWindow::tree_hint(int x, int client_width) const {
  if (!Hints || x > client_width) return std::nullopt;
  if (x < DirColAccDate) return "Last Accessed By";
  if (x < DirColName) return "Last Access Date";
  if (x < TreeWidth) return "Directory Name";
  return std::nullopt;
}

std::optional<std::string> ChildWindow::file_hint(int x, int client_width) const {
  if (!Hints || x > client_width) return std::nullopt;
  const TColumnLayout& l = Layout;
  const std::uint16_t F = FileFieldDisplay;
  // Each test uses the start of the next column, so the tests must stay in screen order. A column
  // that starts where the next one does has no width and is never named.
  if (x < l.NameX) return "File Attribute";
  if (x < l.AccWhoX) return "File Name";
  if (x < l.AccDateX) return "Last Accessed By";
  if (x < l.ZlvDateX) return "Last Access Date";
  if (x < l.SizeX) return "Zolved Out Date";
  if (x < l.DateX) {
    if ((F & FIELD_SIZE_IF_IN) && (F & FIELD_DOS_SIZE)) return "Dos Size, or Size if ZolvedIn";
    return (F & FIELD_SIZE_IF_IN) ? "Size if ZolvedIn" : "Dos Size";
  }
  if (x < l.EndX) {
    if ((F & FIELD_DATE_IF_IN) && (F & FIELD_DOS_DATE)) return "Dos Date, or Date if ZolvedIn";
    return (F & FIELD_DATE_IF_IN) ? "Date if ZolvedIn" : "Dos Date";
  }
  return std::nullopt;
}

void ChildWindow::split_moved(int x, int window_width) {
  if (!Dragging) return;
  // x is the distance from the pane's edge, negative to the left. A pane of 200 moved by 30 in a
  // window of 600 gives w 230, and as 241 is below 600 the pane becomes 229; in a window of 240 it
  // would stay at 200.
  const int w = TreePaneWidth + x;
  if (w + 11 < window_width) TreePaneWidth = w - 1;
  // Moving that pane by -250 gives -51, which is raised to 1, so the pane keeps some width.
  if (TreePaneWidth <= 0) TreePaneWidth = 1;
}

}  // namespace browser
