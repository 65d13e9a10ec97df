#pragma once
// ~COMPACT: every monitored drive's catalogue written afresh and put in place of the old one. Normally it
// compacts: the records are copied in key order and the directories numbered densely from 1, and the
// backup pieces' BASEKEYs follow the new numbers. When the index cannot be trusted (records out of key
// order, or a walk that cannot reach the end), or with /F, it rebuilds from the data file alone, read raw
// block by block, and settles the duplicate keys that a broken index may have left.
//
// The monitor is disabled for the run and its own control blocks are closed and opened again on the new
// files, so it goes on with the new catalogue at once. The swap is undone when any of its renames or the
// reopening fails, and the pieces are renumbered only once the new catalogue is in place: after a
// failure the old catalogue is in use and every BASEKEY still names it.

#include "platform/dos/process.h"

namespace checks {

struct CompactOptions {
  bool force = false;  // /F: rebuild from the data file
  bool help = false;   // /?
};

// Parameters before the switches and any switch but these end the program through invalid_parameter.
CompactOptions read_compact_options(const platform::Process& process);

int compact_main(platform::Process& process);

}  // namespace checks
