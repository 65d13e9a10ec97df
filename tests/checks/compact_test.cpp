// Compacting and rebuilding catalogues, told to a live system: the real monitor, a pool diskette in A:,
// files moved out by the real ~EVICT, and a user who answers the ZolveIn popup. After every story the
// monitor must go on with whatever catalogue is in place and bring every moved-out file back.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include <gmock/gmock.h>

#include "checks/compact.h"
#include "common/control_files.h"
#include "common/monitor_link.h"
#include "evict/run.h"
#include "keyfile/key_file.h"
#include "resident/activator_steps.h"
#include "resident_fixture.h"

namespace checks {
namespace {

using formats::TBackupRec;
using formats::TCatRec;
using platform::Process;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint32_t POOL_SERIAL = 0x5A4F4C56;

std::string text_of_size(std::size_t size, unsigned seed) {
  static const std::string words[] = {"ledger ", "balance ", "carried ", "forward ", "total\r\n", "paid "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += words[random() % 6] + std::to_string(random() % 100000) + " ";
  text.resize(size);
  return text;
}

std::string noise_of_size(std::size_t size) {
  std::mt19937 random(5);
  std::string noise(size, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  return noise;
}

TCatRec directory_record(std::string_view name, std::uint16_t dirkey) {
  TCatRec record{};
  record.DATKEY = formats::make_cat_key(0, name);
  record.RECIND = formats::CAT_DIRECTORY;
  record.ACCWHO.assign("TEST");
  record.BACKMAX = 1;
  record.set_dirkey(dirkey);
  return record;
}

// At the popup the user takes the ZolveIn (the diskette is in A: already); at a utility's question Enter.
class User : public platform::KeySource {
 public:
  explicit User(const resident_testing::CellLog& cells) : cells_(cells) {}
  std::optional<platform::Key> wait_key() override {
    return platform::key_for_character(cells_.is_open ? 'Z' : platform::KEY_ENTER);
  }

 private:
  const resident_testing::CellLog& cells_;
};

class Compact : public resident_testing::ResidentMachine {
 protected:
  // Three directories in the root whose numbers are far from dense: A 300, B 1 and C 7.
  void SetUp() override {
    install({.next_dirnum = 301});
    add_directories({{"A", 300}, {"B", 1}, {"C", 7}});
    machine.add_program("~EVICT", evict::evict_main);
    machine.install_program("C:\\ZOLVE\\~EVICT.EXE", "~EVICT");
    machine.add_program("~COMPACT", compact_main);
    machine.install_program("C:\\ZOLVE\\~COMPACT.EXE", "~COMPACT");
  }
  void TearDown() override { machine.pc.keyboard.set_source(nullptr); }

  void add_directories(const std::vector<std::pair<std::string, std::uint16_t>>& directories) {
    const int made = as("TEST", [&](Process& process) {
      auto file = std::make_unique<keyfile::TKeyFile>();
      file->CBSIZE = formats::KEYFILE_STRIDE;
      if (keyfile::key_open(process.calls(), *file, "C:\\~ZOLVE")) return 1;
      for (const auto& [name, number] : directories) {
        if (!process.calls().make_directory("C:\\" + name)) return 2;
        if (keyfile::key_insert(process.calls(), *file, platform::bytes_of(directory_record(name, number))))
          return 3;
      }
      return keyfile::key_close(process.calls(), *file) ? 4 : 0;
    });
    ASSERT_EQ(made, 0);
  }

  void start() {
    ASSERT_EQ(activate(), 0);
    machine.pc.keyboard.set_source(&user_);
    enrol_pool_disk(POOL_SERIAL);
  }

  // Files written by a program, then moved out by ~EVICT.
  void move_out(const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) {
      machine.write(path, bytes);
      ASSERT_EQ(machine.dos->start("C:\\ZOLVE\\~EVICT.EXE", " " + path), 0) << machine.screen_log();
      ASSERT_TRUE(zolved_out(path)) << path;
      moved_[path] = bytes;
    }
  }

  bool zolved_out(const std::string& path) {
    const std::optional<TCatRec> found = record(path.substr(2));
    return found && found->ZLVDT.get() != 0;
  }

  // Every file moved out comes back, whole, when a program opens it.
  void expect_every_file_back() {
    for (const auto& [path, bytes] : moved_) {
      EXPECT_TRUE(machine.read(path) == bytes) << path << "\n" << machine.screen_log();
      EXPECT_FALSE(zolved_out(path)) << path;
    }
  }

  int compact(const std::string& tail = "") { return machine.dos->start("C:\\ZOLVE\\~COMPACT.EXE", tail); }

  std::vector<TBackupRec> pieces() {
    const std::string bytes = machine.read("C:\\ZOLVE\\~BACKUPS.CTL");
    std::vector<TBackupRec> all;
    for (std::size_t at = sizeof(TBackupRec); at + sizeof(TBackupRec) <= bytes.size();
         at += sizeof(TBackupRec)) {
      TBackupRec piece{};
      std::memcpy(&piece, bytes.data() + at, sizeof piece);
      all.push_back(piece);
    }
    return all;
  }
  std::set<std::uint16_t> base_directories() {
    std::set<std::uint16_t> numbers;
    for (const TBackupRec& piece : pieces()) numbers.insert(piece.BASEKEY.DIRNUM.get());
    return numbers;
  }

  std::map<std::string, std::string> moved_;
  User user_{cells};

 public:
  // The catalogue's files as the host sees them, for damage done behind the system's back.
  std::filesystem::path host(std::string_view name) { return machine.folder('C') / name; }
  void overwrite(std::string_view name, std::size_t offset, std::string_view bytes) {
    std::fstream file(host(name), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file << bytes;
  }
  void append(std::string_view name, std::string_view bytes) {
    std::ofstream(host(name), std::ios::binary | std::ios::app) << bytes;
  }
};

TEST_F(Compact, NumbersTheDirectoriesDenselyInKeyOrderAndTheMonitorGoesOnWithTheNewCatalogue) {
  start();
  move_out({{"C:\\A\\LEDGER.TXT", text_of_size(30'000, 1)},
            {"C:\\C\\NOTES.TXT", text_of_size(5'000, 2)},
            {"C:\\ROOT.TXT", "in the root"}});
  ASSERT_EQ(base_directories(), (std::set<std::uint16_t>{0, 7, 300}));

  EXPECT_EQ(compact(), 0) << machine.screen_log();
  const std::string log = machine.screen_log();
  // The monitor gave C:\ZOLVE number 301 when the programs in it ran; it comes last in key order.
  EXPECT_THAT(log, HasSubstr("Dirs in use = 4\r\nDirs control = 301\r\nCompact on C Beginning\r\n"));
  EXPECT_THAT(log, HasSubstr("Compact on C Ending"));
  EXPECT_EQ(record("\\A")->dirkey(), 1);
  EXPECT_EQ(record("\\B")->dirkey(), 2);
  EXPECT_EQ(record("\\C")->dirkey(), 3);
  EXPECT_EQ(record("\\ZOLVE")->dirkey(), 4);
  EXPECT_EQ(record("\\A\\LEDGER.TXT")->DATKEY.DIRNUM.get(), 1);
  EXPECT_EQ(base_directories(), (std::set<std::uint16_t>{0, 1, 3}));
  EXPECT_EQ(block().NEXTKEY[0], 5);
  EXPECT_EQ(block().MONSTATE, formats::MON_ACTIVE);
  EXPECT_FALSE(machine.exists("C:\\~ZOLVE.SVI") || machine.exists("C:\\~ZOLVEZ.IDX"));

  expect_every_file_back();
  // The next directory made gets the next number.
  as("TEST", [](Process& process) { return process.calls().make_directory("C:\\D") ? 0 : 1; });
  EXPECT_EQ(record("\\D")->dirkey(), 5);
}

TEST_F(Compact, RebuildsFromTheDataFileAloneWhenTheIndexNodesAreNoise) {
  start();
  move_out({{"C:\\A\\LEDGER.TXT", text_of_size(30'000, 3)}, {"C:\\B\\SMALL.TXT", "small"}});
  const std::size_t index_size = std::filesystem::file_size(host("~ZOLVE.IDX"));
  overwrite("~ZOLVE.IDX", 512, noise_of_size(index_size - 512));

  EXPECT_EQ(compact(" /F"), 0) << machine.screen_log();
  const std::string log = machine.screen_log();
  EXPECT_THAT(log, HasSubstr("Rebuild on C Beginning\r\nCount of invalid Data Blocks = 0\r\n"));
  EXPECT_THAT(log, HasSubstr("Number of File records discarded = 0\r\nRebuild on C Ending"));
  EXPECT_THAT(log, Not(HasSubstr("Dirs in use")));
  // The numbers stay as they were, and so do the pieces' keys.
  EXPECT_EQ(record("\\A")->dirkey(), 300);
  EXPECT_EQ(base_directories(), (std::set<std::uint16_t>{300, 1}));
  EXPECT_EQ(block().NEXTKEY[0], 302);
  expect_every_file_back();
}

// Keys a user types at a prompt, one after the other.
class Typed : public platform::KeySource {
 public:
  explicit Typed(std::string keys) : keys_(std::move(keys)) {}
  std::optional<platform::Key> wait_key() override {
    if (next_ == keys_.size()) return std::nullopt;
    return platform::key_for_character(static_cast<std::uint8_t>(keys_[next_++]));
  }

 private:
  std::string keys_;
  std::size_t next_ = 0;
};

// Noise over the index stops the next boot; without the monitor ~COMPACT /F opens only what the rebuild
// needs, and after it the boot is clean and every file comes back.
TEST_F(Compact, RebuildsWithoutTheMonitorWhenTheIndexStopsTheBoot) {
  start();
  move_out({{"C:\\A\\LEDGER.TXT", text_of_size(30'000, 7)}, {"C:\\B\\SMALL.TXT", "small"}});
  const std::size_t index_size = std::filesystem::file_size(host("~ZOLVE.IDX"));
  overwrite("~ZOLVE.IDX", 512, noise_of_size(index_size - 512));
  machine.restart();
  ASSERT_NE(activate(), 0) << machine.screen_log();
  ASSERT_FALSE(resident::find_monitor(*machine.dos));

  machine.clear_log();
  Typed where("C:\\ZOLVE\r");
  machine.pc.keyboard.set_source(&where);
  EXPECT_EQ(compact(" /F"), 0) << machine.screen_log();
  EXPECT_THAT(machine.screen_log(), HasSubstr("Rebuild on C Ending"));
  machine.restart();
  ASSERT_EQ(activate(), 0) << machine.screen_log();
  machine.pc.keyboard.set_source(&user_);
  EXPECT_EQ(record("\\A")->dirkey(), 300);
  expect_every_file_back();
}

// The same with the second of two drives: its read error comes where its rebuild begins, after the first
// drive's compaction, so that the line stands beside what was done about it.
TEST_F(Compact, WithoutTheMonitorTellsWhyTheSecondDriveIsRebuiltAsItsRebuildBegins) {
  machine.add_hard_disk('D');
  monitor_drive_d();
  start();
  move_out({{"C:\\A\\LEDGER.TXT", text_of_size(30'000, 7)}});
  machine.write("D:\\NOTE.TXT", "note");
  const std::filesystem::path index = machine.folder('D') / "~ZOLVE.IDX";
  std::filesystem::resize_file(index, std::filesystem::file_size(index) - 100);
  machine.restart();
  ASSERT_NE(activate(), 0) << machine.screen_log();

  machine.clear_log();
  Typed where("C:\\ZOLVE\r");
  machine.pc.keyboard.set_source(&where);
  EXPECT_EQ(compact(), 0) << machine.screen_log();
  EXPECT_THAT(machine.screen_log(),
              HasSubstr("Compact on C Ending\r\nError 10700 Reading ~ZOLVE Database on D\r\n"
                        "Rebuild on D Beginning"));
  machine.restart();
  ASSERT_EQ(activate(), 0) << machine.screen_log();
  machine.pc.keyboard.set_source(&user_);
  expect_every_file_back();
  EXPECT_EQ(machine.read("D:\\NOTE.TXT"), "note");
}

// A ~DISKS.CTL header damaged to name no drive stops the boot; ~COMPACT and ~COMPACT /F then have no
// catalogue to work on and say so, where they ended as if they had rebuilt it.
TEST_F(Compact, FailsWhenTheControlFileNamesNoMonitoredDrive) {
  start();
  std::filesystem::path disks = machine.folder('C') / "ZOLVE" / "~DISKS.CTL";
  std::fstream(disks, std::ios::in | std::ios::out | std::ios::binary).seekp(24) << std::string(5, '\0');
  machine.restart();
  ASSERT_NE(activate(), 0) << machine.screen_log();
  for (const char* tail : {"", " /F"}) {
    machine.clear_log();
    Typed where("C:\\ZOLVE\r");
    machine.pc.keyboard.set_source(&where);
    EXPECT_EQ(compact(tail), 1) << tail << "\n" << machine.screen_log();
    EXPECT_THAT(machine.screen_log(), HasSubstr("No monitored drives in ~DISKS.CTL"));
    EXPECT_THAT(machine.screen_log(), HasSubstr("~COMPACT Failed"));
  }
}

TEST_F(Compact, RebuildKeepsTheLaterOfTwoRecordsWithOneKeyAndTheHigherControlRecord) {
  start();
  move_out({{"C:\\B\\SMALL.TXT", "small"}});
  // A stale block, as a broken index may leave one: an older copy of the file's record and a control
  // record with a higher next number.
  TCatRec older = *record("\\B\\SMALL.TXT");
  older.ACCDT = older.ACCDT.get() - 0x20000;  // a few days earlier
  older.ZLVDT = 0;
  TCatRec control = formats::make_control_record(555);
  std::string stale(2048, '\0');
  stale[0] = static_cast<char>(96);
  std::memcpy(stale.data() + 2, &older, sizeof older);
  std::memcpy(stale.data() + 50, &control, sizeof control);
  append("~ZOLVE.DAT", stale);

  EXPECT_EQ(compact(" /F"), 0) << machine.screen_log();
  const std::string log = machine.screen_log();
  EXPECT_THAT(log, HasSubstr("Duplicate control records found"));
  EXPECT_THAT(log, HasSubstr("check validity of records and chain in"));
  EXPECT_THAT(log, HasSubstr("Number of File records discarded = 1\r\n"));
  EXPECT_EQ(block().NEXTKEY[0], 555);
  EXPECT_TRUE(zolved_out("C:\\B\\SMALL.TXT"));  // the later record won
  expect_every_file_back();
}

// Noise over part of a data block leaves bytes in record places that no program wrote: a kind that is
// neither file, directory nor control record, or a directory number no catalogue holds. The rebuild
// leaves them out, so that the checkers and the next compaction can walk the catalogue again.
TEST_F(Compact, RebuildLeavesOutBytesThatAreNoRecord) {
  start();
  move_out({{"C:\\A\\LEDGER.TXT", text_of_size(30'000, 3)}, {"C:\\B\\SMALL.TXT", "small"}});
  TCatRec no_kind{};
  std::memcpy(&no_kind, noise_of_size(sizeof no_kind).data(), sizeof no_kind);
  no_kind.RECIND = '\x9C';
  TCatRec far = no_kind;
  far.RECIND = formats::CAT_FILE;
  far.DATKEY.DIRNUM = 0xBE00;
  std::string noise(2048, '\0');
  noise[0] = static_cast<char>(96);
  std::memcpy(noise.data() + 2, &no_kind, sizeof no_kind);
  std::memcpy(noise.data() + 50, &far, sizeof far);
  append("~ZOLVE.DAT", noise);

  EXPECT_EQ(compact(" /F"), 0) << machine.screen_log();
  EXPECT_THAT(machine.screen_log(), HasSubstr("Number of File records discarded = 2\r\n"));
  EXPECT_EQ(compact(), 0) << machine.screen_log();
  expect_every_file_back();
}

TEST_F(Compact, RecordsOutOfKeyOrderTurnTheCompactionIntoARebuild) {
  start();
  move_out({{"C:\\A\\LEDGER.TXT", text_of_size(10'000, 6)}, {"C:\\C\\NOTES.TXT", "notes"}});
  // The records of A and B, the first two of the second block (the first holds the control record
  // alone), change places behind the monitor's back.
  std::string first(48 * 2, '\0');
  std::ifstream(host("~ZOLVE.DAT"), std::ios::binary).seekg(2048 + 2).read(first.data(), 96);
  ASSERT_EQ(first.substr(2, 1) + first.substr(50, 1), "AB");
  overwrite("~ZOLVE.DAT", 2048 + 2, first.substr(48) + first.substr(0, 48));
  machine.dos->memory().at<keyfile::TKeyFile>(block().BUFSEG, block().DBOFFS[0]).drop_buffers();
  block().MONSTATE = formats::MON_OFF;  // so that starting ~COMPACT itself is not recorded first

  EXPECT_EQ(compact(), 0) << machine.screen_log();
  EXPECT_THAT(machine.screen_log(),
              HasSubstr("Sequence error on C must Rebuild Database\r\nRebuild on C Beginning"));
  EXPECT_THAT(machine.screen_log(), Not(HasSubstr("Dirs in use")));
  EXPECT_EQ(record("\\A")->dirkey(), 300);
  expect_every_file_back();
}

TEST_F(Compact, CompactsACatalogueThatLiesInTheInstallationDirectory) {
  std::filesystem::rename(host("~ZOLVE.IDX"), host("ZOLVE/~ZOLVE.IDX"));
  std::filesystem::rename(host("~ZOLVE.DAT"), host("ZOLVE/~ZOLVE.DAT"));
  start();
  move_out({{"C:\\A\\LEDGER.TXT", text_of_size(10'000, 4)}});

  EXPECT_EQ(compact(), 0) << machine.screen_log();
  EXPECT_THAT(machine.screen_log(), HasSubstr("Compact on C Ending"));
  EXPECT_TRUE(std::filesystem::exists(host("ZOLVE/~ZOLVE.IDX")));
  EXPECT_FALSE(std::filesystem::exists(host("~ZOLVE.IDX")) || std::filesystem::exists(host("~ZOLVEZ.IDX")) ||
               std::filesystem::exists(host("ZOLVE/~ZOLVEZ.IDX")));
  EXPECT_EQ(record("\\A")->dirkey(), 1);
  expect_every_file_back();
}

struct Failure {
  std::string story;
  std::string tail;
  std::function<void(Compact&)> damage;
  std::string message;
};

void PrintTo(const Failure& failure, std::ostream* out) {
  *out << failure.story;
}

class CompactFailure : public Compact, public ::testing::WithParamInterface<Failure> {};

struct Damage {
  static void short_block(Compact& test) { test.append("~ZOLVE.DAT", std::string(1000, 'x')); }
  static void blocked_save(Compact& test) { std::filesystem::create_directory(test.host("~ZOLVE.SVD")); }
  static void blocked_index_save(Compact& test) {
    std::filesystem::create_directory(test.host("~ZOLVE.SVI"));
  }
};

TEST_P(CompactFailure, EndsWithOneAndLeavesTheOldCatalogueInPlaceWithTheBackupsStillKeyedForIt) {
  start();
  move_out({{"C:\\A\\LEDGER.TXT", text_of_size(20'000, 5)}, {"C:\\C\\NOTES.TXT", "notes"}});
  GetParam().damage(*this);

  EXPECT_EQ(compact(GetParam().tail), 1);
  EXPECT_THAT(machine.screen_log(), HasSubstr(GetParam().message));
  // The monitor stays disabled until the system is started again; then it works on the old catalogue.
  EXPECT_EQ(block().MONSTATE, formats::MON_DISABLED);
  block().MONSTATE = formats::MON_ACTIVE;
  EXPECT_EQ(record("\\A")->dirkey(), 300);
  EXPECT_EQ(base_directories(), (std::set<std::uint16_t>{7, 300}));
  expect_every_file_back();
}

INSTANTIATE_TEST_SUITE_P(
    Swap, CompactFailure,
    ::testing::Values(Failure{"a data file that ends in a short block", " /F", Damage::short_block,
                              "Invalid data block size 1000"},
                      Failure{"a saved copy that cannot be replaced", "", Damage::blocked_save,
                              "Error 5 Renaming C:\\~ZOLVE.DAT"},
                      Failure{"a saved copy of the index that cannot be replaced", "",
                              Damage::blocked_index_save, "Error 5 Renaming C:\\~ZOLVE.IDX"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::to_string(info.index); });

TEST_F(Compact, RefusesUnderWindowsWhileAnotherUtilityRunsAndWithBadParametersChangingNothing) {
  start();
  move_out({{"C:\\A\\LEDGER.TXT", "ledger"}});
  struct Refusal {
    std::string tail;
    std::function<void()> before;
    std::string message;
    int code;
  };
  const std::uint32_t plain = machine.dos->int2f_vector();
  const auto windows = [&] {
    machine.dos->register_int2f_entry(0x00D3'0000u, [&, plain](platform::Registers& registers) {
      if (registers.ax == 0x1600)
        registers.ax = 0x0A03;  // enhanced mode, version 3.10
      else
        machine.dos->call_int2f_entry(plain, registers);
    });
    machine.dos->set_int2f_vector(0x00D3'0000u);
  };
  const std::vector<Refusal> refusals = {
      {"", windows, "This utility cannot be run under Windows", 1},
      {"", [&] { block().UTILBUSY = 1; }, "~ZOLVE Utility running in another Window", 1},
      {" C:", nullptr, "Invalid Parameter", 9},
      {" /X", nullptr, "Invalid Parameter", 9},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.message);
    machine.clear_log();
    if (refusal.before) refusal.before();
    EXPECT_EQ(compact(refusal.tail), refusal.code);
    EXPECT_THAT(machine.screen_log(), HasSubstr(refusal.message));
    machine.dos->set_int2f_vector(plain);
    block().UTILBUSY = 0;
    EXPECT_EQ(block().MONSTATE, formats::MON_ACTIVE);
    EXPECT_EQ(record("\\A")->dirkey(), 300);
  }
  machine.clear_log();
  EXPECT_EQ(compact(" /?"), 0);
  EXPECT_THAT(machine.screen_log(),
              HasSubstr("~COMPACT [/F]\r\n\r\n  /F          Force database rebuild.\r\n"));
}

TEST_F(Compact, ADirectoryNumberBeyondTheMapIsReportedAndNothingChanges) {
  add_directories({{"FAR", 6000}});
  start();
  move_out({{"C:\\A\\LEDGER.TXT", "ledger"}});

  EXPECT_EQ(compact(), 1);
  EXPECT_THAT(machine.screen_log(), HasSubstr("Directory number 6000 beyond 5000 on C"));
  EXPECT_FALSE(std::filesystem::exists(host("~ZOLVEZ.IDX")));
  block().MONSTATE = formats::MON_ACTIVE;
  EXPECT_EQ(record("\\A")->dirkey(), 300);
  expect_every_file_back();
}

}  // namespace
}  // namespace checks
