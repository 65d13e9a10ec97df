#pragma once
// Record I/O of ~DISKS.CTL and ~BACKUPS.CTL: a seek to record number x record length and one whole
// record moved. These routines return only on success; any failure, a short transfer included, ends the
// program with exit code 5 after the one line that says which file and how ("Error 0<>29 Reading
// ~DISKS.CTL" for a read past the end). The handle is the monitor's (valid while its process is current)
// or that of a program that opened the system itself. Writers commit only when asked.

#include <cstdint>

#include "formats/control_files.h"
#include "platform/dos/process.h"

namespace common {

formats::TDisksHeader read_disks_header(const platform::Process& process, std::uint16_t handle);
formats::TDiskRec read_disks_ctl(const platform::Process& process, std::uint16_t handle,
                                 std::uint32_t record);
void update_disks_header(const platform::Process& process, std::uint16_t handle,
                         const formats::TDisksHeader& header, bool commit = false);
void update_disks_ctl(const platform::Process& process, std::uint16_t handle, std::uint32_t record,
                      const formats::TDiskRec& disk, bool commit = false);

formats::TBackupsHeader read_backups_header(const platform::Process& process, std::uint16_t handle);
formats::TBackupRec read_backups_ctl(const platform::Process& process, std::uint16_t handle,
                                     std::uint32_t record);
void write_backups_header(const platform::Process& process, std::uint16_t handle,
                          const formats::TBackupsHeader& header, bool commit = false);
void write_backups_ctl(const platform::Process& process, std::uint16_t handle, std::uint32_t record,
                       const formats::TBackupRec& piece, bool commit = false);

}  // namespace common
