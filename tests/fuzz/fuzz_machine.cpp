/*
 * Builds the machine that the runs start from, copies it, damages one part of it and runs `zolve`
 * on it. `make_machine` goes through a fixed series of commands in which each step needs the state
 * left by those before it, and `step` stops at the first that fails. `apply_damage` then changes
 * either a file under the machine's root or the command line, depending on the case's target.
 * Commands run with the folder `outside()` as their working folder.
 */
#include "fuzz_machine.h"

#include "host_files.h"

#include <stdexcept>

namespace fuzz {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

ChildResult Machine::zolve(const std::vector<std::string>& arguments, const std::string& keys) const {
  std::vector<std::string> argv = {zolve_.string(), "-m", (root_ / "machine").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_child(argv, outside(), keys, limit_);
}

ChildResult Machine::boot_and_type(const std::function<void()>& when_prompted,
                                   const std::string& keys) const {
  const std::vector<std::string> argv = {zolve_.string(), "-m", (root_ / "machine").string(), "boot"};
  return run_child_at_prompt(argv, outside(), "C:\\>", when_prompted, keys, limit_);
}

// The exit code stays -1 when a run times out or is ended by a signal, so those throw as well. The
// message uses the first and last argument, so the list must not be empty.
void Machine::step(const std::vector<std::string>& arguments, const std::string& keys) const {
  const ChildResult result = zolve(arguments, keys);
  if (result.exit_code != 0) {
    throw std::runtime_error("making the machine: `zolve " + arguments.front() + " " + arguments.back() +
                             "` ended with " + std::to_string(result.exit_code) + ":\n" + result.output);
  }
}

std::vector<fs::path> Machine::drives() const {
  std::vector<fs::path> drives = {root_ / "machine/C", root_ / "ddisk"};
  for (const char* drive : {"machine/A", "machine/B"}) {
    // A diskette drive counts only while its entry is a link; the link is resolved so that the
    // caller gets the place it points to.
    if (fs::is_symlink(root_ / drive)) drives.push_back(fs::canonical(root_ / drive));
  }
  return drives;
}

namespace {

void write_text_file(const fs::path& path, std::size_t size, Random& random) {
  // Whole lines are added until the size is reached, so the file can run over by up to 25 bytes,
  // one less than the longest line.
  std::string text;
  while (text.size() < size) text += "line " + std::to_string(random() % 100000) + " of the ledger\r\n";
  write_file(path, text);
}

}  // namespace

// A machine with ~ZOLVE installed on C: and D:, files backed up and moved out onto a pool diskette,
// and a recovery diskette: what every run starts from.
void make_machine(const Machine& machine) {
  const fs::path& root = machine.root();
  fs::create_directories(machine.outside());
  fs::create_directories(root / "ddisk");
  write_file(machine.outside() / "SENTINEL.TXT", "outside the machine");
  machine.step({"new", "--disk", "D=" + (root / "ddisk").string()});

  // The seed is fixed and the generator's raw output is used, so each machine gets the same file
  // contents. Moving a draw changes every file written after it.
  Random random(12345);
  fs::create_directories(root / "machine/C/DOCS");
  fs::create_directories(root / "machine/C/NOTES");
  fs::create_directories(root / "ddisk/WORK/OLD");
  for (int i = 1; i <= 3; ++i) {
    write_text_file(root / ("machine/C/DOCS/LETTER" + std::to_string(i) + ".TXT"), 30'000, random);
    std::string data(20'000, '\0');
    for (char& c : data) c = static_cast<char>(random());
    write_file(root / ("ddisk/WORK/DATA" + std::to_string(i) + ".BIN"), data);
  }
  for (int i = 1; i <= 40; ++i)
    write_file(root / ("machine/C/NOTES/N" + std::to_string(i) + ".TXT"), "note\r\n");
  write_text_file(root / "ddisk/WORK/OLD/ARCHIVE.DAT", 5000, random);

  // The closing EXIT lets the boot end by itself with code 0, which `step` insists on.
  machine.step({"boot"}, "A:\\~INSTALL\ny\n\ny\ny\nEXIT\n");
  machine.step({"insert", "A", "blank01"});
  // ~ENROL asks for one more diskette, and the end of input is a Ctrl-C: exit code 1.
  machine.zolve({"run", "~ENROL A:"}, "\n");
  // The fuzz cases name pieces by number, 1 to 3 for C:\DOCS and 4 to 6 for D:\WORK, so these
  // backups and evictions must keep their order.
  machine.step({"run", "~BACKUP C:\\DOCS\\*.*"}, "\n\n");
  machine.step({"run", "~BACKUP C:\\DOCS\\*.*"}, "\n\n");
  machine.step({"run", "~EVICT D:\\WORK\\*.* /S"}, "\n\n");
  machine.step({"run", "~EVICT C:\\DOCS\\LETTER3.TXT"}, "\n\n");
  machine.step({"insert", "A", "blank02"});
  // This comes after the backups and evictions, so that the recovery diskette carries catalogues
  // that already record them.
  machine.step({"run", "~SYS A:"}, "\n");
  machine.step({"insert", "A", "blank01"});
}

void copy_tree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  // The target is cleared first so that nothing from an earlier run survives. Links stay links,
  // which `drives` relies on to see that a diskette is inserted.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::size_t apply_damage(const Machine& machine, const FuzzCase& fuzz_case, Random& random,
                         std::string& line) {
  const fs::path path = machine.root() / fuzz_case.path;
  switch (fuzz_case.target) {
    case Target::disk_file: {
      std::string bytes = read_file(path);
      const std::size_t changed = damage_bytes(bytes, random, 512);
      write_file(path, bytes);
      return changed;
    }
    case Target::whole_image: {
      std::string bytes = read_file(path);
      // The front of an image, with its boot record and tables, is longer than a single file's
      // header, so the focus is 16,384 bytes here against 512 for a file.
      const std::size_t changed = damage_bytes(bytes, random, 32 * 512);
      write_file(path, bytes);
      return changed;
    }
    case Target::image_file: {
      std::string dos_name = "::/" + fuzz_case.dos_name;
      for (char& c : dos_name) c = c == '\\' ? '/' : c;
      const fs::path copy = machine.outside() / "piece.tmp";
      const auto mtools = [&](const std::vector<std::string>& argv) {
        // A timeout leaves the code at -1 and throws too, so a failure of the tools is not taken
        // for a result of the program under test.
        if (run_child(argv, machine.outside(), {}, std::chrono::seconds(20)).exit_code != 0) {
          throw std::runtime_error("mtools could not reach " + dos_name + " in " + path.string());
        }
      };
      mtools({"mcopy", "-n", "-i", path.string(), dos_name, copy.string()});
      std::string bytes = read_file(copy);
      const std::size_t changed = damage_bytes(bytes, random, 512);
      write_file(copy, bytes);
      // Writing back through mcopy updates the image's directory and allocation tables to the new
      // length, so only the file's contents are damaged. With no input to answer a question, -o is
      // needed to overwrite.
      mtools({"mcopy", "-o", "-i", path.string(), copy.string(), dos_name});
      fs::remove(copy);
      return changed;
    }
    case Target::command_line:
      line = damage_command_line(line, random);
      // For a command line the count is the length of the new line, not the number of characters
      // changed.
      return line.size();
  }
  return 0;
}

}  // namespace fuzz
