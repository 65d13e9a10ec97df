#pragma once
// DOS's own programs for making a disk usable: FDISK makes the hard disks the machine lacks, FORMAT
// gives a disk an empty file system, and SYS makes a disk one that the machine boots from. They are
// DOS's, beside COMMAND.COM, and know nothing of what runs on top of it. FDISK and FORMAT ask the
// machine through DOS's settings (machine_disks.h) for what only the machine can do.

#include "platform/dos/process.h"

namespace platform {

// SYS [a:][path] x: copies the system files and COMMAND.COM from the source (the boot drive's root
// when none is named) to the root of x:. Exit code 0 when the system was transferred, else 1.
int sys_main(Process& process);

// FORMAT x: asks first, then writes a new file system with a new serial on a diskette, or empties a
// hard disk. Exit code 0 when formatted, 1 when refused, stopped or failed.
int format_main(Process& process);

// FDISK makes the machine's hard disks that are missing. Exit code 0, or 1 when the machine cannot.
int fdisk_main(Process& process);

}  // namespace platform
