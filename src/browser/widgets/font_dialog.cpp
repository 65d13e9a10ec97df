/*
 * Extends Qt's own font dialog with a colour box and returns the chosen font and colour together.
 * The box is filled first, then placed in the dialog's effects group by searching its child
 * widgets, and finally wired to the sample text. The search relies on how Qt builds the dialog, so
 * a fallback covers a missing group.
 */
#include "browser/widgets/font_dialog.h"

#include <array>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>

namespace browser::widgets {

namespace {

// The sixteen colours a desktop's font dialog offers.
constexpr std::array<std::pair<const char*, QRgb>, 16> COLORS = {{
    {"Black", 0x000000},
    {"Maroon", 0x800000},
    {"Green", 0x008000},
    {"Olive", 0x808000},
    {"Navy", 0x000080},
    {"Purple", 0x800080},
    {"Teal", 0x008080},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0xFF0000},
    {"Lime", 0x00FF00},
    {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0x00FFFF},
    {"White", 0xFFFFFF},
}};

QIcon swatch(const QColor& color) {
  QPixmap picture(16, 12);
  picture.fill(color);
  return QIcon(picture);
}

// The colour box, with the current colour chosen; a colour that is none of the sixteen is "Custom".
QComboBox* color_box(QWidget* parent, const QColor& current) {
  auto* box = new QComboBox(parent);
  box->setObjectName("Color");
  for (const auto& [name, rgb] : COLORS) box->addItem(swatch(QColor(rgb)), name, QColor(rgb));
  // Rebuilding the colour from its RGB value drops alpha, so it compares equal to the opaque list
  // entries. With no match, such as 0x123456, findData gives -1 and the colour is added as index
  // 16.
  int chosen = box->findData(QColor(current.rgb()));
  if (chosen < 0) {
    box->addItem(swatch(current), "Custom", current);
    chosen = box->count() - 1;
  }
  box->setCurrentIndex(chosen);
  return box;
}

}  // namespace

std::optional<ChosenFont> ask_font(QWidget* parent, const QString& title, const QFont& font,
                                   const QColor& color) {
  QFontDialog dialog(font, parent);
  // A native dialog would have no Qt child widgets to search or extend.
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setWindowTitle(title);

  // The colour goes with the effects, under Strikeout and Underline, and the sample shows it.
  QComboBox* colors = color_box(&dialog, color);
  auto* label = new QLabel("&Color:", &dialog);
  label->setBuddy(colors);
  QWidget* effects = nullptr;
  // The effects group is recognised as the group box that directly holds a check box.
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
    if (qobject_cast<QGroupBox*>(box->parentWidget()) != nullptr) effects = box->parentWidget();
  }
  QLayout* layout = effects != nullptr ? effects->layout() : dialog.layout();
  layout->addWidget(label);
  layout->addWidget(colors);
  const auto show_color = [&dialog, colors] {
    for (QLineEdit* sample : dialog.findChildren<QLineEdit*>()) {
      // Line edits outside a group box are the dialog's input fields and keep their colour.
      if (qobject_cast<QGroupBox*>(sample->parentWidget()) == nullptr) continue;
      QPalette palette = sample->palette();
      palette.setColor(QPalette::Text, colors->currentData().value<QColor>());
      sample->setPalette(palette);
    }
  };
  QObject::connect(colors, &QComboBox::currentIndexChanged, &dialog, show_color);
  // The box got its index before the connection was made, so the first colouring must be done by
  // hand.
  show_color();

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return ChosenFont{dialog.selectedFont(), colors->currentData().value<QColor>()};
}

}  // namespace browser::widgets
