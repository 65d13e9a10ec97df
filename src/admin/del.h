#pragma once
// ~DEL: deletes backup generations. For the files a path names (with "/S" through every subdirectory) it
// releases a range of generations, or with "/D" every backup of files that no longer exist; with "/N" it
// cancels the pending duplex copies instead and empties the staging directory.
//
// The base version of a Zolved-Out file, the generation that holds its data, goes only when the user says
// so; a stub whose data went with it is deleted too, since it could never come back. Nothing is deleted
// while duplex copies are pending, because their pieces are still being copied. Each file is finished
// before the walk moves on, and the pending purge rewrites its header after every piece, so a run that
// stops part-way leaves the files and chains consistent.

#include "platform/dos/process.h"

namespace admin {

int del_main(platform::Process& process);

}  // namespace admin
