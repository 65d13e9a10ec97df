/*
 * Edits the file list's options in a modal dialog and returns them as a new value, or nothing on
 * cancel. Two groups of check boxes stand for bit masks, and a third group holds the sort order
 * and the sort key. The controls take their state from the current options before exec and are
 * read back after OK, so the caller's options are never touched. F1 follows the focused group,
 * while the Help button opens the dialog's general topic.
 */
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
constexpr int LAST_ACCESS_DATE = 2, LAST_ACCESS_BY = 3, FILE_NAME = 0, FILE_EXT = 1, DOS_DATE = 4,
              DOS_SIZE = 5;

// A control inside the box inherits this context through its parents, so it needs no marking of
// its own.
QGroupBox* group(const QString& title, int help_context, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  set_help_context(box, help_context);
  return box;
}

}  // namespace

std::optional<FileOptions> ask_file_options(QWidget* parent, const FileOptions& current,
                                            const OpenHelp& open_help) {
  QDialog dialog(parent);
  dialog.setObjectName("FileOptions");
  dialog.setWindowTitle("File Options");
  set_help_context(&dialog, HELP_FILE_OPTIONS);
  answer_f1(&dialog, open_help);

  // Each box is tied to its mask bit by the constant beside it, so the rows can be reordered
  // without changing what is stored.
  QGroupBox* records = group("Record Display Options", HELP_RECORD_KINDS, &dialog);
  BitBoxes record_boxes(records, {{"ZolvedIn Files", RECORDS_ZOLVED_IN},
                                  {"ZolvedOut Files", RECORDS_ZOLVED_OUT},
                                  {"Zolveable Files", RECORDS_ZOLVEABLE},
                                  {"NonZolveable Files", RECORDS_NON_ZOLVEABLE},
                                  {"Directories", RECORDS_DIRECTORIES},
                                  {"Deleted Files/Dirs", RECORDS_DELETED}});
  QGroupBox* fields = group("Field Display Options", HELP_FILE_FIELDS, &dialog);
  // The underlined letters here and in the sort group are all different (L, T, U, N, V, I, F, then
  // S, G, M, E, A, B, D, Z). A new entry needs an unused letter, or Alt with that letter no longer
  // picks a single control.
  BitBoxes field_boxes(fields, {{"&Last Accessed By", FIELD_ACCWHO},
                                {"Da&te Last Accessed", FIELD_ACCDATE},
                                {"ZolvedO&ut Date", FIELD_ZLVDATE},
                                {"Date if Zolvedi&n", FIELD_DATE_IF_IN},
                                {"Size if Zol&vedIn", FIELD_SIZE_IF_IN},
                                {"S&ize From DOS", FIELD_DOS_SIZE},
                                {"Date &From DOS", FIELD_DOS_DATE}});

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

  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Capturing the function by reference is enough because the dialog lives and runs within this
  // call. The test is needed because calling an empty std::function throws.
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

  record_boxes.show_bits(current.FileRecordDisplay);
  field_boxes.show_bits(current.FileFieldDisplay);
  // The sequence is reduced to two values both ways: 0 is Ascending, and anything else shows as
  // Descending and is written back as 1.
  sequence.select(current.FileSortSequence == 0 ? 0 : 1);
  keys.select(current.FileSortOrder);

  // Escape and closing the window count as Cancel. OK returns a value even when the user changed
  // nothing.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;

  FileOptions chosen = current;
  chosen.FileRecordDisplay = record_boxes.apply(current.FileRecordDisplay);
  chosen.FileFieldDisplay = field_boxes.apply(current.FileFieldDisplay);
  // The keys run from 0 to 5, so the narrowing cast loses nothing; Dos Date, for example, is
  // stored as 4.
  chosen.FileSortOrder = static_cast<std::uint8_t>(
      keys.selected({LAST_ACCESS_DATE, LAST_ACCESS_BY, FILE_NAME, FILE_EXT, DOS_DATE}, DOS_SIZE));
  chosen.FileSortSequence = sequence.selected({0}, 1) == 0 ? 0 : 1;
  return chosen;
}

}  // namespace browser::widgets
