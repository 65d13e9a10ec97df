/*
 * Lays out ready-made texts in four groups and shows them in a modal dialog that changes nothing.
 * Small helpers build the value labels and pair them with their captions; the dialog then arranges
 * the groups in a grid above an OK button. The widgets all end up under the dialog on the stack,
 * so they go when the call returns.
 */
#include "browser/widgets/file_details_dialog.h"

#include <initializer_list>
#include <utility>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "browser/widgets/qt_canvas.h"

namespace browser::widgets {

namespace {

// No group sets a context of its own, so F1 anywhere in the form opens this one topic.
constexpr int HELP_FILE_DETAILS = 11;

// The object name lets a value be found by findChild, and mouse selection lets the user copy it. A
// null parent is fine as long as the label is handed to a group afterwards.
QLabel* value_label(const std::string& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(qtext(text), parent);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A group of fixed labels, each followed by its value, one pair to a row.
QGroupBox* labelled_group(const QString& title, QWidget* parent,
                          std::initializer_list<std::pair<QWidget*, QWidget*>> rows) {
  auto* group = new QGroupBox(title, parent);
  auto* form = new QFormLayout(group);
  // The labels arrive without a parent, and the group takes ownership here. Both pointers of a
  // pair are dereferenced, so neither may be null.
  for (const auto& [label, value] : rows) {
    label->setParent(group);
    value->setParent(group);
    form->addRow(label, value);
  }
  return group;
}

}  // namespace

void show_file_details(QWidget* parent, const FileDetails& texts, const OpenHelp& open_help) {
  QDialog dialog(parent);
  dialog.setObjectName("FileDetails");
  dialog.setWindowTitle(texts.caption.empty() ? QString("File Details") : qtext(texts.caption));
  set_help_context(&dialog, HELP_FILE_DETAILS);
  answer_f1(&dialog, open_help);

  QGroupBox* access =
      labelled_group("Access", &dialog,
                     {{new QLabel("By:"), value_label(texts.access_by, "AccessBy", nullptr)},
                      {new QLabel("On:"), value_label(texts.access_on, "AccessOn", nullptr)}});
  // Here the left column comes from the texts as well. The state stands alone in its row, and an
  // empty label fills the place of its value because a row needs two widgets.
  QGroupBox* zolve = labelled_group("~ZOLVE", &dialog,
                                    {{value_label(texts.zolve_state, "ZolveState", nullptr), new QLabel},
                                     {value_label(texts.zolve_second_label, "ZolveSecondLabel", nullptr),
                                      value_label(texts.zolve_second_value, "ZolveSecondValue", nullptr)}});
  QGroupBox* dos =
      labelled_group("Dos", &dialog,
                     {{new QLabel("Date:"), value_label(texts.dos_date, "DosDate", nullptr)},
                      {new QLabel("Size:"), value_label(texts.dos_size, "DosSize", nullptr)},
                      {new QLabel("Status:"), value_label(texts.dos_status, "DosStatus", nullptr)}});
  QGroupBox* backups = labelled_group(
      "Backups", &dialog,
      {{new QLabel("Current:"), value_label(texts.backups_current, "BackupsCurrent", nullptr)},
       {new QLabel("Maximum:"), value_label(texts.backups_maximum, "BackupsMaximum", nullptr)},
       {new QLabel("Type:"), value_label(texts.backups_type, "BackupsType", nullptr)},
       {new QLabel("Compression:"), value_label(texts.backups_compression, "BackupsCompression", nullptr)}});

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);

  // The grid is created without a parent; addLayout below hands it to the dialog's layout.
  auto* grid = new QGridLayout;
  grid->addWidget(access, 0, 0);
  grid->addWidget(zolve, 0, 1);
  grid->addWidget(dos, 1, 0);
  grid->addWidget(backups, 1, 1);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  // The result is ignored, since OK and Escape both just end the display.
  dialog.exec();
}

}  // namespace browser::widgets
