#pragma once
// One machine for the run's tests: C: with an installation in C:\~ZOLVE, a catalogue of the files the test
// wrote, a stand-in monitor that holds the control files and the catalogue open (its shared block, its
// control block and its answer to the installation check, as the utilities meet the real one), pool
// diskettes on a shelf, and an operator who answers every mount prompt by putting the asked-for diskette
// in the drive, unless the test tells it otherwise.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "test_machine.h"

namespace evict::testing {

inline constexpr std::uint32_t POOL_SERIAL = 0x5A4F4C56;

struct PlannedFile {
  std::string path;  // "C:\DIR\NAME.EXT"
  std::string bytes;
  std::uint32_t accdt = 0;
  std::uint8_t flags = 0;
  std::uint8_t backmax = 1;
  std::uint8_t attributes = 0;
};

class RunMachine : public ::testing::Test {
 protected:
  explicit RunMachine(testing_support::TestMachineOptions options = {});
  ~RunMachine() override;

  // Writes the files and catalogues them; then the monitor comes up.
  void files(const std::vector<PlannedFile>& planned);
  // Enrols a blank diskette (a duplex pair makes two) and gives its label number.
  // An image made elsewhere (a FAT16 disk for a benchmark) may be given for a simplex disk.
  int enrol(bool duplex = false, char drive = 'A', const std::filesystem::path& made_elsewhere = {});
  void insert(int label) { pc.insert('A', shelf_.at(label)); }
  std::filesystem::path image(int label) const { return shelf_.at(label); }

  // Runs C:\~ZOLVE\~EVICT.EXE or ~BACKUP.EXE with the command tail, and gives its exit code.
  int evict(std::string_view tail);
  int backup(std::string_view tail);

  formats::TCatRec record(const std::string& path);
  formats::TBackupsHeader backups_header();
  formats::TBackupRec piece(std::uint32_t number);
  formats::TDiskRec disk(std::uint32_t slot);
  // The bytes of a piece file on a pool diskette.
  std::string piece_file(int label, std::uint16_t number);
  // The file's data read back from its newest generation: the pieces joined, decoded when compressed.
  std::string restored(const std::string& path);
  std::string log() const { return pc.screen_log(); }
  int prompts() const { return prompts_; }

  // What the operator does at the nth mount prompt (from 1): by default puts the wanted disk in.
  enum class Answer { wanted_disk, ctrl_c, other_disk, empty_drive };
  std::map<int, Answer> answers;
  std::map<int, int> other_disk;  // the label put in for Answer::other_disk
  // Blank diskettes at hand for the prompts of ~ENROL (the real one, once a test puts it in the table of
  // programs): the user names drive A, puts one in at each prompt, and presses Ctrl-C when none is left.
  int blanks = 0;

  testing_support::TestMachine pc;

 private:
  class Operator;
  std::uint16_t dirnum_of(const std::string& directory, bool make);
  int run_program(const std::string& name, std::string_view tail);

  std::unique_ptr<Operator> operator_;
  std::map<int, std::filesystem::path> shelf_;
  std::map<std::string, std::uint16_t> directories_;
  std::vector<formats::TCatRec> pending_records_;
  int prompts_ = 0;
  bool monitor_up_ = false;
};

}  // namespace evict::testing
