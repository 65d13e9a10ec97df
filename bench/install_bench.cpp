// How long an installation takes on a big drive: 50,000 files in 800 directories in a temporary folder
// that serves as C:, beside `find -ls` on the same folder, and the process's peak memory. The
// installation is the whole flow, answered by typed keys: the programs copied from the diskette, the
// control files, the catalogue built by walking the drive, the parameter file and AUTOEXEC.BAT.

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "install/installer.h"
#include "measure.h"
#include "platform/disk/fat_volume.h"
#include "platform/disk/folder_volume.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int DIRECTORIES = 800;
constexpr int FILES = 50'000;
constexpr int TOP_LEVEL = 40;  // each with 19 directories below it

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The drive: 40 directories at the top, 19 in each of them, and the files spread over all 800.
void make_drive(const fs::path& root) {
  std::vector<fs::path> directories;
  for (int top = 0; top < TOP_LEVEL; ++top) {
    const fs::path parent = root / ("DIR" + std::to_string(top));
    fs::create_directory(parent);
    directories.push_back(parent);
    for (int sub = 0; sub < DIRECTORIES / TOP_LEVEL - 1; ++sub) {
      directories.push_back(parent / ("SUB" + std::to_string(sub)));
      fs::create_directory(directories.back());
    }
  }
  for (int file = 0; file < FILES; ++file)
    write_file(
        directories[static_cast<std::size_t>(file % DIRECTORIES)] / ("F" + std::to_string(file) + ".DAT"),
        "data");
  write_file(root / "AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\DOS;C:\\~ZOLVE\r\n");
  write_file(root / "CONFIG.SYS", "FILES=30\r\n");
}

platform::Drive folder_drive(const fs::path& root) {
  platform::FolderOptions options;
  options.root = root;
  auto volume = platform::open_folder_volume(options);
  if (!volume) throw std::runtime_error("cannot open the folder as a drive");
  std::shared_ptr<platform::Volume> shared = std::move(*volume);
  return {true, [shared] { return shared; }};
}

platform::Drive diskette_drive(const fs::path& image) {
  if (!platform::make_blank_image(image, platform::DisketteSize::k1440, 0x1234'5678))
    throw std::runtime_error("cannot make the diskette");
  auto volume = platform::open_fat_image(image);
  if (!volume) throw std::runtime_error("cannot open the diskette");
  std::shared_ptr<platform::Volume> shared = std::move(*volume);
  return {false, [shared] { return shared; }};
}

// The installation diskette: a few program files and their list.
void write_diskette(platform::Dos& dos) {
  dos.start("A:\\SETUP.EXE",
            platform::ProgramImage{[](platform::Process& process) {
                                     std::string list;
                                     for (const std::string name : {"~ZOLVE", "~RESIDE", "~INSTALL"}) {
                                       const auto bytes = platform::make_program_file({name, "95/12/12"});
                                       auto handle = process.calls().create("A:\\" + name + ".EXE");
                                       if (!handle) return 1;
                                       (void)process.calls().write(*handle, bytes);
                                       (void)process.calls().close(*handle);
                                       list += name + ".EXE\r\n";
                                     }
                                     auto handle = process.calls().create("A:\\ZLVFILES.LST");
                                     if (!handle) return 1;
                                     (void)process.calls().write(*handle, list);
                                     (void)process.calls().close(*handle);
                                     return 0;
                                   },
                                   {}},
            "");
}

// Keeps the lines the installer shows that report what it did.
class Report : public platform::ScreenObserver {
 public:
  void teletype(std::string_view) override {}
  void cells_written(int, int, std::string_view text) override {
    if (text.find("Processed") != std::string_view::npos || text.find("Complete") != std::string_view::npos ||
        text.find("Error") != std::string_view::npos)
      lines += "  " + std::string(text) + "\n";
  }
  void before_key_wait() override {}
  void popup(bool) override {}
  std::string lines;
};

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "zolve-install-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path root = pattern;
  const fs::path drive = root / "C";
  fs::create_directory(drive);
  std::printf("making %d files in %d directories ...\n", FILES, DIRECTORIES);
  make_drive(drive);

  auto start = std::chrono::steady_clock::now();
  const std::string find = "find '" + drive.string() + "' -ls > /dev/null";
  if (std::system(find.c_str()) != 0) return 2;
  const double find_seconds = seconds_since(start);

  platform::Pc pc;
  Report report;
  pc.screen.set_observer(&report);
  platform::Dos dos(pc, [](std::string_view) -> const platform::ProgramImage* { return nullptr; });
  dos.attach_drive('C', folder_drive(drive));
  dos.attach_drive('A', diskette_drive(root / "install.img"));
  write_diskette(dos);

  // All fixed disks, the default path, AUTOEXEC.BAT changed, and go.
  pc.keyboard.type("Y\n\nY\nY\n");
  start = std::chrono::steady_clock::now();
  const int code = dos.start("A:\\~INSTALL.EXE", platform::ProgramImage{install::installer_main, {}}, "");
  const double install_seconds = seconds_since(start);

  std::printf("%s", report.lines.c_str());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("find -ls:      %8.3f s\n", find_seconds);
  std::printf("installation:  %8.3f s  (%.1f times find -ls, exit code %d)\n", install_seconds,
              install_seconds / find_seconds, code);
  std::printf("peak memory:   %8.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::error_code missing;
  std::printf("catalogue:     %8.1f MB in ~ZOLVE.IDX and ~ZOLVE.DAT\n",
              static_cast<double>(fs::file_size(drive / "~ZOLVE.IDX", missing) +
                                  fs::file_size(drive / "~ZOLVE.DAT", missing)) /
                  1e6);

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return code;
}
