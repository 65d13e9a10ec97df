#pragma once
// View > Stats Options: the date from which the status bar counts files as accessed, typed as a date
// or as a number of days back. The two fields follow each other through the logic's StatsOptions;
// this form only carries their texts to and fro.

#include "browser/stats_options.h"
#include "browser/widgets/context_help.h"

class QWidget;

namespace browser::widgets {

// True when the user pressed OK; `stats` then holds the working date and whether it is fixed.
bool ask_stats_options(QWidget* parent, StatsOptions& stats, const OpenHelp& open_help);

}  // namespace browser::widgets
