// ~SYS and ~RECOVER before they touch anything: their switches, the refusal under Windows, and the
// diskettes ~RECOVER will not take. The whole recovery is told through the `zolve` command in
// disaster.sh.

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rescue/rescue.h"
#include "rescue/sys_ctl.h"
#include "test_machine.h"

using testing::HasSubstr;

namespace {

// Each program starts from where it would be used: ~RECOVER from the diskette in A:, ~SYS from the
// hard disk. A test without a control file on A: therefore meets a diskette that was never part of
// a set.
class Rescue : public testing::Test {
 protected:
  Rescue() {
    pc.add_program("~SYS", rescue::sys_main);
    pc.add_program("~RECOVER", rescue::recover_main);
    pc.insert_blank_diskette('A');
    pc.install_program("A:\\~RECOVER.EXE", "~RECOVER");
    pc.install_program("C:\\~SYS.EXE", "~SYS");
  }

  // The exit code of the child comes back through the TEST process, which asks DOS for it right
  // after exec.
  int run(const std::string& program, const std::string& tail) {
    return pc.run_as("TEST", [&](platform::Process& process) {
      (void)process.calls().exec(program, tail);
      return static_cast<int>(process.dos().last_exit_code());
    });
  }

  // Writes the record byte for byte as it lies in memory, which is how the program reads it. A
  // `length` below the record's size cuts off its end and so plays a damaged file.
  void write_sys_ctl(const rescue::TSysCtl& ctl, std::size_t length = sizeof(rescue::TSysCtl)) {
    std::string bytes(sizeof ctl, '\0');
    std::memcpy(bytes.data(), &ctl, sizeof ctl);
    pc.write("A:\\~SYS.CTL", bytes.substr(0, length));
  }

  testing_support::TestMachine pc;
};

// Help ends with 0 and a bad switch with 9, also when two switches are run together as in /M/Q.
// ~SYS shows its usage without any parameter too.
TEST_F(Rescue, SwitchesUsageAndBadParameters) {
  struct Case {
    const char* program;
    const char* tail;
    int exit_code;
    const char* says;
  } cases[] = {
      {"C:\\~SYS.EXE", "", 0, " ~SYS [a:][path] x:"},
      {"C:\\~SYS.EXE", " A: /?", 0, "Specifies the drive the recovery diskette is to be created on."},
      {"C:\\~SYS.EXE", " A: /X", 9, "Invalid Parameter"},
      {"C:\\~SYS.EXE", " A: /M/Q", 9, "Invalid Parameter"},
      {"A:\\~RECOVER.EXE", " /?", 0, "could result in the loss of ZolvedOut files and Statistics."},
      {"A:\\~RECOVER.EXE", " /Z", 9, "Invalid Parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + c.tail);
    // Without this, the text of an earlier case could satisfy a later one.
    pc.clear_log();
    EXPECT_EQ(run(c.program, c.tail), c.exit_code);
    EXPECT_THAT(pc.screen_log(), HasSubstr(c.says));
  }
}

TEST_F(Rescue, RecoverRefusesUnderWindowsWithExitCodeOne) {
  // The handler answers only the Windows presence check and leaves the registers of other INT 2Fh
  // calls as they came; it does not pass them on to the entry before it. It takes effect once the
  // vector below points to it.
  pc.dos->register_int2f_entry(0xF0000100, [](platform::Registers& registers) {
    if (registers.ax == 0x1600) registers.set_al(0x03);  // enhanced mode, version 3
  });
  pc.dos->set_int2f_vector(0xF0000100);
  // The diskette carries no ~SYS.CTL here, and still the refusal has to be about Windows, not
  // about the file that cannot be opened.
  EXPECT_EQ(run("A:\\~RECOVER.EXE", ""), 1);
  EXPECT_THAT(pc.screen_log(), HasSubstr("This utility cannot be run under Windows"));
}

TEST_F(Rescue, RecoverTakesOnlyTheFirstDisketteOfARecoverySet) {
  // All fields start as zero; only the drive letter and the installation path are filled in,
  // enough for the control file to pass and the search to go on to the catalogue.
  rescue::TSysCtl ctl{};
  ctl.DRIVES[0] = 'C';
  ctl.INSTPATH.assign("C:\\~ZOLVE");
  struct Case {
    const char* name;
    // The case with 0 has to stay first: it relies on no control file having been written yet, and
    // nothing removes one between cases.
    std::size_t length;  // of the ~SYS.CTL written; 0 for none
    char first_drive;
    const char* says;
  } cases[] = {
      {"no control file", 0, 'C', "Error 2 Opening A:\\~SYS.CTL"},
      {"a control file cut short", 300, 'C',
       "A:\\~SYS.CTL is damaged, or not from a ~ZOLVE recovery diskette"},
      {"no drive letters", sizeof ctl, '\0', "A:\\~SYS.CTL is damaged"},
      {"no catalogue on it", sizeof ctl, 'C',
       "A:\\~ZOLVEC.IDX is missing: this is not the first recovery diskette"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc.clear_log();
    // Set anew in each case, since the record is shared and the case without drive letters clears
    // it. The letter also goes into the catalogue's name: C leads to ~ZOLVEC.IDX.
    ctl.DRIVES[0] = c.first_drive;
    if (c.length) write_sys_ctl(ctl, c.length);
    EXPECT_EQ(run("A:\\~RECOVER.EXE", ""), 1);
    EXPECT_THAT(pc.screen_log(), HasSubstr(c.says));
    // Read from the screen itself, not the log, so the line has to stand in this row when the
    // program ends.
    EXPECT_THAT(pc.pc.screen.row_text(3), HasSubstr("~RECOVER failed"));
    // Nothing may have reached the hard disk, whatever the reason for the refusal.
    EXPECT_FALSE(pc.exists("C:\\~ZOLVE\\~RESTORE.EXE"));
  }
}

}  // namespace
