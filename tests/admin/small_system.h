#pragma once
// One small live system for the administration programs' stories, built on the restore suite's live
// system: four pool disks (a simplex disk and a duplex pair in A:, a simplex disk in B:) and C:'s
// catalogue holding
//   BOOK.TXT    two generations on disk 1
//   LEDGER.DAT  Zolved-Out, its one generation over disks 1 and 4
//   PAIR.DOC    duplex and not Zolveable, one generation on the pair
//   PEND.DOC    duplex, its generation on the main disk of the pair with the copy still pending
//   OLD.TXT     deleted from the disk, its record kept for its one generation
//   LETTERS     a directory holding MAY.TXT
// A story can snapshot the catalogue and both control files to show that a refused command changed
// nothing.

#include <string>

#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "formats/monitor_block.h"
#include "restore_fixture.h"

namespace admin::testing {

using restore::testing::Live;

inline constexpr std::uint16_t SIMPLEX_DISK = 1;
inline constexpr std::uint16_t PAIR_MAIN = 2;
inline constexpr std::uint16_t PAIR_COPY = 3;
inline constexpr std::uint16_t SECOND_SIMPLEX = 4;
inline constexpr std::uint16_t LETTERS_DIRNUM = 1;

class SmallSystem : public restore::testing::RestoreStory {
 protected:
  SmallSystem();

  // Tells a story to the small system, built afresh for it.
  void story(const std::function<void(Live&)>& body);

  // Runs C:\<program>.EXE with the command tail; its exit code.
  int run(Live& system, const std::string& program, const std::string& tail);

  formats::TDiskRec disk(Live& system, std::uint16_t slot);
  formats::TBackupsHeader backups_header(Live& system);
  void write_backups_header(Live& system, const formats::TBackupsHeader& header);
  formats::TCatRec record(Live& system, std::uint16_t dirnum, const std::string& name);
  formats::TMonitorBlock& block(Live& system);

  // The bytes of the catalogue and of both control files.
  std::string snapshot() const;
  std::string shown() const { return pc.screen_log(); }
};

}  // namespace admin::testing
