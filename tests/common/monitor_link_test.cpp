#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "common/monitor_link.h"
#include "monitor_stand_in.h"
#include "test_machine.h"

namespace common::testing {
namespace {

using namespace formats;
using ::testing::HasSubstr;
using testing_support::TestMachine;

std::string trim(std::string_view name) {
  return std::string(name.substr(0, name.find(' ')));
}

struct LocateCase {
  const char* name;
  TMonitorCheck mode;
  bool installed;
  std::uint8_t state;
  const char* gendate;
  int exit_code;  // -1: the program goes on
  const char* line;
};

class LocateMonitor : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateMonitor, StopsOrGoesOnAsTheModeSays) {
  const LocateCase& c = GetParam();
  TestMachine pc;
  bool went_on = false;
  const int code = pc.run_as("~SHELF", [&](platform::Process& process) {
    MonitorStandIn monitor(process, "C");
    monitor.get(process).MONSTATE = c.state;
    monitor.get(process).GENDATE.assign(c.gendate);
    if (c.installed) answer_installation_check(process.dos(), 0xD3, monitor.block);
    const System system = locate_monitor(process, c.mode);
    went_on = true;
    EXPECT_EQ(system.present(), c.installed);
    if (c.installed) {
      EXPECT_EQ(system.address(), monitor.block);
    }
    return 0;
  });
  EXPECT_EQ(went_on, c.exit_code == -1);
  if (c.exit_code != -1) {
    EXPECT_EQ(code, c.exit_code);
  }
  EXPECT_EQ(pc.screen_log(), std::string(c.line) + (*c.line ? "\r\n" : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LocateMonitor,
    ::testing::Values(
        LocateCase{"OptionalAbsentIsSilent", TMonitorCheck::check_optional, false, MON_ACTIVE, "95/12/12", -1,
                   ""},
        LocateCase{"RequiredAbsent", TMonitorCheck::check_required, false, MON_ACTIVE, "95/12/12", 8,
                   "~ZOLVE Not active"},
        LocateCase{"GendateAbsent", TMonitorCheck::check_gendate, false, MON_ACTIVE, "95/12/12", 8,
                   "~ZOLVE Not active"},
        LocateCase{"EnabledAbsent", TMonitorCheck::check_enabled, false, MON_ACTIVE, "95/12/12", 8,
                   "~ZOLVE Not active"},
        LocateCase{"Disabled", TMonitorCheck::check_enabled, true, MON_DISABLED, "95/12/12", 8,
                   "~ZOLVE is disabled"},
        LocateCase{"OffStillRuns", TMonitorCheck::check_enabled, true, MON_OFF, "96/01/01", -1, ""},
        LocateCase{"OtherBuild", TMonitorCheck::check_gendate, true, MON_DISABLED, "96/01/01", 7,
                   "This programs Gendate 95/12/12 <> ~ZOLVE Gendate 96/01/01"},
        LocateCase{"SameBuild", TMonitorCheck::check_gendate, true, MON_DISABLED, "95/12/12", -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocateMonitorScan, PassesOverAnAnswerWithoutTheSignatureAndFindsIdFF) {
  TestMachine pc;
  pc.run_as("~SHELF", [&](platform::Process& process) {
    MonitorStandIn monitor(process, "C");
    MonitorStandIn impostor(process, "C");
    impostor.get(process).MONSIG.assign("OTHER!");
    answer_installation_check(process.dos(), 0xC5, impostor.block);
    answer_installation_check(process.dos(), 0xFF, monitor.block);
    EXPECT_EQ(locate_monitor(process, TMonitorCheck::check_required).address(), monitor.block);
    return 0;
  });
}

TEST(UtilityFlag, ASecondUtilityIsRefusedAndTheFlagIsClearedAtTheEnd) {
  TestMachine pc;
  const int code = pc.run_as("~SET", [&](platform::Process& process) {
    MonitorStandIn monitor(process, "C");
    System system(process, monitor.block);
    {
      const UtilityLock first(system);
      EXPECT_EQ(monitor.get(process).UTILBUSY, 1);
      try {
        const UtilityLock second(system);
        ADD_FAILURE() << "a second utility ran";
      } catch (const platform::ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
      }
    }
    EXPECT_EQ(monitor.get(process).UTILBUSY, 0);
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(pc.screen_log(), "~ZOLVE Utility running in another Window\r\n");
}

// A utility that needs more disks starts ~ENROL and waits for it. Only a child of that utility that may
// work for another gets in while the flag is lent; a program started from a shell, in this window or
// another, stays out, as does any other utility, and the lender holds the flag again afterwards.
TEST(UtilityFlag, IsLentOnlyToAChildOfTheUtilityThatHoldsIt) {
  TestMachine pc;
  platform::FarPtr block;
  auto utility = [&block](bool may_borrow) {
    return [&block, may_borrow](platform::Process& process) {
      System system(process, block);
      const UtilityLock lock(system, 1, may_borrow);
      return 0;
    };
  };
  pc.add_program("~ENROL", utility(true));
  pc.add_program("~SET", utility(false));
  pc.add_program("COMMAND", [](platform::Process& process) {
    (void)process.calls().exec("C:\\~ENROL.EXE", "");
    return process.dos().last_exit_code();
  });
  for (const char* name : {"~ENROL", "~SET", "COMMAND"})
    pc.install_program("C:\\" + std::string(name) + ".EXE", name);
  struct Case {
    const char* program;
    bool lent;
    int exit_code;
  } cases[] = {
      {"~ENROL", true, 0},   // the run's own child
      {"~SET", true, 1},     // a child that may not work for another
      {"~ENROL", false, 1},  // the flag is held, not lent
      {"COMMAND", true, 1},  // ~ENROL from a shell while the flag is lent
  };
  pc.run_as("~EVICT", [&](platform::Process& process) {
    MonitorStandIn monitor(process, "C");
    block = monitor.block;
    System system(process, monitor.block);
    const UtilityLock held(system);
    for (const Case& c : cases) {
      {
        std::optional<LentToChild> lent;
        if (c.lent) lent.emplace(system);
        EXPECT_TRUE(process.calls().exec("C:\\" + std::string(c.program) + ".EXE", ""));
        EXPECT_EQ(process.dos().last_exit_code(), c.exit_code) << c.program << " lent " << c.lent;
        EXPECT_NE(monitor.get(process).UTILBUSY, UTIL_FREE) << c.program;
      }
      EXPECT_EQ(monitor.get(process).UTILBUSY, UTIL_HELD) << c.program;
    }
    return 0;
  });
}

TEST(MonitorProcess, AnInnerScopeJoinsTheOuterOne) {
  TestMachine pc;
  pc.run_as("~DEL", [&](platform::Process& process) {
    MonitorStandIn monitor(process, "C");
    monitor.get(process).WINTSRINFO.OWNERPSP = 0x1234;
    System system(process, monitor.block);
    {
      const MonitorProcessScope outer(system);
      {
        const MonitorProcessScope inner(system);
        EXPECT_EQ(process.dos().current_psp(), 0x1234);
      }
      EXPECT_EQ(process.dos().current_psp(), 0x1234);
    }
    EXPECT_EQ(process.dos().current_psp(), process.psp());
    return 0;
  });
}

// A drive's catalogue held by the monitor stand-in, and the utility's private copy of it.
class LockedChanges : public ::testing::Test {
 protected:
  void run(const std::function<void(platform::Process&, System&, keyfile::TKeyFile&)>& body) {
    pc.run_as("~SET", [&](platform::Process& process) {
      MonitorStandIn monitor(process, "C");
      keyfile::TKeyFile& mine = open_monitor_catalogue(process, monitor, 1, "C:\\~ZOLVE");
      System system(process, monitor.block);
      body(process, system, mine);
      return 0;
    });
  }
  static std::string name_of(int i) { return "F" + std::to_string(10000 + i) + ".DAT"; }

  TestMachine pc;
};

TEST_F(LockedChanges, AWalkThroughTheCopySeesRecordsTheMonitorSplitInExactlyOnce) {
  run([&](platform::Process& process, System& system, keyfile::TKeyFile& monitor) {
    for (int i = 0; i < 400; i += 2) {
      const TCatRec record = file_record(0, name_of(i));
      ASSERT_EQ(keyfile::key_insert(process.calls(), monitor, platform::bytes_of(record)), keyfile::KEY_OK);
    }
    CatalogueCopies copies = copy_catalogue_blocks(system);
    TCatRec record{};
    std::multiset<std::string> seen;
    std::set<std::string> expected;
    for (int i = 0; i < 400; i += 2) expected.insert("F" + std::to_string(10000 + i));
    ASSERT_EQ(copies[1].find(record, make_cat_key(0, name_of(0))), keyfile::KEY_OK);
    seen.insert(trim(record.DATKEY.FILENAME.view()));
    for (int step = 0; copies[1].next(record) == keyfile::KEY_OK; ++step) {
      seen.insert(trim(record.DATKEY.FILENAME.view()));
      if (step == 50) {
        // Meanwhile the monitor fills the gaps: blocks and nodes split under the copy. The walk is to see
        // those after its place.
        const std::string place = trim(record.DATKEY.FILENAME.view());
        for (int i = 1; i < 400; i += 2) {
          const TCatRec added = file_record(0, name_of(i));
          if ("F" + std::to_string(10000 + i) > place) expected.insert("F" + std::to_string(10000 + i));
          ASSERT_EQ(keyfile::key_insert(process.calls(), monitor, platform::bytes_of(added)),
                    keyfile::KEY_OK);
        }
      }
    }
    EXPECT_EQ(seen.size(), expected.size());  // none twice
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected);
    EXPECT_GT(expected.size(), 300u);
  });
}

TEST_F(LockedChanges, ALockedInsertStartsFromTheMonitorsHeaderAndHandsItBack) {
  run([&](platform::Process& process, System& system, keyfile::TKeyFile& monitor) {
    CatalogueCopies copies = copy_catalogue_blocks(system);
    // The monitor makes its own changes after the copy was taken.
    for (int i = 0; i < 300; ++i) {
      const TCatRec record = file_record(0, name_of(2 * i));
      ASSERT_EQ(keyfile::key_insert(process.calls(), monitor, platform::bytes_of(record)), keyfile::KEY_OK);
    }
    for (int i = 0; i < 300; ++i) ASSERT_EQ(locked_insert(copies[1], file_record(0, name_of(2 * i + 1))), 0);
    EXPECT_EQ(monitor.HEADER.NUMRECS, 601u);
    EXPECT_EQ(monitor.CURBLOCK, 0);
    EXPECT_EQ(monitor.CURNODE, 0);
    // The monitor goes on from the header it was handed, and every record is there once.
    const TCatRec last = file_record(0, "ZLAST.DAT");
    ASSERT_EQ(keyfile::key_insert(process.calls(), monitor, platform::bytes_of(last)), keyfile::KEY_OK);
    TCatRec record{};
    int count = 0;
    ASSERT_EQ(copies[1].find(record, TCatKey{}), keyfile::KEY_OK);
    do ++count;
    while (copies[1].next(record) == keyfile::KEY_OK);
    EXPECT_EQ(count, 602);
    EXPECT_EQ(monitor.HEADER.NUMRECS, 602u);
  });
}

TEST_F(LockedChanges, UpdateCopiesTheBackupFieldsAndTheAccessOnlyWhenAsked) {
  run([&](platform::Process& process, System& system, keyfile::TKeyFile& monitor) {
    CatalogueCopies copies = copy_catalogue_blocks(system);
    TCatRec record = file_record(0, "LEDGER.DAT");
    record.ACCWHO.assign("WORD    ");
    ASSERT_EQ(locked_insert(copies[1], record), 0);
    record.BACKPTR = 7;
    record.BACKCUR = 2;
    record.ACCWHO.assign("~SET    ");
    record.RECIND = CAT_DIRECTORY;
    ASSERT_EQ(locked_update(copies[1], record, false), 0);
    TCatRec stored{};
    ASSERT_EQ(copies[1].find(stored, record.DATKEY), keyfile::KEY_OK);
    EXPECT_EQ(stored.BACKPTR, 7u);
    EXPECT_EQ(stored.BACKCUR, 2);
    EXPECT_EQ(stored.ACCWHO.view(), "WORD    ");
    EXPECT_EQ(stored.RECIND, CAT_FILE);
    ASSERT_EQ(locked_update(copies[1], record, true), 0);
    ASSERT_EQ(copies[1].find(stored, record.DATKEY), keyfile::KEY_OK);
    EXPECT_EQ(stored.ACCWHO.view(), "~SET    ");

    // A key that is not there: 1, and the monitor keeps what it had buffered.
    TCatRec probe{};
    (void)keyfile::key_find(process.calls(), monitor, platform::bytes_of(probe),
                            platform::bytes_of(record.DATKEY));
    const std::uint16_t buffered = monitor.CURBLOCK;
    EXPECT_EQ(locked_update(copies[1], file_record(0, "NOWHERE.TXT"), false), 1);
    EXPECT_EQ(monitor.CURBLOCK, buffered);
    EXPECT_NE(buffered, 0);
  });
}

TEST_F(LockedChanges, ABusyByteLeftBehindIsFreedAfterSecondsOfWaiting) {
  run([&](platform::Process& process, System& system, keyfile::TKeyFile&) {
    CatalogueCopies copies = copy_catalogue_blocks(system);
    int slices = 0;
    hook_int2f(process.dos(), 0x00E0'0000, [&](platform::Registers& registers, const auto& pass_on) {
      if (registers.ax == 0x1680) ++slices;
      pass_on(registers);
    });
    system.block().MONBUSY = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(locked_insert(copies[1], file_record(0, "A.TXT")), -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(system.block().MONBUSY, 0);
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_GT(slices, 100'000);
    TCatRec record{};
    EXPECT_EQ(copies[1].find(record, make_cat_key(0, "A.TXT")), keyfile::KEY_NOT_FOUND);
  });
}

TEST(DirectoryCache, OnlyTheFirstSlotWithTheKeyIsDropped) {
  TestMachine pc;
  pc.run_as("~REN", [&](platform::Process& process) {
    MonitorStandIn monitor(process, "C");
    TMonitorBlock& b = monitor.get(process);
    platform::Memory& memory = process.dos().memory();
    const std::uint16_t segment = monitor.block.segment;
    b.DIRCACHEN = 3;
    b.DIRCACHE[0] = 0x120;
    const TCatKey key = make_cat_key(0, "DOS");
    for (std::uint16_t i = 0; i < 3; ++i) {
      const auto slot = static_cast<std::uint16_t>(0x140 + 15 * i);
      memory.set_word(segment, static_cast<std::uint16_t>(0x120 + 2 * i), slot);
      memory.at<TDirCacheSlot>(segment, slot).SLOTKEY = i == 0 ? make_cat_key(0, "WINDOWS") : key;
    }
    System system(process, monitor.block);
    drop_dir_cache_entry(system, key, 1);
    EXPECT_FALSE(memory.at<TDirCacheSlot>(segment, 0x140).empty());
    EXPECT_TRUE(memory.at<TDirCacheSlot>(segment, 0x140 + 15).empty());
    EXPECT_EQ(memory.at<TDirCacheSlot>(segment, 0x140 + 30).SLOTKEY, key);
    return 0;
  });
}

}  // namespace
}  // namespace common::testing
