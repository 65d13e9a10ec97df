#pragma once
// The browser's frame window, "~Zbrowse": an MDI area with one child window per opened drive, the
// menus, the status bar, the printer and the help window. What the frame keeps between runs and which
// drives it offers are the logic's Frame; this window shows them and hands the user's choices back.

#include <memory>

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPrinter>

#include "browser/frame.h"
#include "browser/widgets/bitmaps_drawn.h"

class QAction;
class QMdiArea;
class QMenu;

namespace browser::widgets {

class ChildView;
class HelpViewer;
class StatusPanel;

class FrameView : public QMainWindow {
 public:
  FrameView(platform::windows::Task& task, std::unique_ptr<Frame> frame);
  ~FrameView() override;

  Frame& frame() { return *frame_; }
  const BrowserBitmaps& bitmaps() const { return bitmaps_; }
  QPrinter& printer() { return printer_; }
  // Before each print: when the printer is a PDF file of the browser's own choosing, a new one in the
  // machine's print folder.
  void prepare_print();
  QMdiArea& mdi_area() { return *mdi_; }
  StatusPanel& status_panel() { return *status_; }
  HelpViewer& help();

  void open_help(int context);
  // The Drive menu's item of drive index i (1-based).
  ChildView& open_drive(int drive_index);
  // FormActivate's first time: the windows of the last run, bottom first.
  void restore_saved_windows();
  std::vector<ChildView*> children() const;
  ChildView* current_child() const;
  bool is_current(const ChildView& child) const { return current_child() == &child; }

  // Where the mouse was last seen over any list of any window, in that window's coordinates: a hint
  // starts its delay again only when the mouse has really moved.
  QPoint& last_hint_position() { return last_hint_position_; }

  // Called by the children.
  void show_status(ChildView& child);
  void child_closed(ChildView& child);

  QMenu* drive_menu() const { return drive_menu_; }
  QMenu* window_menu() const { return window_menu_; }
  QMenu* help_menu() const { return help_menu_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_menus();
  void fill_window_menu();
  void cascade();
  void arrange_icons();
  void merge_menus(ChildView* child);
  QMdiSubWindow* add_child(ChildView* child);
  void keep_frame_bounds();
  void write_settings();

  platform::windows::Task& task_;
  std::unique_ptr<Frame> frame_;
  BrowserBitmaps bitmaps_;
  QPrinter printer_;
  QMdiArea* mdi_;
  StatusPanel* status_;
  std::unique_ptr<HelpViewer> help_;
  QMenu* file_menu_ = nullptr;
  QMenu* drive_menu_ = nullptr;
  QMenu* window_menu_ = nullptr;
  QMenu* help_menu_ = nullptr;
  ChildView* merged_ = nullptr;
  // The window last made active, and the one that was active when the frame lost the focus.
  QPointer<QMdiSubWindow> last_active_;
  QPointer<QMdiSubWindow> active_before_;
  // The frame is taking the focus and gives the window in active_before_ back, unless the user picks one.
  bool taking_focus_ = false;
  bool settings_written_ = false;
  QString assigned_print_file_;
  QPoint last_hint_position_{-1, -1};
};

}  // namespace browser::widgets
