/*
 * Joins the logic of one window, a ChildWindow, to its widgets: two owner-drawn lists with a
 * splitter between them, and four menus. Keys, selections and commands call into the ChildWindow,
 * mostly through after(), which then has show_state() copy rows, selections, widths and caption
 * back to the widgets. A key or double-click can also yield a WindowAction, which act() turns into
 * a dialog. The constructor just wires things up; open() must follow before the lists are used,
 * since their handlers work on window_. Status line, lower case and saving on exit are settings
 * shared through the frame, while hints belong to the single window.
 */
#include "browser/widgets/child_view.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>

#include "browser/print_run.h"
#include "browser/widgets/context_help.h"
#include "browser/widgets/directory_options_dialog.h"
#include "browser/widgets/file_details_dialog.h"
#include "browser/widgets/file_options_dialog.h"
#include "browser/widgets/font_dialog.h"
#include "browser/widgets/frame_view.h"
#include "browser/widgets/owner_drawn_list.h"
#include "browser/widgets/print_progress.h"
#include "browser/widgets/qt_printer.h"
#include "browser/widgets/stats_options_dialog.h"

namespace browser::widgets {

namespace {

constexpr int HELP_FILE_MENUS = 21, HELP_TREE_MENU = 23, HELP_VIEW_MENU = 24, HELP_OPTIONS_MENU = 25;
constexpr int HELP_TREE_LIST = 9, HELP_FILE_LIST = 10;
constexpr int SPLITTER_WIDTH = 3;
constexpr int DESIGN_ITEM_HEIGHT = 16;
constexpr int HINT_DELAY_MS = 800;

// The 3-pixel bar between the panes; it reports where the mouse goes while its button is down.
class SplitBar : public QWidget {
 public:
  SplitBar(QWidget* parent, std::function<void(bool down)> pressed, std::function<void(int x)> moved)
      : QWidget(parent), pressed_(std::move(pressed)), moved_(std::move(moved)) {
    setObjectName("Splitter");
    setFixedWidth(SPLITTER_WIDTH);
    setCursor(Qt::SplitHCursor);
    setAutoFillBackground(true);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressed_(true);
  }
  // The position is relative to the bar's own left edge, not the window's, so it turns negative
  // once the mouse is to the left of the bar. split_moved() receives it in that form.
  void mouseMoveEvent(QMouseEvent* event) override { moved_(static_cast<int>(event->position().x())); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressed_(false);
  }

 private:
  std::function<void(bool)> pressed_;
  std::function<void(int)> moved_;
};

// QRect's right and bottom are the last pixels inside, while Rect's are one past them: a QRect
// from 0 with a width of 100 has right 99, which becomes 100.
Rect to_rect(const QRect& rect) {
  return Rect{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
}

// Translates a Qt key into a list command, or nothing if it is none. The plus and minus of the
// main keyboard give nothing here, so list_key() treats them as typed characters; the keypad's are
// commands. The shift result may differ from the real Shift key, see the asterisk.
std::optional<ListKey> list_key_of(const QKeyEvent& event, bool& shift) {
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  shift = event.modifiers() & Qt::ShiftModifier;
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ListKey::enter;
    case Qt::Key_Plus:
      if (keypad) return ListKey::keypad_plus;
      return std::nullopt;
    case Qt::Key_Minus:
      if (keypad) return ListKey::keypad_minus;
      return std::nullopt;
    case Qt::Key_F11:
      return ListKey::f11;
    case Qt::Key_8:
      return ListKey::eight;
    case Qt::Key_Asterisk:
      // "*" is Expand Branch and Ctrl+* Expand All, from the "8" key with Shift or from the keypad.
      if (event.modifiers() & Qt::ControlModifier) return ListKey::expand_all;
      // The keypad's asterisk comes without Shift, so it is set here to make both ways of typing
      // "*" look like Shift+8.
      shift = true;
      return ListKey::eight;
    default:
      return std::nullopt;
  }
}

}  // namespace

ChildView::ChildView(FrameView& frame)
    : frame_(frame),
      measuring_list_(new QListWidget(this)),
      measuring_canvas_(frame.bitmaps()),
      tree_canvas_(frame.bitmaps()),
      file_canvas_(frame.bitmaps()) {
  measuring_list_->setObjectName("MeasuringList");
  measuring_list_->hide();

  // The handlers capture this view, not window_, which is still unset here; they read it when an
  // event arrives.
  tree_list_ = new OwnerDrawnList(tree_canvas_, handlers_for(ListBox::tree), this);
  tree_list_->setObjectName("TreeList");
  set_help_context(tree_list_, HELP_TREE_LIST);

  splitter_ = new SplitBar(
      this, [this](bool down) { window_->Dragging = down; },
      [this](int x) {
        // The bar reports moves under other mouse buttons too, but the left one alone sets
        // Dragging, so the others leave the split where it is.
        if (!window_->Dragging) return;
        window_->split_moved(x, width());
        // Fixing the tree's width is enough: the file list has the layout's stretch and takes
        // whatever the tree and splitter leave.
        tree_list_->setFixedWidth(window_->TreePaneWidth);
      });

  file_list_ = new OwnerDrawnList(file_canvas_, handlers_for(ListBox::files), this);
  file_list_->setObjectName("FileList");
  set_help_context(file_list_, HELP_FILE_LIST);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tree_list_);
  layout->addWidget(splitter_);
  layout->addWidget(file_list_, 1);

  // Single shot, so one rest of the mouse brings at most one hint; schedule_hint() starts the wait
  // afresh after a move.
  hint_timer_.setSingleShot(true);
  connect(&hint_timer_, &QTimer::timeout, this, [this] { show_hint(); });

  build_menus();
}

ChildView::~ChildView() {
  // A view destroyed before open() has no window, and the frame is not told of it.
  if (window_ != nullptr) frame_.child_closed(*this);
}

// What each list passes on to the window's logic; the two differ only in which list they name.
OwnerDrawnList::Handlers ChildView::handlers_for(ListBox list) {
  const bool tree = list == ListBox::tree;
  OwnerDrawnList::Handlers handlers;
  // Drawing calls the window directly. Going through after() would ask for a repaint of both lists
  // from inside a paint, and so paint without end.
  handlers.draw = [this, tree](QtCanvas& canvas, QRect rect, int row, bool selected) {
    if (tree) {
      window_->draw_tree_line(canvas, to_rect(rect), row, selected, false);
    } else {
      window_->draw_file_line(canvas, to_rect(rect), row, selected, false);
    }
  };
  // A new selection in the tree is a new directory; in the file list only the entry Enter would open.
  handlers.selected = [this, tree](int row) {
    if (tree) return after([&] { window_->select_tree_item(row); });
    window_->select_file_item(row);
  };
  handlers.key = [this, list](QKeyEvent* event) { return list_key(list, event); };
  // A double-click acts as Enter in that list.
  handlers.double_clicked = [this, list] { press(list, ListKey::enter); };
  // Like the keys and double-clicks, a right-click acts on the view it happened in, not on
  // active() as the menu items do.
  handlers.right_released = [this, tree] { tree ? run_directory_options() : run_file_options(); };
  handlers.mouse_moved = [this, list](QPoint position) { schedule_hint(list, position); };
  handlers.mouse_left = [this] { hint_timer_.stop(); };
  return handlers;
}

// Gives null while the view is not placed in an MDI subwindow, so callers have to check the
// result.
QMdiSubWindow* ChildView::sub_window() const {
  return qobject_cast<QMdiSubWindow*>(parentWidget());
}

// Falls back on this view when the frame has no current child, so that a menu command has a view
// to act on.
ChildView& ChildView::active() {
  ChildView* current = frame_.current_child();
  return current != nullptr ? *current : *this;
}

void ChildView::tree_command(void (ChildWindow::*operation)()) {
  after([&] { (window_->*operation)(); });
}

// Every command acts on the active window, the one whose title is highlighted and whose figures the
// status bar shows, whichever window's menus the menu bar holds at that moment.
void ChildView::build_menus() {
  const OpenHelp help = [this](int context) { frame_.open_help(context); };
  // The view is looked up when the item is triggered, not when the menu is built, so a menu keeps
  // working after another window has become active.
  const auto on_active = [this](void (ChildView::*command)()) {
    return [this, command] { (active().*command)(); };
  };
  const auto tree_on_active = [this](void (ChildWindow::*operation)()) {
    return [this, operation] { active().tree_command(operation); };
  };

  file_menu_ = new QMenu("&File", this);
  file_menu_->addAction("E&xit", this, [this] {
    if (QMdiSubWindow* sub = active().sub_window()) sub->close();
  });
  file_menu_->addSeparator();
  file_menu_->addAction("Printer &Font", this, on_active(&ChildView::choose_printer_font));
  file_menu_->addAction("Print Set&up", this, on_active(&ChildView::print_setup));
  // print() returns a bool and so does not fit on_active(), which takes commands without a result.
  file_menu_->addAction("&Print", this, [this] { active().print(); });
  file_menu_->addSeparator();
  file_menu_->addAction("Exit &All", this, [this] { frame_.close(); });
  answer_f1_in_menu(file_menu_, HELP_FILE_MENUS, help);

  // The keys after the items are only shown: the lists themselves act on them.
  tree_menu_ = new QMenu("&Tree", this);
  tree_menu_->addAction("Expand &One Level\t+", this, tree_on_active(&ChildWindow::expand_one_level));
  tree_menu_->addAction("Expand &Branch\t*", this, tree_on_active(&ChildWindow::expand_branch));
  tree_menu_->addAction("Expand &All\tCtrl+*", this, tree_on_active(&ChildWindow::expand_all));
  tree_menu_->addAction("&Collapse Branch\t-", this, tree_on_active(&ChildWindow::collapse_branch));
  tree_menu_->addSeparator();
  tree_menu_->addAction("&Rebuild Tree", this, tree_on_active(&ChildWindow::rebuild_tree));
  answer_f1_in_menu(tree_menu_, HELP_TREE_MENU, help);

  view_menu_ = new QMenu("&View", this);
  view_menu_->addAction("&Directory Options", this, on_active(&ChildView::run_directory_options));
  view_menu_->addAction("&File Options", this, on_active(&ChildView::run_file_options));
  view_menu_->addAction("&Stats Options", this, on_active(&ChildView::run_stats_options));
  answer_f1_in_menu(view_menu_, HELP_VIEW_MENU, help);

  options_menu_ = new QMenu("&Options", this);
  options_menu_->addAction("&Font", this, on_active(&ChildView::choose_font));
  lower_case_ =
      options_menu_->addAction("&LowerCase Display", this, on_active(&ChildView::toggle_lower_case));
  hints_ = options_menu_->addAction("&Hints", this, on_active(&ChildView::toggle_hints));
  status_ = options_menu_->addAction("&Status", this, on_active(&ChildView::toggle_status));
  save_settings_ =
      options_menu_->addAction("Save Settings on &Exit", this, on_active(&ChildView::toggle_save_settings));
  for (QAction* item : {lower_case_, hints_, status_, save_settings_}) item->setCheckable(true);
  answer_f1_in_menu(options_menu_, HELP_OPTIONS_MENU, help);
}

// Attaches the window, which must outlive its use here because just its address is kept. The order
// matters: on_busy, font and row height are in place before open_drive(), and show_state() comes
// last to show what it left behind.
void ChildView::open(ChildWindow& window, bool restored) {
  window_ = &window;
  window_->on_busy = [this](bool busy) { set_busy(busy); };
  // A new window keeps the form's font, and that is the font it is saved with; a restored one takes its
  // saved font. Either way the rows are as high as the font's lines, and never lower than the pictures.
  if (restored) {
    // A font saved without a name or a size shows the form's family or size, and is kept as shown.
    window_->ListFont =
        to_font_spec(measuring_canvas_.qfont(), to_qcolor(window_->ListFont.color), logicalDpiY());
    window_->ListFont.height = 0;
    take_font(measuring_canvas_.qfont());
  } else {
    window_->ListFont = to_font_spec(tree_list_->font(), Qt::black, logicalDpiY());
    window_->ListFont.height = 0;
    take_font(tree_list_->font());
  }
  const int item_height = list_item_height();
  tree_list_->set_item_height(item_height);
  file_list_->set_item_height(item_height);
  window_->item_height = item_height;
  save_settings_->setChecked(frame_.frame().common.SaveSettings);
  window_->open_drive();
  show_state();
}

int ChildView::list_item_height() const {
  // The floor of 16 is the height of the bitmaps: a font with lines of 13 pixels still gets rows
  // of 16, one with lines of 20 gets rows of 20.
  return std::max(DESIGN_ITEM_HEIGHT, measuring_canvas_.line_height());
}

// ListFont has to be set before the call: the list widgets take the font passed in, but the
// canvases take theirs from ListFont. Row heights are worked out after it, as they are measured on
// one of these canvases.
void ChildView::take_font(const QFont& font) {
  measuring_list_->setFont(font);
  tree_list_->setFont(font);
  file_list_->setFont(font);
  for (QtCanvas* canvas : {&measuring_canvas_, &tree_canvas_, &file_canvas_})
    canvas->set_font(window_->ListFont);
}

// Brings the menu marks up to date, since the shared settings may have been toggled from another
// window while this one was in the background. Does nothing until the window is ready.
void ChildView::activated() {
  if (window_ == nullptr || !window_->Ready) return;
  status_->setChecked(frame_.frame().common.StatusOn);
  lower_case_->setChecked(frame_.frame().common.LowerCase);
  save_settings_->setChecked(frame_.frame().common.SaveSettings);
  hints_->setChecked(window_->Hints);
  frame_.show_status(*this);
}

// Copies the window's state to the widgets and can be called at any time after open(). Rows are
// set up again only if the items differ from those last shown; otherwise the selection is moved,
// and that only if list and window disagree, so a selection that began in the list is not put back
// into it.
void ChildView::show_state() {
  // Columns come and go without a change of rows: the lines' width follows them on every change.
  tree_list_->set_content_width(window_->TreeWidth);
  file_list_->set_content_width(window_->Layout.EndX);
  if (window_->tree_items != shown_tree_) {
    // The copy is taken before show_rows(), so that a call of show_state() from within it would
    // find the rows unchanged and not start over.
    shown_tree_ = window_->tree_items;
    tree_list_->show_rows(static_cast<int>(shown_tree_.size()), window_->tree_selected);
  } else if (tree_list_->currentIndex().row() != window_->tree_selected) {
    tree_list_->show_selection(window_->tree_selected);
  }
  if (window_->file_items != shown_files_) {
    shown_files_ = window_->file_items;
    file_list_->show_rows(static_cast<int>(shown_files_.size()), window_->file_selected);
  } else if (file_list_->currentIndex().row() != window_->file_selected) {
    file_list_->show_selection(window_->file_selected);
  }
  // Lines can look different though rows and selection are the same, so both lists are repainted
  // regardless. update() merely schedules the paint, and repeated calls before it are merged into
  // one.
  tree_list_->viewport()->update();
  file_list_->viewport()->update();
  // The pane keeps at least one pixel: a TreePaneWidth of 0 gives a width of 1.
  tree_list_->setFixedWidth(std::max(1, window_->TreePaneWidth));
  setWindowTitle(qtext(window_->caption));
  hints_->setChecked(window_->Hints);
  frame_.show_status(*this);
}

// The operation runs before this returns, which is why callers may capture their locals by
// reference.
void ChildView::after(const std::function<void()>& operation) {
  operation();
  show_state();
}

// Returns true if the key was used here and false if it means nothing to the window, as with the
// arrow keys, which are no ListKey and carry no text.
bool ChildView::list_key(ListBox list, QKeyEvent* event) {
  bool shift = false;
  const std::optional<ListKey> key = list_key_of(*event, shift);
  const QString text = event->text();
  // A key of the Tree menu acts once, as its key; the character it also makes is not looked at again.
  const bool tree_key = key == ListKey::keypad_plus || key == ListKey::keypad_minus ||
                        key == ListKey::expand_all || (key == ListKey::eight && shift);
  // The range leaves out the space (20h) and control characters such as the one Enter makes. A
  // plain 8 is both key and character and goes to key_down() and then key_press(); Shift+8 goes to
  // key_down() alone, and a "+" from the main keyboard to key_press() alone.
  const bool character =
      !tree_key && text.size() == 1 && text[0].unicode() >= 0x21 && text[0].unicode() <= 0x7F;
  if (!key && !character) return false;
  WindowAction action = WindowAction::none;
  after([&] {
    if (key) action = window_->key_down(list, *key, shift);
    if (character) window_->key_press(list, static_cast<char>(text[0].unicode()));
  });
  // Acted on after the refresh, so a dialog opens over lists that already show the key's effect.
  act(action);
  return true;
}

void ChildView::press(ListBox list, ListKey key) {
  WindowAction action = WindowAction::none;
  after([&] { action = window_->key_down(list, key, false); });
  act(action);
}

void ChildView::act(WindowAction action) {
  switch (action) {
    case WindowAction::directory_options:
      return run_directory_options();
    case WindowAction::file_options:
      return run_file_options();
    case WindowAction::file_details:
      return show_file_details();
    case WindowAction::none:
      return;
  }
}

void ChildView::show_file_details() {
  const int selected = window_->file_selected;
  // The selection can be -1 or the list empty, and then there is no entry to show.
  if (selected < 0 || selected >= static_cast<int>(window_->file_items.size())) return;
  const FileDetails details = window_->file_details(*window_->file_items[static_cast<std::size_t>(selected)]);
  // The qualified name reaches the free function, which this method of the same name would
  // otherwise hide.
  browser::widgets::show_file_details(this, details, [this](int context) { frame_.open_help(context); });
}

void ChildView::run_directory_options() {
  const auto chosen = ask_directory_options(this, window_->directory_options(),
                                            [this](int context) { frame_.open_help(context); });
  // No choice means the dialog was left without accepting, and the window stays as it was.
  if (chosen) after([&] { window_->apply_directory_options(*chosen); });
}

void ChildView::run_file_options() {
  const auto chosen =
      ask_file_options(this, window_->file_options(), [this](int context) { frame_.open_help(context); });
  if (chosen) after([&] { window_->apply_file_options(*chosen); });
}

void ChildView::run_stats_options() {
  StatsOptions& stats = frame_.frame().stats;
  const platform::Dos& dos = window_->link.process().dos();
  // The options object is shared by the frame's windows, so it is loaded with this window's date
  // before the dialog edits it. The window hears of the result only if the dialog was accepted and
  // something changed.
  stats.begin(window_->StatusDate, today(dos), dos.country());
  if (!ask_stats_options(this, stats, [this](int context) { frame_.open_help(context); })) return;
  if (!stats.changed()) return;
  after([&] { window_->set_status_date(stats.working_date, stats.fixed()); });
}

// Returns true if the list was printed. prepare_print() comes first, before the frame's printer is
// handed to QtPrinter.
bool ChildView::print() {
  frame_.prepare_print();
  QtPrinter printer(frame_.printer(), frame_.bitmaps(), frame_.frame().PrinterFont);
  PrintProgressDialog progress(this);
  if (!print_file_list(*window_, printer, progress)) return false;
  // A print that went to a file says where the file is.
  const QString file = frame_.printer().outputFileName();
  // Without an output file name the pages went to a real printer, and there is no file to look
  // for.
  if (file.isEmpty()) return true;
  if (!QFileInfo::exists(file)) {
    QMessageBox::warning(this, "Printing", "Could not print to " + printer_name_text(frame_.printer()));
    return false;
  }
  QMessageBox::information(this, "Printing", "Printed to " + printer_name_text(frame_.printer()));
  return true;
}

void ChildView::print_setup() {
  QPrintDialog dialog(&frame_.printer(), this);
  dialog.setWindowTitle("Print Setup");
  // The dialog only chooses the printer here; printing is File > Print.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    // Compared with Qt's own translation of the label, so the button is also found when the dialog
    // is not in English. This must precede exec(), which returns only after the dialog has closed.
    if (button->text() == QPrintDialog::tr("&Print")) button->setText("OK");
  }
  // The result is not needed: on acceptance the dialog itself puts the choice into the frame's
  // printer.
  dialog.exec();
}

void ChildView::choose_printer_font() {
  // A reference into the frame's settings, so the font chosen here holds for printing from the
  // other windows as well.
  FontSpec& printer_font = frame_.frame().PrinterFont;
  const auto chosen =
      ask_font(this, "Printer Font", to_qfont(printer_font, logicalDpiY()), to_qcolor(printer_font.color));
  if (!chosen) return;
  FontSpec taken = to_font_spec(chosen->font, chosen->color, logicalDpiY());
  // The printer measures the size in its own pixels.
  taken.height = 0;
  printer_font = taken;
}

void ChildView::choose_font() {
  const auto chosen = ask_font(this, "Font", tree_list_->font(), to_qcolor(window_->ListFont.color));
  if (!chosen) return;
  window_->ListFont = to_font_spec(chosen->font, chosen->color, logicalDpiY());
  window_->ListFont.height = 0;
  take_font(chosen->font);
  const int item_height = list_item_height();
  tree_list_->set_item_height(item_height);
  file_list_->set_item_height(item_height);
  after([&] { window_->fonts_changed(item_height); });
  // after() has already refreshed, but with the same items show_state() leaves the rows alone.
  // Emptying the copies makes them differ, so the next call sets the rows up again for the new
  // font.
  shown_tree_.clear();
  shown_files_.clear();
  show_state();
}

void ChildView::toggle_lower_case() {
  FrameSettings& common = frame_.frame().common;
  common.LowerCase = !common.LowerCase;
  // Triggering a checkable item has already flipped its mark, so the mark is set from the setting
  // rather than toggled again. setChecked() does not emit triggered, so the command does not run
  // twice.
  lower_case_->setChecked(common.LowerCase);
  // The case of the letters does not alter the row height, so the present one is passed back.
  after([&] { window_->fonts_changed(window_->item_height); });
  shown_tree_.clear();
  shown_files_.clear();
  show_state();
  // The other windows draw in the new case from now on; only this one measures its columns again.
  for (ChildView* other : frame_.children()) {
    other->tree_list_->viewport()->update();
    other->file_list_->viewport()->update();
  }
}

void ChildView::toggle_hints() {
  window_->Hints = !window_->Hints;
  hints_->setChecked(window_->Hints);
}

void ChildView::toggle_status() {
  FrameSettings& common = frame_.frame().common;
  common.StatusOn = !common.StatusOn;
  status_->setChecked(common.StatusOn);
  // Applies the new setting at once; the marks in other windows' menus follow when activated()
  // runs for them.
  frame_.show_status(*this);
}

void ChildView::toggle_save_settings() {
  FrameSettings& common = frame_.frame().common;
  common.SaveSettings = !common.SaveSettings;
  save_settings_->setChecked(common.SaveSettings);
}

void ChildView::schedule_hint(ListBox list, QPoint position) {
  // Positions come relative to one list, so those of the file list are shifted to share one scale
  // with the tree: with a tree of 200 pixels and the bar of 3, x 10 becomes 213.
  const QPoint in_window =
      list == ListBox::files ? position + QPoint(tree_list_->width() + splitter_->width(), 0) : position;
  QPoint& last = frame_.last_hint_position();
  // A repeated report of the same point is no movement; without this test it would hide the hint
  // on show and restart the wait.
  if (in_window == last) return;
  last = in_window;
  QToolTip::hideText();
  hint_list_ = list;
  hint_position_ = position;
  hint_timer_.start(HINT_DELAY_MS);
}

void ChildView::show_hint() {
  // Checked when the timer fires, because hints may have been switched off or another window made
  // current during the delay.
  if (window_ == nullptr || !window_->Hints || !frame_.is_current(*this)) return;
  OwnerDrawnList& list = hint_list_ == ListBox::tree ? *tree_list_ : *file_list_;
  QWidget* viewport = list.viewport();
  // The columns are measured along the whole line, so the scrolled-off part is added: x 30 in a
  // list scrolled by 50 is 80, and a viewport 300 wide then ends at 350.
  const int x = hint_position_.x() + list.horizontalScrollBar()->value();
  const int client_width = viewport->width() + list.horizontalScrollBar()->value();
  const std::optional<std::string> text =
      hint_list_ == ListBox::tree ? window_->tree_hint(x, client_width) : window_->file_hint(x, client_width);
  if (!text) return;
  // The hint stands below and to the right of the mouse so that the pointer does not cover it. The
  // 3 by 3 rectangle around the mouse makes Qt hide it as soon as the mouse leaves that spot.
  QToolTip::showText(viewport->mapToGlobal(hint_position_ + QPoint(12, 20)), qtext(*text), viewport,
                     QRect(hint_position_ - QPoint(1, 1), QSize(3, 3)));
}

// Counts nested calls so that the outermost pair alone changes the cursor: true, true, false,
// false takes busy_ through 1, 2, 1, 0, setting the cursor at the first and restoring it at the
// last. A false at zero is ignored, as it would take away an override cursor set elsewhere.
void ChildView::set_busy(bool busy) {
  if (busy) {
    if (busy_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (busy_ > 0 && --busy_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace browser::widgets
