#pragma once
// View > File Options: which record kinds the file list shows, which columns, and in what order. The
// dialog only edits a copy of the window's values; the window applies the copy, since what a change
// sets off (a re-sort, a re-read, a DOS fetch) depends on which bits moved.

#include <cstdint>
#include <optional>

#include "browser/widgets/context_help.h"

class QWidget;

namespace browser::widgets {

struct FileOptionsChoice {
  std::uint16_t field_display = 127;  // FileFieldDisplay
  std::uint16_t record_display = 63;  // FileRecordDisplay
  std::uint8_t sort_order = 0;        // FileSortOrder
  std::uint8_t sort_sequence = 0;     // FileSortSequence
};

// Runs the dialog modally; nothing when the user cancels.
std::optional<FileOptionsChoice> ask_file_options(QWidget* parent, const FileOptionsChoice& current,
                                                  const OpenHelp& open_help);

}  // namespace browser::widgets
