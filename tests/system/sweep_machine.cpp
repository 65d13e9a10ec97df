/*
 * Puts a PC and a DOS together over a folder and diskette images, and runs programs on them while
 * a simulated operator answers the keyboard. Console text flows through the screen observer into
 * log_text_, and the key source searches that text to choose the disk to put in and the key to
 * press. Putting in a disk only changes inserted_; the drive callbacks look there when DOS asks
 * for a volume. Shutting down drops DOS, the PC and the opened volumes, but keeps the log, the
 * inserted disks and the waiting answers.
 */
#include "sweep_machine.h"

#include <array>
#include <deque>
#include <stdexcept>

#include "host/machine_folder.h"
#include "host/programs.h"
#include "platform/disk/fat_volume.h"
#include "platform/disk/folder_volume.h"
#include "platform/dos/dos.h"
#include "platform/shell/shell.h"

namespace system_testing {

namespace fs = std::filesystem;
using namespace platform;

namespace {

constexpr std::uint32_t HARD_DISK_SERIAL = 0x1C2D3E4F;
constexpr int KEYS_PER_RUN = 400;  // past these the operator is gone: the end of input

std::shared_ptr<Volume> open_hard_disk(const fs::path& folder) {
  FolderOptions options;
  options.root = folder;
  options.serial = HARD_DISK_SERIAL;
  auto volume = open_folder_volume(options);
  if (!volume) throw std::runtime_error("cannot open " + folder.string());
  return std::move(*volume);
}

std::shared_ptr<Volume> open_image(const fs::path& image) {
  auto volume = open_fat_image(image, platform::FatOpen::mount);
  if (!volume) return nullptr;
  return std::move(*volume);
}

}  // namespace

struct SweepMachine::Log : ScreenObserver {
  explicit Log(std::string& text) : text(text) {}
  void teletype(std::string_view shown) override { text += shown; }
  // Each write of cells gets a line end, so separate rows do not run together; teletype text is
  // joined as it comes, so a prompt shown in pieces is still found whole.
  void cells_written(int, int, std::string_view shown) override { (text += shown) += "\n"; }
  void before_key_wait() override {}
  void popup(bool) override {}
  std::string& text;
};

class SweepMachine::Operator : public KeySource {
 public:
  explicit Operator(SweepMachine& machine) : machine_(machine) {}
  void start(std::string_view keys) {
    scripted_.assign(keys.begin(), keys.end());
    given_ = 0;
    // A cleared log starts the search for prompts again from its beginning.
    seen_ = std::min(seen_, machine_.log_text_.size());
    asked_seen_ = std::min(asked_seen_, machine_.log_text_.size());
  }
  std::optional<Key> wait_key() override {
    // Scripted keys count too: after 400 keys, the 401st wait returns none.
    if (++given_ > KEYS_PER_RUN) return std::nullopt;
    if (!scripted_.empty()) {
      const char next = scripted_.front();
      scripted_.pop_front();
      return key_for_character(static_cast<std::uint8_t>(next));
    }
    // The disk goes in before the key is returned, as the program may read the drive at once. A
    // when_asked() rule comes second, so its image replaces a pool disk put in the same drive.
    mount_what_is_asked();
    return key_for_character(static_cast<std::uint8_t>(answer_what_is_asked()));
  }

 private:
  // "Please mount ~ZOLVE    3 on A:" from a utility, "Please Mount ~ZOLVE    3 on A:" in the popup.
  void mount_what_is_asked() {
    const std::string& log = machine_.log_text_;
    std::size_t last = std::string::npos;
    for (const std::string_view asked : {"Please mount ", "Please Mount "}) {
      const std::size_t at = log.rfind(asked, log.size());
      // Only the later of the two spellings counts, and only from seen_ on, so a prompt already
      // served does not put its disk in again.
      if (at != std::string::npos && at >= seen_ && (last == std::string::npos || at > last)) last = at;
    }
    if (last == std::string::npos) return;
    seen_ = last + 1;
    // Both prompts are 13 characters long, and the rest is read by column: in "~ZOLVE    3 on A:"
    // columns 6 to 10 give label 3, 11 to 14 are " on " and 15 is the drive.
    const std::string_view rest = std::string_view(log).substr(last + 13);
    if (rest.size() < 15 || rest.substr(11, 4) != " on ") return;
    const int label = std::atoi(std::string(rest.substr(6, 5)).c_str());
    const auto image = machine_.pool_.find(label);
    if (image != machine_.pool_.end()) machine_.insert(rest[15], image->second);
  }

  char answer_what_is_asked() {
    auto& asked = machine_.asked_;
    // The first rule, in the order added, whose text has appeared since the last match is used
    // once and removed. A rule whose text does not appear stays for later runs.
    for (auto rule = asked.begin(); rule != asked.end(); ++rule) {
      if (machine_.log_text_.find(rule->text, asked_seen_) == std::string::npos) continue;
      asked_seen_ = machine_.log_text_.size();
      if (rule->drive != 0) machine_.insert(rule->drive, rule->image);
      const char key = rule->key;
      asked.erase(rule);
      return key;
    }
    return '\r';
  }

  SweepMachine& machine_;
  std::size_t asked_seen_ = 0;
  std::deque<char> scripted_;
  int given_ = 0;
  std::size_t seen_ = 0;
};

void SweepMachine::make(const fs::path& root) {
  (void)host::make_machine(root, {});
}

SweepMachine::SweepMachine(fs::path root)
    : root_(std::move(root)),
      log_(std::make_unique<Log>(log_text_)),
      operator_(std::make_unique<Operator>(*this)) {
  inserted_['A'] = "install.img";
}

SweepMachine::~SweepMachine() {
  shut_down();
}

void SweepMachine::shut_down() {
  // DOS was built on *pc_, so it goes first. boot() also passes through here and disarms the
  // faults, so a test arms them after booting.
  dos_.reset();
  pc_.reset();
  opened_.clear();
  faults.lose_uncommitted();
  faults.disarm();
}

void SweepMachine::boot() {
  shut_down();
  pc_ = std::make_unique<Pc>();
  pc_->screen.set_observer(log_.get());
  pc_->keyboard.set_source(operator_.get());
  dos_ = std::make_unique<Dos>(*pc_, host::find_program);
  const fs::path c = folder();
  dos_->attach_drive('C', Drive{true, [volume = faulty_volume(
                                           open_hard_disk(c), faults, [c] { return open_hard_disk(c); },
                                           "C:")] { return volume; }});
  // Unlike C:, which keeps one volume for the whole boot, these drives ask diskette_in() at each
  // call, so a disk changed while a program runs is noticed.
  for (const char letter : {'A', 'B'})
    dos_->attach_drive(letter, Drive{false, [this, letter] { return diskette_in(letter); }});
  operator_->start("");
  ProgramImage shell{[](Process& process) { return shell_main(process); }, {}};
  (void)dos_->start("C:\\COMMAND.COM", shell, " /P /C REM");
}

// A drive opens the image anew whenever another one was put in, as a drive notices a change.
std::shared_ptr<Volume> SweepMachine::diskette_in(char drive) {
  Opened& opened = opened_[drive];
  const auto inserted = inserted_.find(drive);
  if (inserted == inserted_.end()) return nullptr;
  // The entry changes only after a successful open, so an image that fails to open is tried again
  // at the next call.
  if (opened.image != inserted->second || !opened.volume) {
    const fs::path image = shelf() / inserted->second;
    auto volume = open_image(image);
    if (!volume) return nullptr;
    opened = {inserted->second, faulty_volume(
                                    volume, faults, [image] { return open_image(image); }, inserted->second)};
  }
  return opened.volume;
}

void SweepMachine::insert(char drive, const std::string& image) {
  inserted_[drive] = image;
}

bool SweepMachine::install() {
  boot();
  const bool installed = run("A:\\~INSTALL", "y\n\ny\ny\n") == 0;
  boot();
  return installed;
}

void SweepMachine::enrol(const std::string& image) {
  insert('A', image);
  // The rule must be in place before run(), which returns only when the program has ended. Drive 0
  // leaves the disk alone, and character 3 is Ctrl-C.
  when_asked("Disk(s) Catalogued", 0, "", '\x03');
  (void)run("~ENROL A:", "\n");
}

int SweepMachine::run(std::string_view line, std::string_view keys) {
  if (!dos_) boot();
  operator_->start(keys);
  ProgramImage shell{[](Process& process) { return shell_main(process); }, {}};
  // The shell that ran AUTOEXEC.BAT is gone, and its PATH with it: the system's programs are named in full.
  const std::string program = line.starts_with('~') ? "C:\\~ZOLVE\\" : "";
  // For "~ENROL A:" the shell gets " /C C:\~ZOLVE\~ENROL A:"; a line without the leading tilde
  // goes through unchanged.
  return dos_->start("C:\\COMMAND.COM", shell, " /C " + program + std::string(line));
}

int SweepMachine::run_as(const std::string& name, const std::function<int(Process&)>& body) {
  if (!dos_) boot();
  operator_->start("");
  return dos_->start("C:\\" + name + ".EXE", ProgramImage{body, {}}, "");
}

std::optional<std::string> SweepMachine::read(const std::string& dos_path) {
  std::optional<std::string> contents;
  (void)run_as("CHECK", [&](Process& process) {
    auto handle = process.calls().open(dos_path, OPEN_READ);
    if (!handle) return 1;
    std::string bytes;
    std::array<std::uint8_t, 4096> chunk{};
    while (true) {
      auto count = process.calls().read(*handle, chunk);
      if (!count) break;
      // Only a read of 0 bytes, the end of the file, sets the result, so a failure midway gives
      // nothing instead of a part. An empty file gives an empty string.
      if (*count == 0) {
        contents = std::move(bytes);
        break;
      }
      bytes.append(reinterpret_cast<const char*>(chunk.data()), *count);
    }
    (void)process.calls().close(*handle);
    return 0;
  });
  return contents;
}

}  // namespace system_testing
