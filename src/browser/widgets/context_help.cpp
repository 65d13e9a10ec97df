/*
 * Keeps a help context number on a widget as a dynamic property and looks it up when F1 is
 * pressed. Windows get the key through a shortcut that starts the lookup at the focused widget and
 * climbs the parents; menus use an event filter with a fixed number. Both paths end in the
 * caller's OpenHelp function, which may be empty.
 */
#include "browser/widgets/context_help.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

#include "browser/widgets/help_file.h"

namespace browser::widgets {

namespace {

constexpr const char* CONTEXT_PROPERTY = "helpContext";

// An open menu holds the keyboard, so the key is taken from it before it acts on it.
class MenuF1 : public QObject {
 public:
  MenuF1(QMenu* menu, int context, OpenHelp open_help)
      : QObject(menu), menu_(menu), context_(context), open_help_(std::move(open_help)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
      return false;
    // Closes from the inner menu outwards: for a submenu of a menu both close, and the climb stops
    // at the first parent that is not a menu, such as a menu bar.
    for (QWidget* open = menu_; open != nullptr;) {
      auto* menu = qobject_cast<QMenu*>(open);
      if (menu == nullptr) break;
      menu->close();
      open = menu->parentWidget();
    }
    if (open_help_) open_help_(context_);
    return true;
  }

 private:
  QMenu* menu_;
  int context_;
  OpenHelp open_help_;
};

}  // namespace

void set_help_context(QWidget* widget, int context) {
  widget->setProperty(CONTEXT_PROPERTY, context);
}

int help_context_of(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    const QVariant context = widget->property(CONTEXT_PROPERTY);
    if (context.isValid()) return context.toInt();
  }
  return HELP_FALLBACK_CONTEXT;
}

void answer_f1(QWidget* window, OpenHelp open_help) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(shortcut, &QShortcut::activated, window, [window, open_help = std::move(open_help)] {
    QWidget* focus = QApplication::focusWidget();
    // isAncestorOf is false for the window itself too, which gives the same starting point.
    if (focus == nullptr || !window->isAncestorOf(focus)) focus = window;
    if (open_help) open_help(help_context_of(focus));
  });
}

void answer_f1_in_menu(QMenu* menu, int context, OpenHelp open_help) {
  set_help_context(menu, context);
  // The menu is the filter's parent, so it deletes the filter with itself.
  menu->installEventFilter(new MenuF1(menu, context, std::move(open_help)));
}

}  // namespace browser::widgets
