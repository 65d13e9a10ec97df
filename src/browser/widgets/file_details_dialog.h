#pragma once
// Enter on a file: its access, its state under ~ZOLVE, what DOS knows of it and its backups. The texts
// are worked out by the window from the entry; this form only lays them out under the fixed labels.

#include "browser/child_window.h"
#include "browser/widgets/context_help.h"

class QWidget;

namespace browser::widgets {

void show_file_details(QWidget* parent, const FileDetails& texts, const OpenHelp& open_help);

}  // namespace browser::widgets
