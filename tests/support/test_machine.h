#pragma once
// The one fixture every test tells its story to: a PC with DOS, a temporary folder as C:, diskettes
// made on demand, a table of programs the test fills, and a log of what appeared on the console.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace testing_support {

class ConsoleLog : public platform::ScreenObserver {
 public:
  void teletype(std::string_view text) override { text_ += text; }
  void cells_written(int, int, std::string_view text) override { cells_ += std::string(text) + "\n"; }
  void before_key_wait() override {}
  void popup(bool) override {}

  std::string text_;
  std::string cells_;
};

struct TestMachineOptions {
  platform::DosSettings dos;
  std::optional<std::uint64_t> size_limit;  // of C:
  std::uint32_t cluster = 8192;
};

class TestMachine {
 public:
  explicit TestMachine(TestMachineOptions options = {});
  ~TestMachine();

  platform::Pc pc;
  std::unique_ptr<platform::Dos> dos;

  // The host folder behind a hard disk, and a fresh 1.44 MB diskette in a drive.
  std::filesystem::path folder(char drive = 'C') const;
  void add_hard_disk(char drive);
  std::filesystem::path insert_blank_diskette(char drive, std::uint32_t serial = 0x12345678);
  void insert(char drive, const std::filesystem::path& image);
  void eject(char drive);

  // The machine starts again on the same disks and diskettes: memory, DOS and anything resident are new.
  void restart();

  // Programs the machine can run: a name in a program file, the code in this table.
  void add_program(const std::string& name, std::function<int(platform::Process&)> main);
  // Writes a program file for a program of the table onto a disk.
  void install_program(const std::string& dos_path, const std::string& name);
  // A program that also has a load image (load overlay), and a program file that declares its size.
  void add_program(const std::string& name, platform::ProgramImage image);
  void install_program(const std::string& dos_path, const std::string& name, std::uint16_t image_paragraphs);

  // Runs code as a program named `name` (its owner name, as the monitor sees it), and gives its exit code.
  int run_as(const std::string& name, const std::function<int(platform::Process&)>& body);

  // Files through DOS, as a program named TEST would see them.
  void write(const std::string& dos_path, std::string_view bytes);
  std::string read(const std::string& dos_path);
  bool exists(const std::string& dos_path);

  // What the console showed, as text.
  std::string screen_log() const { return log_.text_; }
  void clear_log() { log_.text_.clear(); }
  void type(std::string_view keys) { pc.keyboard.type(keys); }
  // Keys the user types only when a program waits for one: clearing the type-ahead loses none of them.
  void answer(std::string_view keys);

 private:
  void make_dos();

  TestMachineOptions options_;
  std::vector<char> hard_disks_;
  std::filesystem::path root_;
  std::map<std::string, platform::ProgramImage> programs_;
  std::map<char, std::filesystem::path> diskettes_;
  int diskettes_made_ = 0;  // each blank diskette gets an image of its own
  ConsoleLog log_;
  class ScriptedKeys;
  std::unique_ptr<ScriptedKeys> answers_;
  std::uint16_t shell_psp_ = 0;
};

}  // namespace testing_support
