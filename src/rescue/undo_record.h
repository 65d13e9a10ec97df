#pragma once
// What a recovery is about to change, kept on the disk while it changes it, so that a run stopped part
// way (killed, or the machine switched off) is put right by the next one. Held in memory only, the
// record would die with the run and leave the installation half recovered, with nothing to say which
// of its files are the old ones and which the set's.
//
// The record only grows, a line at a time, each committed before the change it announces: the files
// the run stages beside their places, then every rename it will make and every file it will remove
// once the whole set is in place, closed by a line that says the plan is complete, and last a line
// that says the set is in place. A line cut short by a stop is not read. So the next run knows, from
// the record alone, whether to put the old files back (the set was not yet in place) or to finish
// (it was), and both can be done again after a stop of their own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/process.h"

namespace rescue {

struct UndoPlan {
  struct Move {
    std::string from;
    std::string to;
  };
  std::vector<std::string> staged;   // files the run makes beside their places
  std::vector<Move> moves;           // the renames, in the order they are made
  std::vector<std::string> removes;  // live files kept aside until the set is in place
  bool planned = false;              // the moves and removes are all there; a rename may have been made
  bool whole = false;                // every rename was made: what is left is to remove the files kept aside
};

// "C:\~ZOLVE\~RECOVER.UND": the record beside the control files that a recovery sets aside.
std::string undo_record_path(std::string_view install_directory);

// The record as far as it was written whole; nothing when there is none.
std::optional<UndoPlan> read_undo_record(const platform::Process& process, std::string_view path);

// Adds lines to the record, making it (and its directory) when there is none, and commits them; the
// DOS error that stopped it otherwise.
platform::DosResult<void> append_undo_record(const platform::Process& process, std::string_view path,
                                             const std::vector<std::string>& lines);

// The lines that note a staged file, a move, a removal, the end of the plan and the set in place.
std::string staged_line(std::string_view path);
std::string move_line(const UndoPlan::Move& move);
std::string remove_line(std::string_view path);
inline constexpr std::string_view PLANNED_LINE = "PLANNED";
inline constexpr std::string_view WHOLE_LINE = "WHOLE";

}  // namespace rescue
