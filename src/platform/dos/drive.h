#pragma once
// A drive letter and what is in it. A hard disk always has its volume; a diskette drive asks its media
// source at each use, so that a change of diskette is noticed at the next use, and a file opened on one
// diskette holds on to that diskette's volume and never writes to another.

#include <functional>
#include <memory>

#include "platform/disk/volume.h"

namespace platform {

// Gives the volume now in the drive, or nothing when the drive is empty.
using MediaSource = std::function<std::shared_ptr<Volume>()>;

struct Drive {
  bool fixed = true;
  MediaSource media;
};

}  // namespace platform
