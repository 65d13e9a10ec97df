#pragma once
// View > Directory Options: the tree's extra columns and the order of each directory's children. As
// with the file options, the dialog edits a copy and the window decides what the change sets off.

#include <cstdint>
#include <optional>

#include "browser/widgets/context_help.h"

class QWidget;

namespace browser::widgets {

struct DirectoryOptionsChoice {
  std::uint16_t field_display = 0;  // DirFieldDisplay
  std::uint8_t sort_order = 0;      // DirSortOrder
  std::uint8_t sort_sequence = 0;   // DirSortSequence
};

std::optional<DirectoryOptionsChoice> ask_directory_options(QWidget* parent,
                                                            const DirectoryOptionsChoice& current,
                                                            const OpenHelp& open_help);

}  // namespace browser::widgets
