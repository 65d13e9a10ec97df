#pragma once
// The text of ~ZBROWSE.HLP as this build carries it, with DOS line ends, so that `zolve new` can put
// the help file on the installation diskette beside the programs. It needs no windows to be built.

#include <string_view>

namespace browser::widgets {

std::string_view help_file_text();

}  // namespace browser::widgets
