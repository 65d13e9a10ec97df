#pragma once
// Which drive a catalogue's records belong to. A record names no drive, but each of its backups does
// (BASEDRV, beside the file's key), so a data file put on the wrong drive, as a copy back of the two
// drives' catalogues the wrong way round leaves it, shows itself in the backups of its files. The data
// file is read raw, block by block, as ~COMPACT's rebuild reads it: an index that does not belong to
// the data beside it cannot be trusted to walk it.
//
// A checker refuses to look further at catalogues that are on the wrong drive: its repairs would write
// the records of one drive into the catalogue of another. ~COMPACT rebuilds each catalogue from the data
// file that holds its records.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/monitor_link.h"
#include "formats/catalogue.h"

namespace checks {

// The file records with a backup chain in the data file open on `handle`, with that handle's process
// current. Blocks whose used-byte count is impossible are passed over.
std::vector<formats::TCatRec> records_with_backups(const platform::Process& process, std::uint16_t handle);

// The drive that the records' backups name: `own` when any of them names it, else the monitored drive
// that most of them name; nothing when they name none. Reads ~BACKUPS.CTL with the system's process
// current.
std::optional<char> records_belong_to(const common::System& system,
                                      const std::vector<formats::TCatRec>& records, char own);

// Ends the program (exit code 5) when a monitored drive's catalogue holds another drive's records,
// saying which and what puts them back. Runs with the system's process current.
void refuse_catalogues_on_the_wrong_drive(common::System& system);

}  // namespace checks
