#pragma once
// Help > About: the product, its version, and what this program is for.

class QWidget;

namespace browser::widgets {

void show_about_box(QWidget* parent);

}  // namespace browser::widgets
