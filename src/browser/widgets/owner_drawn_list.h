#pragma once
// The tree and the file list are list boxes whose items carry no text: the window's logic holds the
// items and draws each line itself. This list only knows how many rows there are, which one is
// selected, and passes the user's keys, clicks and mouse moves on.

#include <functional>

#include <QListView>

class QAbstractListModel;
class QKeyEvent;

namespace browser::widgets {

class QtCanvas;

class OwnerDrawnList : public QListView {
 public:
  struct Handlers {
    // One line: the canvas is attached to the painter with the line's brush.
    std::function<void(QtCanvas& canvas, QRect rect, int row, bool selected)> draw;
    // The user moved the selection to `row`.
    std::function<void(int row)> selected;
    // A key; true when it was handled, so the list does not move on it.
    std::function<bool(QKeyEvent* event)> key;
    std::function<void()> double_clicked;
    std::function<void()> right_released;
    std::function<void(QPoint position)> mouse_moved;
    std::function<void()> mouse_left;
  };

  OwnerDrawnList(QtCanvas& canvas, Handlers handlers, QWidget* parent);

  // The rows are new: `count` of them, `selected` selected (-1 none). Tells nobody of the selection.
  void show_rows(int count, int selected);
  // The same rows, another selected (-1 none). Tells nobody either.
  void show_selection(int selected);
  void set_item_height(int height);
  void set_content_width(int width);
  int item_height() const { return item_height_; }
  QtCanvas& canvas() { return canvas_; }
  const Handlers& handlers() const { return handlers_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Letters search through the window's logic, by its own key characters, not by item texts.
  void keyboardSearch(const QString&) override {}

 private:
  class Rows;
  class Painter;

  QtCanvas& canvas_;
  Handlers handlers_;
  Rows* rows_;
  int item_height_ = 16;
  int content_width_ = 0;
  bool showing_ = false;
};

}  // namespace browser::widgets
