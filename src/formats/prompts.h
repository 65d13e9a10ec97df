#pragma once
// The monitor's questions to the user and the answers it tells apart. The numbers and answer bytes are a
// protocol between the monitor, which shows a text popup, and the Windows interface, which shows the same
// prompts as message boxes; both sides read them from here.

#include <cstdint>

namespace formats {

enum : std::uint8_t {
  PR_MOUNT = 1,      // ZolveIn needs the disk in MOUNTDISK
  PR_ALTMOUNT = 2,   // ZolveIn goes on from the duplex partner after a read error
  PR_WRONGDISK = 3,  // the disk in the drive is not the one asked for
  PR_READERR = 4,    // a piece cannot be read
  PR_WRITEERR = 5,   // the restored file cannot be written
  PR_INTERNAL = 6,   // the engine failed on a catalogue; the extra value is its status
  PR_MAXDIRS = 7,    // a drive has no directory number left
  PR_DISKFULL = 8,   // the hard disk filled up during a ZolveIn
  PR_REENTRY = 9,    // the busy byte stayed taken through a whole wait
};

// Answers other than a drive letter. Every answer of ANS_EMPTY or below means "no drive".
enum : std::uint8_t {
  ANS_EMPTY = 0x20,  // "Open Empty" at a mount prompt, "Wait" at the re-entry prompt
  ANS_FAIL = 0x1B,   // "Fail open", "Ignore"
};

}  // namespace formats
