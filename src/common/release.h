#pragma once
// Releasing backup generations: a range of a file's generations (1 = newest) leaves its chain in
// ~BACKUPS.CTL; each piece goes onto the delete chain of the disk that holds it, its bytes count back into
// the disk's free space and the disk's file count drops (the run deletes the piece files when it next
// mounts the disk). The catalogue record is kept equal to the newest remaining backup.
//
// The order of writes is what makes a power cut harmless: the range is first cut out of the file's chain
// on disk (the catalogue record's BACKPTR, or the piece before the range, committed), and only then do its
// pieces join their delete chains, each piece written before the disk record that names it. A cut in
// between can leave pieces on no chain at all (a leak the checker finds), never on two.

#include <cstdint>
#include <span>

#include "common/monitor_link.h"
#include "formats/catalogue.h"

namespace common {

// A caller's cached copy of one disk record's changing fields (the run keeps one per pool disk).
struct CachedDisk {
  std::uint16_t slot = 0;
  std::int32_t space = 0;
  std::uint32_t dchain = 0;
  std::uint16_t numfiles = 0;
};

struct Released {
  std::uint16_t generations = 0;
  bool may_delete = false;  // the record carries nothing worth keeping; the caller deletes it
};

// Releases generations first..last of the file whose record is given (changed in place: BACKPTR, BACKCUR,
// DOSDT, DOSSIZE). When BACKPTR changes the record is written through the catalogue copy first; the caller
// writes it (or deletes it) afterwards as before. The caches' entries for the disks touched are refreshed.
Released release_generations(CatalogueCopy& catalogue, formats::TCatRec& record, std::uint16_t first,
                             std::uint16_t last, std::span<CachedDisk> cache1 = {},
                             std::span<CachedDisk> cache2 = {});

}  // namespace common
