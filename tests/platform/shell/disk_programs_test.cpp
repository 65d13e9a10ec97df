// FDISK, FORMAT and SYS as DOS gives them: FORMAT asks first and empties only what the machine lets
// it, SYS makes a diskette the machine boots from. The machine's side is played by the test.

#include <filesystem>
#include <fstream>

#include "platform/shell/disk_programs.h"
#include "test_machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace platform;
using testing::HasSubstr;

namespace {

// What the machine answers when the disk programs ask it. The callbacks look here at the moment of
// each call, so a test can change an answer between two runs on the same machine.
struct MachineSide {
  bool may_empty = true;
  std::string partitioned;
  // Holds either the new serial number or a DOS error; a test puts an error here to make the
  // formatting fail.
  DosResult<std::uint32_t> diskette = 0x1234ABCDu;
  int diskettes_formatted = 0;
};

// The callbacks keep a reference to `side`, so it has to outlive every machine built from these
// options.
testing_support::TestMachineOptions with(MachineSide& side) {
  testing_support::TestMachineOptions options;
  options.dos.disks.partition = [&side] { return side.partitioned; };
  options.dos.disks.may_empty = [&side](char) { return side.may_empty; };
  options.dos.disks.format_diskette = [&side](char) {
    // The request is counted before the result is known, so a failing format counts too.
    ++side.diskettes_formatted;
    return side.diskette;
  };
  return options;
}

class DiskPrograms : public testing::Test {
 protected:
  DiskPrograms() : pc(with(side)) {
    pc.add_program("FORMAT", format_main);
    pc.install_program("C:\\FORMAT.COM", "FORMAT");
    pc.add_program("SYS", sys_main);
    pc.install_program("C:\\SYS.COM", "SYS");
    pc.add_program("FDISK", fdisk_main);
    pc.install_program("C:\\FDISK.EXE", "FDISK");
    pc.install_program("C:\\COMMAND.COM", "FDISK");  // any program file stands for the shell here
  }

  // Starts the program as a child of a small TEST process and hands back the exit code DOS kept
  // for that child, which the parent must fetch before it ends itself.
  int run(const std::string& program, const std::string& tail) {
    return pc.run_as("TEST", [&](Process& process) {
      (void)process.calls().exec(program, tail);
      return static_cast<int>(process.dos().last_exit_code());
    });
  }

  // Declared before `pc` because members are built in this order: with(side) binds callbacks to
  // it, and it is destroyed only after the machine that holds them.
  MachineSide side;
  testing_support::TestMachine pc;
};

TEST_F(DiskPrograms, FormatEmptiesAHardDiskAfterYesAndLeavesWhatDosCannotSee) {
  pc.add_hard_disk('D');
  pc.write("D:\\TOP.TXT", "top");
  // The directories are made in the host folder behind D:, two deep, so FORMAT has to work its way
  // down before it can remove SUB itself.
  std::filesystem::create_directories(pc.folder('D') / "SUB" / "DEEP");
  pc.write("D:\\SUB\\DEEP\\LOW.TXT", "low");
  // 07h is read-only, hidden and system together; a plain delete would fail on such a file and a
  // plain search would not list it.
  pc.run_as("TEST",
            [](Process& process) { return process.calls().set_attributes("D:\\TOP.TXT", 0x07) ? 0 : 1; });
  // The name does not fit DOS's 8.3 form, so it is written on the host side. No DOS program can
  // see it, and FORMAT must not take it along with the rest.
  std::ofstream(pc.folder('D') / "a name too long for DOS.txt") << "kept";

  // The keys wait in the keyboard before the program starts, because run() comes back only after
  // FORMAT has ended.
  pc.answer("Y\r");
  EXPECT_EQ(run("C:\\FORMAT.COM", " D:"), 0);

  EXPECT_THAT(pc.screen_log(), HasSubstr("All data on drive D: will be lost"));
  EXPECT_THAT(pc.screen_log(), HasSubstr("Format complete"));
  EXPECT_FALSE(pc.exists("D:\\TOP.TXT"));
  EXPECT_FALSE(pc.exists("D:\\SUB\\DEEP\\LOW.TXT"));
  EXPECT_FALSE(std::filesystem::exists(pc.folder('D') / "SUB"));
  EXPECT_TRUE(std::filesystem::exists(pc.folder('D') / "a name too long for DOS.txt"));
}

TEST_F(DiskPrograms, FormatRefusals) {
  struct Case {
    const char* name;
    const char* tail;
    const char* keys;
    // What the machine says when asked about the drive; with false, even a Y must not lead to an
    // emptied disk.
    bool may_empty;
    const char* says;
  } cases[] = {
      {"the answer is no", " D:", "N\r", true, "Format not done"},
      {"somebody else's folder", " D:", "Y\r", false, "it was not formatted"},
      {"no drive named", "", "", true, "Required parameter missing"},
      {"a drive that is not there", " Q:", "Y\r", true, "Drive Q: is not partitioned; run FDISK first"},
  };
  // One drive and one KEEP.TXT serve all the refusals, so a case that emptied the disk fails at
  // its own trace.
  pc.add_hard_disk('D');
  pc.write("D:\\KEEP.TXT", "keep");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc.clear_log();
    side.may_empty = c.may_empty;
    // The case without a drive gets no keys, since the missing parameter has to be reported before
    // the question.
    pc.answer(c.keys);
    EXPECT_EQ(run("C:\\FORMAT.COM", c.tail), 1);
    EXPECT_THAT(pc.screen_log(), HasSubstr(c.says));
    EXPECT_EQ(pc.read("D:\\KEEP.TXT"), "keep");
  }
}

TEST_F(DiskPrograms, FormatOfADisketteAsksTheMachineAndGivesTheNewSerial) {
  pc.answer("y\r");
  EXPECT_EQ(run("C:\\FORMAT.COM", " A:"), 0);
  EXPECT_EQ(side.diskettes_formatted, 1);
  // The 32-bit serial is shown as two hexadecimal halves, high word first: 1234ABCDh gives
  // 1234-ABCD.
  EXPECT_THAT(pc.screen_log(), HasSubstr("Volume Serial Number is 1234-ABCD"));

  // The callback reads the field anew at each call, so the same machine now reports a
  // write-protected diskette, and FORMAT must turn that into DOS's text and exit code 1.
  side.diskette = std::unexpected(DosError::write_protected);
  pc.clear_log();
  pc.answer("Y\r");
  EXPECT_EQ(run("C:\\FORMAT.COM", " A:"), 1);
  EXPECT_THAT(pc.screen_log(), HasSubstr("Write protect error"));
}

TEST_F(DiskPrograms, SysWritesTheSystemFilesAndTheShellFromTheSourceOrTheBootDrive) {
  pc.insert_blank_diskette('A');
  EXPECT_EQ(run("C:\\SYS.COM", " A:"), 0);
  EXPECT_THAT(pc.screen_log(), HasSubstr("System transferred"));
  EXPECT_EQ(pc.read("A:\\COMMAND.COM"), pc.read("C:\\COMMAND.COM"));
  // Asks DOS for the attributes from within a process and passes them out as the exit value; a
  // missing file would have no value to take, so the path must exist.
  const auto attributes = [&](const std::string& path) {
    return pc.run_as(
        "TEST", [&](Process& process) { return static_cast<int>(*process.calls().get_attributes(path)); });
  };
  EXPECT_EQ(attributes("A:\\IO.SYS"), 0x07);
  EXPECT_EQ(attributes("A:\\DOS.SYS"), 0x07);

  // Again from the diskette onto C:, over its read-only system files.
  pc.write("A:\\COMMAND.COM", "the diskette's shell");
  // Two parameters mean source, then target. The source is given once as a root path and once as a
  // bare drive, and the second run writes over the read-only files the first one left on C:.
  EXPECT_EQ(run("C:\\SYS.COM", " A:\\ C:"), 0);
  EXPECT_EQ(run("C:\\SYS.COM", " A: C:"), 0);
  EXPECT_EQ(pc.read("C:\\COMMAND.COM"), "the diskette's shell");

  pc.clear_log();
  pc.insert_blank_diskette('B');
  // The source is a blank diskette, so SYS has to stop with 1 and name the root it searched, B:\,
  // although the target A: is ready.
  EXPECT_EQ(run("C:\\SYS.COM", " B: A:"), 1);
  EXPECT_THAT(pc.screen_log(), HasSubstr("No system on B:\\"));
}

TEST_F(DiskPrograms, FdiskSaysWhichDrivesItMade) {
  EXPECT_EQ(run("C:\\FDISK.EXE", ""), 0);
  EXPECT_THAT(pc.screen_log(), HasSubstr("All hard disks are partitioned"));
  // Each letter the machine hands back becomes a line of its own; with no letters, as in the first
  // run, FDISK reports that there was nothing to do.
  side.partitioned = "DE";
  EXPECT_EQ(run("C:\\FDISK.EXE", ""), 0);
  EXPECT_THAT(pc.screen_log(), HasSubstr("Drive D: partitioned\r\nDrive E: partitioned"));
}

}  // namespace
