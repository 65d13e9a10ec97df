/*
 * Runs a modal form whose two fields and two arrows all edit the caller's StatsOptions directly.
 * Each edit goes to the logic first, and both resulting texts are then copied back, so the field
 * the user did not touch follows too. Cancel does not undo anything: stats keeps the edits, and
 * the caller may use it only when the result is true.
 */
#include "browser/widgets/stats_options_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/widgets/qt_canvas.h"

namespace browser::widgets {

namespace {

constexpr int HELP_STATS_OPTIONS = 8;

QToolButton* arrow(Qt::ArrowType direction, const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setArrowType(direction);
  // A held arrow goes on sending clicks, and each one spins a step.
  button->setAutoRepeat(true);
  button->setFixedSize(16, 11);
  return button;
}

}  // namespace

bool ask_stats_options(QWidget* parent, StatsOptions& stats, const OpenHelp& open_help) {
  // The dialog owns the widgets made below, so they go when it leaves the stack. The handlers can
  // hold references to locals because exec returns before those end.
  QDialog dialog(parent);
  dialog.setObjectName("StatsOptions");
  dialog.setWindowTitle("Files Accesed");
  set_help_context(&dialog, HELP_STATS_OPTIONS);
  answer_f1(&dialog, open_help);

  auto* date_field = new QLineEdit(&dialog);
  date_field->setObjectName("DateField");
  auto* days_field = new QLineEdit(&dialog);
  days_field->setObjectName("DaysField");
  auto* spin = new QWidget(&dialog);
  auto* spin_layout = new QVBoxLayout(spin);
  spin_layout->setContentsMargins(0, 0, 0, 0);
  spin_layout->setSpacing(0);
  QToolButton* up = arrow(Qt::UpArrow, "SpinUp", spin);
  QToolButton* down = arrow(Qt::DownArrow, "SpinDown", spin);
  spin_layout->addWidget(up);
  spin_layout->addWidget(down);

  // The fields show what the logic made of the last edit; setting them is no edit of the user's.
  const auto show_texts = [&] {
    // setText moves the cursor to the end, so a field that already reads right is left alone;
    // typing in the middle of a text would otherwise lose its place.
    if (date_field->text() != qtext(stats.date_text)) date_field->setText(qtext(stats.date_text));
    if (days_field->text() != qtext(stats.days_text)) days_field->setText(qtext(stats.days_text));
  };
  // textEdited answers only the user's edits; textChanged would also answer setText and send the
  // logic its own results.
  QObject::connect(date_field, &QLineEdit::textEdited, &dialog, [&](const QString& text) {
    stats.date_changed(text.toStdString());
    show_texts();
  });
  QObject::connect(days_field, &QLineEdit::textEdited, &dialog, [&](const QString& text) {
    stats.days_changed(text.toStdString());
    show_texts();
  });
  QObject::connect(up, &QToolButton::clicked, &dialog, [&] {
    stats.spin_up();
    show_texts();
  });
  QObject::connect(down, &QToolButton::clicked, &dialog, [&] {
    stats.spin_down();
    show_texts();
  });
  show_texts();

  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton("&OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Since....", &dialog), 0, 0);
  grid->addWidget(date_field, 0, 1);
  grid->addWidget(spin, 0, 2);
  grid->addWidget(new QLabel("In last", &dialog), 1, 0);
  grid->addWidget(days_field, 1, 1);
  grid->addWidget(new QLabel("Days", &dialog), 1, 2);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(grid);
  layout->addWidget(buttons);

  return dialog.exec() == QDialog::Accepted;
}

}  // namespace browser::widgets
