/*
 * Puts a simulated PC and its DOS on top of a temporary host folder and lets a test work with them
 * as a user would. What must outlive a restart, namely programs, hard disk letters and inserted
 * diskettes, is kept in the fixture, and make_dos() builds a new DOS from it. File access from
 * tests goes through run_as(), so it takes the same DOS calls as the programs under test. The
 * destructor drops DOS first and then deletes the folder.
 */
#include "test_machine.h"

#include <unistd.h>
#include <deque>
#include <stdexcept>

#include "platform/disk/fat_volume.h"
#include "platform/disk/folder_volume.h"
#include "platform/dos/program_file.h"

namespace testing_support {

namespace fs = std::filesystem;
using namespace platform;

namespace {

fs::path make_root() {
  std::string pattern = (fs::temp_directory_path() / "zolve-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place with a unique name, so machines in parallel test runs do
  // not share a folder.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

Drive fixed_drive(const fs::path& folder, const TestMachineOptions& options) {
  FolderOptions folder_options;
  folder_options.root = folder;
  folder_options.cluster_size = options.cluster;
  folder_options.size_limit = options.size_limit;
  folder_options.serial = 0x1C2D3E4F;
  auto volume = open_folder_volume(folder_options);
  if (!volume) throw std::runtime_error("cannot open the folder as a volume");
  std::shared_ptr<Volume> shared = std::move(*volume);
  // The volume is opened once and each call of the opener returns that same object, so the drive
  // keeps its state for as long as the Drive lives.
  return Drive{true, [shared] { return shared; }};
}

}  // namespace

class TestMachine::ScriptedKeys : public KeySource {
 public:
  std::optional<Key> wait_key() override {
    // With no scripted answer left the wait yields no key instead of blocking the test.
    if (keys_.empty()) return std::nullopt;
    const Key key = keys_.front();
    keys_.pop_front();
    return key;
  }
  std::deque<Key> keys_;
};

void TestMachine::answer(std::string_view keys) {
  for (const char c : keys) answers_->keys_.push_back(key_for_character(static_cast<std::uint8_t>(c)));
}

TestMachine::TestMachine(TestMachineOptions options)
    : options_(std::move(options)), root_(make_root()), answers_(std::make_unique<ScriptedKeys>()) {
  pc.screen.set_observer(&log_);
  pc.keyboard.set_source(answers_.get());
  fs::create_directories(root_ / "C");
  make_dos();
}

void TestMachine::make_dos() {
  dos = std::make_unique<Dos>(
      pc,
      [this](std::string_view name) -> const ProgramImage* {
        // The name comes from the program file being started; null tells DOS that the table has no
        // such program.
        const auto found = programs_.find(std::string(name));
        return found == programs_.end() ? nullptr : &found->second;
      },
      options_.dos);
  dos->attach_drive('C', fixed_drive(root_ / "C", options_));
  // Added hard disks get default options, so the size limit and cluster size chosen by the test
  // apply to C: alone.
  for (const char drive : hard_disks_) dos->attach_drive(drive, fixed_drive(folder(drive), {}));
  // insert() writes to diskettes_, so the loop walks a copy.
  const std::map<char, fs::path> diskettes = diskettes_;
  for (const auto& [drive, image] : diskettes) insert(drive, image);
}

void TestMachine::restart() {
  // The old DOS must be gone before its successor is built on the same PC and folders.
  dos.reset();
  make_dos();
}

TestMachine::~TestMachine() {
  dos.reset();
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path TestMachine::folder(char drive) const {
  return root_ / std::string(1, drive);
}

void TestMachine::add_hard_disk(char drive) {
  fs::create_directories(folder(drive));
  hard_disks_.push_back(drive);
  dos->attach_drive(drive, fixed_drive(folder(drive), {}));
}

fs::path TestMachine::insert_blank_diskette(char drive, std::uint32_t serial) {
  // The counter goes up first, so the images are diskette1.img, diskette2.img and so on, even when
  // the same drive is used again.
  const fs::path image = root_ / ("diskette" + std::to_string(++diskettes_made_) + ".img");
  if (!make_blank_image(image, DisketteSize::k1440, serial))
    throw std::runtime_error("cannot make a diskette");
  insert(drive, image);
  return image;
}

void TestMachine::insert(char drive, const fs::path& image) {
  diskettes_[drive] = image;
  // The drive opens the image anew whenever another one was put in.
  auto current = std::make_shared<std::pair<fs::path, std::shared_ptr<Volume>>>();
  // The lookup happens at each access, not at insertion, so eject() needs no call into DOS: the
  // erased entry makes the drive answer with no volume. An unchanged image keeps its open volume.
  dos->attach_drive(drive, Drive{false, [this, drive, current]() -> std::shared_ptr<Volume> {
                                   const auto inserted = diskettes_.find(drive);
                                   if (inserted == diskettes_.end()) return nullptr;
                                   if (current->first != inserted->second || !current->second) {
                                     auto opened = open_fat_image(inserted->second, platform::FatOpen::mount);
                                     if (!opened) return nullptr;
                                     *current = {inserted->second, std::move(*opened)};
                                   }
                                   return current->second;
                                 }});
}

void TestMachine::eject(char drive) {
  diskettes_.erase(drive);
}

void TestMachine::add_program(const std::string& name, std::function<int(Process&)> main) {
  programs_[name] = ProgramImage{std::move(main), {}};
}

void TestMachine::add_program(const std::string& name, ProgramImage image) {
  programs_[name] = std::move(image);
}

void TestMachine::install_program(const std::string& dos_path, const std::string& name,
                                  std::uint16_t image_paragraphs) {
  const auto bytes = make_program_file({name, "95/12/12", image_paragraphs});
  write(dos_path, std::string(bytes.begin(), bytes.end()));
}

void TestMachine::install_program(const std::string& dos_path, const std::string& name) {
  const auto bytes = make_program_file({name, "95/12/12"});
  write(dos_path, std::string(bytes.begin(), bytes.end()));
}

int TestMachine::run_as(const std::string& name, const std::function<int(Process&)>& body) {
  // The image is handed over directly, so the program needs neither a file on C: nor an entry in
  // the table.
  return dos->start("C:\\" + name + ".EXE", ProgramImage{body, {}}, "");
}

void TestMachine::write(const std::string& dos_path, std::string_view bytes) {
  const int result = run_as("TEST", [&](Process& process) {
    auto handle = process.calls().create(dos_path);
    if (!handle) throw std::runtime_error("cannot create " + dos_path);
    auto written = process.calls().write(*handle, bytes);
    (void)process.calls().close(*handle);
    // A short write, as on a full disk, counts as failure and makes write() throw after the handle
    // has been closed.
    return written && *written == bytes.size() ? 0 : 1;
  });
  if (result != 0) throw std::runtime_error("cannot write " + dos_path);
}

std::string TestMachine::read(const std::string& dos_path) {
  std::string contents;
  run_as("TEST", [&](Process& process) {
    auto handle = process.calls().open(dos_path, OPEN_READ);
    if (!handle) throw std::runtime_error("cannot open " + dos_path);
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
      // Reads go in chunks of up to 4096 bytes; a file of 5000 bytes comes as 4096 and 904, and
      // then a count of 0 ends the loop.
      auto count = process.calls().read(*handle, chunk);
      if (!count || *count == 0) break;
      contents.append(reinterpret_cast<const char*>(chunk.data()), *count);
    }
    (void)process.calls().close(*handle);
    return 0;
  });
  return contents;
}

bool TestMachine::exists(const std::string& dos_path) {
  bool found = false;
  run_as("TEST", [&](Process& process) {
    // Existence means that DOS can give the attributes, so the file is never opened.
    found = static_cast<bool>(process.calls().get_attributes(dos_path));
    return 0;
  });
  return found;
}

}  // namespace testing_support
