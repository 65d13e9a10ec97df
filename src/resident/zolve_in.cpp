// An open or execution of a Zolved-Out file: the place where the file's data comes back from the
// backup disks before the caller goes on. The restore itself (the mount prompt, the disk check, the
// decoder and the duplex partner) joins the monitor in its next step; until then the caller keeps the
// empty stub its call opened and the record still says Zolved-Out, as after "Open Empty".

#include "resident/access_tracker.h"

namespace resident {

void AccessTracker::zolve_in() {
  // The name leaves the cache, so that the next open of the file comes back here.
  invalidate_front_slot();
}

}  // namespace resident
