// What a stopped run left on the main disk of a duplex pair, cleared when the next run's pending copies
// mount it, before the two disks are compared: a run stopped between writing a piece and recording it
// leaves a file that no record names and that the partner never gets. It would take room for ever, and
// the two disks would never have the same free space again.

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "evict/run.h"
#include "platform/dos/dos.h"

namespace evict {

using namespace formats;

namespace {

class LeftoverFiles {
 public:
  LeftoverFiles(Run& run, std::uint16_t slot, char drive) : run_(run), slot_(slot), drive_(drive) {}

  void remove() {
    std::unordered_set<std::uint16_t> recorded;
    {
      const OnMonitor monitor(run_);
      std::uint32_t count = run_.header.NEXTFREE;
      if (const auto end = run_.process.calls().seek(run_.backups(), 0, platform::SeekFrom::end))
        count = std::min<std::uint32_t>(count,
                                        static_cast<std::uint32_t>(*end / std::int32_t{sizeof(TBackupRec)}));
      for (std::uint32_t n = 1; n < count; ++n) {
        const TBackupRec piece = common::read_backups_ctl(run_.process, run_.backups(), n);
        if (piece.DISKID == slot_ && !piece.file_gone()) recorded.insert(piece.FILEID);
      }
    }
    const OnOwn own(run_);
    for (const std::uint16_t number : unrecorded_files(recorded))
      (void)common::delete_file(run_.process, path_of(number));
  }

 private:
  std::string directory() const { return std::string(1, drive_) + ":\\~ZOLVE\\"; }
  std::string path_of(std::uint16_t number) const { return directory() + std::to_string(number); }

  // The numbered files of the disk's directory that no record names.
  std::vector<std::uint16_t> unrecorded_files(const std::unordered_set<std::uint16_t>& recorded) const {
    std::vector<std::uint16_t> found;
    const auto& calls = run_.process.calls();
    std::array<std::uint8_t, sizeof(platform::FindData)> area{};
    const auto previous = calls.get_dta();
    (void)calls.set_dta(area);
    for (auto entry = calls.find_first(directory() + "*.*", 0); entry; entry = calls.find_next()) {
      const std::string_view name = reinterpret_cast<const platform::FindData*>(area.data())->name_view();
      if (name.empty() || name.size() > 5 || name.find_first_not_of("0123456789") != std::string_view::npos)
        continue;
      const unsigned long number = std::stoul(std::string(name));
      if (number != 0 && number <= 0xFFFF && !recorded.contains(static_cast<std::uint16_t>(number)))
        found.push_back(static_cast<std::uint16_t>(number));
    }
    if (previous) (void)calls.set_dta(*previous);
    return found;
  }

  Run& run_;
  std::uint16_t slot_;
  char drive_;
};

}  // namespace

void remove_leftover_files(Run& run, std::uint16_t slot, char drive) {
  LeftoverFiles(run, slot, drive).remove();
}

}  // namespace evict
