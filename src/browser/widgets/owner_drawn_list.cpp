/*
 * Shows rows that have no content of their own: the model supplies only a count, and the delegate
 * hands each line Qt paints to the draw handler, with the shared canvas attached to Qt's painter.
 * User events are passed to the handlers; an empty one is skipped, except draw, which must be set.
 * While show_rows or show_selection changes the selection, one flag keeps the selected handler
 * quiet, so the logic does not hear of its own changes.
 */
#include "browser/widgets/owner_drawn_list.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "browser/widgets/qt_canvas.h"

namespace browser::widgets {

class OwnerDrawnList::Rows : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count; }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  void reset(int rows) {
    beginResetModel();
    count = rows;
    endResetModel();
  }
  int count = 0;
};

class OwnerDrawnList::Painter : public QAbstractItemDelegate {
 public:
  explicit Painter(OwnerDrawnList& list) : QAbstractItemDelegate(&list), list_(list) {}

  // The canvas sets its own font and pen on the painter, so the painter's state is saved first and
  // restored for the next line. On a selected line the highlight's text colour overrides the
  // colour of the font.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = list_.palette();
    QtCanvas& canvas = list_.canvas_;
    painter->save();
    canvas.attach(painter, selected ? palette.highlight() : palette.base(),
                  selected ? std::optional<QColor>(palette.highlightedText().color()) : std::nullopt);
    list_.handlers_.draw(canvas, option.rect, index.row(), selected);
    // Qt lends the painter for this call only; once detached, the canvas goes back to measuring.
    canvas.attach(nullptr);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(list_.content_width_, list_.item_height_);
  }

 private:
  OwnerDrawnList& list_;
};

OwnerDrawnList::OwnerDrawnList(QtCanvas& canvas, Handlers handlers, QWidget* parent)
    : QListView(parent), canvas_(canvas), handlers_(std::move(handlers)), rows_(new Rows(this)) {
  // setModel gives the view its selection model, so the connection below has to come after it.
  setModel(rows_);
  setItemDelegate(new Painter(*this));
  // Qt may then take the size of one row for all, which holds because sizeHint ignores the index.
  setUniformItemSizes(true);
  // The pane is as wide as its lines: a border would cost them a scroll bar.
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (!showing_ && current.isValid() && handlers_.selected) handlers_.selected(current.row());
          });
}

void OwnerDrawnList::show_rows(int count, int selected) {
  showing_ = true;
  rows_->reset(count);
  showing_ = false;
  show_selection(selected);
}

void OwnerDrawnList::show_selection(int selected) {
  showing_ = true;
  // Rows count from 0: with five rows, 4 is selected and scrolled to, while 5 or -1 clears the
  // selection.
  if (selected >= 0 && selected < rows_->count) {
    const QModelIndex index = rows_->index(selected);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
  } else {
    selectionModel()->clear();
  }
  showing_ = false;
}

void OwnerDrawnList::set_item_height(int height) {
  item_height_ = std::max(1, height);
  // The reset makes the view measure its rows again. It also drops the selection, which the caller
  // has to show anew.
  rows_->reset(rows_->count);
}

void OwnerDrawnList::set_content_width(int width) {
  if (width == content_width_) return;
  content_width_ = width;
  scheduleDelayedItemsLayout();
}

void OwnerDrawnList::keyPressEvent(QKeyEvent* event) {
  if (handlers_.key && handlers_.key(event)) return;
  QListView::keyPressEvent(event);
}

void OwnerDrawnList::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && handlers_.double_clicked) handlers_.double_clicked();
}

void OwnerDrawnList::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (event->button() == Qt::RightButton && handlers_.right_released) handlers_.right_released();
}

// The right button opens the options of the list; it leaves the selection where it was.
void OwnerDrawnList::mousePressEvent(QMouseEvent* event) {
  // Since the base class never sees this press, it selects nothing; the release still reports the
  // click.
  if (event->button() == Qt::RightButton) return event->accept();
  QListView::mousePressEvent(event);
}

void OwnerDrawnList::leaveEvent(QEvent* event) {
  QListView::leaveEvent(event);
  if (handlers_.mouse_left) handlers_.mouse_left();
}

void OwnerDrawnList::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  if (handlers_.mouse_moved) handlers_.mouse_moved(event->position().toPoint());
}

}  // namespace browser::widgets
