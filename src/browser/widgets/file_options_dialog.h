#pragma once
// View > File Options: which record kinds the file list shows, which columns, and in what order. The
// dialog only edits a copy of the window's values; the window applies the copy, since what a change
// sets off (a re-sort, a re-read, a DOS fetch) depends on which bits moved.

#include <optional>

#include "browser/child_window.h"
#include "browser/widgets/context_help.h"

class QWidget;

namespace browser::widgets {

// Runs the dialog modally; nothing when the user cancels.
std::optional<FileOptions> ask_file_options(QWidget* parent, const FileOptions& current,
                                            const OpenHelp& open_help);

}  // namespace browser::widgets
