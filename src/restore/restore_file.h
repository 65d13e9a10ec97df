#pragma once
// Restoring one file of the work list: its target path, the replace rules, the disks, the generation read
// back through the shared reader, the date-time, and the catalogue record. A file that already holds
// data is replaced only once its whole generation has been read: the bytes go to a scratch file beside
// it, which takes its place at the end, so a failed restore leaves the existing file as it was. A
// Zolved-Out file restored in place is written straight over its stub, and gets a fresh stub if the
// restore fails. A restore under a new name leaves the old name's record alone.
//
// The disk last mounted, and its partner, are remembered from one file to the next, so that files on the
// same disk do not ask for it again.
//
// A file written in place is not committed on its own: up to 1,024 of them (32 MB) wait, closed, for one
// flush of the disks, and only then are their records cleared and they reported restored. Waiting for the
// disk once a file would take most of a restore's time.
//
// While one file is written, the files that come next (of this directory and the walk's next ones) are
// decoded ahead on threads of their own: their pieces are read here, from the disk that is mounted, and
// each thread gets bytes in memory and gives back the file's bytes in memory. Only files of one compressed
// piece go ahead, and no more than a few megabytes at once; the rest, and any whose stream does not decode
// whole, are read as they come. Anything that may ask the user something, print something else or end the run
// settles the waiting files first, so the lines keep their order.

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/ahead_threads.h"
#include "common/generation_reader.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "formats/catalogue.h"
#include "restore/restore_options.h"

namespace restore {

// One selected file.
struct TRestoreItem {
  formats::TCatKey DATKEY;
  std::string directory;     // its directory's path, as the walk found it
  std::uint16_t DISKID = 0;  // the disk of the chosen generation's first piece
  std::uint32_t RECNO = 0;   // that piece's record
  bool MULTI = false;        // the generation goes on in further pieces
  bool ZOLVED = false;
  bool DELETED = false;
};

class Restorer {
 public:
  Restorer(common::System& system, common::CatalogueCopy& catalogue, const RestoreOptions& options,
           common::Pager& pager, std::uint32_t pool_serial, std::uint8_t in_place_state);
  ~Restorer();

  // The walk's starting directory, beyond which a new name keeps a file's subdirectories.
  void set_start_directory(std::string directory) { start_directory_ = std::move(directory); }
  void restore_file(const TRestoreItem& item);
  // The files that come next, in their order: as many as the threads and the memory allow start to
  // decode.
  void read_ahead(std::span<const TRestoreItem> upcoming);
  // How many files the read-ahead takes at once.
  static std::size_t files_read_ahead();
  // Flushes the files that wait, then clears their records and reports them.
  void settle();
  // A file was abandoned or its disk was not mounted.
  bool failed() const { return failed_; }

 private:
  struct Target;
  struct Unsettled;
  struct Ahead;
  const lzhuf::DecodedStream* decoded_ahead(std::uint32_t record, const std::string& piece_path);
  std::string target_path(const TRestoreItem& item) const;
  // Asked of a file that is there: the replace switch, or the user.
  bool may_replace(const std::string& path);
  std::optional<char> mount_backup_disk(std::uint16_t slot, const std::string& path);
  common::GenerationAccess generation_access(Target& target, bool quiet);
  bool read_ended_well(const TRestoreItem& item, const Target& target, const common::GenerationRead& read);
  void replace_old_file(const Target& target);
  void abandon(const TRestoreItem& item, const Target& target, bool output_made);
  void close_or_halt(std::uint16_t handle, const std::string& name);
  void update_record(const TRestoreItem& item, bool deleted);
  void page(const std::string& line);

  common::System& system_;
  common::CatalogueCopy& catalogue_;
  const RestoreOptions& options_;
  common::Pager& pager_;
  std::uint32_t pool_serial_;
  std::uint8_t in_place_state_;
  std::string start_directory_;
  std::vector<std::uint8_t> work_;
  std::vector<Unsettled> unsettled_;
  std::uint64_t unsettled_bytes_ = 0;
  std::vector<Ahead> ahead_;
  std::unique_ptr<common::AheadThreads> threads_;
  std::size_t ahead_bytes_ = 0;
  std::uint32_t mounts_ = 0;  // disks mounted so far: a piece read ahead is only used from the same one
  // The files that cannot be read ahead from the disk now mounted, so that each is looked at once.
  std::set<std::uint32_t> passed_over_;
  std::uint32_t passed_over_at_ = 0;  // the mount they were looked at on
  std::uint16_t mounted_ = 0;
  std::uint16_t partner_ = 0;
  char mounted_drive_ = 0;
  bool failed_ = false;
};

}  // namespace restore
