#include "browser/widgets/context_help.h"

#include <QApplication>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace browser::widgets {

namespace {
constexpr const char* CONTEXT_PROPERTY = "helpContext";
}

void set_help_context(QWidget* widget, int context) {
  widget->setProperty(CONTEXT_PROPERTY, context);
}

int help_context_of(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    const QVariant context = widget->property(CONTEXT_PROPERTY);
    if (context.isValid()) return context.toInt();
  }
  return HELP_OTHER;
}

void answer_f1(QWidget* window, OpenHelp open_help) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(shortcut, &QShortcut::activated, window, [window, open_help = std::move(open_help)] {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !window->isAncestorOf(focus)) focus = window;
    if (open_help) open_help(help_context_of(focus));
  });
}

}  // namespace browser::widgets
