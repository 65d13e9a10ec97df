#pragma once
// The working state of one ~ZAUDIT run, shared by its program frame and its record pass: the report, the
// table of backup records that lie on the free chain or a delete chain, and the directory tables of the
// drive being checked.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "checks/check_report.h"
#include "checks/zaudit.h"
#include "common/dates.h"
#include "common/monitor_link.h"
#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "platform/dos/dos_calls.h"

namespace checks::zaudit {

// Directory numbers 0 to 5000 have a place in the tables.
inline constexpr int DIRECTORY_TABLE_SIZE = 5001;
inline constexpr std::uint8_t DIR_RECORD_SEEN = 0xFF;
inline constexpr std::uint8_t DIR_MISSING_MAX = 0xFE;

inline constexpr std::uint8_t FIND_ALL = 0x37;  // read-only, hidden, system, directory, archive

// A run that cannot go on: its fatal line was written; the program ends with exit code 5.
inline constexpr int EXIT_RUN_ENDED = 5;

struct DirectoryTables {
  std::vector<std::uint8_t> state = std::vector<std::uint8_t>(DIRECTORY_TABLE_SIZE);
  std::vector<std::int16_t> parent = std::vector<std::int16_t>(DIRECTORY_TABLE_SIZE);
  std::vector<std::array<char, 11>> name = std::vector<std::array<char, 11>>(DIRECTORY_TABLE_SIZE);

  void reset(char drive);
};

// The DOS entries of one directory, read with one search of "*.*" when a record of another directory comes
// up. A catalogue holds the entries of a directory together, so each directory is read once, where a search
// for each name would read it once per entry.
class DirectoryListing {
 public:
  // The entry of the path "X:\DIR\NAME.EXT" as a search with attributes 37h finds it.
  std::optional<platform::FindData> find(const platform::DosCalls& calls, std::string_view path);
  void forget() { directory_.reset(); }

 private:
  std::optional<std::string> directory_;
  std::unordered_map<std::string, platform::FindData> entries_;
};

class Run {
 public:
  Run(common::System& system, common::CatalogueCopies& catalogues, const ZauditOptions& options,
      common::Pager& pager);

  common::System& system;
  platform::Process& process;
  common::CatalogueCopies& catalogues;
  const ZauditOptions& options;
  CheckReport report;
  common::CountryInfo country;
  std::string_view order;
  int current_year = 1980;
  bool repair;

  formats::TBackupsHeader backups_header;
  formats::TDisksHeader disks_header;
  DirectoryTables directories;
  formats::TCatRec control;  // of the drive being checked
  char drive_letter = 'C';
  DirectoryListing listing;
  std::uint32_t file_records = 0;
  std::uint32_t directory_records = 0;
  // The highest directory number that a record of the drive uses, as its DIRNUM or as a DIRKEY.
  std::int32_t highest_directory = 0;
  // Directories without a record whose files the repair keeps, each told once what restores it.
  std::vector<bool> kept_told = std::vector<bool>(DIRECTORY_TABLE_SIZE);

  // Which chain holds a backup record: 0 none, 1 the free chain, 1 + slot a disk's delete chain.
  std::uint16_t chain_of(std::uint32_t record) const { return record < chains_.size() ? chains_[record] : 0; }
  void enter_chain(std::uint32_t record, std::uint16_t chain);
  // Marks a record as passed on the current walk of a file's chain: false when it already was.
  bool pass_on_walk(std::uint32_t record);
  void start_walk() { ++walk_; }

  void fatal(std::string_view text);
  // The fatal line, then the end of the run.
  [[noreturn]] void end_run(std::string_view text);
  void dump(const formats::TCatRec& record);
  // The word of a repair made, or the line of one that the catalogue refused.
  void repaired(std::string_view word);
  void repair_failed(int status);
  formats::TBackupRec read_piece(std::uint32_t record) const;
  // A link to a record that ~BACKUPS.CTL does not hold, which no read may follow.
  bool past_the_end(std::uint32_t record) const { return record >= backups_header.NEXTFREE.get(); }
  formats::TDiskRec read_disk(std::uint32_t slot) const;

 private:
  std::vector<std::uint16_t> chains_;
  std::vector<std::uint32_t> walks_;
  std::uint32_t walk_ = 0;
};

// A key as the messages show it: DIRNUM as a signed number, "," and the 11 characters of the name.
std::string key_text(const formats::TCatKey& key);

// The second pass over the drive's catalogue: every record after the control record, checked and, in
// repair mode, repaired.
void check_records(Run& run, common::CatalogueCopy& catalogue);

}  // namespace checks::zaudit
