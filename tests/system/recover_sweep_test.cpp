// ~RECOVER on a running system, with each of its writes failing in turn. A recovery either puts the
// whole set in place or leaves the installation as it found it: the live catalogue and control files
// with the records they held, the programs where they were, none of the files the run made, and the
// monitor enabled, so that a Zolved-Out file still comes back.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

#include <unistd.h>

#include "formats/catalogue.h"
#include "sweep_machine.h"

namespace fs = std::filesystem;
using namespace system_testing;

namespace {

const std::string LETTER = [] {
  std::string text;
  for (int line = 1; line <= 200; ++line) text += "Line " + std::to_string(line) + " of the letter\r\n";
  return text;
}();

std::string host_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The files a failed recovery must leave as they were. The index's access counters (bytes 23 to 50)
// change with every open and close of the catalogue, as the monitor's own do, and carry nothing.
// Every boot stamps the access of AUTOEXEC.BAT and the like, so two catalogues are the same when their
// records are, access stamps aside: a data block is a 2-byte count followed by its records.
std::string without_access_stamps(std::string bytes) {
  constexpr std::size_t BLOCK = formats::CAT_BLOCKSIZE, RECORD = sizeof(formats::TCatRec);
  constexpr std::size_t STAMP = offsetof(formats::TCatRec, ACCDT);
  for (std::size_t block = 0; block + BLOCK <= bytes.size(); block += BLOCK)
    for (std::size_t record = block + 2; record + RECORD <= block + BLOCK; record += RECORD)
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(record + STAMP),
                  sizeof(formats::TCatRec::ACCDT), '\0');
  return bytes;
}

std::map<std::string, std::string> live_state(const fs::path& root) {
  std::map<std::string, std::string> state;
  for (const char* name :
       {"~ZOLVE.DAT", "~ZOLVE.IDX", "~ZOLVE/~DISKS.CTL", "~ZOLVE/~BACKUPS.CTL", "~ZOLVE/~ZOLVE.EXE",
        "~ZOLVE/~RESIDE.EXE", "~ZOLVE/~RESTORE.EXE", "~ZOLVE/~ZOLVE.PRM"}) {
    std::string bytes = host_bytes(root / "C" / name);
    if (std::string_view(name) == "~ZOLVE.IDX" && bytes.size() > 51)
      std::fill(bytes.begin() + 23, bytes.begin() + 51, '\0');
    if (std::string_view(name) == "~ZOLVE.DAT") bytes = without_access_stamps(std::move(bytes));
    state[name] = std::move(bytes);
  }
  return state;
}

// Where a recovery keeps each live database it replaces.
const std::map<std::string, std::string> SET_ASIDE = {{"~ZOLVE.DAT", "~ZOLVE.DTS"},
                                                      {"~ZOLVE.IDX", "~ZOLVE.IDS"},
                                                      {"~ZOLVE/~DISKS.CTL", "~ZOLVE/DISKS.CTS"},
                                                      {"~ZOLVE/~BACKUPS.CTL", "~ZOLVE/BACKUPS.CTS"}};

std::map<std::string, std::string> set_aside_state(const fs::path& root) {
  std::map<std::string, std::string> state;
  for (const auto& [live, kept] : SET_ASIDE) {
    std::string bytes = host_bytes(root / "C" / kept);
    if (kept == "~ZOLVE.IDS" && bytes.size() > 51) std::fill(bytes.begin() + 23, bytes.begin() + 51, '\0');
    if (kept == "~ZOLVE.DTS") bytes = without_access_stamps(std::move(bytes));
    state[kept] = std::move(bytes);
  }
  return state;
}

// The names ~RECOVER gives the files it makes and the live files it keeps aside for the while.
std::vector<std::string> made_by_the_run(const fs::path& root) {
  std::vector<std::string> found;
  for (const fs::path& folder : {root / "C", root / "C" / "~ZOLVE"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_of("$%") != std::string::npos) found.push_back(name);
    }
  }
  return found;
}

class RecoverSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::error_code error;
    const fs::path scratch = fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                                 ? fs::path("/dev/shm")
                                 : fs::temp_directory_path();
    golden_ = new fs::path(scratch / ("zolve-recover-sweep-" + std::to_string(::getpid())));
    work_ = new fs::path(*golden_ / "work");
    const fs::path root = *golden_ / "golden";
    SweepMachine::make(root);
    fs::create_directories(root / "C" / "DOCS");
    std::ofstream(root / "C" / "DOCS" / "LETTER.TXT", std::ios::binary) << LETTER;

    SweepMachine machine(root);
    machine.name_pool_disk(1, "blank01.img");
    ASSERT_TRUE(machine.install()) << machine.log();
    machine.enrol("blank01.img");
    ASSERT_EQ(machine.run("~EVICT C:\\DOCS\\LETTER.TXT"), 0) << machine.log();
    // ~SYS finds SYS along the Path, which each run's shell sets anew.
    std::ofstream(root / "C" / "MAKESET.BAT", std::ios::binary) << "PATH C:\\DOS\r\nC:\\~ZOLVE\\~SYS A:\r\n";
    machine.insert('A', "blank02.img");
    ASSERT_EQ(machine.run("MAKESET", "\n"), 0) << machine.log();
    machine.shut_down();
  }
  static void TearDownTestSuite() {
    fs::remove_all(*golden_);
    delete golden_;
    delete work_;
  }

  // A copy of the installed machine, booted, with the recovery set in the drive.
  std::unique_ptr<SweepMachine> fresh_machine() {
    fs::remove_all(*work_);
    fs::copy(*golden_ / "golden", *work_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto machine = std::make_unique<SweepMachine>(*work_);
    machine->name_pool_disk(1, "blank01.img");
    machine->boot();
    machine->insert('A', "blank02.img");
    return machine;
  }

  static fs::path* golden_;
  static fs::path* work_;
};

fs::path* RecoverSweep::golden_ = nullptr;
fs::path* RecoverSweep::work_ = nullptr;

TEST_F(RecoverSweep, AFailedWriteLeavesTheInstallationAsItWas) {
  int writes = 0;
  {
    auto machine = fresh_machine();
    machine->faults.arm(WriteFaults::Mode::count, 0);
    ASSERT_EQ(machine->run("A:\\~RECOVER", "Y\n"), 0) << machine->log();
    writes = machine->faults.writes();
    EXPECT_TRUE(fs::exists(*work_ / "C" / "~ZOLVE.DTS"));
  }
  ASSERT_GT(writes, 20);
  int refused = 0;
  for (int at = 1; at <= writes; ++at) {
    auto machine = fresh_machine();
    const auto before = live_state(*work_);
    machine->faults.arm(WriteFaults::Mode::fail, at);
    const int code = machine->run("A:\\~RECOVER", "Y\n");
    if (!machine->faults.struck()) continue;
    const std::string where =
        "failed write " + std::to_string(at) + " (" + machine->faults.struck_write() + ")";
    machine->faults.disarm();
    if (code != 0) {
      ++refused;
      EXPECT_EQ(live_state(*work_), before) << where << ": a live file changed\n" << machine->log();
      EXPECT_EQ(made_by_the_run(*work_), std::vector<std::string>{}) << where;
      EXPECT_FALSE(fs::exists(*work_ / "C" / "~ZOLVE.DTS")) << where;
    }
    EXPECT_EQ(machine->run("~DIR C:\\DOCS"), 0) << where << ": the monitor is not enabled\n"
                                                << machine->log();
    EXPECT_EQ(machine->read("C:\\DOCS\\LETTER.TXT"), LETTER) << where << "\n" << machine->log();
    if (HasFailure()) return;
  }
  std::cout << "~RECOVER: " << writes << " writes, " << refused
            << " of them refused the set when they failed\n";
  EXPECT_GT(refused, writes / 2);
}

// The programs and the parameter file of a set are put in place as they are: each must be the program its
// name says, of this build, and the parameter file one that the activator takes, or the set is refused
// before anything changes.
TEST_F(RecoverSweep, ADamagedProgramOrParameterFileOfTheSetIsRefused) {
  struct Damage {
    const char* what;
    std::function<void(SweepMachine&)> apply;
  };
  const auto write = [](SweepMachine& machine, const std::string& path, const std::string& bytes) {
    ASSERT_EQ(machine.run_as("DAMAGE",
                             [&](platform::Process& process) {
                               const auto handle = process.calls().create(path, 0);
                               if (!handle || !process.calls().write(*handle, bytes)) return 1;
                               return process.calls().close(*handle) ? 0 : 1;
                             }),
              0);
  };
  const auto on_set = [](SweepMachine& machine, const char* name) {
    return machine.read(std::string("A:\\") + name).value_or("");
  };
  const std::vector<Damage> damages = {
      {"~RESIDE.EXE cut short",
       [&](SweepMachine& m) { write(m, "A:\\~RESIDE.EXE", on_set(m, "~RESIDE.EXE").substr(0, 32)); }},
      {"~RESTORE.EXE and ~ZOLVE.EXE swapped",
       [&](SweepMachine& m) {
         const std::string restore = on_set(m, "~RESTORE.EXE");
         write(m, "A:\\~RESTORE.EXE", on_set(m, "~ZOLVE.EXE"));
         write(m, "A:\\~ZOLVE.EXE", restore);
       }},
      {"a byte of ~ZOLVE.EXE's header changed",
       [&](SweepMachine& m) {
         std::string bytes = on_set(m, "~ZOLVE.EXE");
         bytes[12] = '\x7F';
         write(m, "A:\\~ZOLVE.EXE", bytes);
       }},
      {"~ZOLVE.PRM overwritten by FDISK.EXE",
       [&](SweepMachine& m) { write(m, "A:\\~ZOLVE.PRM", on_set(m, "FDISK.EXE")); }},
  };
  for (const Damage& damage : damages) {
    auto machine = fresh_machine();
    damage.apply(*machine);
    const auto before = live_state(*work_);
    machine->clear_log();
    EXPECT_EQ(machine->run("A:\\~RECOVER", "Y\n"), 1) << damage.what << "\n" << machine->log();
    EXPECT_NE(machine->log().find("The recovery set's"), std::string::npos) << damage.what;
    EXPECT_EQ(live_state(*work_), before) << damage.what << ": a live file changed";
    EXPECT_EQ(made_by_the_run(*work_), std::vector<std::string>{}) << damage.what;
    EXPECT_EQ(machine->read("C:\\DOCS\\LETTER.TXT"), LETTER) << damage.what << "\n" << machine->log();
  }
}

// ~SYS makes no set from a damaged ~DISKS.CTL: the set would bring the damage back, and the user
// would take it in place of the one made before, which mends it.
TEST_F(RecoverSweep, ANewSetIsRefusedFromADamagedDisksFileAndTheSetBeforeMendsIt) {
  struct Damage {
    const char* what;
    std::size_t at;
    std::string bytes;
    const char* says;
    const char* xaudit_says;  // what ~XAUDIT says before the recovery, where it cannot check
  };
  const std::vector<Damage> damages = {
      {"the pool disk's label lost", 29 + 14, std::string(11, '\0'), "disk 1 has lost its label", nullptr},
      {"the drive letter damaged", 24, "c", "its header names no monitored drive",
       "Error 15 Changing to c:\\"},
  };
  for (const Damage& damage : damages) {
    auto machine = fresh_machine();
    machine->shut_down();
    std::fstream(*work_ / "C" / "~ZOLVE" / "~DISKS.CTL", std::ios::in | std::ios::out | std::ios::binary)
            .seekp(static_cast<std::streamoff>(damage.at))
        << damage.bytes;
    machine->boot();
    if (damage.xaudit_says) {
      machine->clear_log();
      EXPECT_EQ(machine->run("~XAUDIT"), 15) << damage.what;
      EXPECT_NE(machine->log().find(damage.xaudit_says), std::string::npos) << damage.what << "\n"
                                                                            << machine->log();
    }
    machine->insert('A', "blank03.img");
    machine->clear_log();
    EXPECT_EQ(machine->run("MAKESET", "\n"), 1) << damage.what << "\n" << machine->log();
    EXPECT_NE(machine->log().find(damage.says), std::string::npos) << damage.what << "\n" << machine->log();
    EXPECT_FALSE(machine->read("A:\\~SYS.CTL")) << damage.what;

    machine->insert('A', "blank02.img");
    EXPECT_EQ(machine->run("A:\\~RECOVER", "Y\n"), 0) << damage.what << "\n" << machine->log();
    machine->boot();
    for (const char* audit : {"~MAUDIT", "~XAUDIT"}) {
      machine->clear_log();
      EXPECT_EQ(machine->run(audit), 0) << damage.what << ": " << audit << "\n" << machine->log();
    }
    EXPECT_EQ(machine->read("C:\\DOCS\\LETTER.TXT"), LETTER) << damage.what << "\n" << machine->log();
  }
}

// A recovery killed at any of its writes leaves the record of what it began beside the control files;
// the next ~RECOVER puts back or finishes that and then recovers whole, leaving none of either run's
// files behind, and after the boot every checker is clean and the moved-out letter comes back.
TEST_F(RecoverSweep, ARecoveryKilledAtAnyWriteIsPutRightByTheNext) {
  int writes = 0;
  {
    auto machine = fresh_machine();
    machine->faults.arm(WriteFaults::Mode::count, 0);
    ASSERT_EQ(machine->run("A:\\~RECOVER", "Y\n"), 0) << machine->log();
    writes = machine->faults.writes();
  }
#ifdef ZOLVE_SWEEP_CASES
  const int stride = std::max(1, (writes + ZOLVE_SWEEP_CASES - 1) / ZOLVE_SWEEP_CASES);
#else
  const int stride = 1;
#endif
  int killed = 0;
  for (int at = 1; at <= writes * 2; at += stride) {
    const bool power_cut = at > writes;  // what was not committed is lost as well
    auto machine = fresh_machine();
    // A note made since the set: the live catalogue is no longer the set's, and must end up set aside.
    ASSERT_EQ(machine->run("ECHO since > C:\\DOCS\\NOTE.TXT"), 0);
    const auto before = live_state(*work_);
    machine->faults.arm(WriteFaults::Mode::power_cut, power_cut ? at - writes : at, power_cut);
    try {
      (void)machine->run("A:\\~RECOVER", "Y\n");
    } catch (const PowerCut&) {
    }
    if (!machine->faults.struck()) continue;
    ++killed;
    const std::string where = (power_cut ? "power cut at write " + std::to_string(at - writes)
                                         : "killed at write " + std::to_string(at)) +
                              " (" + machine->faults.struck_write() + ")";
    machine->faults.disarm();
    machine->boot();
    machine->clear_log();
    EXPECT_EQ(machine->run("A:\\~RECOVER", "Y\n"), 0) << where << "\n" << machine->log();
    EXPECT_EQ(made_by_the_run(*work_), std::vector<std::string>{}) << where;
    EXPECT_FALSE(fs::exists(*work_ / "C" / "~ZOLVE" / "~RECOVER.UND")) << where;
    // A run stopped before its set was whole is undone, and the next sets aside the live databases as
    // they were. (One stopped after it is finished: its recovery stands, and the next sets that aside.)
    if (machine->log().find("Finishing the recovery") == std::string::npos) {
      const auto aside = set_aside_state(*work_);
      for (const auto& [live, kept] : SET_ASIDE)
        EXPECT_TRUE(aside.at(kept) == before.at(live))
            << where << ": " << kept << " is not the live " << live;
    }
    machine->boot();
    // The note is on the disk and not in the recovered catalogue, as after any recovery.
    EXPECT_EQ(machine->run("~XAUDIT /R"), 3) << where << "\n" << machine->log();
    for (const char* audit : {"~ZAUDIT", "~VAUDIT", "~MAUDIT", "~XAUDIT"}) {
      machine->clear_log();
      EXPECT_EQ(machine->run(audit), 0) << where << ": " << audit << "\n" << machine->log();
    }
    EXPECT_EQ(machine->read("C:\\DOCS\\LETTER.TXT"), LETTER) << where << "\n" << machine->log();
    if (HasFailure()) return;
  }
  std::cout << "~RECOVER: stopped at " << killed << " of its " << writes
            << " writes, killed and by power cuts\n";
  // Each try stands for `stride` writes where the sanitized build tries only some of them.
  EXPECT_GT(killed * stride, 40);
}

}  // namespace
