#pragma once
// A whole machine as `zolve new` makes it, booted in the test's own process so that every disk sits
// behind a faulty volume: the sweep cuts the power in the middle of a program, boots again and looks
// at what is left. Each boot is a new PC and a new DOS over the same folder and diskette images, and
// runs AUTOEXEC.BAT, so the monitor starts as it does at every boot.
//
// The operator at the keyboard types the keys a case gives first; after them it answers each
// "Please mount" of a utility or of the monitor's popup by putting the asked-for pool disk in the
// drive, and presses Enter at anything else, up to a limit past which it is the end of input.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "faulty_volume.h"
#include "platform/dos/process.h"
#include "platform/pc/pc.h"

namespace platform {
class Dos;
}

namespace system_testing {

class SweepMachine {
 public:
  // A new machine at `root`, an empty or missing folder.
  static void make(const std::filesystem::path& root);
  // The machine at `root`, not yet booted.
  explicit SweepMachine(std::filesystem::path root);
  ~SweepMachine();

  // Boots: DOS and AUTOEXEC.BAT. A machine already up is shut down first, as by the power switch.
  void boot();
  void shut_down();
  // Installs the system from the installation diskette, answering as a new user does, and boots
  // with the monitor; false when the installation failed.
  bool install();
  // Enrols the diskette of the shelf in drive A: into the pool.
  void enrol(const std::string& image);
  // Runs one command line at the prompt, as `zolve run` does; its exit code.
  int run(std::string_view line, std::string_view keys = {});
  // Runs code as a program of that name, with the monitor watching; its exit code.
  int run_as(const std::string& name, const std::function<int(platform::Process&)>& body);
  // A file's bytes as a program reads them through DOS, the monitor passing, or nothing when the
  // open or a read fails.
  std::optional<std::string> read(const std::string& dos_path);

  // Diskettes: an image of the shelf by its file name, and the pool disk a label number names.
  void insert(char drive, const std::string& image);
  void eject(char drive) { inserted_.erase(drive); }
  void name_pool_disk(int label, const std::string& image) { pool_[label] = image; }
  // When the console next shows `asked`, the operator puts the image in the drive (none: leaves the
  // drive alone) and answers with the key.
  void when_asked(std::string asked, char drive, std::string image, char key = '\r') {
    asked_.push_back({std::move(asked), drive, std::move(image), key});
  }
  std::filesystem::path folder() const { return root_ / "C"; }
  std::filesystem::path shelf() const { return root_ / "shelf"; }

  const std::string& log() const { return log_text_; }
  void clear_log() { log_text_.clear(); }

  WriteFaults faults;

 private:
  class Operator;
  struct Log;
  std::shared_ptr<platform::Volume> diskette_in(char drive);

  std::filesystem::path root_;
  std::map<char, std::string> inserted_;
  struct Opened {
    std::string image;
    std::shared_ptr<platform::Volume> volume;
  };
  std::map<char, Opened> opened_;  // the volume of each diskette drive, for this boot
  std::map<int, std::string> pool_;
  struct Asked {
    std::string text;
    char drive;
    std::string image;
    char key;
  };
  std::vector<Asked> asked_;
  std::string log_text_;  // what the console showed, the popup's rows included
  std::unique_ptr<Log> log_;
  std::unique_ptr<Operator> operator_;
  std::unique_ptr<platform::Pc> pc_;
  std::unique_ptr<platform::Dos> dos_;
};

}  // namespace system_testing
