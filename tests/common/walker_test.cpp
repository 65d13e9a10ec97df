#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/path_walker.h"
#include "monitor_stand_in.h"
#include "test_machine.h"

namespace common::testing {
namespace {

using namespace formats;
using testing_support::TestMachine;

// A catalogue of C: with DOS (2) holding FORMAT.COM and UTIL (3), UTIL holding X.TXT, and AUTOEXEC.BAT.
class Walker : public ::testing::Test {
 protected:
  // Gives the exit code of the program. The body itself returns 0, so a 1 means that walk_path
  // ended the program before it came back.
  int walk(const std::string& path, WalkOptions options, int extra_directories = 0) {
    return pc.run_as("~DIR", [&](platform::Process& process) {
      MonitorStandIn monitor(process, "C");
      keyfile::TKeyFile& file = open_monitor_catalogue(process, monitor, 1, "C:\\~ZOLVE");
      auto add = [&](const TCatRec& record) {
        EXPECT_EQ(keyfile::key_insert(process.calls(), file, platform::bytes_of(record)), keyfile::KEY_OK);
      };
      // The first number is the directory that holds the record, 0 for the root; the last one is
      // the directory's own number, under which its contents are filed.
      add(directory_record(0, "DOS", 2));
      add(file_record(0, "AUTOEXEC.BAT"));
      add(file_record(2, "FORMAT.COM"));
      add(directory_record(2, "UTIL", 3));
      add(file_record(3, "X.TXT"));
      // The extra directories lie in UTIL and are numbered from 10, clear of the 2 and 3 in use.
      for (int i = 0; i < extra_directories; ++i)
        add(directory_record(3, "D" + std::to_string(i), static_cast<std::uint16_t>(10 + i)));
      System system(process, monitor.block);
      CatalogueCopies copies = copy_catalogue_blocks(system);
      walk_path(copies, path, options, nullptr, [&](const WalkPlace& place, TCatRec& record) {
        seen.push_back(std::string(place.directory) + " " + std::string(record.DATKEY.FILENAME.view()));
      });
      return 0;
    });
  }

  TestMachine pc;
  std::vector<std::string> seen;
};

TEST_F(Walker, ADirectoryNameListsItsContentsAndSlashSGoesDownParentsFirst) {
  EXPECT_EQ(walk("C:\\DOS", {}), 0);
  // The name field is padded to eight characters and leaves out the extension, hence the trailing
  // spaces.
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\DOS FORMAT  ", "C:\\DOS UTIL    "}));
  seen.clear();
  EXPECT_EQ(walk("c:\\*.*", {.subdirectories = true, .files_only = true}), 0);
  // With files_only, DOS and UTIL are still entered but not reported themselves.
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\ AUTOEXEC", "C:\\DOS FORMAT  ", "C:\\DOS\\UTIL X       "}));
}

TEST_F(Walker, AnExactFileNameIsThatOneFile) {
  EXPECT_EQ(walk("C:\\AUTOEXEC.BAT", {.files_only = true}), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\ AUTOEXEC"}));
}

TEST_F(Walker, RefusalsSayWhyAndEndWithCode1) {
  const struct {
    const char* path;
    const char* line;
  } cases[] = {{"C:\\NOWHERE\\*.*", "Path not Found"},   {"C:\\AUTOEXEC.BAT\\X", "Path not Found"},
               {"C:\\NOWHERE\\", "Path not Found"},      {"C:\\AUTOEXEC.BAT\\", "Path not Found"},
               {"C:\\DOS\\NOWHERE\\", "Path not Found"}, {"A:\\*.*", "Drive A: Not monitored"},
               {"C:\\ZZZ.TXT", "File not Found"}};
  for (const auto& c : cases) {
    for (const bool listing : {false, true}) {
      // The log gathers the output of every walk, so it is emptied to let the exact comparison see
      // one refusal alone.
      pc.clear_log();
      EXPECT_EQ(walk(c.path, {.listing_defaults = listing}), 1) << c.path;
      EXPECT_EQ(pc.screen_log(), std::string(c.line) + "\r\n") << c.path;
    }
  }
}

TEST_F(Walker, APathEndingInABackslashIsTheDirectory) {
  EXPECT_EQ(walk("C:\\DOS\\", {}), 0);
  EXPECT_EQ(walk("C:\\DOS\\UTIL\\", {.listing_defaults = true}), 0);
  // The list is not cleared between the two walks: two records come from DOS and the last from
  // UTIL.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"C:\\DOS FORMAT  ", "C:\\DOS UTIL    ", "C:\\DOS\\UTIL X       "}));
}

TEST_F(Walker, The901stDirectoryStopsTheWalk) {
  // The root counts too: root, DOS, UTIL and 897 more make 900, which still passes, and 898 make
  // 901.
  EXPECT_EQ(walk("C:\\*.*", {.subdirectories = true}, 897), 0);
  EXPECT_EQ(walk("C:\\*.*", {.subdirectories = true}, 898), 1);
  EXPECT_THAT(pc.screen_log(), ::testing::EndsWith("Error, too many subdirectories\r\n"));
}

}  // namespace
}  // namespace common::testing
