#pragma once
// ~KEEPER: changes how the runs use the disks of the pool, by a range of label numbers. A disk can be
// taken out of use for output and put back, given another drive to be mounted on, and the two disks of a
// duplex pair can trade roles by exchanging their labels in ~DISKS.CTL (the disks themselves are not
// touched: both carry the same pieces). It works only through the monitor's open handle of ~DISKS.CTL.
//
// A pair whose duplex copy is still pending is not swapped: until the copy is made only the main disk
// holds the newest pieces, and the next run must find them on the disk that the main record names.

#include "platform/dos/process.h"

namespace admin {

int keeper_main(platform::Process& process);

}  // namespace admin
