#pragma once
// View > Directory Options: the tree's extra columns and the order of each directory's children. As
// with the file options, the dialog edits a copy and the window decides what the change sets off.

#include <optional>

#include "browser/child_window.h"
#include "browser/widgets/context_help.h"

class QWidget;

namespace browser::widgets {

std::optional<DirectoryOptions> ask_directory_options(QWidget* parent, const DirectoryOptions& current,
                                                      const OpenHelp& open_help);

}  // namespace browser::widgets
