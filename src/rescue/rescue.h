#pragma once
// The recovery diskettes. ~SYS writes a bootable set that holds the system's programs, the start-up
// files and compressed copies of every catalogue and both control files; ~RECOVER, started from that
// set, brings the databases back, after a disaster through FDISK, FORMAT and SYS first, and on a
// running system with the monitor disabled for the while.

#include "platform/dos/process.h"

namespace rescue {

int sys_main(platform::Process& process);
int recover_main(platform::Process& process);

}  // namespace rescue
