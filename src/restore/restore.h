#pragma once
// ~RESTORE: brings files back to a monitored drive from the backup disks, in their newest generation, a
// chosen one (/Gnnn) or the one they had at a date (/A). It works from the catalogue, not the DOS
// directory, so files whose directories are gone come back too. Files are gathered per directory and
// restored in the order of their first piece's disk, so that each disk is asked for once.

#include "platform/dos/process.h"

namespace restore {

int restore_main(platform::Process& process);

}  // namespace restore
