/*
 * Installs ~ZOLVE on a test machine, runs its activator as a boot would, and looks at what stays
 * behind: screen text, exit code, interrupt vectors, memory and the resident monitor's block. A
 * successful run is checked through that block and the vector that leads into its segment. For
 * failures, a table pairs one kind of damage with the message it must cause, and a single
 * parameterised test compares vectors and free memory before and after. Small fixtures vary the
 * DOS version, an OS/2 box and upper memory, which have to be set before the machine is built.
 * install() comes before activate() in each test.
 */
#include <gmock/gmock.h>

#include "formats/control_files.h"
#include "resident/activator_steps.h"
#include "resident/monitor_segment.h"
#include "resident_fixture.h"

namespace resident_testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Activator : public ResidentMachine {};

// Asks for FFFFh paragraphs, nearly 1 MB, which cannot be had. DOS then refuses and reports the
// largest free block instead, in paragraphs of 16 bytes, without anything being allocated.
std::uint16_t largest_free_block(platform::Dos& dos) {
  std::uint16_t largest = 0;
  (void)dos.allocate(0xFFFF, &largest);
  return largest;
}

TEST_F(Activator, TheBootAfterInstallationSaysActive) {
  install();
  EXPECT_EQ(activate(), 0);
  EXPECT_THAT(machine.screen_log(), HasSubstr("~ZOLVE Release 1.0 Active"));
  // Stops the test here if no monitor is resident, since everything below reads from its block.
  ASSERT_TRUE(resident::find_monitor(*machine.dos));
  EXPECT_EQ(block().MONSTATE, formats::MON_ACTIVE);
  EXPECT_EQ(block().drive_letters(), "C");
  EXPECT_EQ(block().MPXID, 0xC0);
  // The vector must lead to the entry at its fixed offset in the monitor's own segment, which
  // shows that INT 21h calls now pass through the monitor first.
  EXPECT_EQ(machine.dos->int21_vector(),
            platform::FarPtr(monitor_segment(), resident::INT21_ENTRY_OFFSET).packed());
  // Windows is told where the Windows interface lives.
  const platform::FarPtr wincmd = platform::FarPtr::from_packed(block().WINTSRINFO.WINCMD);
  // Twenty characters of path and the closing zero byte make 21; the zero is compared too, since
  // the reader of a far pointer finds the end of the text by it.
  const auto text = machine.dos->memory().span(wincmd, 21);
  EXPECT_EQ(std::string(text.begin(), text.end()), std::string("C:\\ZOLVE\\~BRIDGE.EXE") + '\0');

  machine.clear_log();
  // A second start ends with 1 as a refusal does, but must not claim that activation failed,
  // because the monitor from the first one is still at work.
  EXPECT_EQ(activate(), 1);
  EXPECT_THAT(machine.screen_log(), HasSubstr("~ZOLVE is already Active"));
  EXPECT_THAT(machine.screen_log(), Not(HasSubstr("Could not be Activated")));
}

TEST_F(Activator, UsageTextExitsWithZeroAndHooksNothing) {
  install();
  // Taken after install() and before the run, so any hook set by the help path would show as a
  // difference.
  const std::uint32_t vector = machine.dos->int21_vector();
  EXPECT_EQ(activate(" /?"), 0);
  EXPECT_THAT(machine.screen_log(), HasSubstr(" /P    Pause for a keyboard entry if activation fails."));
  EXPECT_EQ(machine.dos->int21_vector(), vector);
}

TEST_F(Activator, DiagnosticDumpListsTheBlocksAndBothMemoryChains) {
  install();
  // The dump is an addition to a normal activation, not a replacement for it: the run still ends
  // with 0 and the Active line.
  EXPECT_EQ(activate(" /d"), 0);
  const std::string log = machine.screen_log();
  EXPECT_THAT(log, HasSubstr("TSR start "));
  EXPECT_THAT(log, HasSubstr("MCB Chain according to ~ZOLVE\r\nSeg   Len   Program\r\n"));
  // The upper chain follows the conventional one, from C800h, where the blocks were loaded high.
  EXPECT_THAT(log, HasSubstr("\r\nUMB Control block found\r\nC800  02AC  ~ZOLVE\r\n"));
  EXPECT_THAT(log, HasSubstr("~ZOLVE Program was Loaded High"));
  EXPECT_THAT(log, HasSubstr("~ZOLVE Release 1.0 Active"));
}

// One way to spoil an installed machine and the text that must follow. `what` also becomes the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct Refusal {
  const char* what;
  std::function<void(ResidentMachine&, testing_support::TestMachine&)> damage;
  const char* message;
};

// Builds a ~DISKS.CTL that consists of the header alone, with no disk records after it. That is
// enough for the cases that use it, which are about the build stamp and the monitored drives.
std::string disks_header(std::string_view gendate, std::string_view drives) {
  formats::TDisksHeader disks{};
  disks.GENDATE.assign(gendate);
  disks.DRIVES.assign(drives, '\0');
  const auto bytes = platform::bytes_of(disks);
  return {bytes.begin(), bytes.end()};
}

// Windows answers its presence check.
void start_windows(testing_support::TestMachine& machine) {
  // The entry in place so far is kept and gets all calls other than the presence check, so other
  // INT 2Fh services go on working.
  const std::uint32_t previous = machine.dos->int2f_vector();
  platform::Dos& dos = *machine.dos;
  dos.register_int2f_entry(0x00D0'0000, [&dos, previous](platform::Registers& registers) {
    if (registers.ax == 0x1600) {
      // AL is the major version 3 and AH the minor one, 0Ah for 10: Windows 3.10 in enhanced mode.
      registers.ax = 0x0A03;
      return;
    }
    dos.call_int2f_entry(previous, registers);
  });
  dos.set_int2f_vector(0x00D0'0000);
}

void remove_file(testing_support::TestMachine& machine, const std::string& path) {
  machine.run_as("TEST", [&](platform::Process& process) { return process.calls().remove(path) ? 0 : 1; });
}

// Each row starts from a complete installation and damages one thing. In the stamp case, for
// instance, ~DISKS.CTL says 94/01/01 while the program expects 95/12/12; the drive case keeps the
// right stamp, so that check passes and the empty drive list is what stops it.
const Refusal REFUSALS[] = {
    {"windows", [](ResidentMachine&, auto& m) { start_windows(m); },
     "~ZOLVE should be loaded Before Windows"},
    {"no_parameter_file", [](ResidentMachine&, auto& m) { remove_file(m, "C:\\ZOLVE\\~ZOLVE.PRM"); },
     "Error 2 Opening ~ZOLVE.PRM"},
    {"bad_parameter_line",
     [](ResidentMachine&, auto& m) {
       // Two bad lines in one file: a program name of 11 characters where 8 are allowed, and a
       // keyword followed by a tab. Both have to be reported before activation gives up, so
       // reading must go on after the first. The mixed case of the first keyword is accepted.
       m.write("C:\\ZOLVE\\~ZOLVE.PRM", "IgnProg TOOLONGNAME\r\nIGNPROG\tX\r\n");
     },
     "Invalid Program name - TOOLONGNAME Length must be <= 8 characters.\r\nIGNPROG\tX\r\n"
     "Invalid Parameter in Previous Statement\r\n~ZOLVE Could not be Activated"},
    {"no_backups_file", [](ResidentMachine&, auto& m) { remove_file(m, "C:\\ZOLVE\\~BACKUPS.CTL"); },
     "Error 2 Opening ~BACKUPS.CTL"},
    {"short_disks_file", [](ResidentMachine&, auto& m) { m.write("C:\\ZOLVE\\~DISKS.CTL", "12345678"); },
     "Error 8 Reading ~DISKS.CTL"},
    {"disks_gendate",
     [](ResidentMachine&, auto& m) { m.write("C:\\ZOLVE\\~DISKS.CTL", disks_header("94/01/01", "C")); },
     "Gendate mismatch ~ZOLVE.EXE(95/12/12) <> ~DISKS.CTL Gendate(94/01/01)"},
    {"no_monitored_drive",
     [](ResidentMachine&, auto& m) { m.write("C:\\ZOLVE\\~DISKS.CTL", disks_header("95/12/12", "")); },
     "No monitored drives in ~DISKS.CTL"},
    {"no_monitor_image", [](ResidentMachine&, auto& m) { remove_file(m, "C:\\ZOLVE\\~RESIDE.EXE"); },
     "Error 2 Opening ~RESIDE.EXE"},
    {"no_catalogue_index", [](ResidentMachine&, auto& m) { remove_file(m, "C:\\~ZOLVE.IDX"); },
     "Error 10002 Opening ~ZOLVE Database on C"},
    // Not found in the installation directory either: the message names what is missing from the root.
    {"no_catalogue_data", [](ResidentMachine&, auto& m) { remove_file(m, "C:\\~ZOLVE.DAT"); },
     "Error 10202 Opening ~ZOLVE Database on C"},
    // A drive with no installation directory of its own: the second place is not there at all.
    {"no_catalogue_on_a_second_drive",
     [](ResidentMachine&, auto& m) {
       // The drive is added after install(), so it has neither catalogue nor installation
       // directory, while the header now names it as monitored. C: is still whole, which makes D
       // the drive in the message.
       m.add_hard_disk('D');
       m.write("C:\\ZOLVE\\~DISKS.CTL", disks_header("95/12/12", "CD"));
     },
     "Error 10002 Opening ~ZOLVE Database on D"},
};

// ResidentMachine already is a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ActivatorRefuses : public ResidentMachine, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ActivatorRefuses, WithItsMessageAndExitCodeOneAndLeavesNothingHooked) {
  install();
  // The damage comes before the readings below, because one of the cases puts its own handler on
  // INT 2Fh. That vector has to survive the refusal like any other.
  GetParam().damage(*this, machine);
  const std::uint32_t int21 = machine.dos->int21_vector();
  const std::uint32_t int2f = machine.dos->int2f_vector();
  const std::uint16_t free_memory = largest_free_block(*machine.dos);
  machine.clear_log();

  EXPECT_EQ(activate(), 1);
  // The line end is part of the match, so the message must close its line with nothing added after
  // it.
  EXPECT_THAT(machine.screen_log(), HasSubstr(std::string(GetParam().message) + "\r\n"));
  EXPECT_THAT(machine.screen_log(),
              HasSubstr("~ZOLVE Could not be Activated\r\nPress any key to continue . . ."));
  EXPECT_EQ(machine.dos->int21_vector(), int21);
  EXPECT_EQ(machine.dos->int2f_vector(), int2f);
  // Equal to the paragraph, so whatever the activator allocated before it failed has been given
  // back.
  EXPECT_EQ(largest_free_block(*machine.dos), free_memory);
  EXPECT_FALSE(resident::find_monitor(*machine.dos));
}

// Uses `what` as the suffix, so a failing case is reported by its name and not by its index.
INSTANTIATE_TEST_SUITE_P(Each, ActivatorRefuses, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.what); });

class OldDos : public ResidentMachine {
 protected:
  OldDos() : ResidentMachine(options()) {}
  // Static because it is called to build the base class, before there is an object; the other
  // fixtures with options below do the same.
  static testing_support::TestMachineOptions options() {
    testing_support::TestMachineOptions o;
    // One below the oldest major version the activator accepts.
    o.dos.major_version = 4;
    return o;
  }
};

TEST_F(OldDos, IsRefused) {
  install();
  EXPECT_EQ(activate(), 1);
  EXPECT_THAT(machine.screen_log(), HasSubstr("~ZOLVE Requires DOS 5 or 6\r\n~ZOLVE Could not be Activated"));
}

class Os2Box : public ResidentMachine {
 protected:
  Os2Box() : ResidentMachine(options()) {}
  static testing_support::TestMachineOptions options() {
    testing_support::TestMachineOptions o;
    o.dos.os2_box = true;
    return o;
  }
};

// Here activation succeeds with a warning, and the state is MON_OS2 instead of MON_ACTIVE. A file
// written afterwards must leave the catalogue empty.
TEST_F(Os2Box, ActivatesForTheUtilitiesAndTracksNothing) {
  install();
  EXPECT_EQ(activate(), 0);
  EXPECT_THAT(machine.screen_log(), HasSubstr("Warning OS/2 mode, only utilities available"));
  EXPECT_EQ(block().MONSTATE, formats::MON_OS2);
  machine.write("C:\\NEW.TXT", "x");
  EXPECT_TRUE(catalogue().empty());
}

class NoUpperMemory : public ResidentMachine {
 protected:
  NoUpperMemory() : ResidentMachine(options()) {}
  static testing_support::TestMachineOptions options() {
    testing_support::TestMachineOptions o;
    o.dos.upper_memory = false;
    return o;
  }
};

// Without upper memory, activation still succeeds, with a notice. The monitor and its buffers are
// separate blocks, so the segment of each is compared with the end of conventional memory.
TEST_F(NoUpperMemory, BothBlocksGoToTheTopOfConventionalMemory) {
  install();
  EXPECT_EQ(activate(), 0);
  EXPECT_THAT(machine.screen_log(), HasSubstr("No UMBs available, DOS=HIGH,UMB not in CONFIG.SYS"));
  EXPECT_THAT(machine.screen_log(), Not(HasSubstr("Loaded High")));
  EXPECT_LT(monitor_segment(), platform::layout::CONVENTIONAL_END);
  EXPECT_LT(block().BUFSEG, platform::layout::CONVENTIONAL_END);
}

TEST_F(Activator, LoadsHighWhenUpperMemoryIsThere) {
  install();
  EXPECT_EQ(activate(), 0);
  EXPECT_THAT(machine.screen_log(),
              HasSubstr("~ZOLVE Program was Loaded High\r\n~ZOLVE Buffers were Loaded High\r\n"));
  // The messages alone would not prove it; the segment itself must lie at or above the end of
  // conventional memory.
  EXPECT_GE(monitor_segment(), platform::layout::CONVENTIONAL_END);
}

TEST_F(Activator, WarnsWhenFewDirectoryNumbersAreLeft) {
  // The next directory number is set so high that fewer than 500 are left. That is only a warning:
  // activation goes through, and the number is unchanged afterwards, so activating uses none up.
  install({.next_dirnum = 4500});
  EXPECT_EQ(activate(), 0);
  EXPECT_THAT(machine.screen_log(), HasSubstr("Warning number of free directory chains < 500\r\n"));
  EXPECT_EQ(next_dirnum(), 4500);
}

TEST_F(Activator, TheMonitorImageStartedByItselfSaysHowToStart) {
  install();
  // The image is an ordinary program file that a user could start by hand. It then only prints the
  // hint and ends with 2, a code of its own beside the activator's 0 and 1.
  EXPECT_EQ(machine.dos->start("C:\\ZOLVE\\~RESIDE.EXE", ""), 2);
  EXPECT_THAT(machine.screen_log(), HasSubstr("You don't start ~ZOLVE this way, use ~ZOLVE\r\n"));
}

}  // namespace
}  // namespace resident_testing
