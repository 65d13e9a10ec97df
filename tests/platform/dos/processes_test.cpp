#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_machine.h"

using namespace platform;
using testing_support::TestMachine;

TEST(DosExec, RunsTheProgramThatTheFileNamesAndGivesItsExitCode) {
  TestMachine pc;
  std::string seen_tail;
  std::string seen_owner;
  pc.add_program("HELLO", [&](Process& process) {
    seen_tail = process.command_tail();
    seen_owner = process.dos().owner_name(process.psp());
    process.write_line("hello");
    return 7;
  });
  pc.install_program("C:\\HELLO.EXE", "HELLO");
  pc.run_as("COMMAND", [](Process& process) {
    EXPECT_TRUE(process.calls().exec("C:\\HELLO.EXE", " /X"));
    EXPECT_EQ(process.dos().last_exit_code(), 7);
    return 0;
  });
  EXPECT_EQ(seen_tail, " /X");
  EXPECT_EQ(seen_owner, "HELLO");
  EXPECT_THAT(pc.screen_log(), testing::HasSubstr("hello\r\n"));
}

// Ctrl-C typed while a program writes stops it at its next console output, as the break key does; the
// program that ran it goes on.
TEST(DosExec, ACtrlCTypedWhileAProgramWritesStopsItThere) {
  TestMachine pc;
  int lines = 0;
  pc.add_program("LONG", [&](Process& process) {
    for (lines = 1; lines <= 100; ++lines) {
      if (lines == 3) process.pc().keyboard.note_break();
      process.write_line("line");
    }
    return 0;
  });
  pc.install_program("C:\\LONG.EXE", "LONG");
  pc.run_as("COMMAND", [](Process& process) {
    EXPECT_TRUE(process.calls().exec("C:\\LONG.EXE", ""));
    EXPECT_EQ(process.dos().last_exit_kind(), ProgramExit::Kind::ctrl_c);
    process.write_line("after");
    return 0;
  });
  EXPECT_EQ(lines, 3);
  EXPECT_THAT(pc.screen_log(), testing::HasSubstr("line\r\n^C\r\nafter\r\n"));
}

TEST(DosExec, AnyOtherFileIsABadFormat) {
  TestMachine pc;
  pc.write("C:\\STUB.EXE", "");
  pc.write("C:\\TEXT.EXE", "MZ but nothing else");
  pc.run_as("COMMAND", [](Process& process) {
    EXPECT_EQ(process.calls().exec("C:\\STUB.EXE", "").error(), DosError::invalid_format);
    EXPECT_EQ(process.calls().exec("C:\\TEXT.EXE", "").error(), DosError::invalid_format);
    EXPECT_EQ(process.calls().exec("C:\\NONE.EXE", "").error(), DosError::file_not_found);
    return 0;
  });
}

TEST(DosExec, AResidentProgramKeepsItsHandlesAndBlocks) {
  TestMachine pc;
  pc.write("C:\\KEPT.DAT", "kept");
  std::uint16_t resident_psp = 0;
  std::uint16_t block = 0;
  pc.add_program("STAY", [&](Process& process) -> int {
    resident_psp = process.psp();
    EXPECT_EQ(process.calls().open("C:\\KEPT.DAT", OPEN_READ_WRITE | SHARE_DENY_NONE).value(), 5);
    block = process.dos().allocate(64).value();
    throw ProgramExit{0, ProgramExit::Kind::resident, 0};
  });
  pc.install_program("C:\\STAY.EXE", "STAY");
  pc.run_as("COMMAND", [](Process& process) {
    EXPECT_TRUE(process.calls().exec("C:\\STAY.EXE", ""));
    return 0;
  });
  // Another program reaches the resident one's handle by making its PSP current.
  pc.run_as("~DIR", [&](Process& process) {
    const std::uint16_t own = process.dos().current_psp();
    process.dos().set_current_psp(resident_psp);
    std::array<std::uint8_t, 4> bytes{};
    EXPECT_EQ(process.calls().read(5, bytes).value(), 4u);
    process.dos().set_current_psp(own);
    EXPECT_FALSE(process.calls().read(5, bytes));
    EXPECT_EQ(process.dos().owner_name(resident_psp), "STAY");
    EXPECT_EQ(process.dos().memory().word(static_cast<std::uint16_t>(block - 1), 1), resident_psp);
    return 0;
  });
}

TEST(DosVectors, AReplacedInt21VectorSeesEveryCallAndPassesItOnThroughItsGate) {
  TestMachine pc;
  pc.write("C:\\SEEN.TXT", "x");
  Dos& dos = *pc.dos;
  const std::uint32_t previous = dos.int21_vector();
  std::vector<std::string> opened;
  constexpr std::uint32_t HOOK = 0xC800'0100;
  dos.register_int21_entry(HOOK, [&dos, &opened, previous](DosCall& call) {
    if (call.function == DosFunction::open) opened.push_back(call.path);
    return dos.call_int21_entry(previous, call);
  });
  dos.set_int21_vector(HOOK);
  EXPECT_EQ(pc.read("C:\\SEEN.TXT"), "x");
  EXPECT_EQ(opened, std::vector<std::string>{"C:\\SEEN.TXT"});
  // The gate itself goes straight on, so the hook is not entered again.
  pc.run_as("~RESIDE", [&](Process&) {
    EXPECT_TRUE(dos.calls_at(previous).open("C:\\SEEN.TXT", OPEN_READ));
    return 0;
  });
  EXPECT_EQ(opened.size(), 1u);
}

TEST(DosExec, ManyProgramsInTurnLeaveTheOpenFileTableAsTheyFoundIt) {
  TestMachine pc;
  pc.write("C:\\A.TXT", "a");
  for (int run = 0; run < 100; ++run) ASSERT_EQ(pc.read("C:\\A.TXT"), "a");
}

TEST(DosExec, ClosingAProcesssFilesLeavesTheOnesItInherited) {
  TestMachine pc;
  pc.add_program("CHILD", [](Process& process) {
    const std::uint16_t own = process.calls().create("C:\\OWN.TXT").value();
    process.dos().close_process_files(process.psp());
    EXPECT_EQ(process.calls().write(own, std::string_view("x")).error(), DosError::invalid_handle);
    return process.calls().write(5, std::string_view("child")) ? 0 : 1;
  });
  pc.install_program("C:\\CHILD.EXE", "CHILD");
  pc.run_as("COMMAND", [](Process& process) {
    const std::uint16_t log = process.calls().create("C:\\LOG.TXT").value();
    EXPECT_EQ(log, 5);
    EXPECT_TRUE(process.calls().exec("C:\\CHILD.EXE", ""));
    EXPECT_EQ(process.dos().last_exit_code(), 0);
    EXPECT_TRUE(process.calls().write(log, std::string_view(" parent")));
    return 0;
  });
  EXPECT_EQ(pc.read("C:\\LOG.TXT"), "child parent");
}

TEST(DosTables, TheDeviceChainNamesEveryCharacterDevice) {
  TestMachine pc;
  Memory& memory = pc.dos->memory();
  std::vector<std::string> names;
  FarPtr device{pc.dos->list_of_lists().segment, 0x48};
  for (int i = 0; i < 20 && device.offset != 0xFFFF; ++i) {
    names.emplace_back(
        reinterpret_cast<const char*>(
            memory.span(device.segment, static_cast<std::uint16_t>(device.offset + 10), 8).data()),
        8);
    device = memory.far_ptr(device.segment, device.offset);
  }
  EXPECT_THAT(names, testing::ElementsAre("NUL     ", "CON     ", "AUX     ", "PRN     ", "CLOCK$  ",
                                          "COM1    ", "LPT1    "));
}
