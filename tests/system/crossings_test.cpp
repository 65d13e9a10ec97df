// Where programs meet on one installed machine: names of every length through every program that turns a
// catalogue record back into a path, dates and paths that do not exist, and names the catalogue must not
// hold. Each story runs the real programs at the real shell, as `zolve run` does, on a copy of one machine
// installed over a tree of such names, with one pool diskette enrolled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include <unistd.h>

#include "sweep_machine.h"

namespace fs = std::filesystem;
using namespace system_testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Directories and files whose names run from 1 to 8 characters with extensions of 0 to 3: DOS takes the
// blanks that pad a short name in a catalogue key as part of the name.
const std::vector<std::string> DIRECTORIES = {"D",     "DI.X",     "DIR.XY",     "DIRE.XYZ",
                                              "DIREC", "DIRECT.X", "DIRECTO.XY", "DIRECTOR.XYZ"};
const std::vector<std::string> FILES = {"FILENAME.ABC", "FILENAM.AB", "FILENA.A", "FILEN",
                                        "FILE.ABC",     "FIL.AB",     "FI.A",     "F"};

// Every file of the tree: C:\TREE\<file> and C:\TREE\<directory>\<file>, by DOS path, with its bytes.
std::map<std::string, std::string> tree_files() {
  std::map<std::string, std::string> files;
  for (std::size_t i = 0; i < FILES.size(); ++i) {
    const std::string text = "the file " + FILES[i] + " of line " + std::to_string(i) + "\r\n";
    files["C:\\TREE\\" + FILES[i]] = text;
    files["C:\\TREE\\" + DIRECTORIES[i] + "\\" + FILES[i]] = text + text;
  }
  return files;
}

fs::path host_path(const fs::path& root, const std::string& dos_path) {
  std::string relative = dos_path.substr(3);
  for (char& c : relative)
    if (c == '\\') c = '/';
  return root / "C" / relative;
}

void write_host_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// As the listings show a name: 8 characters, a blank and 3.
std::string listed(const std::string& name) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return base + " " + extension;
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string noise_of_size(std::size_t size) {
  std::string noise(size, '\0');
  std::uint32_t state = 16;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  return noise;
}

class Crossings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    golden_ = new fs::path(fs::temp_directory_path() / ("zolve-crossings-" + std::to_string(::getpid())));
    fs::remove_all(*golden_);
    SweepMachine::make(*golden_);
    for (const auto& [path, bytes] : tree_files()) write_host_file(host_path(*golden_, path), bytes);
    write_host_file(host_path(*golden_, "C:\\MAIL\\PRN.LOG"), "a printer's log kept by the host\r\n");
    SweepMachine machine(*golden_);
    machine.name_pool_disk(1, "blank01.img");
    ASSERT_TRUE(machine.install()) << machine.log();
    machine.enrol("blank01.img");
    machine.shut_down();
  }
  static void TearDownTestSuite() {
    fs::remove_all(*golden_);
    delete golden_;
  }

  void SetUp() override {
    work_ = *golden_;
    work_ += "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::copy(*golden_, work_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    machine = std::make_unique<SweepMachine>(work_);
    machine->name_pool_disk(1, "blank01.img");
    machine->boot();
  }
  void TearDown() override {
    machine.reset();
    fs::remove_all(work_);
  }

  // Runs a command line afresh in the log; its exit code.
  int run(std::string_view line, std::string_view keys = {}) {
    machine->clear_log();
    return machine->run(line, keys);
  }
  std::uintmax_t host_size(const std::string& dos_path) const {
    return fs::file_size(host_path(work_, dos_path));
  }

  fs::path host(const std::string& dos_path) const { return host_path(work_, dos_path); }

  // The machine as it stands is kept; `command` is then run on copies of it, with disk 1 in A:, until
  // the power is cut at the first write after the console shows `shown` (found by halving the writes).
  // The machine is left as that cut left it, shut down, with pool disks 1 to `disks` named.
  void stop_at_first_write_after(const std::string& command, const std::string& shown, int disks) {
    (void)run("~XAUDIT /R");
    machine->shut_down();
    fs::path saved = work_;
    saved += "-saved";
    fs::remove_all(saved);
    fs::copy(work_, saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const auto cut_at = [&](int at) {  // 0: not at all
      machine.reset();
      fs::remove_all(work_);
      fs::copy(saved, work_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      machine = std::make_unique<SweepMachine>(work_);
      for (int disk = 1; disk <= disks; ++disk)
        machine->name_pool_disk(disk, "blank0" + std::to_string(disk) + ".img");
      machine->boot();
      machine->insert('A', "blank01.img");
      machine->faults.arm(at == 0 ? WriteFaults::Mode::count : WriteFaults::Mode::power_cut, at);
      machine->clear_log();
      try {
        (void)machine->run(command);
      } catch (const PowerCut&) {
      }
      return machine->faults.writes();
    };
    int low = 1, high = cut_at(0);
    ASSERT_THAT(machine->log(), HasSubstr(shown));
    while (low < high) {
      const int middle = (low + high) / 2;
      cut_at(middle);
      if (machine->log().find(shown) != std::string::npos)
        high = middle;
      else
        low = middle + 1;
    }
    cut_at(low);
    ASSERT_TRUE(machine->faults.struck());
    fs::remove_all(saved);
  }

  // Every checker is clean and the file reads back as it was.
  void expect_clean_and_whole(const std::string& dos_path, const std::string& bytes) {
    for (const char* audit : {"~ZAUDIT", "~VAUDIT", "~MAUDIT", "~XAUDIT"})
      EXPECT_EQ(run(audit), 0) << audit << "\n" << machine->log();
    EXPECT_EQ(machine->read(dos_path), bytes);
  }

  std::unique_ptr<SweepMachine> machine;

 private:
  static inline fs::path* golden_ = nullptr;
  fs::path work_;
};

TEST_F(Crossings, EveryNameGoesThroughEveryProgramThatMakesAPathOfIt) {
  const auto files = tree_files();
  ASSERT_EQ(run("~BACKUP C:\\TREE /S"), 0) << machine->log();
  for (const std::string& name : FILES)
    EXPECT_EQ(occurrences(machine->log(), listed(name) + " "), 2) << name << "\n" << machine->log();

  for (const auto& [path, bytes] : files) write_host_file(host(path), "edited since");
  ASSERT_EQ(run("~RESTORE C:\\TREE /S /G1 /RY"), 0) << machine->log();
  for (const auto& [path, bytes] : files) EXPECT_EQ(machine->read(path), bytes) << path;

  ASSERT_EQ(run("~EVICT C:\\TREE /S"), 0) << machine->log();
  for (const auto& [path, bytes] : files) EXPECT_EQ(host_size(path), 0u) << path << " was not moved out";
  ASSERT_EQ(run("~DIR C:\\TREE /S /D"), 0) << machine->log();
  EXPECT_THAT(machine->log(), Not(HasSubstr("(not found)")));
  ASSERT_EQ(run("~SET C:\\TREE /S /G2"), 0) << machine->log();
  for (const std::string& directory : DIRECTORIES)
    EXPECT_THAT(machine->log(), HasSubstr("\nC:\\TREE\\" + directory + "\r\n"));

  ASSERT_EQ(run("~RESTORE C:\\TREE /S /CY"), 0) << machine->log();
  for (const auto& [path, bytes] : files) EXPECT_EQ(host_size(path), bytes.size()) << path;
  ASSERT_EQ(run("~EVICT C:\\TREE /S"), 0) << machine->log();
  EXPECT_EQ(run("~ZAUDIT"), 0) << machine->log();
  // The data goes with the base version, and so does the stub.
  ASSERT_EQ(run("~DEL C:\\TREE ALL /BY /S"), 0) << machine->log();
  for (const auto& [path, bytes] : files) EXPECT_FALSE(fs::exists(host(path))) << path;
}

// Day 45 would run over into the month and 13 into the year: a typing error would select the drive.
TEST_F(Crossings, ADateThatDoesNotExistIsRefusedByEveryProgramThatTakesOne) {
  for (const char* line : {"~EVICT C:\\TREE /S /13-45-26", "~BACKUP C:\\TREE /S /2-30-26",
                           "~RESTORE C:\\TREE /S /RY /A 4-31-26", "~DIR C:\\TREE /A:2-29-27"}) {
    EXPECT_EQ(run(line), 9) << line;
    EXPECT_EQ(machine->log(), "Invalid Parameter\r\n") << line;
  }
  for (const auto& [path, bytes] : tree_files()) EXPECT_EQ(host_size(path), bytes.size()) << path;
  EXPECT_EQ(run("~VLIST C:\\TREE /S"), 1) << machine->log();  // nothing was backed up
}

TEST_F(Crossings, APathEndingInABackslashNamesADirectoryThatMustExist) {
  for (const char* line : {"~DIR C:\\NOPE\\", "~VLIST C:\\NOPE\\", "~SET C:\\NOPE\\ /G2", "~EVICT C:\\NOPE\\",
                           "~BACKUP C:\\TREE\\NOPE\\", "~RESTORE C:\\NOPE\\", "~DEL C:\\NOPE\\ ALL"}) {
    EXPECT_EQ(run(line), 1) << line;
    EXPECT_THAT(machine->log(), HasSubstr("Path not Found")) << line;
  }
  EXPECT_EQ(run("~DIR C:\\TREE\\DI.X\\"), 0) << machine->log();
  EXPECT_THAT(machine->log(), HasSubstr(listed("FILENAM.AB")));
}

TEST_F(Crossings, ARestoreFromWildcardDirectoriesIsRefused) {
  EXPECT_EQ(run("~RESTORE C:\\T*\\F"), 9) << machine->log();
  EXPECT_EQ(machine->log(), "Wildcards not permitted in path name\r\nInvalid Parameter\r\n");
}

// A deleted file's record kept for its settings alone goes when the settings go back to the default.
TEST_F(Crossings, ADeletedRecordLeftWithNothingToKeepIsRemoved) {
  ASSERT_EQ(run("~SET C:\\TREE\\FILEN /G4"), 0) << machine->log();
  ASSERT_EQ(run("DEL C:\\TREE\\FILEN"), 0);
  ASSERT_EQ(run("~DIR C:\\TREE\\FILEN"), 0);
  EXPECT_THAT(machine->log(), HasSubstr(listed("FILEN")));
  ASSERT_EQ(run("~SET C:\\TREE\\*.* /G1"), 0) << machine->log();
  EXPECT_THAT(machine->log(), HasSubstr(listed("FILEN") + " Set Gens=1"));
  EXPECT_EQ(run("~ZAUDIT"), 0) << machine->log();
  EXPECT_EQ(run("~DIR C:\\TREE\\FILEN"), 0);
  EXPECT_THAT(machine->log(), Not(HasSubstr(listed("FILEN"))));
}

TEST_F(Crossings, ANewNameAloneRenamesTheFileWhereItLies) {
  ASSERT_EQ(run("CD \\TREE\\D"), 0);
  ASSERT_EQ(run("~REN C:\\TREE\\FI.A NEW.A"), 0) << machine->log();
  EXPECT_THAT(machine->log(), HasSubstr("C:\\TREE\\FI.A Renamed"));
  EXPECT_TRUE(fs::exists(host("C:\\TREE\\NEW.A")));
  EXPECT_FALSE(fs::exists(host("C:\\TREE\\D\\NEW.A")));
  EXPECT_EQ(run("~ZAUDIT"), 0) << machine->log();
}

// DOS opens the device for CON.TXT or NUL.DAT, so neither the scan nor the monitor may take it for a file.
TEST_F(Crossings, DeviceNamesWithAnExtensionAreTheDevice) {
  ASSERT_EQ(run("ECHO to the console > C:\\MAIL\\CON.TXT"), 0);
  EXPECT_THAT(machine->log(), HasSubstr("to the console"));
  ASSERT_EQ(run("ECHO to nowhere > C:\\MAIL\\NUL.DAT"), 0);
  ASSERT_EQ(run("COPY C:\\TREE\\F C:\\MAIL\\AUX.LOG"), 0);
  EXPECT_EQ(run("~DIR C:\\MAIL"), 0);
  for (const char* name : {"CON.TXT", "NUL.DAT", "AUX.LOG", "PRN.LOG"})
    EXPECT_THAT(machine->log(), Not(HasSubstr(listed(name)))) << name;
  EXPECT_EQ(run("~ZAUDIT"), 0) << machine->log();
  (void)run("~XAUDIT");
  EXPECT_THAT(machine->log(), Not(HasSubstr("PRN.LOG")));
}

// A removed directory keeps its record while files in it are kept for their backups. A directory
// renamed to its name takes them in: a name both hold keeps the removed file's generation as its older.
TEST_F(Crossings, ADirectoryTakesTheNameOfARemovedOneWithItsKeptFiles) {
  for (const char* line :
       {"MD C:\\WORK", "MD C:\\WORK\\SUB", "ECHO kept > C:\\WORK\\KEPT.TXT",
        "ECHO old both > C:\\WORK\\BOTH.TXT", "ECHO deep > C:\\WORK\\SUB\\DEEP.TXT", "~BACKUP C:\\WORK /S",
        "DEL C:\\WORK\\SUB\\DEEP.TXT", "RD C:\\WORK\\SUB", "DEL C:\\WORK\\KEPT.TXT", "DEL C:\\WORK\\BOTH.TXT",
        "RD C:\\WORK", "MD C:\\DATA", "ECHO new both > C:\\DATA\\BOTH.TXT", "~BACKUP C:\\DATA"})
    ASSERT_EQ(run(line), 0) << line << "\n" << machine->log();

  ASSERT_EQ(run("~REN C:\\DATA C:\\WORK"), 0) << machine->log();
  EXPECT_THAT(machine->log(), HasSubstr("C:\\DATA Renamed"));
  for (const char* audit : {"~ZAUDIT", "~VAUDIT"}) EXPECT_EQ(run(audit), 0) << machine->log();
  EXPECT_EQ(machine->read("C:\\WORK\\BOTH.TXT"), "new both \r\n");

  ASSERT_EQ(run("~RESTORE C:\\WORK /S"), 0) << machine->log();
  EXPECT_EQ(machine->read("C:\\WORK\\KEPT.TXT"), "kept \r\n");
  EXPECT_EQ(machine->read("C:\\WORK\\SUB\\DEEP.TXT"), "deep \r\n");
  ASSERT_EQ(run("~RESTORE C:\\WORK\\BOTH.TXT /G2 /RY"), 0) << machine->log();
  EXPECT_EQ(machine->read("C:\\WORK\\BOTH.TXT"), "old both \r\n");
  EXPECT_EQ(run("~ZAUDIT"), 0) << machine->log();
}

// While one directory's files are written, the files of the directories after it are decoded ahead: a
// stream that does not decode whole still fails in its own directory's turn, and alone.
TEST_F(Crossings, AStreamDecodedAheadOfItsDirectoryFailsInItsTurnAndAlone) {
  std::map<std::string, std::string> files;
  for (const std::string& directory : DIRECTORIES) {
    for (int note = 0; note < 3; ++note) {
      std::string text;
      for (int line = 0; line < 300; ++line)
        text += directory + " note " + std::to_string(line * note) + "\r\n";
      files["C:\\AHEAD\\" + directory + "\\NOTE" + std::to_string(note) + ".TXT"] = text;
    }
  }
  // Made through DOS, so that the monitor catalogues them.
  ASSERT_EQ(machine->run_as("MAKER",
                            [&](platform::Process& process) {
                              (void)process.calls().make_directory("C:\\AHEAD");
                              for (const std::string& directory : DIRECTORIES)
                                (void)process.calls().make_directory("C:\\AHEAD\\" + directory);
                              for (const auto& [path, bytes] : files) {
                                auto handle = process.calls().create(path);
                                if (!handle) return 1;
                                const auto written = process.calls().write(*handle, bytes);
                                if (!process.calls().close(*handle) || !written || *written != bytes.size())
                                  return 1;
                              }
                              return 0;
                            }),
            0);
  ASSERT_EQ(run("~BACKUP C:\\AHEAD /S"), 0) << machine->log();
  ASSERT_EQ(run("~EVICT C:\\AHEAD /S"), 0) << machine->log();
  // The piece written last loses its second half.
  machine->insert('A', "blank01.img");
  ASSERT_EQ(machine->run_as("DAMAGE",
                            [](platform::Process& process) {
                              std::array<std::uint8_t, sizeof(platform::FindData)> dta{};
                              (void)process.calls().set_dta(dta);
                              int last = 0;
                              for (auto found = process.calls().find_first("A:\\~ZOLVE\\*.*", 0); found;
                                   found = process.calls().find_next()) {
                                platform::FindData data;
                                std::memcpy(&data, dta.data(), sizeof data);
                                last = std::max(last, std::atoi(std::string(data.name_view()).c_str()));
                              }
                              const std::string piece = "A:\\~ZOLVE\\" + std::to_string(last);
                              auto handle = process.calls().open(piece, 2);
                              if (!handle) return 1;
                              const auto end = process.calls().seek(*handle, 0, platform::SeekFrom::end);
                              if (!end || *end < 2) return 1;
                              (void)process.calls().seek(*handle, static_cast<std::int32_t>(*end / 2),
                                                         platform::SeekFrom::start);
                              const auto cut =
                                  process.calls().write(*handle, std::span<const std::uint8_t>());
                              return process.calls().close(*handle) && cut ? 0 : 1;
                            }),
            0);

  EXPECT_EQ(run("~RESTORE C:\\AHEAD /S /CY"), 1) << machine->log();
  // Each file's line, in the order they came: each directory's together, the broken file's among them.
  const std::string log = machine->log();
  std::vector<std::pair<std::size_t, std::string>> lines;
  std::string broken;
  for (const auto& [path, bytes] : files) {
    const std::size_t restored = log.find(path + " Restored");
    const std::size_t failed = log.find(path + " Read error 30, Cannot restore");
    ASSERT_NE(restored == std::string::npos, failed == std::string::npos) << path << "\n" << log;
    if (failed != std::string::npos) {
      broken = path;
      EXPECT_EQ(host_size(path), 0u) << path;
    } else {
      EXPECT_EQ(machine->read(path), bytes) << path;
    }
    lines.emplace_back(std::min(restored, failed), path.substr(0, path.rfind('\\')));
  }
  ASSERT_FALSE(broken.empty()) << log;
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> turns;
  for (const auto& [at, directory] : lines)
    if (turns.empty() || turns.back() != directory) turns.push_back(directory);
  EXPECT_EQ(turns.size(), DIRECTORIES.size()) << log;
  EXPECT_NE(turns.front(), broken.substr(0, broken.rfind('\\')))
      << "the broken file was in the first directory";
}

// A run stopped on its way from a full disk to the next leaves the full one holding a piece that no
// generation owns. The next run gives that space back and writes there again, rather than asking for a
// new disk while the pool has room.
TEST_F(Crossings, TheSpaceAStoppedRunLeftIsUsedBeforeANewDiskIsAskedFor) {
  machine->name_pool_disk(2, "blank02.img");
  machine->enrol("blank02.img");
  const std::string noise = noise_of_size(1'600'000);  // more than one diskette holds
  write_host_file(host("C:\\BIG\\NOISE.BIN"), noise);
  // The first write after the run asked for disk 2: disk 1 is full of the file's first piece.
  stop_at_first_write_after("~EVICT C:\\BIG\\NOISE.BIN", "Please mount ~ZOLVE    2", 2);

  machine->boot();
  EXPECT_EQ(run("~EVICT C:\\BIG\\NOISE.BIN"), 0) << machine->log();
  EXPECT_THAT(machine->log(), Not(HasSubstr("No more Simplex")));
  expect_clean_and_whole("C:\\BIG\\NOISE.BIN", noise);
}

// A run stopped after it filled the only disk of the pool, on its way to asking for a new one, leaves
// the disk full of a piece that no generation owns: the next run gives that space back before it looks
// for a disk with room, and does not refuse as though the pool were full.
TEST_F(Crossings, ARunStartsOnTheSpaceAStoppedRunLeftOnTheOnlyDisk) {
  const std::string noise = noise_of_size(1'600'000);  // more than the diskette holds
  write_host_file(host("C:\\BIG\\NOISE.BIN"), noise);
  write_host_file(host("C:\\BIG\\NOTE.TXT"), "a short note\r\n");
  // The first write after the pool ran out: disk 1 is full of the file's first piece.
  stop_at_first_write_after("~EVICT C:\\BIG\\NOISE.BIN", "No more Simplex", 1);

  machine->boot();
  EXPECT_EQ(run("~BACKUP C:\\BIG\\NOTE.TXT"), 0) << machine->log();
  EXPECT_THAT(machine->log(), Not(HasSubstr("No disks available")));
  expect_clean_and_whole("C:\\BIG\\NOISE.BIN", noise);
}

}  // namespace
