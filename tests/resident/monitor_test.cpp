#include <fstream>

#include <gmock/gmock.h>

#include "common/monitor_link.h"
#include "formats/prompts.h"
#include "platform/dos/program_file.h"
#include "resident/monitor_segment.h"
#include "resident_fixture.h"

namespace resident_testing {
namespace {

using formats::TCatRec;
using platform::DosError;
using platform::Process;
using ::testing::HasSubstr;

class Monitor : public ResidentMachine {
 protected:
  void SetUp() override {
    install();
    ASSERT_EQ(activate(), 0);
    machine.clear_log();
  }

  // What ~SET or a backup run does to a record: a change under the busy byte, from a utility.
  void change_record(std::string_view path, const std::function<void(TCatRec&)>& change) {
    const auto found = record(path);
    ASSERT_TRUE(found);
    const int result = as("~SET", [&](Process& process) {
      common::System system = common::locate_monitor(process, common::TMonitorCheck::check_enabled);
      const common::UtilityLock lock(system);
      const common::MonitorProcessScope scope(system);
      common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
      TCatRec changed = *found;
      change(changed);
      const int status = common::locked_update(copies[1], changed, false);
      common::drop_dir_cache_entry(system, changed.DATKEY, 1);
      return status;
    });
    ASSERT_EQ(result, 0);
  }
  void give_backups(std::string_view path) {
    change_record(path, [](TCatRec& r) { r.BACKCUR = 1; });
  }

  DosError call(const std::string& program,
                const std::function<platform::DosResult<void>(const platform::DosCalls&)>& body) {
    DosError error = DosError::none;
    as(program, [&](Process& process) {
      const auto result = body(process.calls());
      if (!result) error = result.error();
      return 0;
    });
    return error;
  }
  void create(const std::string& path, const std::string& program = "TEST") {
    ASSERT_EQ(call(program,
                   [&](const platform::DosCalls& dos) -> platform::DosResult<void> {
                     auto handle = dos.create(path);
                     if (!handle) return std::unexpected(handle.error());
                     return dos.close(*handle);
                   }),
              DosError::none);
  }
  DosError open(const std::string& path, const std::string& program = "TEST") {
    return call(program, [&](const platform::DosCalls& dos) -> platform::DosResult<void> {
      auto handle = dos.open(path, platform::OPEN_READ);
      if (!handle) return std::unexpected(handle.error());
      return dos.close(*handle);
    });
  }
  std::uint8_t fcb(platform::DosFunction function, std::string_view directory,
                   std::array<std::uint8_t, 37> block) {
    std::uint8_t result = 0;
    as("COMMAND", [&](Process& process) {
      (void)process.calls().change_directory(directory);
      result = process.calls().fcb_call(function, block);
      (void)process.calls().change_directory("C:\\");
      return 0;
    });
    return result;
  }
};

TEST_F(Monitor, RecordsAFileFromItsCreationToItsDeletion) {
  create("C:\\LETTER.TXT", "WP");
  const auto made = record("\\LETTER.TXT");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->RECIND, formats::CAT_FILE);
  EXPECT_EQ(made->ACCWHO.view(), "WP      ");
  EXPECT_EQ(made->BACKMAX, 1);
  EXPECT_NE(made->ACCDT.get(), 0u);

  EXPECT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.remove("C:\\LETTER.TXT"); }),
            DosError::none);
  EXPECT_FALSE(record("\\LETTER.TXT"));
}

TEST_F(Monitor, AWalkThroughANewDirectoryGivesItTheNextNumber) {
  ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.make_directory("C:\\WORK"); }),
            DosError::none);
  std::filesystem::create_directory(machine.folder() / "WORK" / "UNSEEN");
  create("C:\\WORK\\UNSEEN\\..\\UNSEEN\\A.TXT");
  const auto work = record("\\WORK");
  const auto unseen = record("\\WORK\\UNSEEN");
  ASSERT_TRUE(work && unseen);
  EXPECT_EQ(work->dirkey(), 1);
  EXPECT_EQ(unseen->dirkey(), 2);
  EXPECT_TRUE(record("\\WORK\\UNSEEN\\A.TXT"));
  EXPECT_EQ(next_dirnum(), 3);
  EXPECT_EQ(std::string(block().FULLPATH.view().substr(0, block().PATHLEN - 1u)), "C:\\WORK\\UNSEEN\\A.TXT");
}

TEST_F(Monitor, LeavesDevicesScratchFilesAndNetworkNamesAlone) {
  EXPECT_EQ(open("NUL"), DosError::none);
  EXPECT_EQ(open("C:\\WORK\\NUL"), DosError::none);
  create("C:\\EDIT.TMP");
  create("C:\\SORT.$$$");
  create("C:\\SWAP.SWP");
  create("C:\\NUL.TXT");
  create("C:\\WORK\\CON.LOG");
  ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.make_directory("C:\\TMP.TMP"); }),
            DosError::none);
  std::vector<std::string> names;
  for (const TCatRec& r : catalogue())
    names.push_back(std::string(r.DATKEY.FILENAME.view()) + std::string(r.DATKEY.EXT.view()));
  // DOS opens the null device for NUL.TXT as for NUL: the name is no file.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("TMP     TMP"));
}

TEST_F(Monitor, AProgramIgnoredWithFlagTwoLeavesNoStampButTheMissingDirectoryIsMade) {
  std::filesystem::create_directories(machine.folder() / "OLD");
  std::ofstream(machine.folder() / "OLD" / "B.TXT") << "b";
  EXPECT_EQ(open("C:\\OLD\\B.TXT", "SETUP"), DosError::none);
  const auto directory = record("\\OLD");
  const auto file = record("\\OLD\\B.TXT");
  ASSERT_TRUE(directory && file);
  EXPECT_EQ(directory->ACCWHO.view(), "        ");
  EXPECT_EQ(directory->ACCDT.get(), 0u);
  EXPECT_EQ(file->ACCWHO.view(), "        ");
}

TEST_F(Monitor, SystemProgramsAreSkippedOnlyWhileTheStateSaysSo) {
  create("C:\\A.TXT", "~EVICT");
  EXPECT_TRUE(record("\\A.TXT"));
  block().MONSTATE = formats::MON_SKIPOWN;
  create("C:\\B.TXT", "~EVICT");
  EXPECT_FALSE(record("\\B.TXT"));
  create("C:\\C.TXT", "EDIT");
  EXPECT_TRUE(record("\\C.TXT"));
}

TEST_F(Monitor, ADeletedFileWithBackupsKeepsItsRecordAndItsKind) {
  create("C:\\KEPT");
  give_backups("\\KEPT");
  EXPECT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.remove("C:\\KEPT"); }),
            DosError::none);
  const auto kept = record("\\KEPT");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->FLAGS & formats::CAT_DELETED);

  // Neither a new directory nor a renamed one may take the name while the record holds backups.
  EXPECT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.make_directory("C:\\KEPT"); }),
            DosError::access_denied);
  EXPECT_EQ(machine.dos->extended_error().code, 5);
  EXPECT_FALSE(std::filesystem::exists(machine.folder() / "KEPT"));
  ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.make_directory("C:\\DIR"); }),
            DosError::none);
  EXPECT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.rename("C:\\DIR", "C:\\KEPT"); }),
            DosError::access_denied);
  EXPECT_TRUE(std::filesystem::is_directory(machine.folder() / "DIR"));
  EXPECT_EQ(record("\\KEPT")->RECIND, formats::CAT_FILE);
  EXPECT_EQ(record("\\KEPT")->BACKCUR, 1);
  EXPECT_TRUE(record("\\DIR"));

  // A file may: it starts again as present data.
  create("C:\\KEPT");
  EXPECT_FALSE(record("\\KEPT")->FLAGS & formats::CAT_DELETED);
}

TEST_F(Monitor, AFileCreatedOverADirectoryRecordIsRemovedAgain) {
  ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.make_directory("C:\\D"); }),
            DosError::none);
  create("C:\\D\\F");
  give_backups("\\D\\F");
  for (const char* path : {"C:\\D\\F", "C:\\D"}) {
    const std::string p = path;
    if (p == "C:\\D")
      ASSERT_EQ(call("TEST", [&](const platform::DosCalls& dos) { return dos.remove_directory(p); }),
                DosError::none);
    else
      ASSERT_EQ(call("TEST", [&](const platform::DosCalls& dos) { return dos.remove(p); }), DosError::none);
  }
  EXPECT_TRUE(record("\\D")->FLAGS & formats::CAT_DELETED);
  EXPECT_EQ(call("TEST",
                 [](const platform::DosCalls& dos) -> platform::DosResult<void> {
                   auto handle = dos.create("C:\\D");
                   return handle ? platform::DosResult<void>{} : std::unexpected(handle.error());
                 }),
            DosError::access_denied);
  EXPECT_FALSE(std::filesystem::exists(machine.folder() / "D"));
}

TEST_F(Monitor, AFileRecordWhereThePathHasADirectoryStopsTheWalk) {
  create("C:\\A.TXT");
  create("C:\\X");
  give_backups("\\X");
  ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.remove("C:\\X"); }), DosError::none);
  std::filesystem::create_directory(machine.folder() / "X");
  std::ofstream(machine.folder() / "X" / "A.TXT") << "a";
  const std::vector<TCatRec> before = catalogue();

  EXPECT_EQ(open("C:\\X\\A.TXT", "EDIT"), DosError::none);
  const std::vector<TCatRec> after = catalogue();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(platform::bytes_of(after[i])[0], platform::bytes_of(before[i])[0]);
  EXPECT_EQ(record("\\A.TXT")->ACCWHO.view(), "TEST    ");
}

TEST_F(Monitor, AnIgnoredSetupCreatingOverAZolvedOutFileLeavesNoOldDataToComeBack) {
  create("C:\\BIG.DAT", "EDIT");
  change_record("\\BIG.DAT", [](TCatRec& r) {
    r.ZLVDT = 0x21A80000;
    r.BACKCUR = 1;
  });
  create("C:\\BIG.DAT", "SETUP");
  const auto big = record("\\BIG.DAT");
  EXPECT_EQ(big->ZLVDT.get(), 0u);
  EXPECT_EQ(big->ACCWHO.view(), "EDIT    ");
}

TEST_F(Monitor, RenamingADirectoryMovesItsNumberAndItsEntries) {
  ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.make_directory("C:\\A"); }),
            DosError::none);
  create("C:\\A\\F.TXT");
  const std::uint16_t number = record("\\A")->dirkey();
  for (const auto& [from, to] : {std::pair{"C:\\A", "C:\\B.TMP"}, std::pair{"C:\\B.TMP", "C:\\C"}}) {
    ASSERT_EQ(call("TEST", [&](const platform::DosCalls& dos) { return dos.rename(from, to); }),
              DosError::none);
  }
  EXPECT_FALSE(record("\\A"));
  EXPECT_FALSE(record("\\B.TMP"));
  ASSERT_TRUE(record("\\C"));
  EXPECT_EQ(record("\\C")->RECIND, formats::CAT_DIRECTORY);
  EXPECT_EQ(record("\\C")->dirkey(), number);
  EXPECT_TRUE(record("\\C\\F.TXT"));
}

TEST_F(Monitor, RenamingAFileWithBackupsLeavesTheOldRecordForThem) {
  create("C:\\OLD.TXT");
  give_backups("\\OLD.TXT");
  ASSERT_EQ(
      call("TEST", [](const platform::DosCalls& dos) { return dos.rename("C:\\OLD.TXT", "C:\\NEW.TXT"); }),
      DosError::none);
  EXPECT_TRUE(record("\\OLD.TXT")->FLAGS & formats::CAT_DELETED);
  EXPECT_EQ(record("\\NEW.TXT")->BACKCUR, 0);
  EXPECT_EQ(record("\\NEW.TXT")->BACKMAX, 1);
}

// ~REN readies the new name's record with a Zolved-Out file's state before it renames the stub; only an
// empty file arriving there keeps that state, and one with data in it starts as ordinary data.
TEST_F(Monitor, AStubRenamedOntoItsReadiedRecordStaysZolvedOutAndAFileWithDataDoesNot) {
  constexpr std::uint32_t MOVED_OUT = 0x21A80000;
  for (const std::string bytes : {"", "ledger"}) {
    SCOPED_TRACE("a file of " + std::to_string(bytes.size()) + " bytes");
    create("C:\\NEW.TXT");
    give_backups("\\NEW.TXT");
    ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.remove("C:\\NEW.TXT"); }),
              DosError::none);
    change_record("\\NEW.TXT", [](TCatRec& r) {
      r.ZLVDT = MOVED_OUT;
      r.FLAGS = static_cast<std::uint8_t>(r.FLAGS & ~formats::CAT_DELETED);
    });
    ASSERT_EQ(call("TEST",
                   [&](const platform::DosCalls& dos) -> platform::DosResult<void> {
                     auto handle = dos.create("C:\\OLD.TXT");
                     if (!handle) return std::unexpected(handle.error());
                     if (auto written = dos.write(*handle, bytes); !written)
                       return std::unexpected(written.error());
                     if (auto closed = dos.close(*handle); !closed) return closed;
                     return dos.rename("C:\\OLD.TXT", "C:\\NEW.TXT");
                   }),
              DosError::none);
    EXPECT_EQ(record("\\NEW.TXT")->ZLVDT.get(), bytes.empty() ? MOVED_OUT : 0u);
    ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.remove("C:\\NEW.TXT"); }),
              DosError::none);
  }
}

TEST_F(Monitor, AnFcbDeleteRecordsEveryFileItDeletes) {
  for (const char* name : {"C:\\A.BAK", "C:\\B.BAK", "C:\\C.BAK", "C:\\D.TXT"}) create(name);
  EXPECT_EQ(fcb(platform::DosFunction::fcb_delete, "C:\\", make_fcb("????????.BAK")), 0);
  EXPECT_EQ(catalogue().size(), 1u);
  EXPECT_TRUE(record("\\D.TXT"));

  EXPECT_EQ(fcb(platform::DosFunction::fcb_delete, "C:\\", make_fcb("????????.BAK")), 0xFF);
  EXPECT_EQ(machine.dos->extended_error().code, 2);
}

TEST_F(Monitor, AnFcbRenameOfEveryNameKeepsTheNamesAndChangesTheExtension) {
  ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.make_directory("C:\\R"); }),
            DosError::none);
  for (const char* name : {"C:\\R\\ONE.TXT", "C:\\R\\TWO.TXT"}) create(name);
  EXPECT_EQ(fcb(platform::DosFunction::fcb_rename, "C:\\R", make_fcb("????????.TXT", "????????.DOC")), 0);
  EXPECT_TRUE(std::filesystem::exists(machine.folder() / "R" / "ONE.DOC"));
  EXPECT_TRUE(record("\\R\\ONE.DOC") && record("\\R\\TWO.DOC"));
  EXPECT_FALSE(record("\\R\\ONE.TXT") || record("\\R\\TWO.TXT"));
}

TEST_F(Monitor, AnExtendedOpenIsACreateOnlyWhenItReplaces) {
  for (const auto& [action, cleared] :
       {std::pair{0x12, true}, std::pair{0x11, false}, std::pair{0x01, false}}) {
    create("C:\\X.DAT");
    give_backups("\\X.DAT");
    ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.remove("C:\\X.DAT"); }),
              DosError::none);
    machine.write("C:\\X.TMP", "");
    ASSERT_EQ(
        call("TEST", [](const platform::DosCalls& dos) { return dos.rename("C:\\X.TMP", "C:\\X.DAT"); }),
        DosError::none);
    // The rename made the name present again; mark it gone once more for the open to show its kind.
    change_record("\\X.DAT", [](TCatRec& r) { r.FLAGS = formats::CAT_DELETED; });
    const std::uint16_t a = static_cast<std::uint16_t>(action);
    ASSERT_EQ(call("TEST",
                   [&](const platform::DosCalls& dos) -> platform::DosResult<void> {
                     auto opened = dos.extended_open("C:\\X.DAT", platform::OPEN_READ_WRITE, 0, a);
                     if (!opened) return std::unexpected(opened.error());
                     return dos.close(opened->handle);
                   }),
              DosError::none);
    EXPECT_EQ((record("\\X.DAT")->FLAGS & formats::CAT_DELETED) == 0, cleared) << action;
    ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.remove("C:\\X.DAT"); }),
              DosError::none);
  }
}

TEST_F(Monitor, RunningAProgramCataloguesItFirstAndAMissingOneLeavesNoTrace) {
  machine.add_program("HELLO", [](Process&) { return 0; });
  const auto program = platform::make_program_file({"HELLO", "95/12/12"});
  std::ofstream(machine.folder() / "HELLO.EXE", std::ios::binary)
      .write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
  EXPECT_EQ(call("COMMAND", [](const platform::DosCalls& dos) { return dos.exec("C:\\HELLO.EXE", ""); }),
            DosError::none);
  EXPECT_EQ(record("\\HELLO.EXE")->ACCWHO.view(), "COMMAND ");
  EXPECT_NE(call("COMMAND", [](const platform::DosCalls& dos) { return dos.exec("C:\\GONE\\NONE.EXE", ""); }),
            DosError::none);
  EXPECT_FALSE(record("\\GONE"));
  ASSERT_EQ(call("TEST", [](const platform::DosCalls& dos) { return dos.make_directory("C:\\GONE"); }),
            DosError::none);
  EXPECT_TRUE(record("\\GONE"));
}

TEST_F(Monitor, AnEngineFailureIsToldAndDisablesTheMonitor) {
  resident::MonitorSegment(machine.dos->memory(), monitor_segment()).control_block(1).DATHANDLE = 19;
  machine.answer(" ");
  create("C:\\AFTER.TXT");
  EXPECT_THAT(cells.cells, HasSubstr("Internal Error Code = 10506"));
  EXPECT_THAT(cells.cells, HasSubstr("~ZOLVE has been Disabled"));
  EXPECT_EQ(block().MONSTATE, formats::MON_DISABLED);
  EXPECT_TRUE(std::filesystem::exists(machine.folder() / "AFTER.TXT"));
}

TEST_F(Monitor, AnswersTheInstallationCheckAndHandsWindowsItsRecord) {
  platform::Registers check;
  check.ax = static_cast<std::uint16_t>(block().MPXID << 8 | 0x01);
  check.bx = 0x1234;
  platform::Registers before = check;
  machine.dos->int2f(check);
  EXPECT_EQ(check.ax, before.ax);
  EXPECT_EQ(check.bx, before.bx);

  platform::Registers startup;
  startup.ax = 0x160B;
  startup.es = 0x1111;
  startup.di = 0x2222;
  machine.dos->int2f(startup);
  EXPECT_EQ(startup.es, monitor_segment());
  EXPECT_EQ(startup.di, 0x31 + 0x53);
  EXPECT_EQ(block().WINTSRINFO.NEXT.get(), 0x1111'2222u);
}

class FullDrive : public ResidentMachine {};

TEST_F(FullDrive, NoDirectoryNumberLeftIsToldAndNothingIsRecorded) {
  install({.next_dirnum = 5000});
  ASSERT_EQ(activate(), 0);
  machine.answer(" ");
  as("TEST", [](Process& process) { return process.calls().make_directory("C:\\NEW") ? 0 : 1; });
  EXPECT_THAT(cells.cells, HasSubstr("Maximum directory chains exceeded."));
  EXPECT_FALSE(record("\\NEW"));
  EXPECT_EQ(next_dirnum(), 5000);
  EXPECT_TRUE(std::filesystem::is_directory(machine.folder() / "NEW"));
}

class IgnoreList : public ResidentMachine {};

TEST_F(IgnoreList, AShortNameDoesNotMatchALongerProgramThatBeginsWithIt) {
  install({.parameters = "IgnoreProgram SCAN\r\n"});
  ASSERT_EQ(activate(), 0);
  for (const char* name : {"ONE.TXT", "TWO.TXT"}) std::ofstream(machine.folder() / name) << "x";
  for (const auto& [program, path] :
       {std::pair{"SCAN", "C:\\ONE.TXT"}, std::pair{"SCANNER", "C:\\TWO.TXT"}}) {
    as(program, [&](Process& process) {
      auto handle = process.calls().open(path, platform::OPEN_READ);
      return handle && process.calls().close(*handle) ? 0 : 1;
    });
  }
  EXPECT_EQ(record("\\ONE.TXT")->ACCWHO.view(), "        ");
  EXPECT_EQ(record("\\TWO.TXT")->ACCWHO.view(), "SCANNER ");
}

}  // namespace
}  // namespace resident_testing
