#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/disk_mount.h"
#include "common/line_input.h"
#include "common/pager.h"
#include "test_machine.h"

namespace common {
namespace {

using ::testing::HasSubstr;
using testing_support::TestMachine;

int count_of(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(Pager, PausesAfter23LinesThenEvery22AndIgnoresKeysTypedAhead) {
  TestMachine pc;
  pc.type("xyz");  // typed during the listing
  pc.answer("  ");
  const int code = pc.run_as("~DIR", [&](platform::Process& process) {
    Pager pager(process, true);
    pager.set_place("C:\\DOS");
    for (int line = 1; line <= 45; ++line) {
      process.write("line " + std::to_string(line));
      pager.page_line();
    }
    return 3;
  });
  EXPECT_EQ(code, 3);
  const std::string log = pc.screen_log();
  EXPECT_EQ(count_of(log, "Press any key to continue . . ."), 2);
  EXPECT_THAT(log,
              HasSubstr("line 23\r\nPress any key to continue . . .\r\n\r\n(Continuing C:\\DOS)\r\nline 24"));
  EXPECT_THAT(log, HasSubstr("line 45\r\nPress any key"));
}

TEST(Pager, CtrlCAtThePauseEndsTheProgramWithCode0) {
  TestMachine pc;
  pc.answer("\x03");
  const int code = pc.run_as("~VLIST", [&](platform::Process& process) {
    Pager pager(process, true, {.names_place = false});
    for (int line = 0; line < 30; ++line) pager.page_line();
    return 4;
  });
  EXPECT_EQ(code, 0);
  EXPECT_THAT(pc.screen_log(), ::testing::EndsWith("Press any key to continue . . .\r\n^C\r\n"));
}

class MountDisk : public ::testing::Test {
 protected:
  bool mount() {
    bool mounted = false;
    pc.run_as("~EVICT", [&](platform::Process& process) {
      mounted = mount_disk(process, "~ZOLVE    3", 'A', 0xABCD0001);
      return 0;
    });
    return mounted;
  }
  void insert(const char* label, std::uint32_t serial) {
    pc.insert_blank_diskette('A', serial);
    pc.run_as("~ENROL", [&](platform::Process& process) {
      TMediaInfo info{};
      info.SERIAL = serial;
      info.LABEL.assign(label);
      EXPECT_TRUE(process.calls().set_media_id(1, platform::bytes_of(info)));
      return 0;
    });
  }
  TestMachine pc;
};

TEST_F(MountDisk, TheRightDiskStillGetsThePromptOnce) {
  insert("~ZOLVE    3", 0xABCD0001);
  pc.answer(" ");
  EXPECT_TRUE(mount());
  EXPECT_EQ(pc.screen_log(), "Please mount ~ZOLVE    3 on A:\r\nand press any key when ready . . .\r\n");
}

TEST_F(MountDisk, WrongLabelWrongSerialAndAnEmptyDriveAskAgain) {
  const struct {
    const char* label;
    std::uint32_t serial;
    const char* line;
  } cases[] = {{"~ZOLVE    4", 0xABCD0001, "Incorrect Disk, disk mounted is ~ZOLVE    4"},
               {"~ZOLVE    3", 0x11111111, "Disk mounted is not this Computer's ~ZOLVE Disk"},
               {nullptr, 0, "Drive is not ready"}};
  for (const auto& c : cases) {
    pc.clear_log();
    if (c.label)
      insert(c.label, c.serial);
    else
      pc.eject('A');
    pc.answer(" \x03");
    EXPECT_FALSE(mount());
    EXPECT_THAT(pc.screen_log(), HasSubstr(std::string("ready . . .\r\n") + c.line + "\r\nPlease mount"));
    EXPECT_THAT(pc.screen_log(), ::testing::EndsWith("^C\r\n"));
  }
}

TEST(LineInput, EditsWithBackspaceAndGivesAQuestionMarkForF1) {
  TestMachine pc;
  pc.answer("abc\bd\n");
  pc.run_as("~INSTALL", [&](platform::Process& process) {
    EXPECT_EQ(edit_line(process), "abd");
    process.pc().keyboard.type(platform::Key{0, 0x3B});
    EXPECT_EQ(edit_line(process), "?");
    return 0;
  });
  pc.answer("\bx\nyes\n");
  pc.run_as("~INSTALL", [&](platform::Process& process) {
    EXPECT_EQ(ask_yes_no(process, "Install now", true), 'Y');
    return 0;
  });
  EXPECT_EQ(count_of(pc.screen_log(), "Install now (Y,N)? "), 2);
}

TEST(LineInput, CtrlCEndsTheProgramWithCode1) {
  TestMachine pc;
  pc.answer("ab\x03");
  EXPECT_EQ(pc.run_as("~INSTALL",
                      [&](platform::Process& process) {
                        edit_line(process);
                        return 0;
                      }),
            1);
  EXPECT_THAT(pc.screen_log(), ::testing::EndsWith("ab^C\r\n"));
}

}  // namespace
}  // namespace common
