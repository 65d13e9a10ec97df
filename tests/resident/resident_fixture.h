#pragma once
// A machine with the system installed on C: (programs and files in C:\ZOLVE, an empty catalogue in the
// root) and the activator ready to run, plus ways to look at what the monitor wrote.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "formats/catalogue.h"
#include "formats/monitor_block.h"
#include "test_machine.h"

namespace resident_testing {

struct Installation {
  std::string parameters = "* programs the monitor leaves alone\r\nIgnoreProgram SETUP\r\n";
  std::uint16_t next_dirnum = 1;
};

// Keeps what was written into video memory (the popup's rows), and passes everything on.
class CellLog : public platform::ScreenObserver {
 public:
  explicit CellLog(platform::ScreenObserver* next) : next_(next) {}
  void teletype(std::string_view text) override { next_->teletype(text); }
  void cells_written(int row, int column, std::string_view text) override {
    cells += std::string(text) + "\n";
    next_->cells_written(row, column, text);
  }
  void before_key_wait() override { next_->before_key_wait(); }
  void popup(bool open) override {
    popups += open ? 1 : 0;
    is_open = open;
    next_->popup(open);
  }
  std::string cells;
  int popups = 0;
  bool is_open = false;

 private:
  platform::ScreenObserver* next_;
};

class ResidentMachine : public ::testing::Test {
 protected:
  explicit ResidentMachine(testing_support::TestMachineOptions options = {});

  void install(const Installation& installation = {});
  // Runs C:\ZOLVE\~ZOLVE.EXE with a command tail; its exit code.
  int activate(const std::string& tail = " /P");

  // The monitor's block, once active.
  formats::TMonitorBlock& block();
  std::uint16_t monitor_segment() const { return monitor_segment_; }
  // Every record of drive C's catalogue but the control record, read through a private copy of the
  // monitor's control block.
  std::vector<formats::TCatRec> catalogue();
  std::optional<formats::TCatRec> record(std::string_view path);  // "\DIR\NAME.EXT"
  std::uint16_t next_dirnum();

  // D: (added to the machine before) gets an empty catalogue of its own and joins C: in the list of
  // monitored drives; done before the activation.
  void monitor_drive_d();

  // Pool disk `slot` in A:, labelled "~ZOLVE    n" with the pool's serial and recorded in ~DISKS.CTL,
  // as enrolment leaves it; the copy of a duplex pair names its main disk and has no drive of its own.
  // Returns the diskette's image.
  std::filesystem::path enrol_pool_disk(std::uint32_t pool_serial, std::uint16_t slot = 1,
                                        std::uint16_t partner_of = 0);

  // Runs code as a program with an owner name.
  int as(const std::string& name, const std::function<int(platform::Process&)>& body) {
    return machine.run_as(name, body);
  }

  testing_support::TestMachine machine;
  CellLog cells{machine.pc.screen.observer()};

 private:
  std::uint16_t monitor_segment_ = 0;
};

// An FCB of a name in the current directory: drive byte 0, the 11-character name with "?" kept.
std::array<std::uint8_t, 37> make_fcb(std::string_view name, std::string_view new_name = {});

}  // namespace resident_testing
