/*
 * Builds a modal dialog from the current directory options, runs it and reads the controls back
 * into a copy. The controls are filled before exec and read after it, and a cancelled run returns
 * nothing. The help contexts are set on the dialog and its two outer groups, so F1 finds a topic
 * by climbing from the focused control.
 */
#include "browser/widgets/directory_options_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/widgets/option_boxes.h"

namespace browser::widgets {

namespace {

constexpr int HELP_DIRECTORY_OPTIONS = 1;
constexpr int HELP_DIRECTORY_SORT = 2;
constexpr int HELP_DIRECTORY_DISPLAY = 3;

// These numbers are stored in DirSortOrder as they stand, so renumbering one changes what an
// already stored value selects.
constexpr int FILE_NAME = 0, FILE_EXT = 1, LAST_ACCESS_DATE = 2, LAST_ACCESS_BY = 3;

}  // namespace

std::optional<DirectoryOptions> ask_directory_options(QWidget* parent, const DirectoryOptions& current,
                                                      const OpenHelp& open_help) {
  QDialog dialog(parent);
  dialog.setObjectName("DirectoryOptions");
  dialog.setWindowTitle("Directory Options");
  set_help_context(&dialog, HELP_DIRECTORY_OPTIONS);
  answer_f1(&dialog, open_help);

  auto* display = new QGroupBox("Display Options", &dialog);
  set_help_context(display, HELP_DIRECTORY_DISPLAY);
  BitBoxes display_boxes(
      display, {{"&Last accessed By", DIR_FIELD_ACCWHO}, {"Da&te Last Accessed", DIR_FIELD_ACCDATE}});

  auto* sort = new QGroupBox("Sort Options", &dialog);
  // The two inner boxes have no context of their own: F1 on a sort key climbs to this group and
  // gives 2, while F1 on the OK button climbs to the dialog and gives 1.
  set_help_context(sort, HELP_DIRECTORY_SORT);
  auto* sort_layout = new QHBoxLayout(sort);
  auto* order = new QGroupBox(sort);
  Choices sequence(order, {{"A&scending", 0}, {"Descendin&g", 1}});
  auto* key = new QGroupBox(sort);
  Choices keys(key, {{"FileNa&me", FILE_NAME},
                     {"File&Ext", FILE_EXT},
                     {"Last &Access Date", LAST_ACCESS_DATE},
                     {"Last Access &By", LAST_ACCESS_BY}});
  sort_layout->addWidget(order);
  sort_layout->addWidget(key);

  auto* buttons = new QDialogButtonBox(&dialog);
  // A button with its own text is tied to accepted by its role alone.
  buttons->addButton("&OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(display);
  layout->addWidget(sort);
  layout->addWidget(buttons);

  display_boxes.show_bits(current.DirFieldDisplay);
  // Any nonzero sequence shows as Descending; a stored 2 selects 1, and OK then writes back 1.
  sequence.select(current.DirSortSequence == 0 ? 0 : 1);
  keys.select(current.DirSortOrder);

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;

  // Starting from the copy carries over whatever the dialog has no control for.
  DirectoryOptions chosen = current;
  chosen.DirFieldDisplay = display_boxes.apply(current.DirFieldDisplay);
  chosen.DirSortOrder =
      static_cast<std::uint8_t>(keys.selected({LAST_ACCESS_DATE, LAST_ACCESS_BY, FILE_NAME}, FILE_EXT));
  chosen.DirSortSequence = sequence.selected({0}, 1) == 0 ? 0 : 1;
  return chosen;
}

}  // namespace browser::widgets
