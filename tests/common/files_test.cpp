#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/copy_file.h"
#include "common/dos_helpers.h"
#include "common/monitor_link.h"
#include "monitor_stand_in.h"
#include "test_machine.h"

namespace common::testing {
namespace {

using testing_support::TestMachine;

TEST(CopyFile, KeepsTheDateAndMakesTheDestinationsDirectories) {
  TestMachine pc;
  pc.write("C:\\SRC.TXT", "ledger");
  pc.run_as("~INSTALL", [&](platform::Process& process) {
    const auto handle = *open_file_rw(process, "C:\\SRC.TXT");
    (void)process.calls().set_datetime(handle, platform::DosDateTime::from_parts(1995, 6, 1, 12, 0, 0));
    (void)process.calls().close(handle);
    EXPECT_EQ(copy_file(process, "C:\\SRC.TXT", "C:\\A\\B\\DST.TXT", false), COPY_OK);
    const auto copied = *open_file_read(process, "C:\\A\\B\\DST.TXT");
    EXPECT_EQ(process.calls().get_datetime(copied)->year(), 1995);
    EXPECT_EQ(copy_file(process, "C:\\NONE.TXT", "C:\\X.TXT", false), COPY_OPEN_SOURCE + 2);
    return 0;
  });
  EXPECT_EQ(pc.read("C:\\A\\B\\DST.TXT"), "ledger");
}

TEST(CopyFile, OntoItselfFailsAndLeavesTheFileWhole) {
  TestMachine pc;
  std::filesystem::create_directories(pc.folder('C') / "DATA");
  pc.write("C:\\DATA\\BOOK.TXT", "chapter one");
  pc.run_as("~REN", [&](platform::Process& process) {
    EXPECT_EQ(copy_file(process, "C:\\DATA\\BOOK.TXT", "c:\\data\\..\\DATA\\.\\book.txt", false),
              COPY_CREATE_TARGET + 5);
    return 0;
  });
  EXPECT_EQ(pc.read("C:\\DATA\\BOOK.TXT"), "chapter one");
}

TEST(MakeStub, SaysWhetherTheStubWasMadeAndLeavesTheMonitorStateAsFound) {
  TestMachine pc;
  pc.write("C:\\BIG.DAT", "data");
  pc.run_as("~EVICT", [&](platform::Process& process) {
    MonitorStandIn monitor(process, "C");
    System system(process, monitor.block);
    int creates_while_skipping = 0;
    hook_int21(process.dos(), 0x00E1'0000, [&](platform::DosCall& call, const auto& pass_on) {
      if (call.function == platform::DosFunction::extended_open &&
          system.block().MONSTATE == formats::MON_SKIPOWN)
        ++creates_while_skipping;
      return pass_on(call);
    });
    EXPECT_TRUE(make_stub(system, "C:\\BIG.DAT"));
    EXPECT_EQ(creates_while_skipping, 1);
    EXPECT_EQ(system.block().MONSTATE, formats::MON_ACTIVE);
    system.block().MONSTATE = formats::MON_OFF;
    EXPECT_FALSE(make_stub(system, "C:\\NO\\SUCH\\DIR.DAT"));
    EXPECT_EQ(system.block().MONSTATE, formats::MON_OFF);
    const auto stub = *open_file_read(process, "C:\\BIG.DAT");
    EXPECT_EQ(process.calls().get_datetime(stub)->packed, 0u);
    return 0;
  });
  EXPECT_EQ(pc.read("C:\\BIG.DAT"), "");
}

TEST(DosHelpers, PathsOfKeysAndRoundingUp) {
  EXPECT_EQ(path_of_key("C:\\DOS", formats::make_cat_key(3, "FORMAT.COM")), "C:\\DOS\\FORMAT.COM");
  EXPECT_EQ(path_of_key("C:\\", formats::make_cat_key(0, "MAKEFILE")), "C:\\MAKEFILE");
  EXPECT_EQ(path_of_key("C:\\", formats::make_cat_key(0, "X.C")), "C:\\X.C");
  EXPECT_EQ(round_up(1, 512), 512);
  EXPECT_EQ(round_up(1024, 512), 1024);
  EXPECT_EQ(round_up(0, 512), 0);
}

TEST(DosHelpers, CopyDataOfAnEmptyInputEndsAtOnce) {
  TestMachine pc;
  pc.write("C:\\EMPTY", "");
  pc.run_as("~BACKUP", [&](platform::Process& process) {
    CopyProgress progress;
    copy_data(process, *open_file_read(process, "C:\\EMPTY"), *create_file(process, "C:\\OUT"), progress,
              true);
    EXPECT_TRUE(progress.end_reached);
    EXPECT_EQ(progress.total, 0);
    return 0;
  });
}

}  // namespace
}  // namespace common::testing
