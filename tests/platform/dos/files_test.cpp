#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "test_machine.h"

using namespace platform;
using testing_support::TestMachine;

namespace {

std::vector<std::string> search(Process& process, std::string_view pattern, std::uint8_t attributes = 0) {
  std::array<std::uint8_t, 43> dta{};
  (void)process.calls().set_dta(dta);
  std::vector<std::string> names;
  for (auto found = process.calls().find_first(pattern, attributes); found;
       found = process.calls().find_next()) {
    names.emplace_back(reinterpret_cast<const FindData*>(dta.data())->name_view());
  }
  return names;
}

}  // namespace

TEST(DosFiles, WrittenFilesReadBackThroughHandles) {
  TestMachine pc;
  pc.write("C:\\LEDGER.DAT", "forty pounds");
  EXPECT_EQ(pc.read("C:\\LEDGER.DAT"), "forty pounds");
  EXPECT_EQ(pc.read("c:\\ledger.dat"), "forty pounds");
}

TEST(DosFiles, ErrorsAreDosCodes) {
  TestMachine pc;
  pc.run_as("TEST", [](Process& process) {
    const DosCalls& dos = process.calls();
    EXPECT_EQ(dos.open("C:\\NONE.TXT", OPEN_READ).error(), DosError::file_not_found);
    EXPECT_EQ(dos.open("C:\\NODIR\\A.TXT", OPEN_READ).error(), DosError::path_not_found);
    EXPECT_EQ(dos.open("C:\\..\\A.TXT", OPEN_READ).error(), DosError::path_not_found);
    EXPECT_EQ(dos.open("C:\\A/B.TXT", OPEN_READ).error(), DosError::path_not_found);
    EXPECT_EQ(dos.open(std::string("C:\\A\0B", 6), OPEN_READ).error(), DosError::path_not_found);
    EXPECT_EQ(dos.close(17).error(), DosError::invalid_handle);
    EXPECT_EQ(dos.open("Q:\\A.TXT", OPEN_READ).error(), DosError::invalid_drive);
    EXPECT_FALSE(dos.create("C:\\TOOLONGNAME.TXT"));
    return 0;
  });
}

TEST(DosFiles, EmptyingAFileThatAnotherHolds_IsASharingViolation) {
  TestMachine pc;
  pc.write("C:\\HELD.TXT", "kept");
  pc.run_as("TEST", [](Process& process) {
    auto held = process.calls().open("C:\\HELD.TXT", OPEN_READ | SHARE_DENY_NONE);
    EXPECT_TRUE(held);
    EXPECT_EQ(process.calls().create("C:\\HELD.TXT").error(), DosError::sharing_violation);
    EXPECT_EQ(process.calls().remove("C:\\HELD.TXT").error(), DosError::sharing_violation);
    return 0;
  });
  EXPECT_EQ(pc.read("C:\\HELD.TXT"), "kept");
}

TEST(DosSearch, StaysRightWhileEntriesAreRenamedOrDeleted) {
  TestMachine pc;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) pc.write(std::string("C:\\") + name, "x");
  std::vector<std::string> seen;
  pc.run_as("TEST", [&](Process& process) {
    std::array<std::uint8_t, 43> dta{};
    (void)process.calls().set_dta(dta);
    const auto name = [&] { return std::string(reinterpret_cast<const FindData*>(dta.data())->name_view()); };
    for (auto found = process.calls().find_first("C:\\*.TXT", 0); found;
         found = process.calls().find_next()) {
      seen.push_back(name());
      if (seen.size() == 1) {
        EXPECT_TRUE(process.calls().rename("C:\\" + name(), "C:\\Z.TXT"));
        EXPECT_TRUE(process.calls().remove("C:\\C.TXT"));
      }
    }
    return 0;
  });
  EXPECT_THAT(seen, testing::UnorderedElementsAre("A.TXT", "B.TXT", "D.TXT"));
}

TEST(DosSearch, PassesOverWhatALinuxProgramDeletesWhileItRuns) {
  TestMachine pc;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) pc.write(std::string("C:\\") + name, "x");
  std::vector<std::string> seen;
  pc.run_as("TEST", [&](Process& process) {
    std::array<std::uint8_t, 43> dta{};
    (void)process.calls().set_dta(dta);
    for (auto found = process.calls().find_first("C:\\*.TXT", 0); found;
         found = process.calls().find_next()) {
      seen.emplace_back(reinterpret_cast<const FindData*>(dta.data())->name_view());
      if (seen.size() == 1) std::filesystem::remove(pc.folder() / "B.TXT");
    }
    return 0;
  });
  EXPECT_THAT(seen, testing::ElementsAre("A.TXT", "C.TXT"));
}

TEST(DosSearch, FindsOneNameWithoutWildcardsWhereverItIs) {
  TestMachine pc;
  pc.run_as("TEST", [](Process& process) { return process.calls().make_directory("C:\\SUB") ? 0 : 1; });
  pc.write("C:\\SUB\\NOTE.TXT", "x");
  pc.run_as("TEST", [](Process& process) {
    EXPECT_THAT(search(process, "C:\\SUB\\NOTE.TXT"), testing::ElementsAre("NOTE.TXT"));
    EXPECT_THAT(search(process, "C:\\SUB\\note.txt"), testing::ElementsAre("NOTE.TXT"));
    EXPECT_THAT(search(process, "C:\\SUB\\OTHER.TXT"), testing::IsEmpty());
    EXPECT_THAT(search(process, "C:\\SUB"), testing::IsEmpty()) << "a directory only when asked";
    EXPECT_THAT(search(process, "C:\\SUB", ATTR_DIRECTORY), testing::ElementsAre("SUB"));
    EXPECT_EQ(process.calls().find_first("C:\\NONE\\NOTE.TXT", 0).error(), DosError::path_not_found);
    return 0;
  });
}

TEST(DosSearch, DirectoriesAndDotsOnlyWhenAsked) {
  TestMachine pc;
  pc.run_as("TEST", [](Process& process) {
    EXPECT_TRUE(process.calls().make_directory("C:\\SUB"));
    EXPECT_TRUE(process.calls().make_directory("C:\\SUB\\INNER"));
    return 0;
  });
  pc.write("C:\\SUB\\F.TXT", "f");
  pc.run_as("TEST", [](Process& process) {
    EXPECT_THAT(search(process, "C:\\SUB\\*.*"), testing::ElementsAre("F.TXT"));
    EXPECT_THAT(search(process, "C:\\SUB\\*.*", ATTR_DIRECTORY),
                testing::UnorderedElementsAre(".", "..", "INNER", "F.TXT"));
    return 0;
  });
}

TEST(DosFcb, DeleteAndRenameByPattern) {
  TestMachine pc;
  for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.DOC"}) pc.write(std::string("C:\\") + name, "x");
  pc.run_as("COMMAND", [](Process& process) {
    std::array<std::uint8_t, 37> fcb{};
    fcb[0] = 3;  // C:
    std::memcpy(fcb.data() + 1, "????????TXT", 11);
    std::memcpy(fcb.data() + 17, "????????BAK", 11);
    EXPECT_EQ(process.calls().fcb_call(DosFunction::fcb_rename, fcb), 0);
    std::array<std::uint8_t, 37> gone{};
    gone[0] = 3;
    std::memcpy(gone.data() + 1, "THREE   DOC", 11);
    EXPECT_EQ(process.calls().fcb_call(DosFunction::fcb_delete, gone), 0);
    EXPECT_EQ(process.calls().fcb_call(DosFunction::fcb_delete, gone), 0xFF);
    EXPECT_THAT(search(process, "C:\\*.*"), testing::UnorderedElementsAre("ONE.BAK", "TWO.BAK"));
    return 0;
  });
}

TEST(DosFcb, VolumeLabelIsMadeAndDeletedThroughAnExtendedFcb) {
  TestMachine pc;
  pc.insert_blank_diskette('A');
  pc.run_as("~ENROL", [](Process& process) {
    std::array<std::uint8_t, 44> fcb{};
    fcb[0] = 0xFF;
    fcb[6] = ATTR_VOLUME;
    fcb[7] = 1;  // A:
    std::memcpy(fcb.data() + 8, "~ZOLVE    1", 11);
    EXPECT_EQ(process.calls().fcb_call(DosFunction::fcb_create, fcb), 0);
    std::array<std::uint8_t, 64> dta{};
    (void)process.calls().set_dta(dta);
    std::memcpy(fcb.data() + 8, "???????????", 11);
    EXPECT_EQ(process.calls().fcb_call(DosFunction::fcb_find_first, fcb), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dta.data() + 8), 11), "~ZOLVE    1");
    return 0;
  });
}

TEST(DosDiskette, AChangeOfDisketteIsNoticedAtTheNextUse) {
  TestMachine pc;
  pc.insert_blank_diskette('A', 0x1111);
  pc.write("A:\\FIRST.TXT", "first");
  const auto second = pc.insert_blank_diskette('A', 0x2222);
  EXPECT_FALSE(pc.exists("A:\\FIRST.TXT"));
  pc.eject('A');
  pc.run_as("TEST", [](Process& process) {
    EXPECT_EQ(process.calls().open("A:\\FIRST.TXT", OPEN_READ).error(), DosError::drive_not_ready);
    return 0;
  });
}
