#pragma once
// Every window of the browser answers F1 with the help topic of the part the user is in: a group of a
// dialog has its own topic, the rest of the dialog the dialog's. The topic travels as a property of the
// widget, so a form only marks its parts and never handles the key itself.

#include <functional>

class QMenu;
class QWidget;

namespace browser::widgets {

// Opens the help file at a context number.
using OpenHelp = std::function<void(int context)>;

void set_help_context(QWidget* widget, int context);
// The context of the widget or of the nearest parent that has one; the help file's fallback when none has.
int help_context_of(const QWidget* widget);
// F1 anywhere inside `window` opens the help at the context of the widget that has the focus.
void answer_f1(QWidget* window, OpenHelp open_help);
// F1 while the menu is open closes it and opens the help at the menu's context.
void answer_f1_in_menu(QMenu* menu, int context, OpenHelp open_help);

}  // namespace browser::widgets
