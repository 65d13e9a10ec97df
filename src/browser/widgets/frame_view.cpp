#include "browser/widgets/frame_view.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPrinterInfo>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/widgets/about_box.h"
#include "browser/widgets/child_view.h"
#include "browser/widgets/context_help.h"
#include "browser/widgets/help_viewer.h"
#include "browser/widgets/qt_canvas.h"
#include "browser/widgets/status_panel.h"

namespace browser::widgets {

namespace {

constexpr int HELP_FILE_MENUS = 21, HELP_DRIVE_MENU = 22, HELP_WINDOW_MENU = 26, HELP_HELP_MENU = 27;

Bounds bounds_of(const QRect& rect) {
  return Bounds{rect.x(), rect.y(), rect.width(), rect.height()};
}

QRect rect_of(const Bounds& bounds) {
  return QRect(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
}

// The host's default printer, or without one a PDF file in the machine's print folder; Print Setup may
// choose another printer or a file of the user's.
void choose_default_printer(QPrinter& printer) {
  if (!QPrinterInfo::defaultPrinter().isNull()) return;
  printer.setOutputFormat(QPrinter::PdfFormat);
}

constexpr std::string_view PRINT_FILE_STEM = "zbrowse-";

// The number of a print file of ours: "zbrowse-12.pdf" is 12; any other name is 0.
int print_file_number(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (!name.starts_with(PRINT_FILE_STEM) || !name.ends_with(".pdf")) return 0;
  const std::string digits = name.substr(PRINT_FILE_STEM.size(), name.size() - PRINT_FILE_STEM.size() - 4);
  if (digits.empty() || digits.size() > 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::stoi(digits);
}

// The program's icon: a file that ~ZOLVE has moved out, as the file list draws one.
QIcon picture_icon(const BrowserBitmaps& bitmaps, std::string_view name) {
  QPixmap picture = bitmaps.strip(name).copy(0, 0, 16, 16);
  picture.setMask(picture.createMaskFromColor(QColor(0x80, 0x00, 0x80)));
  return QIcon(picture.scaled(32, 32));
}

}  // namespace

FrameView::FrameView(platform::windows::Task& task, std::unique_ptr<Frame> frame)
    : task_(task),
      frame_(std::move(frame)),
      printer_(QPrinter::HighResolution),
      mdi_(new QMdiArea(this)),
      status_(new StatusPanel(this)) {
  setObjectName("Frame");
  setWindowTitle("~Zbrowse");
  setWindowIcon(picture_icon(bitmaps_, "infout"));
  choose_default_printer(printer_);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(mdi_, 1);
  layout->addWidget(status_);
  setCentralWidget(central);
  status_->setVisible(false);

  build_menus();
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (sub == nullptr) {
      if (mdi_->subWindowList().isEmpty()) merge_menus(nullptr);
      return;
    }
    last_active_ = sub;
    // A window picked while the frame lacks the focus, from its menus, is the one it gives back.
    if (!isActiveWindow()) active_before_ = sub;
    auto* child = dynamic_cast<ChildView*>(sub->widget());
    merge_menus(child);
    if (child != nullptr) child->activated();
  });
  answer_f1(this, [this](int context) { open_help(context); });

  // The first start has no saved place: two thirds of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    resize(screen->availableGeometry().size() * 2 / 3);
  } else {
    resize(640, 480);
  }
  if (frame_->FrameBounds) {
    setGeometry(rect_of(*frame_->FrameBounds));
    if (frame_->FrameMaximized) setWindowState(windowState() | Qt::WindowMaximized);
  }
}

void FrameView::prepare_print() {
  const bool ours = printer_.outputFileName().isEmpty() || printer_.outputFileName() == assigned_print_file_;
  if (printer_.outputFormat() != QPrinter::PdfFormat || !ours) return;
  // Each print is a file of its own, numbered after the last one in the folder, so none is overwritten.
  const std::filesystem::path folder = task_.print_folder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  int last = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    last = std::max(last, print_file_number(entry.path()));
  std::filesystem::path file;
  do {
    file = folder / (std::string(PRINT_FILE_STEM) + std::to_string(++last) + ".pdf");
  } while (std::filesystem::exists(file, error));
  assigned_print_file_ = QString::fromStdString(std::filesystem::absolute(file, error).string());
  printer_.setOutputFileName(assigned_print_file_);
}

FrameView::~FrameView() {
  // The children hold windows of the frame's logic: they go first.
  for (QMdiSubWindow* sub : mdi_->subWindowList()) delete sub;
}

HelpViewer& FrameView::help() {
  if (!help_) help_ = std::make_unique<HelpViewer>(task_.process());
  return *help_;
}

void FrameView::open_help(int context) {
  help().show_context(context);
}

void FrameView::build_menus() {
  const OpenHelp help = [this](int context) { open_help(context); };

  file_menu_ = menuBar()->addMenu("&File");
  file_menu_->addAction("E&xit", this, [this] { close(); });
  answer_f1_in_menu(file_menu_, HELP_FILE_MENUS, help);

  drive_menu_ = menuBar()->addMenu("&Drive");
  const std::string_view letters = frame_->drive_letters();
  for (int i = 1; i <= static_cast<int>(formats::MAX_DRIVES); ++i) {
    QAction* item = drive_menu_->addAction(QString("d%1").arg(i), this, [this, i] { open_drive(i); });
    item->setObjectName(QString("d%1").arg(i));
    item->setVisible(false);
    if (i <= static_cast<int>(letters.size())) {
      item->setText(QString("&") + QChar(letters[static_cast<std::size_t>(i - 1)]));
      item->setVisible(true);
    }
  }
  answer_f1_in_menu(drive_menu_, HELP_DRIVE_MENU, help);

  window_menu_ = menuBar()->addMenu("&Window");
  connect(window_menu_, &QMenu::aboutToShow, this, [this] { fill_window_menu(); });
  fill_window_menu();
  answer_f1_in_menu(window_menu_, HELP_WINDOW_MENU, help);

  help_menu_ = menuBar()->addMenu("&Help");
  help_menu_->addAction("&Contents", this, [this] { this->help().show_contents(); });
  help_menu_->addAction("&Topic Search", this, [this] { this->help().show_search(); });
  help_menu_->addSeparator();
  help_menu_->addAction("&About", this, [this] { show_about_box(this); });
  answer_f1_in_menu(help_menu_, HELP_HELP_MENU, help);
}

void FrameView::fill_window_menu() {
  window_menu_->clear();
  window_menu_->addAction("&Tile", mdi_, &QMdiArea::tileSubWindows);
  window_menu_->addAction("&Cascade", this, [this] { cascade(); });
  window_menu_->addAction("&Arrange Icons", this, [this] { arrange_icons(); });
  const QList<QMdiSubWindow*> subs = mdi_->subWindowList();
  if (!subs.isEmpty()) window_menu_->addSeparator();
  int n = 0;
  for (QMdiSubWindow* sub : subs) {
    QAction* item =
        window_menu_->addAction(QString("&%1 %2").arg(++n).arg(sub->windowTitle()), this, [this, sub] {
          taking_focus_ = false;
          mdi_->setActiveSubWindow(sub);
        });
    item->setCheckable(true);
    item->setChecked(sub == mdi_->currentSubWindow());
  }
}

// The windows overlap from the top left corner, from the bottom of the stacking order up, each one a
// title bar lower and to the right of the one below it and each as large as the area leaves it with
// those offsets; the active window ends on top, where it was. Minimized windows keep their place.
void FrameView::cascade() {
  std::vector<QMdiSubWindow*> open;
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::StackingOrder)) {
    if (!sub->isMinimized() && !sub->isHidden()) open.push_back(sub);
  }
  if (open.empty()) return;
  QMdiSubWindow* active = mdi_->activeSubWindow();
  const QStyle* style = open.front()->style();
  const int step = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, open.front()) +
                   style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, open.front());
  const int last = static_cast<int>(open.size()) - 1;
  const QSize area = mdi_->viewport()->size();
  const QSize size(std::max(area.width() - last * step, open.front()->minimumSizeHint().width()),
                   std::max(area.height() - last * step, open.front()->minimumSizeHint().height()));
  int k = 0;
  for (QMdiSubWindow* sub : open) {
    if (sub->isMaximized()) sub->showNormal();
    sub->setGeometry(QRect(QPoint(k * step, k * step), size));
    sub->raise();
    ++k;
  }
  if (active != nullptr) mdi_->setActiveSubWindow(active);
}

// Minimized windows line up along the bottom of the area, left to right.
void FrameView::arrange_icons() {
  int x = 0;
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    if (!sub->isMinimized()) continue;
    sub->move(x, mdi_->viewport()->height() - sub->height());
    x += sub->width();
  }
}

// The active child's File menu stands in for the frame's; its Tree, View and Options menus come
// between Drive and Window.
void FrameView::merge_menus(ChildView* child) {
  if (child == merged_) return;
  if (merged_ != nullptr) {
    menuBar()->removeAction(merged_->file_menu()->menuAction());
    for (QMenu* menu : merged_->middle_menus()) menuBar()->removeAction(menu->menuAction());
  }
  merged_ = child;
  file_menu_->menuAction()->setVisible(child == nullptr);
  if (child == nullptr) {
    status_->setVisible(false);
    return;
  }
  menuBar()->insertMenu(drive_menu_->menuAction(), child->file_menu());
  for (QMenu* menu : child->middle_menus()) menuBar()->insertMenu(window_menu_->menuAction(), menu);
}

QMdiSubWindow* FrameView::add_child(ChildView* child) {
  QMdiSubWindow* sub = mdi_->addSubWindow(child);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowIcon(picture_icon(bitmaps_, "directry"));
  sub->installEventFilter(this);
  connect(child, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
  return sub;
}

ChildView& FrameView::open_drive(int drive_index) {
  auto* child = new ChildView(*this);
  ChildWindow& window = frame_->open_drive_window(drive_index, child->measuring());
  QMdiSubWindow* sub = add_child(child);
  sub->resize(std::max(320, mdi_->width() * 3 / 4), std::max(200, mdi_->height() * 3 / 4));
  child->open(window, false);
  sub->show();
  taking_focus_ = false;
  mdi_->setActiveSubWindow(sub);
  return *child;
}

void FrameView::restore_saved_windows() {
  frame_->FirstActivation = false;
  for (int n = 1; n <= frame_->saved_windows(); ++n) {
    auto* child = new ChildView(*this);
    ChildWindow* window = frame_->restore_window(n, child->measuring());
    if (window == nullptr) {
      delete child;
      continue;
    }
    QMdiSubWindow* sub = add_child(child);
    if (window->NormalBounds.Height != 0) {
      sub->setGeometry(rect_of(window->NormalBounds));
    } else {
      sub->resize(std::max(320, mdi_->width() * 3 / 4), std::max(200, mdi_->height() * 3 / 4));
    }
    child->open(*window, true);
    sub->show();
    if (window->Maximized) sub->showMaximized();
    mdi_->setActiveSubWindow(sub);
  }
}

std::vector<ChildView*> FrameView::children() const {
  std::vector<ChildView*> result;
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    if (auto* child = dynamic_cast<ChildView*>(sub->widget())) result.push_back(child);
  }
  return result;
}

ChildView* FrameView::current_child() const {
  QMdiSubWindow* sub = mdi_->currentSubWindow();
  return sub != nullptr ? dynamic_cast<ChildView*>(sub->widget()) : nullptr;
}

void FrameView::show_status(ChildView& child) {
  if (current_child() != nullptr && current_child() != &child) return;
  const ChildWindow& window = child.window();
  status_->show_texts(window.fill_box1(), window.fill_box2(), window.fill_box3());
  status_->setVisible(frame_->common.StatusOn);
}

void FrameView::child_closed(ChildView& child) {
  if (merged_ == &child) merge_menus(nullptr);
  frame_->close_window(child.window());
}

// FormResize of the children: a window's normal place is kept while it is neither maximized nor
// minimized, so that a maximized window is saved with the place it goes back to.
bool FrameView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) taking_focus_ = false;
  if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
    auto* sub = qobject_cast<QMdiSubWindow*>(watched);
    auto* child = sub != nullptr ? dynamic_cast<ChildView*>(sub->widget()) : nullptr;
    if (child != nullptr && child->window().Ready && !sub->isMaximized() && !sub->isMinimized()) {
      child->window().NormalBounds = bounds_of(sub->geometry());
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void FrameView::keep_frame_bounds() {
  if (!isMaximized() && !isMinimized() && isVisible()) frame_->FrameBounds = bounds_of(geometry());
}

void FrameView::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  keep_frame_bounds();
}

void FrameView::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  keep_frame_bounds();
}

// FormActivate: the windows of the last run come back once the frame has the focus, after the area has
// taken its own activation, so that each one really becomes active as it opens and the last one stays
// on top and active.
//
// When the frame takes the focus again, the area would activate a window of its own choosing; the one
// that was active when the frame lost the focus is made active again, and stays on top.
void FrameView::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (!isActiveWindow()) {
    active_before_ = last_active_;
    return;
  }
  if (frame_->FirstActivation) {
    frame_->FirstActivation = false;
    QTimer::singleShot(0, this, [this] { restore_saved_windows(); });
    return;
  }
  // A click or a key of the user's in the meantime picks the window itself, and is not undone.
  taking_focus_ = true;
  qApp->installEventFilter(this);
  QTimer::singleShot(0, this, [this] {
    qApp->removeEventFilter(this);
    if (!std::exchange(taking_focus_, false)) return;
    if (active_before_ != nullptr && mdi_->activeSubWindow() != active_before_)
      mdi_->setActiveSubWindow(active_before_);
  });
}

// FormDestroy: the help window goes, and the settings are written for the next run.
void FrameView::write_settings() {
  if (settings_written_) return;
  settings_written_ = true;
  if (help_) help_->quit();
  std::vector<ChildWindow*> bottom_to_top;
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::StackingOrder)) {
    auto* child = dynamic_cast<ChildView*>(sub->widget());
    if (child == nullptr) continue;
    ChildWindow& window = child->window();
    window.Maximized = sub->isMaximized();
    if (!sub->isMaximized() && !sub->isMinimized()) window.NormalBounds = bounds_of(sub->geometry());
    bottom_to_top.push_back(&window);
  }
  frame_->write_settings(bottom_to_top,
                         isMaximized() && frame_->FrameBounds ? *frame_->FrameBounds : bounds_of(geometry()),
                         isMaximized());
}

void FrameView::closeEvent(QCloseEvent* event) {
  write_settings();
  QMainWindow::closeEvent(event);
  task_.quit();
}

}  // namespace browser::widgets
