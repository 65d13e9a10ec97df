#pragma once
// An installed, active system for the utilities' tests, without the activator: the control files in
// C:\~ZOLVE, opened by a program that stays resident, so that the handles belong to a process of their
// own exactly as the monitor's do, and a shared block that answers the installation check. The utility
// under test switches to that process and back as it would with the real monitor. Catalogues are not
// opened: the programs that test with this need none.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "formats/control_files.h"
#include "formats/monitor_block.h"
#include "test_machine.h"

namespace testing_support {

class ResidentStandIn {
 public:
  // Monitored drives in order, e.g. "C" or "CD"; they must be attached to the machine.
  ResidentStandIn(TestMachine& machine, std::string_view drives, std::uint8_t multiplex_id = 0xC0);

  formats::TMonitorBlock& block() const;
  std::uint16_t psp() const { return psp_; }

  // The control files as they stand on the host's disk.
  std::filesystem::path disks_ctl() const;
  formats::TDisksHeader disks_header() const;
  formats::TDiskRec disk_record(std::uint32_t slot) const;
  std::uintmax_t disks_ctl_size() const;

 private:
  TestMachine& machine_;
  platform::FarPtr block_;
  std::uint16_t psp_ = 0;
};

}  // namespace testing_support
