#include "browser/widgets/file_options_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/widgets/option_boxes.h"

namespace browser::widgets {

namespace {

constexpr int HELP_FILE_OPTIONS = 4;
constexpr int HELP_FILE_SORT = 5;
constexpr int HELP_RECORD_KINDS = 6;
constexpr int HELP_FILE_FIELDS = 7;

// The sort keys in the order the dialog tests its buttons: the first selected one wins.
constexpr int LAST_ACCESS_DATE = 2, LAST_ACCESS_BY = 3, FILE_NAME = 0, FILE_EXT = 1, DOS_DATE = 4, DOS_SIZE = 5;

QGroupBox* group(const QString& title, int help_context, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  set_help_context(box, help_context);
  return box;
}

}  // namespace

std::optional<FileOptionsChoice> ask_file_options(QWidget* parent, const FileOptionsChoice& current,
                                                  const OpenHelp& open_help) {
  QDialog dialog(parent);
  dialog.setObjectName("FileOptions");
  dialog.setWindowTitle("File Options");
  set_help_context(&dialog, HELP_FILE_OPTIONS);
  answer_f1(&dialog, open_help);

  QGroupBox* records = group("Record Display Options", HELP_RECORD_KINDS, &dialog);
  BitBoxes record_boxes(records, {{"ZolvedIn Files", 0x01},
                                  {"ZolvedOut Files", 0x02},
                                  {"Zolveable Files", 0x04},
                                  {"NonZolveable Files", 0x08},
                                  {"Directories", 0x10},
                                  {"Deleted Files/Dirs", 0x20}});
  QGroupBox* fields = group("Field Display Options", HELP_FILE_FIELDS, &dialog);
  BitBoxes field_boxes(fields, {{"&Last Accessed By", 0x01},
                                {"Da&te Last Accessed", 0x02},
                                {"ZolvedO&ut Date", 0x04},
                                {"Date if Zolvedi&n", 0x08},
                                {"Size if Zol&vedIn", 0x10},
                                {"S&ize From DOS", 0x20},
                                {"Date &From DOS", 0x40}});

  QGroupBox* sort = group("Sort Options", HELP_FILE_SORT, &dialog);
  auto* sort_layout = new QVBoxLayout(sort);
  auto* order = new QGroupBox("Order", sort);
  Choices sequence(order, {{"A&scending", 0}, {"Descendin&g", 1}});
  auto* key = new QGroupBox(sort);
  Choices keys(key, {{"FileNa&me", FILE_NAME},
                     {"File&Ext", FILE_EXT},
                     {"Last &Access Date", LAST_ACCESS_DATE},
                     {"Last Access &By", LAST_ACCESS_BY},
                     {"&Dos Date", DOS_DATE},
                     {"Dos Si&ze", DOS_SIZE}});
  sort_layout->addWidget(order);
  sort_layout->addWidget(key);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help,
                                       &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::helpRequested, &dialog, [&open_help] {
    if (open_help) open_help(HELP_FILE_OPTIONS);
  });

  auto* groups = new QHBoxLayout;
  groups->addWidget(records);
  groups->addWidget(fields);
  groups->addWidget(sort);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(groups);
  layout->addWidget(buttons);

  record_boxes.show_bits(current.record_display);
  field_boxes.show_bits(current.field_display);
  sequence.select(current.sort_sequence == 0 ? 0 : 1);
  keys.select(current.sort_order);

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;

  FileOptionsChoice chosen = current;
  chosen.record_display =
      static_cast<std::uint16_t>((current.record_display & ~record_boxes.mask()) | record_boxes.ticked());
  chosen.field_display =
      static_cast<std::uint16_t>((current.field_display & ~field_boxes.mask()) | field_boxes.ticked());
  chosen.sort_order = static_cast<std::uint8_t>(
      keys.selected({LAST_ACCESS_DATE, LAST_ACCESS_BY, FILE_NAME, FILE_EXT, DOS_DATE}, DOS_SIZE));
  chosen.sort_sequence = sequence.selected({0}, 1) == 0 ? 0 : 1;
  return chosen;
}

}  // namespace browser::widgets
