#pragma once
// A small installed system for the listings' stories: C:'s catalogue with a directory, both control files
// and a stand-in monitor that answers the installation check and owns the handles, as the real one does.
// The system is a value the story may change before it runs a listing; each run lays it out afresh,
// runs the program and gives its exit code, what it wrote and whether the files it read are as they were.
//
// The small system: generations, a file over two disks, a duplex pair with a pending copy, a deleted
// file with a released older backup still on its disk, an inactive disk and a record on the free chain.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "formats/monitor_block.h"
#include "test_machine.h"

namespace listings::testing {

std::uint32_t dos_date(int year, int month, int day, int hour = 0, int minute = 0);

// Sets a host file's modification time to a local date and time, as DOS reads it back.
void set_host_time(const std::filesystem::path& path, int year, int month, int day, int hour, int minute);

struct PoolFiles {
  formats::TDisksHeader disks_header{};
  std::vector<formats::TDiskRec> disks;  // slot 1 onwards
  formats::TBackupsHeader backups_header{};
  std::vector<formats::TBackupRec> pieces;  // record 1 onwards
  std::vector<formats::TCatRec> catalogue;  // C:'s records, the control record apart

  formats::TDiskRec& disk(std::uint32_t slot) { return disks.at(slot - 1); }
  formats::TBackupRec& piece(std::uint32_t record) { return pieces.at(record - 1); }
  formats::TCatRec& record(std::string_view name, std::uint16_t dirnum = 0);
};

PoolFiles small_system();

struct ListingRun {
  int code = -1;
  std::string output;
  bool unchanged = false;  // the catalogue and both control files are byte for byte as laid out
};

class ListingMachine {
 public:
  explicit ListingMachine(int country = 1);

  // Lays `files` out, runs the program (~DIR, ~VLIST or ~SHELF) with the command tail from the current
  // directory C:\, and stops the stand-in afterwards. `force_copies` puts copies of the control files and
  // the catalogue in the current directory under the names a forced open looks for, and no monitor.
  ListingRun run(const std::string& program, const std::string& tail, bool force_copies = false);

  PoolFiles files = small_system();
  // Changes the stand-in's block before the program runs (its stamp, the utility flag).
  std::function<void(formats::TMonitorBlock&)> adjust_block;
  testing_support::TestMachine pc;
};

}  // namespace listings::testing
