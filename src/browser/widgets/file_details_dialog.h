#pragma once
// Enter on a file: its access, its state under ~ZOLVE, what DOS knows of it and its backups. The texts
// are worked out by the window from the entry; this form only lays them out under the fixed labels.

#include <string>

#include "browser/widgets/context_help.h"

class QWidget;

namespace browser::widgets {

struct FileDetailsTexts {
  std::string caption;  // the entry's name
  std::string access_by, access_on;
  std::string zolve_state, zolve_second_label, zolve_second_value;
  std::string dos_date, dos_size, dos_status;
  std::string backups_current, backups_maximum, backups_type, backups_compression;
};

void show_file_details(QWidget* parent, const FileDetailsTexts& texts, const OpenHelp& open_help);

}  // namespace browser::widgets
