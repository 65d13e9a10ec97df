#pragma once
// Options > Font and File > Printer Font: the font, its size and style, and its colour, which the
// settings keep beside the font as the lists and the printer use it.

#include <optional>

#include <QColor>
#include <QFont>

class QWidget;

namespace browser::widgets {

struct ChosenFont {
  QFont font;
  QColor color;
};

// The font dialog with a Color box among its effects; nothing on Cancel.
std::optional<ChosenFont> ask_font(QWidget* parent, const QString& title, const QFont& font,
                                   const QColor& color);

}  // namespace browser::widgets
