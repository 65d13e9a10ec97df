/*
 * Turns a random choice into real damage on the files of a test machine. choose draws a kind and a
 * target; apply then removes a disk folder, changes a database file in place, or takes a file out
 * of a diskette image with the mtools programs, changes it and puts it back. The byte changes are
 * made in memory by damage_bytes_of, with a Layout saying where records and blocks start. Every
 * draw comes from the caller's one generator, so adding, dropping or reordering a draw changes
 * what an existing seed does.
 */
#include "damage_kinds.h"

#include <stdexcept>

#include "child_run.h"
#include "damage.h"
#include "host_files.h"

namespace damage {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// Gives an index from 0 to below - 1. Zero is handled apart because below - 1 would wrap round to
// the largest size; it gives 0 without a draw, so the caller must know that index 0 may not exist.
// The distribution's algorithm is left to the standard library, so a seed may do other damage when
// built with another one.
std::size_t pick(Random& random, std::size_t below) {
  return below == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
}

const char* target_name(Target target) {
  switch (target) {
    case Target::c_catalogue:
      return "C:\\~ZOLVE.DAT";
    case Target::c_index:
      return "C:\\~ZOLVE.IDX";
    case Target::d_catalogue:
      return "D:\\~ZOLVE.DAT";
    case Target::d_index:
      return "D:\\~ZOLVE.IDX";
    case Target::backups:
      return "~BACKUPS.CTL";
    case Target::disks:
      return "~DISKS.CTL";
    case Target::piece:
      return "a piece";
    case Target::recovery:
      return "the recovery diskette";
    case Target::c_disk:
      return "C:";
    case Target::d_disk:
      return "D:";
  }
  return "?";
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::bytes:
      return "bytes";
    case Kind::record:
      return "record";
    case Kind::block:
      return "block";
    case Kind::truncation:
      return "truncation";
    case Kind::swap:
      return "swap";
    case Kind::lost_disk:
      return "lost";
  }
  return "?";
}

// The layout of a file's records: the size of one, and where the first one starts.
struct Layout {
  std::size_t record = 512;
  std::size_t block = 512;
  bool blocked = false;  // records packed in blocks after a used-byte count, as in a catalogue's data
};

// For catalogue data, 42 records of 48 bytes after the two-byte count end at byte 2018, inside the
// 2048 of a block. An index has one record to a block, so record and block damage cover the same
// span there.
Layout layout_of(Target target) {
  switch (target) {
    case Target::c_catalogue:
    case Target::d_catalogue:
      return {48, 2048, true};
    case Target::c_index:
    case Target::d_index:
      return {2048, 2048, false};
    case Target::backups:
      return {39, 512, false};
    case Target::disks:
      return {29, 512, false};
    default:
      return {};
  }
}

std::string noise(Random& random, std::size_t size) {
  std::string bytes(size, '\0');
  if (pick(random, 2) == 0) return bytes;  // half the time zeros, as a disk gives a lost write
  for (char& c : bytes) c = static_cast<char>(pick(random, 256));
  return bytes;
}

// Keeps the length of the file: the span is clipped at the end, and a start past the end changes
// nothing. With 100 bytes, a 48-byte record at 90 changes the last 10.
void overwrite(std::string& bytes, std::size_t at, std::size_t size, Random& random) {
  if (at >= bytes.size()) return;
  size = std::min(size, bytes.size() - at);
  bytes.replace(at, size, noise(random, size));
}

// Changes the bytes in place and gives the text for the run's log. Swaps and lost disks concern
// more than one file's bytes, so the callers deal with them before they come here.
std::string damage_bytes_of(std::string& bytes, Kind kind, const Layout& layout, Random& random) {
  if (bytes.empty()) return "an empty file, left as it was";
  switch (kind) {
    case Kind::bytes:
      return std::to_string(fuzz::damage_bytes(bytes, random, 512)) + " bytes changed";
    case Kind::record: {
      std::size_t at;
      if (layout.blocked) {
        const std::size_t blocks = bytes.size() / layout.block;
        // Skips whole blocks, then the count, then whole records: block 1, record 3 is 2048 + 2 +
        // 144 = byte 2194. The slot is drawn from all 42 without looking at the used count, so it
        // may be one that holds no live record.
        at = pick(random, blocks) * layout.block + 2 + pick(random, 42) * layout.record;
      } else {
        // The division rounds down, so a partial record at the end is not chosen: 100 bytes of
        // 39-byte records offer starts 0 and 39.
        at = pick(random, bytes.size() / layout.record) * layout.record;
      }
      overwrite(bytes, at, layout.record, random);
      return "the record at byte " + std::to_string(at) + " overwritten";
    }
    case Kind::block: {
      // Rounds up so that a short last block can be hit too. A file of 5000 bytes has three blocks
      // of 2048, and the third, at 4096, is clipped to 904 bytes.
      const std::size_t at = pick(random, (bytes.size() + layout.block - 1) / layout.block) * layout.block;
      overwrite(bytes, at, layout.block, random);
      return "the block at byte " + std::to_string(at) + " overwritten";
    }
    case Kind::truncation: {
      // The new size is below the old one, so at least one byte goes, and the file may end up
      // empty.
      const std::size_t size = pick(random, bytes.size());
      bytes.resize(size);
      return "cut to " + std::to_string(size) + " bytes";
    }
    default:
      return {};
  }
}

// A failing tool throws, with its output in the message, so a broken test set-up is not taken for
// damage done.
void run_tool(const std::vector<std::string>& argv, const fs::path& folder, std::string* output = nullptr) {
  const fuzz::ChildResult result = fuzz::run_child(argv, folder, {}, std::chrono::seconds(30));
  if (result.exit_code != 0) throw std::runtime_error(argv.front() + " failed: " + result.output);
  if (output) *output = result.output;
}

// The files of a diskette image, by their DOS names.
std::vector<std::string> files_of(const fs::path& image, const fs::path& scratch) {
  std::string listing;
  run_tool({"mdir", "-/", "-b", "-i", image.string(), "::/"}, scratch, &listing);
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Drops the two colons but keeps the slash, so "::/DIR/A.DAT" becomes "/DIR/A.DAT" and the
    // other helpers get the tool's path back by putting "::" in front.
    if (line.starts_with("::/")) names.push_back(line.substr(2));
  }
  return names;
}

// The copy has one fixed name in the scratch folder and is removed once read, so runs that go on
// at the same time need scratch folders of their own.
std::string take_out(const fs::path& image, const std::string& name, const fs::path& scratch) {
  const fs::path copy = scratch / "taken.out";
  run_tool({"mcopy", "-n", "-i", image.string(), "::" + name, copy.string()}, scratch);
  std::string bytes = read_file(copy);
  fs::remove(copy);
  return bytes;
}

void put_back(const fs::path& image, const std::string& name, const std::string& bytes,
              const fs::path& scratch) {
  const fs::path copy = scratch / "put.in";
  write_file(copy, bytes);
  // The -o option overwrites the file in the image without asking; there is nobody to answer a
  // question.
  run_tool({"mcopy", "-o", "-i", image.string(), copy.string(), "::" + name}, scratch);
  fs::remove(copy);
}

std::string damage_in_image(const Choice& choice, const fs::path& image, const Places& places,
                            Random& random) {
  std::vector<std::string> names = files_of(image, places.scratch);
  // Folders are not damaged as files; nor is a file in the root without an extension, a diskette's
  // label rather than data.
  std::erase_if(names, [](const std::string& name) {
    // The search for a second slash starts after the leading one. "/LABEL" has neither a second
    // slash nor a dot and is dropped, while "/DIR/FILE" stays.
    return name.ends_with('/') ||
           (name.find('/', 1) == std::string::npos && name.find('.') == std::string::npos);
  });
  if (names.empty()) throw std::runtime_error("no file in " + image.string());
  const std::size_t chosen = pick(random, names.size());
  const std::string name = names[chosen];
  std::string bytes = take_out(image, name, places.scratch);
  if (choice.kind == Kind::swap) {
    // Steps on by 1 to size - 1 places and wraps, so with two or more files the other is never the
    // chosen one: of four, index 2 leads to 3, 0 or 1. A lone file is swapped with itself.
    const std::string other_name = names[(chosen + 1 + pick(random, names.size() - 1)) % names.size()];
    // Both files are in memory before either is written back, so the first write cannot spoil the
    // second.
    const std::string other = take_out(image, other_name, places.scratch);
    put_back(image, name, other, places.scratch);
    put_back(image, other_name, bytes, places.scratch);
    return name + " and " + other_name + " swapped";
  }
  const std::string what = damage_bytes_of(bytes, choice.kind, {}, random);
  put_back(image, name, bytes, places.scratch);
  return name + ": " + what;
}

// D: lies in a folder of its own beside the machine folder. Pieces, recovery files and whole disks
// have no single path here; apply has returned for them already.
fs::path path_of(Target target, const fs::path& root) {
  switch (target) {
    case Target::c_catalogue:
      return root / "machine/C/~ZOLVE.DAT";
    case Target::c_index:
      return root / "machine/C/~ZOLVE.IDX";
    case Target::d_catalogue:
      return root / "ddisk/~ZOLVE.DAT";
    case Target::d_index:
      return root / "ddisk/~ZOLVE.IDX";
    case Target::backups:
      return root / "machine/C/~ZOLVE/~BACKUPS.CTL";
    case Target::disks:
      return root / "machine/C/~ZOLVE/~DISKS.CTL";
    default:
      return {};
  }
}

// The older copy of a database file, kept from before the machine's last backup.
fs::path older_of(Target target, const fs::path& older) {
  switch (target) {
    case Target::c_catalogue:
      return older / "C~ZOLVE.DAT";
    case Target::c_index:
      return older / "C~ZOLVE.IDX";
    case Target::d_catalogue:
      return older / "D~ZOLVE.DAT";
    case Target::d_index:
      return older / "D~ZOLVE.IDX";
    case Target::backups:
      return older / "~BACKUPS.CTL";
    default:
      return older / "~DISKS.CTL";
  }
}

}  // namespace

// The driver also uses this text as the key of its summary table, so equal choices must give equal
// text.
std::string Choice::describe() const {
  return std::string(kind_name(kind)) + (kind == Kind::lost_disk ? " " : " in ") + target_name(target);
}

Choice choose(Random& random) {
  // A lost disk is one damage among the others, as often as each kind of damage to one file.
  if (pick(random, 11) == 0) return {Kind::lost_disk, pick(random, 2) == 0 ? Target::c_disk : Target::d_disk};
  // The casts rely on the order of the enums: 0 to 4 are the kinds before lost_disk, and 0 to 7
  // the targets before c_disk. A new enumerator must keep these ranges true.
  const Kind kind = static_cast<Kind>(pick(random, 5));
  const Target target = static_cast<Target>(pick(random, 8));
  return {kind, target};
}

// Changes the machine's files for good, so the caller puts a fresh copy in place before each run.
// Lost disks and diskette files return from the switch; the six database files go on below it. The
// pool must hold at least one image.
std::string apply(const Choice& choice, const Places& places, Random& random) {
  switch (choice.target) {
    case Target::c_disk:
      fs::remove_all(places.root / "machine/C");
      return "C: lost";
    case Target::d_disk:
      fs::remove_all(places.root / "ddisk");
      return "D: lost";
    case Target::piece:
      return damage_in_image(choice, places.pool[pick(random, places.pool.size())], places, random);
    case Target::recovery:
      return damage_in_image(choice, places.recovery, places, random);
    default:
      break;
  }
  const fs::path path = path_of(choice.target, places.root);
  if (choice.kind == Kind::swap) {
    // A catalogue swapped with the other drive's, or any database file with its older copy, as a copy
    // back from a user's own backup leaves it.
    const bool other_drive = choice.target <= Target::d_index && pick(random, 2) == 0;
    if (other_drive) {
      // The first four targets are the C: pair and then the D: pair, so two steps on, modulo four,
      // is the same file of the other drive: c_index 1 gives d_index 3, and d_catalogue 2 gives
      // c_catalogue 0.
      const Target other = static_cast<Target>((static_cast<int>(choice.target) + 2) % 4);
      const fs::path other_path = path_of(other, places.root);
      const std::string mine = read_file(path);
      write_file(path, read_file(other_path));
      write_file(other_path, mine);
      return path.filename().string() + " of C: and D: swapped";
    }
    // Copies one way and leaves the older copy as it was, ready for later runs.
    write_file(path, read_file(older_of(choice.target, places.older)));
    return path.filename().string() + " put back as it was before the last backup";
  }
  std::string bytes = read_file(path);
  const std::string what = damage_bytes_of(bytes, choice.kind, layout_of(choice.target), random);
  write_file(path, bytes);
  return what;
}

}  // namespace damage
