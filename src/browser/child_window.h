#pragma once
// One child window of the browser: one monitored drive, its directory tree on the left and the entries
// of the selected directory on the right. Everything the window shows is decided here: which nodes the
// two lists hold and in which order, the columns, the counts and the status texts. The widgets hold a
// ChildWindow, hand it a canvas to measure and draw with, call its operations on the user's keys and
// clicks, and repaint from its lists afterwards.
//
// The lists are the list boxes' contents: tree_items[0] is always the root; file_items[0] is the ".."
// entry when the selected directory is not the root. The flags TreeResort, FileResort, DirChanged and
// CaptionStale say what RefreshView must bring up to date.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "browser/canvas.h"
#include "browser/link.h"
#include "browser/nodes.h"
#include "browser/texts.h"

namespace browser {

struct Bounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const Bounds&) const = default;
};

// FileFieldDisplay bits: the columns of the file list.
enum : std::uint16_t {
  FIELD_ACCWHO = 0x01,
  FIELD_ACCDATE = 0x02,
  FIELD_ZLVDATE = 0x04,
  FIELD_DATE_IF_IN = 0x08,
  FIELD_SIZE_IF_IN = 0x10,
  FIELD_DOS_SIZE = 0x20,
  FIELD_DOS_DATE = 0x40,
};
// FileRecordDisplay bits: the entries listed.
enum : std::uint16_t {
  RECORDS_ZOLVED_IN = 0x01,
  RECORDS_ZOLVED_OUT = 0x02,
  RECORDS_ZOLVEABLE = 0x04,
  RECORDS_NON_ZOLVEABLE = 0x08,
  RECORDS_DIRECTORIES = 0x10,
  RECORDS_DELETED = 0x20,
};
// DirFieldDisplay bits.
enum : std::uint16_t { DIR_FIELD_ACCWHO = 0x01, DIR_FIELD_ACCDATE = 0x02 };

// The values of the File Options dialog's boxes and buttons.
struct FileOptions {
  std::uint16_t FileRecordDisplay = 63;
  std::uint16_t FileFieldDisplay = 127;
  std::uint8_t FileSortOrder = 0;     // 0 name .. 5 size
  std::uint8_t FileSortSequence = 0;  // 0 ascending, 1 descending
};
// The values of the Directory Options dialog.
struct DirectoryOptions {
  std::uint16_t DirFieldDisplay = 0;
  std::uint8_t DirSortOrder = 0;  // 0 name, 1 extension, 2 access date, 3 accessed by
  std::uint8_t DirSortSequence = 0;
};

// The File Details dialog's texts.
struct FileDetails {
  std::string caption;
  std::string access_by, access_on;
  std::string dos_size, dos_date, dos_status;
  std::string zolve_state, zolve_second_label, zolve_second_value;
  std::string backups_current, backups_maximum, backups_compression, backups_type;
};

enum class ListBox : std::uint8_t { tree, files };
// The keys the lists act on; expand_all is Ctrl with "*".
enum class ListKey : std::uint8_t { enter, keypad_plus, keypad_minus, f11, eight, expand_all };
// What a key, a click or an activation asks the widgets to do next.
enum class WindowAction : std::uint8_t { none, directory_options, file_options, file_details };

// The frame's settings that every window reads.
struct FrameSettings {
  bool LowerCase = false;
  bool StatusOn = true;
  bool SaveSettings = true;
};

class ChildWindow {
 public:
  // `measuring` is the hidden measuring list's canvas, in the lists' font: widths are taken with it.
  ChildWindow(MonitorLink& link, const FrameSettings& frame, Canvas& measuring);
  ~ChildWindow();
  ChildWindow(const ChildWindow&) = delete;
  ChildWindow& operator=(const ChildWindow&) = delete;

  // A new window on drive index i, with the defaults (a restored window takes its saved values instead,
  // frame.h).
  void open_new(int drive_index);
  // Sets DriveNumber and ClusterBytes from Path, builds the tree and selects Path's directory.
  void open_drive();

  // Tree (left pane).
  void fill_dirs();
  void ReadDirLevel(TDirNode& node);
  void do_sort(TDirNode* first);
  void addseq(TDirNode* first, int& position);
  void refresh_dir();
  std::string getpath() const;
  void set_d_flds();
  void expand_one_level();
  void expand_branch();
  void expand_all();
  void collapse_branch();
  void rebuild_tree();
  bool CompareDirNodes(const TDirNode& e, const TDirNode& s) const;
  // ListBox1DrawItem: one tree line.
  void draw_tree_line(Canvas& canvas, Rect rect, int index, bool selected, bool focus_only);
  // A click in the tree: a new selection.
  void select_tree_item(int index);

  // File list (right pane).
  void read_files(std::uint16_t dirnum);
  void sort_files();
  bool CompareFileNodes(const TFileNode& e, const TFileNode& s) const;
  void addseq_files(TFileNode* head);
  void RefreshView();
  // Measures the columns with the canvas's font; cell = the item height.
  void calc_widths(TColumnLayout& layout, Canvas& canvas, int cell);
  void set_f_flds(TColumnLayout& layout) const;
  void drawent(Canvas& canvas, Rect rect, Rect source, int index, const TColumnLayout& layout);
  // ListBox2DrawItem: one file list line.
  void draw_file_line(Canvas& canvas, Rect rect, int index, bool selected, bool focus_only);
  void select_file_item(int index) { file_selected = index; }
  // Enter or a double-click on the selected entry.
  WindowAction activate_entry();
  FileDetails file_details(const TFileNode& entry);

  // Keys and options.
  WindowAction key_down(ListBox list, ListKey key, bool shift);
  void key_press(ListBox list, char character);
  FileOptions file_options() const;
  void apply_file_options(const FileOptions& options);
  DirectoryOptions directory_options() const;
  void apply_directory_options(const DirectoryOptions& options);
  void set_status_date(DateTime date, bool fixed);
  // After a font change or the lower-case switch: the columns again, and the tree pane as wide as the tree.
  void fonts_changed(int item_height);

  // Status bar boxes and column hints.
  std::string fill_box1() const;
  std::string fill_box2() const;
  std::string fill_box3() const;
  std::optional<std::string> tree_hint(int x, int client_width) const;
  std::optional<std::string> file_hint(int x, int client_width) const;
  // The splitter moved to x (relative to itself) in a window `window_width` wide.
  void split_moved(int x, int window_width);

  // Fields of the window.
  MonitorLink& link;
  const FrameSettings& frame;
  Canvas& measuring;
  int item_height = 16;

  int DriveIndex = 0;
  int DriveNumber = 0;
  std::uint32_t ClusterBytes = 0;
  std::string Path;
  // Kept by the widgets: the bounds while neither maximized nor minimized, and whether it is maximized.
  Bounds NormalBounds;
  bool Maximized = false;
  bool Ready = false;
  FontSpec ListFont;
  bool Hints = true;
  int TreePaneWidth = 0;  // the tree pane's width, saved as SplitPosition
  bool Dragging = false;

  TDirNode* RootNode = nullptr;
  std::uint16_t MaxDepth = 0;
  // Wide enough that no drive's counts or sums wrap.
  std::uint32_t ZolvedOutCount = 0;
  std::uint64_t SavedBytes = 0;
  std::uint8_t DirSortOrder = 0, DirSortSequence = 0;
  std::uint16_t DirFieldDisplay = 0;
  bool TreeResort = false;
  std::uint16_t DirColAccDate = 0, DirColName = 0, TreeWidth = 0;
  struct Widest {
    std::string upper, lower;
    int upper_width = 0, lower_width = 0;  // measured with the measuring canvas
  };
  Widest WidestAccWho, WidestDirName, WidestFileName;

  TFileNode* FileHead = nullptr;
  std::uint16_t FileFieldDisplay = 127;
  std::uint16_t FileRecordDisplay = 63;
  std::uint8_t FileSortOrder = 0, FileSortSequence = 0;
  std::uint32_t FileCount = 0, AccessedCount = 0;
  bool FileResort = false, DirChanged = false, CaptionStale = false;
  TColumnLayout Layout;

  DateTime StatusDate = 0;
  bool StatusFixed = false;

  std::vector<TDirNode*> tree_items;
  int tree_selected = -1;
  std::vector<TFileNode*> file_items;
  int file_selected = -1;
  std::string caption;

  // Told when the hourglass should show (true) and go (false); the widgets may leave these empty.
  std::function<void(bool)> on_busy;
  std::function<void()> on_status_changed;

 private:
  void FreeSubtree(TDirNode* first);
  void free_files();
  void expand_at(int index);
  void note_widest(Widest& widest, std::string_view text);
  void fetch_from_dos(TFileNode& entry, const std::string& path);
  char key_character(ListBox list, int index) const;
  CountryInfo country_;
  std::unordered_set<std::uint16_t> read_dirkeys_;
  std::unique_ptr<TFileNode> parent_entry_;
};

}  // namespace browser
