#pragma once
// One drive's window inside the frame: the tree on the left, a 3-pixel splitter, the file list on the
// right, and a hidden list that only measures in the lists' font. Everything the window shows and
// every rule of its keys and clicks is the ChildWindow's; this widget turns the user's keys, clicks and
// mouse moves into its operations and shows its lists, caption and pane width afterwards.

#include <memory>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "browser/child_window.h"
#include "browser/widgets/owner_drawn_list.h"
#include "browser/widgets/qt_canvas.h"

class QKeyEvent;
class QListWidget;
class QMdiSubWindow;
class QMenu;
class QAction;

namespace browser::widgets {

class FrameView;

class ChildView : public QWidget {
 public:
  explicit ChildView(FrameView& frame);
  ~ChildView() override;

  // The hidden measuring list's canvas, which the window's logic is made with.
  QtCanvas& measuring() { return measuring_canvas_; }
  // The logic is made: builds the tree of a window in the lists' font, then shows it.
  void open(ChildWindow& window, bool restored);
  ChildWindow& window() { return *window_; }

  // The menus this window puts in the frame's menu bar while it is active.
  QMenu* file_menu() const { return file_menu_; }
  std::vector<QMenu*> middle_menus() const { return {tree_menu_, view_menu_, options_menu_}; }

  // FormActivate: the checks of the frame-wide items follow the frame.
  void activated();
  // Brings lists, caption, pane width and the status bar up to date with the logic.
  void show_state();

  OwnerDrawnList& tree_list() { return *tree_list_; }
  OwnerDrawnList& file_list() { return *file_list_; }
  QWidget& splitter() { return *splitter_; }
  QMdiSubWindow* sub_window() const;

  // The menu commands, also for tests.
  void run_directory_options();
  void run_file_options();
  void run_stats_options();
  // Print1Click; false when the run was cancelled.
  bool print();
  void print_setup();
  void choose_printer_font();
  void choose_font();
  void toggle_lower_case();
  void toggle_hints();
  void toggle_status();
  void toggle_save_settings();

 private:
  void build_menus();
  // The frame's active window, which the menu commands act on; this one when there is none.
  ChildView& active();
  void tree_command(void (ChildWindow::*operation)());
  OwnerDrawnList::Handlers handlers_for(ListBox list);
  bool list_key(ListBox list, QKeyEvent* event);
  void press(ListBox list, ListKey key);
  void act(WindowAction action);
  void show_file_details();
  void take_font(const QFont& font);
  // The lists' item height in the measuring list's font.
  int list_item_height() const;
  void schedule_hint(ListBox list, QPoint position);
  void show_hint();
  void set_busy(bool busy);
  void after(const std::function<void()>& operation);

  FrameView& frame_;
  ChildWindow* window_ = nullptr;

  QListWidget* measuring_list_;
  QtCanvas measuring_canvas_;
  QtCanvas tree_canvas_;
  QtCanvas file_canvas_;
  OwnerDrawnList* tree_list_;
  QWidget* splitter_;
  OwnerDrawnList* file_list_;
  std::vector<TDirNode*> shown_tree_;
  std::vector<TFileNode*> shown_files_;

  QMenu* file_menu_ = nullptr;
  QMenu* tree_menu_ = nullptr;
  QMenu* view_menu_ = nullptr;
  QMenu* options_menu_ = nullptr;
  QAction* lower_case_ = nullptr;
  QAction* hints_ = nullptr;
  QAction* status_ = nullptr;
  QAction* save_settings_ = nullptr;

  QTimer hint_timer_;
  ListBox hint_list_ = ListBox::tree;
  QPoint hint_position_;
  int busy_ = 0;
};

}  // namespace browser::widgets
