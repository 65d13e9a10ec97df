// The whole system under power cuts and failed writes. Each operation of the table runs on a copy of
// one installed machine, first with the power cut at its first write, then at its second, and so on
// until it runs to its end; then again with that write failing instead. After each, the machine boots
// again, the audits repair what they find, one more backup runs, and then every file must come back
// byte for byte, and no operation whose write failed may have ended with exit code 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "keyfile/key_layout.h"
#include "platform/disk/fat_volume.h"
#include "sweep_machine.h"

namespace fs = std::filesystem;
using namespace system_testing;

namespace {

std::string letter(int number, int lines) {
  std::string text;
  for (int line = 1; line <= lines; ++line)
    text += "Letter " + std::to_string(number) + ", line " + std::to_string(line) + " of the ledger\r\n";
  return text;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void write_host_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A 360 KB diskette with only `free` bytes left, so that a file of a few dozen KB goes on to the next.
void small_diskette(const fs::path& image, std::size_t free) {
  ASSERT_TRUE(platform::make_blank_image(image, platform::DisketteSize::k360, 0x36036036));
  auto volume = platform::open_fat_image(image);
  ASSERT_TRUE(volume);
  auto file = (*volume)->create("FILLER.BIN", 0);
  ASSERT_TRUE(file);
  const std::string filler(
      (*volume)->geometry().free_clusters * (*volume)->geometry().bytes_per_cluster - free, '\0');
  ASSERT_TRUE(
      (*file)->write(0, std::span(reinterpret_cast<const std::uint8_t*>(filler.data()), filler.size())));
  ASSERT_TRUE((*file)->close());
}

// Memory, where there is a file system in memory: every commit is an fsync, and the sweep makes
// thousands, which on a busy disk take longer than everything else together.
fs::path scratch_folder() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

// The pool disks by label: a small simplex disk first, a duplex pair, a roomy simplex disk, and a small
// duplex pair.
const std::map<int, std::string> POOL = {{1, "small.img"},   {2, "blank02.img"},  {3, "blank03.img"},
                                         {4, "blank01.img"}, {5, "smalldup.img"}, {6, "smallpar.img"}};

// One row of the sweep's table.
struct Operation {
  const char* name;
  std::function<int(SweepMachine&)> run = {};
  bool drop_uncommitted = false;                  // the move-out: what was not committed is lost as well
  std::map<std::string, std::string> moves = {};  // a file that may be found under a new name
  // A file that may be found whole under a scratch name, which may also hold a part of it.
  std::map<std::string, std::string> scratch = {};
  int success = 0;  // the exit code of a run without a fault
  // A program that opened a file has no exit code of the system's to tell a failed write by.
  bool exit_code_tells = true;
  // Writes whose failure the program reports as a warning, or passes over, by the start of their
  // description.
  std::vector<std::string> warned = {};
  // What a run without a fault shows, so that the case is the one its name says.
  std::vector<std::string> shows = {};
  // Faults at these writes are known to lose a file, and are not checked until that is mended.
  std::vector<std::string> known_losses = {};
};

class PowerCuts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    golden_ = new fs::path(scratch_folder() / ("zolve-sweep-" + std::to_string(::getpid())));
    files_ = new std::map<std::string, std::string>{{"C:\\DOCS\\LETTER1.TXT", letter(1, 120)},
                                                    {"C:\\DOCS\\LETTER2.TXT", letter(2, 80)},
                                                    {"C:\\DOCS\\LETTER3.TXT", letter(3, 60)},
                                                    {"C:\\DOCS\\LETTER4.TXT", letter(4, 150)},
                                                    {"C:\\DATA\\PHOTO.BIN", random_bytes(30000, 7)}};
    make_golden_machine();
  }
  static void TearDownTestSuite() {
    fs::remove_all(*golden_);
    delete golden_;
    delete files_;
  }

  static fs::path host_path(const fs::path& root, const std::string& dos_path) {
    std::string relative = dos_path.substr(3);
    for (char& c : relative)
      if (c == '\\') c = '/';
    return root / "C" / relative;
  }

  static void name_pool(SweepMachine& machine) {
    for (const auto& [label, image] : POOL) machine.name_pool_disk(label, image);
  }

  static void make_golden_machine() {
    const fs::path& root = *golden_;
    fs::remove_all(root);
    SweepMachine::make(root);
    for (const auto& [path, bytes] : *files_) write_host_file(host_path(root, path), bytes);
    small_diskette(root / "shelf" / "small.img", 24 * 1024);
    small_diskette(root / "shelf" / "smalldup.img", 24 * 1024);
    small_diskette(root / "shelf" / "smallpar.img", 24 * 1024);

    SweepMachine machine(root);
    name_pool(machine);
    ASSERT_TRUE(machine.install()) << machine.log();
    machine.enrol("small.img");
    machine.insert('A', "blank02.img");
    machine.when_asked("Insert empty Duplex pair", 'A', "blank03.img");
    machine.when_asked("Disk(s) Catalogued", 0, "", '\x03');
    machine.run("~ENROL A: /D", "\n");
    machine.enrol("blank01.img");
    machine.insert('A', "smalldup.img");
    machine.when_asked("Insert empty Duplex pair", 'A', "smallpar.img");
    machine.when_asked("Disk(s) Catalogued", 0, "", '\x03');
    machine.run("~ENROL A: /D", "\n");
    ASSERT_EQ(machine.run("~EVICT C:\\DOCS\\LETTER1.TXT"), 0) << machine.log();
    ASSERT_EQ(machine.run("~BACKUP C:\\DOCS\\LETTER3.TXT"), 0) << machine.log();
    // LETTER2.TXT has an old generation on a disk's delete chain, and has changed again since.
    ASSERT_EQ(machine.run("~BACKUP C:\\DOCS\\LETTER2.TXT"), 0) << machine.log();
    write_host_file(host_path(root, "C:\\DOCS\\LETTER2.TXT"), letter(2, 90));
    ASSERT_EQ(machine.run("~BACKUP C:\\DOCS\\LETTER2.TXT"), 0) << machine.log();
    (*files_)["C:\\DOCS\\LETTER2.TXT"] = letter(2, 100);
    write_host_file(host_path(root, "C:\\DOCS\\LETTER2.TXT"), (*files_)["C:\\DOCS\\LETTER2.TXT"]);
    (void)machine.run("~XAUDIT /R");
    machine.shut_down();
    for (const char* unused : {"install.img", "blank05.img", "blank06.img", "blank07.img", "blank08.img",
                               "blank09.img", "blank10.img"})
      fs::remove(root / "shelf" / unused);
    fs::remove(root / "A");  // the link to the installation diskette, which is gone
  }

  void TearDown() override { fs::remove_all(work_); }

  // Boots a fresh copy of the machine; the test's work folder is emptied first.
  std::unique_ptr<SweepMachine> fresh_machine() {
    fs::remove_all(work_);
    fs::copy(*golden_, work_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // A copy is dated now; the files keep the date-times DOS gave them, a stub's 0 among them.
    for (const auto& entry : fs::recursive_directory_iterator(*golden_))
      if (entry.is_regular_file() && !entry.is_symlink())
        fs::last_write_time(work_ / fs::relative(entry.path(), *golden_), entry.last_write_time());
    auto machine = std::make_unique<SweepMachine>(work_);
    name_pool(*machine);
    machine->eject('A');
    return machine;
  }

  // Runs `line` with the power cut at write `at`; says where it struck.
  static std::string cut_power(SweepMachine& machine, const char* line, int at) {
    machine.faults.arm(WriteFaults::Mode::power_cut, at);
    try {
      (void)machine.run(line);
    } catch (const PowerCut&) {
    }
    return "killed at write " + std::to_string(at) + " (" + machine.faults.struck_write() + ")";
  }

  // What a user does after a crash: boot, let the audits repair, and back up as every day.
  static void recover(SweepMachine& machine) {
    machine.boot();
    for (const char* audit : {"~ZAUDIT /R", "~VAUDIT /R", "~MAUDIT /R", "~XAUDIT /R"})
      (void)machine.run(audit);
  }

  // Every file, by its bytes; a file that may have moved is found under one of its names.
  void check_files(SweepMachine& machine, const Operation& operation, const std::string& where) {
    for (const auto& [path, bytes] : *files_) {
      std::vector<std::string> names = {path};
      if (const auto moved = operation.moves.find(path); moved != operation.moves.end())
        names.push_back(moved->second);
      bool found = false;
      for (const std::string& name : names) {
        const auto read = machine.read(name);
        if (!read) continue;
        EXPECT_EQ(*read, bytes) << where << ": " << name << " reads wrong bytes as a success";
        found = found || *read == bytes;
      }
      if (const auto kept = operation.scratch.find(path); !found && kept != operation.scratch.end())
        found = machine.read(kept->second) == bytes;
      EXPECT_TRUE(found) << where << ": " << path << " is lost\n" << tail(machine.log());
    }
  }

  static std::string tail(const std::string& log) {
    return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
  }

  // The writes the operation makes when nothing goes wrong.
  int writes_of(const Operation& operation) {
    auto machine = fresh_machine();
    machine->boot();
    machine->faults.arm(WriteFaults::Mode::count, 0);
    const int code = operation.run(*machine);
    EXPECT_EQ(code, operation.success) << operation.name << " fails without a fault\n"
                                       << tail(machine->log()).substr(0, 1500);
    const int writes = machine->faults.writes();
    for (const std::string& text : operation.shows)
      EXPECT_NE(machine->log().find(text), std::string::npos) << operation.name << " does not show " << text;
    recover(*machine);
    (void)machine->run("~BACKUP C:\\*.* /S");
    check_files(*machine, operation, std::string(operation.name) + " without a fault");
    return writes;
  }

  // Every write, or under the sanitizers, where a run takes ten times as long, as many as keep the
  // whole sweep within a minute, spread over the operation.
  static int stride(int writes) {
#ifdef ZOLVE_SWEEP_CASES
    return std::max(1, (writes + ZOLVE_SWEEP_CASES - 1) / ZOLVE_SWEEP_CASES);
#else
    (void)writes;
    return 1;
#endif
  }

  void sweep(const Operation& operation) {
    const int writes = writes_of(operation);
    std::cout << operation.name << ": " << writes << " writes\n";
    for (const auto mode : {WriteFaults::Mode::power_cut, WriteFaults::Mode::fail}) {
      for (int at = 1; at <= writes; at += stride(writes)) {
        std::string where =
            std::string(operation.name) +
            (mode == WriteFaults::Mode::power_cut ? ", power cut at write " : ", failed write ") +
            std::to_string(at);
        auto machine = fresh_machine();
        machine->boot();
        machine->faults.arm(mode, at, operation.drop_uncommitted && mode == WriteFaults::Mode::power_cut);
        int code = -1;
        try {
          code = operation.run(*machine);
        } catch (const PowerCut&) {
        }
        if (!machine->faults.struck()) continue;
        where += " (" + machine->faults.struck_write() + ")";
        const std::string& struck = machine->faults.struck_write();
        if (std::any_of(operation.known_losses.begin(), operation.known_losses.end(),
                        [&struck](const std::string& text) { return struck.starts_with(text); }))
          continue;
        const bool warned =
            std::any_of(operation.warned.begin(), operation.warned.end(),
                        [&struck](const std::string& text) { return struck.starts_with(text); });
        // The monitor tells of a write of its own that failed in its popup, and stops watching.
        const bool shown = code != 0 || machine->log().find("~ZOLVE has been Disabled") != std::string::npos;
        if (mode == WriteFaults::Mode::fail && operation.exit_code_tells && !warned) {
          EXPECT_TRUE(shown) << where << ": ended with exit code 0\n" << tail(machine->log());
        }
        recover(*machine);
        (void)machine->run("~BACKUP C:\\*.* /S");
        check_files(*machine, operation, where);
        if (HasFailure()) {
          if (const char* dump = std::getenv("ZOLVE_SWEEP_LOG")) std::ofstream(dump) << machine->log();
          return;
        }
      }
    }
  }

  // The run stopped at each of its writes, by a kill (what was written stays) or by a power cut (what was
  // not committed is lost as well); then `next` runs. After it every checker is clean and every file
  // reads back: nothing that a stop leaves stays wrong.
  void sweep_then_settle(const Operation& operation, const char* next) {
    const int writes = writes_of(operation);
    std::cout << operation.name << ": " << writes << " writes\n";
    for (const bool power_cut : {false, true}) {
      for (int at = 1; at <= writes; at += stride(writes)) {
        std::string where = std::string(operation.name) +
                            (power_cut ? ", power cut at write " : ", killed at write ") + std::to_string(at);
        auto machine = fresh_machine();
        machine->boot();
        machine->faults.arm(WriteFaults::Mode::power_cut, at, power_cut);
        try {
          (void)operation.run(*machine);
        } catch (const PowerCut&) {
        }
        if (!machine->faults.struck()) continue;
        where += " (" + machine->faults.struck_write() + ")";
        machine->boot();
        machine->clear_log();
        EXPECT_EQ(machine->run(next), 0) << where << ": " << next << "\n" << tail(machine->log());
        // What a stop left on one disk of a duplex pair is gone before the pair is compared.
        EXPECT_EQ(machine->log().find("Discrepency"), std::string::npos) << where << ": " << next << "\n"
                                                                         << tail(machine->log());
        for (const auto& [path, bytes] : *files_) {
          struct stat status {};
          const bool stub = ::stat(host_path(work_, path).c_str(), &status) == 0 && status.st_size == 0;
          EXPECT_TRUE(!stub || status.st_mtime == 0)
              << where << ": " << path << " is an empty file with a date";
        }
        for (const char* audit : {"~ZAUDIT", "~VAUDIT", "~MAUDIT", "~XAUDIT"}) {
          machine->clear_log();
          EXPECT_EQ(machine->run(audit), 0) << where << ": " << audit << " after " << next << "\n"
                                            << tail(machine->log());
        }
        check_files(*machine, operation, where);
        if (HasFailure()) return;
      }
    }
  }

  static fs::path* golden_;
  static std::map<std::string, std::string>* files_;
  fs::path work_ = scratch_folder() / ("zolve-sweep-work-" + std::to_string(::getpid()));
};

fs::path* PowerCuts::golden_ = nullptr;
std::map<std::string, std::string>* PowerCuts::files_ = nullptr;

}  // namespace

// A program that makes files one after the other, enough of them for the catalogue to split a node.
int make_many_files(SweepMachine& machine) {
  return machine.run_as("MAKER", [](platform::Process& process) {
    for (int number = 1; number <= 40; ++number) {
      const std::string path = "C:\\DOCS\\NOTE" + std::to_string(number) + ".TXT";
      auto handle = process.calls().create(path);
      if (!handle) return 1;
      const std::string text = "note " + std::to_string(number);
      const auto written = process.calls().write(*handle, text);
      if (!process.calls().close(*handle) || !written || *written != text.size()) return 1;
    }
    return 0;
  });
}

// What the move-out and the backup only warn of, or pass over, when it fails: the purge of a disk's
// delete chain goes on past an old piece it cannot remove; a file whose stub cannot be made stays whole
// on the hard disk, and says so; a stub, a staged duplex copy or a piece whose date did not take serves
// all the same, as its record holds the date that counts; and a staged copy that could not be removed
// once its partner disk has it only takes room.
const std::vector<std::string> WARNED = {
    "remove ~ZOLVE\\",        "create DOCS\\",          "create DATA\\",       "set the date of DOCS\\",
    "set the date of DATA\\", "set the date of ~ZOLVE", "remove ~ZOLVE.TMP\\", "remove directory ~ZOLVE.TMP"};

// With the small disk in the drive, the photograph starts there, does not fit in what is left of it,
// and goes on to the roomy one.
const std::vector<std::string> BOTH_SIMPLEX_DISKS = {"Please mount ~ZOLVE    4"};

// A run of ~EVICT or ~BACKUP; one over two disks starts with the small disk in the drive.
Operation pool_run(const char* name, const char* line, bool two_disks = false) {
  return {.name = name,
          .run =
              [line, two_disks](SweepMachine& m) {
                if (two_disks) m.insert('A', POOL.at(1));
                return m.run(line);
              },
          .drop_uncommitted = std::string_view(line).starts_with("~EVICT"),
          .warned = WARNED,
          .shows = two_disks ? BOTH_SIMPLEX_DISKS : std::vector<std::string>{}};
}

TEST_F(PowerCuts, MoveOutKeepsEveryFile) {
  sweep(pool_run("~EVICT simplex", "~EVICT C:\\DOCS\\LETTER4.TXT /BS"));
  sweep(pool_run("~EVICT duplex", "~EVICT C:\\DOCS\\LETTER4.TXT /BD"));
  sweep(pool_run("~EVICT over two disks", "~EVICT C:\\DATA\\PHOTO.BIN /BS", true));
  sweep(pool_run("~EVICT with a release and a purge", "~EVICT C:\\DOCS\\LETTER2.TXT"));
  // Several files of a directory settled together: one flush of the disks, one catalogue commit.
  sweep(pool_run("~EVICT of a directory", "~EVICT C:\\DOCS\\*.*"));
}

TEST_F(PowerCuts, BackupKeepsEveryFile) {
  sweep(pool_run("~BACKUP simplex", "~BACKUP C:\\DOCS\\LETTER4.TXT /BS"));
  sweep(pool_run("~BACKUP duplex", "~BACKUP C:\\DOCS\\LETTER4.TXT /BD"));
  sweep(pool_run("~BACKUP over two disks", "~BACKUP C:\\DATA\\PHOTO.BIN /BS", true));
  sweep(pool_run("~BACKUP with a release and a purge", "~BACKUP C:\\DOCS\\LETTER2.TXT"));
}

TEST_F(PowerCuts, ZolveInKeepsTheFile) {
  sweep({.name = "ZolveIn",
         .run = [](SweepMachine& m) { return m.read("C:\\DOCS\\LETTER1.TXT") == letter(1, 120) ? 0 : 1; },
         .exit_code_tells = false});
}

TEST_F(PowerCuts, UtilitiesKeepEveryFile) {
  const auto line = [](const char* text) { return [text](SweepMachine& m) { return m.run(text); }; };
  // DOS renames onto no existing file, so the old file makes way just before the restored one takes its
  // name: a cut between the two leaves the whole restored file under the scratch name.
  sweep({.name = "~RESTORE /RY",
         .run = line("~RESTORE C:\\DOCS\\LETTER3.TXT /RY"),
         .scratch = {{"C:\\DOCS\\LETTER3.TXT", "C:\\DOCS\\~RESTORE.$$$"}}});
  // A Zolved-Out file restored in place waits, closed, for the disks' flush before its record says it is
  // back: a cut before that loses the bytes written, and the record still brings them back.
  sweep({.name = "~RESTORE of a Zolved-Out file",
         .run = line("~RESTORE C:\\DOCS\\LETTER1.TXT"),
         .drop_uncommitted = true});
  // A killed machine keeps the bytes written so far: the part of the file has the stub's date-time 0
  // still, and is not taken for data of the user's.
  sweep({.name = "~RESTORE of a Zolved-Out file, killed", .run = line("~RESTORE C:\\DOCS\\LETTER1.TXT")});
  // A Zolved-Out file: its new name's record says where the data is before the stub takes that name,
  // so a cut at any write leaves the stub only under a name whose record can bring the file back.
  sweep({.name = "~REN",
         .run = line("~REN C:\\DOCS\\LETTER1.TXT C:\\DOCS\\MOVED.TXT"),
         .moves = {{"C:\\DOCS\\LETTER1.TXT", "C:\\DOCS\\MOVED.TXT"}}});
  sweep({.name = "~DEL", .run = line("~DEL C:\\DOCS\\LETTER2.TXT 1")});
  sweep({.name = "~ENROL",
         .run =
             [](SweepMachine& m) {
               m.insert('A', "blank04.img");
               m.when_asked("Disk(s) Catalogued", 0, "", '\x03');
               return m.run("~ENROL A:");
             },
         .success = 1});  // a Ctrl-C ends the enrolment
  // A cut between the renames that swap the compacted catalogue in leaves no live index, and the old
  // pair goes back under its names at the next boot. The old catalogue, kept under its saved names until
  // the new one is in place, only takes room when it cannot be removed.
  sweep({.name = "~COMPACT", .run = line("~COMPACT"), .warned = {"remove ~ZOLVE.SV"}});
  sweep({.name = "a catalogue split", .run = make_many_files});
}

TEST_F(PowerCuts, TheManyFilesSplitTheCatalogue) {
  auto machine = fresh_machine();
  const auto splits = [this] {
    keyfile::TIdxHeader header{};
    std::ifstream(work_ / "C" / "~ZOLVE.IDX", std::ios::binary)
        .read(reinterpret_cast<char*>(&header), sizeof header);
    return header.NODESPLITS.get() + header.BLOCKSPLITS.get();
  };
  const int before = splits();
  ASSERT_EQ(make_many_files(*machine), 0);
  machine->shut_down();
  EXPECT_GT(splits(), before);
}

// A stop leaves pieces that no generation owns, a file Zolved-Out that still holds data, a duplex
// file's first piece queued for its copy while the file was going on to another pair: the next run
// settles each of them.
TEST_F(PowerCuts, TheNextRunSettlesWhatAStoppedRunLeft) {
  const char* next = "~BACKUP C:\\*.* /S";
  sweep_then_settle(pool_run("~BACKUP of a directory", "~BACKUP C:\\DOCS\\*.*"), next);
  sweep_then_settle(pool_run("~EVICT of a directory", "~EVICT C:\\DOCS\\*.*"), next);
  // The purge frees the old generation's record, and the new piece takes it.
  sweep_then_settle(pool_run("~BACKUP with a release and a purge", "~BACKUP C:\\DOCS\\LETTER2.TXT"), next);
  // The small pair in the drive: the photograph fills its main disk and goes on to the roomy pair.
  Operation duplex = pool_run("~EVICT duplex over two pairs", "~EVICT C:\\DATA\\PHOTO.BIN /BD");
  duplex.run = [](SweepMachine& m) {
    m.insert('A', POOL.at(5));
    return m.run("~EVICT C:\\DATA\\PHOTO.BIN /BD");
  };
  duplex.shows = {"Please mount ~ZOLVE    6", "Please mount ~ZOLVE    2"};
  sweep_then_settle(duplex, next);
  // The duplex copies of a directory's files, made by a run that writes nothing to that pair itself.
  sweep_then_settle(pool_run("~BACKUP of a directory in duplex", "~BACKUP C:\\DOCS\\*.* /BD"),
                    "~BACKUP C:\\DATA\\*.*");
  // A ZolveIn stopped half-way leaves part of the file under a record that says it is out.
  sweep_then_settle(
      {.name = "ZolveIn",
       .run = [](SweepMachine& m) { return m.read("C:\\DOCS\\LETTER1.TXT") == letter(1, 120) ? 0 : 1; }},
      next);
}
// A backup killed between two pieces of a file leaves the first ones recorded: the repair does not take
// them for a backup of the whole file, which the next move-out would then empty.
TEST_F(PowerCuts, TheRepairTakesNoUnfinishedBackupForAWholeOne) {
  const Operation backup = pool_run("~BACKUP over two disks", "~BACKUP C:\\DATA\\PHOTO.BIN /BS", true);
  const int writes = writes_of(backup);
  for (int at = 1; at <= writes; ++at) {
    auto machine = fresh_machine();
    machine->boot();
    machine->faults.arm(WriteFaults::Mode::power_cut, at);
    try {
      (void)backup.run(*machine);
    } catch (const PowerCut&) {
    }
    if (!machine->faults.struck()) continue;
    machine->boot();
    (void)machine->run("~VAUDIT /R");
    (void)machine->run("~EVICT C:\\DATA\\PHOTO.BIN");
    check_files(*machine, backup,
                "killed at write " + std::to_string(at) + " (" + machine->faults.struck_write() + ")");
    if (HasFailure()) return;
  }
}

// A purge gives a deleted file's old pieces to the free chain, and the next piece written takes one of
// them. A run stopped on the way, between the disk record and the free chain or between taking a record
// and writing it, leaves an old piece's record on no chain: the next run gives it back as free, never as
// a piece of the deleted file, whose record ~VAUDIT would then miss or make again. Nor do the repairs
// after a crash take it for a backup of a file that still has its record, all its generations gone.
TEST_F(PowerCuts, APurgedPieceIsNeverTakenForABackupAfterAStop) {
  struct Case {
    const char* what;
    std::vector<const char*> before;  // what lets the old pieces go onto the delete chain
    bool repairs;                     // the README's crash steps before the next run
  } cases[] = {
      {"a deleted file's pieces", {"DEL C:\\DOCS\\LETTER3.TXT", "~DEL C:\\DOCS\\*.* /DY"}, false},
      {"a deleted file's pieces, then the repairs",
       {"DEL C:\\DOCS\\LETTER3.TXT", "~DEL C:\\DOCS\\*.* /DY"},
       true},
      {"every generation of a kept file, then the repairs", {"~DEL C:\\DOCS\\LETTER2.TXT ALL /BN"}, true},
  };
  const char* line = "~BACKUP C:\\DOCS\\LETTER4.TXT /BS";
  for (const Case& c : cases) {
    const auto prepared = [&] {
      auto machine = fresh_machine();
      machine->boot();
      for (const char* step : c.before)
        EXPECT_EQ(machine->run(step), 0) << step << "\n" << tail(machine->log());
      return machine;
    };
    int writes = 0;
    {
      auto machine = prepared();
      machine->faults.arm(WriteFaults::Mode::count, 0);
      ASSERT_EQ(machine->run(line), 0) << c.what << "\n" << tail(machine->log());
      writes = machine->faults.writes();
    }
    for (int at = 1; at <= writes; ++at) {
      auto machine = prepared();
      const std::string where = std::string(c.what) + ", " + cut_power(*machine, line, at);
      if (c.repairs) {
        recover(*machine);
      } else {
        machine->boot();
      }
      machine->clear_log();
      EXPECT_EQ(machine->run(line), 0) << where << "\n" << tail(machine->log());
      for (const char* audit : {"~ZAUDIT", "~VAUDIT", "~MAUDIT", "~XAUDIT"}) {
        machine->clear_log();
        EXPECT_EQ(machine->run(audit), 0) << where << ": " << audit << "\n" << tail(machine->log());
      }
      if (HasFailure()) return;
    }
  }
}

// A move-out killed between two pieces of a file that has changed since its last backup leaves the new
// first piece leading to that backup. After the repairs and the day's backup, no generation holds
// pieces of two.
TEST_F(PowerCuts, AStoppedPieceNeverJoinsTheOlderBackup) {
  const char* line = "~EVICT C:\\DATA\\PHOTO.BIN /BS";
  // The other tests read the photograph as the machine was made.
  std::string& photo = (*files_)["C:\\DATA\\PHOTO.BIN"];
  const std::string changed = random_bytes(31000, 8);
  struct Restore {
    std::string& bytes;
    std::string kept;
    ~Restore() { bytes = kept; }
  } restore{photo, photo};
  photo = changed;
  const auto prepared = [&] {
    auto machine = fresh_machine();
    machine->boot();
    EXPECT_EQ(machine->run("~BACKUP C:\\DATA\\PHOTO.BIN /BS"), 0) << tail(machine->log());
    write_host_file(host_path(work_, "C:\\DATA\\PHOTO.BIN"), changed);
    machine->insert('A', POOL.at(1));
    return machine;
  };
  int writes = 0;
  {
    auto machine = prepared();
    machine->faults.arm(WriteFaults::Mode::count, 0);
    ASSERT_EQ(machine->run(line), 0) << tail(machine->log());
    writes = machine->faults.writes();
    for (const std::string& text : BOTH_SIMPLEX_DISKS)
      ASSERT_NE(machine->log().find(text), std::string::npos) << tail(machine->log());
  }
  for (int at = 1; at <= writes; at += stride(writes)) {
    auto machine = prepared();
    const std::string where = cut_power(*machine, line, at);
    recover(*machine);
    (void)machine->run("~BACKUP C:\\*.* /S");
    for (const char* audit : {"~ZAUDIT", "~VAUDIT"}) {
      machine->clear_log();
      EXPECT_EQ(machine->run(audit), 0) << where << ": " << audit << "\n" << tail(machine->log());
    }
    check_files(*machine, {.name = line, .drop_uncommitted = true}, where);
    if (HasFailure()) return;
  }
}
