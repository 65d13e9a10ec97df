// ~DEL told as stories to one machine: files on C: backed up in generations by the real run onto pool
// diskettes, generations deleted, what remains restored, and the space the deletion gave back taken again.

#include "admin/del.h"
#include "restore/restore.h"
#include "run_fixture.h"

namespace admin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace formats;
using evict::testing::FileSpec;

class Del : public evict::testing::RunMachine {
 protected:
  int del(std::string_view tail) { return run("~DEL", del_main, tail); }
  int restore(std::string_view tail) { return run("~RESTORE", restore::restore_main, tail); }

  // A new content of the file with its own date, so that the next run takes it as a new generation.
  void change(const std::string& path, const std::string& bytes, int day) {
    pc.write(path, bytes);
    pc.run_as("TEST", [&](platform::Process& process) {
      const auto handle = process.calls().open(path, platform::OPEN_READ);
      (void)process.calls().set_datetime(*handle, platform::DosDateTime::from_parts(1995, 3, day, 12, 0, 0));
      (void)process.calls().close(*handle);
      return 0;
    });
  }

  // LEDGER.TXT with three generations: "one" the oldest, "three" the newest.
  void three_generations(std::uint8_t backmax = 5) {
    files({{"C:\\LEDGER.TXT", "", 1, 0, backmax}});
    enrol();
    for (const auto& [text, day] : {std::pair{"one", 1}, {"two", 2}, {"three", 3}}) {
      change("C:\\LEDGER.TXT", text, day);
      ASSERT_EQ(backup("C:\\LEDGER.TXT"), 0) << log();
    }
    ASSERT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 3);
  }

  // The text of generation n as ~RESTORE brings it back under another name.
  std::string generation(int n) {
    pc.clear_log();
    const int code = restore("C:\\LEDGER.TXT C:\\BACK.TXT /G" + std::to_string(n) + " /RY");
    EXPECT_EQ(code, 0) << log();
    return pc.exists("C:\\BACK.TXT") ? pc.read("C:\\BACK.TXT") : "(none)";
  }

 private:
  int run(const std::string& name, int (*main)(platform::Process&), std::string_view tail) {
    return pc.dos->start("C:\\~ZOLVE\\" + name + ".EXE", platform::ProgramImage{main, {}},
                         " " + std::string(tail));
  }
};

TEST_F(Del, EveryFormOfARangeLeavesTheOtherGenerationsRestorable) {
  three_generations();
  EXPECT_EQ(del("C:\\LEDGER.TXT 2"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("C:\\LEDGER.TXT 1 Backup(s) Deleted"));
  EXPECT_EQ(record("C:\\LEDGER.TXT").BACKCUR, 2);
  EXPECT_EQ(generation(1), "three");
  EXPECT_EQ(generation(2), "one");

  EXPECT_EQ(del("C:\\LEDGER.TXT 1"), 0) << log();
  EXPECT_EQ(generation(1), "one");
  const TCatRec left = record("C:\\LEDGER.TXT");
  EXPECT_EQ(left.BACKCUR, 1);
  EXPECT_EQ(left.DOSDT.get(), piece(left.BACKPTR).DOSDT.get());

  EXPECT_EQ(del("C:\\LEDGER.TXT 2-9"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("C:\\LEDGER.TXT 0 Backup(s) Deleted"));
  EXPECT_EQ(generation(1), "one");
}

}  // namespace
}  // namespace admin
