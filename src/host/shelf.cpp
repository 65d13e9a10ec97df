/*
 * Finds the diskette image a user means and puts it into drive A or B, or takes it out, by
 * changing a symbolic link. Nothing is remembered between calls: names, labels and drives are read
 * from disk each time. An insert resolves the image first, then goes through its refusals, and
 * only then swaps the link, so a refused insert leaves the drives as they were. Insert and eject
 * both read which image is in the drive before they touch the link, because afterwards the link no
 * longer tells, and wait for that image at the end.
 */
#include "host/shelf.h"

#include <algorithm>
#include <cctype>

#include "host/host_fault.h"
#include "host/machine_folder.h"
#include "host/machine_lock.h"
#include "platform/disk/fat_volume.h"

namespace host {

namespace fs = std::filesystem;

namespace {

bool same_text(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // toupper is undefined for negative values, which a plain char above 0x7F can be, hence the
    // casts.
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

// A label as a user types it: "~ZOLVE 1" for "~ZOLVE    1", whose number is right-aligned in blanks.
std::string typed_label(std::string_view label) {
  std::string words;
  for (const char c : label) {
    // A blank is kept only after a non-blank, so leading blanks go and a run shrinks to one: "  MY
    // DISK " becomes "MY DISK " here.
    if (c == ' ' && (words.empty() || words.back() == ' ')) continue;
    words += c;
  }
  if (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

// The volume's label entry comes first, and the media id's label counts only when there is no such
// entry. An image that cannot be opened gives a text instead of an exception, so one bad file does
// not stop the listing of the shelf.
std::string label_of(const fs::path& image) {
  auto volume = platform::open_fat_image(image);
  if (!volume) return "(unreadable)";
  std::string label;
  if (auto entry = (*volume)->volume_label()) {
    label = std::string(entry->view());
  } else if (auto media = (*volume)->media_id()) {
    label = std::string(media->label.view());
  }
  // For a label of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the whole text
  // is erased.
  label.erase(label.find_last_not_of(' ') + 1);
  return label == "NO NAME" ? std::string() : label;
}

std::optional<char> drive_holding(const MachineConfig& config, const fs::path& image) {
  for (const char drive : {'A', 'B'}) {
    const auto inside = diskette_in(config, drive);
    // Both paths are resolved first, so an image reached through a link or a relative path still
    // compares equal.
    if (inside && fs::weakly_canonical(*inside) == fs::weakly_canonical(image)) return drive;
  }
  return std::nullopt;
}

void check_readable(const fs::path& image) {
  if (!fs::is_regular_file(image)) {
    throw HostFault(image.string() + " is not a diskette image; `zolve insert A` lists the shelf");
  }
  if (auto volume = platform::open_fat_image(image); !volume) {
    throw HostFault(image.string() + " is not a FAT diskette image (DOS error " +
                    std::to_string(platform::code(volume.error())) + "); make one with mkfs.fat");
  }
}

}  // namespace

std::vector<ShelfDiskette> shelf_diskettes(const MachineConfig& config) {
  std::vector<ShelfDiskette> diskettes;
  std::error_code error;
  // With the error code, a shelf folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(config.shelf(), error)) {
    if (!entry.is_regular_file()) continue;
    diskettes.push_back(
        {entry.path().filename().string(), label_of(entry.path()), drive_holding(config, entry.path())});
  }
  std::ranges::sort(diskettes, {}, &ShelfDiskette::name);
  return diskettes;
}

std::string shelf_listing(const MachineConfig& config) {
  std::string listing;
  for (const ShelfDiskette& diskette : shelf_diskettes(config)) {
    std::string line = diskette.name;
    // The label starts at column 14, or two blanks after a longer name: an 11-character name is
    // padded to 14, a 20-character one to 22.
    line.resize(std::max<std::size_t>(line.size() + 2, 14), ' ');
    line += diskette.label;
    if (diskette.drive) {
      // 14 for the name, 11 for the longest FAT label and 2 blanks make 27.
      line.resize(std::max<std::size_t>(line.size() + 2, 27), ' ');
      line += std::string("in ") + *diskette.drive + ":";
    }
    line.erase(line.find_last_not_of(' ') + 1);
    listing += line + "\n";
  }
  // An image from outside the shelf has no row above, so its drive is told here with the full
  // path.
  for (const char drive : {'A', 'B'}) {
    const auto image = diskette_in(config, drive);
    if (image && !lies_within(*image, config.shelf())) {
      listing += std::string("in ") + drive + ": " + image->string() + "\n";
    }
  }
  return listing;
}

char drive_letter(std::string_view text) {
  // "b:" loses its colon and becomes 'B'; "C:" loses it too, so the message names the drive as C.
  if (text.size() == 2 && text[1] == ':') text.remove_suffix(1);
  if (text.size() == 1) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter == 'A' || letter == 'B') return letter;
  }
  throw HostFault("there is no diskette drive " + std::string(text) + "; the drives are A and B");
}

fs::path find_diskette(const MachineConfig& config, std::string_view image) {
  // Text with a slash can only be a path. Otherwise file names are tried before labels, and a path
  // in the current directory comes last, so a shelf diskette hides a file of the same name there.
  if (image.find('/') == std::string_view::npos) {
    const auto diskettes = shelf_diskettes(config);
    for (const ShelfDiskette& diskette : diskettes) {
      if (same_text(diskette.name, image) || same_text(diskette.name, std::string(image) + ".img")) {
        return config.shelf() / diskette.name;
      }
    }
    std::optional<fs::path> labelled;
    for (const ShelfDiskette& diskette : diskettes) {
      // Unlabelled diskettes are skipped, or text of blanks only, which shrinks to nothing, would
      // match them. The search goes on after a match to notice a second diskette with the same
      // label.
      if (diskette.label.empty() || !same_text(typed_label(diskette.label), typed_label(image))) continue;
      if (labelled) {
        throw HostFault("several diskettes on the shelf have the label " + diskette.label +
                        "; name one by its file name");
      }
      labelled = config.shelf() / diskette.name;
    }
    if (labelled) return *labelled;
  }
  if (!fs::exists(image)) {
    throw HostFault("there is no diskette " + std::string(image) + " on the shelf nor such a file; " +
                    "`zolve insert A` lists the shelf");
  }
  return fs::weakly_canonical(fs::absolute(image));
}

std::string insert_diskette(const MachineConfig& config, char drive, std::string_view image_text) {
  const fs::path image = find_diskette(config, image_text);
  check_readable(image);
  for (const HardDiskConfig& disk : config.hard_disks) {
    if (lies_within(image, disk.folder)) {
      throw HostFault(image.string() + " lies in the folder of " + disk.letter +
                      ":; keep diskette images on the shelf or outside the hard disks");
    }
  }
  const std::string label = label_of(image);
  const std::string inserted =
      (lies_within(image, config.shelf()) ? image.filename().string() : image.string()) +
      (label.empty() ? "" : " (" + label + ")") + " is in " + drive + ":";
  if (const auto holder = drive_holding(config, image)) {
    // Inserting what the drive already holds succeeds without touching the link.
    if (*holder == drive) return inserted;
    throw HostFault(image.string() + " is in " + *holder + ": already; eject " + *holder + " first");
  }
  if (!wait_until_let_go(config, image)) {
    throw HostFault("the diskette " + image.string() +
                    " is still held by this machine, which has not yet seen it leave its drive; try again");
  }
  if (holder_of(config, image) == Holder::another_machine) {
    throw HostFault("the diskette " + image.string() +
                    " is in another running machine; eject it there first");
  }

  // A shelf image gets a relative target such as shelf/blank02.img, so its link still works when
  // the whole machine folder is moved; others keep their full path.
  const fs::path target = lies_within(image, config.shelf()) ? fs::path("shelf") / image.filename() : image;
  const fs::path link = config.drive_link(drive);
  std::error_code error;
  // This looks at the link itself, so a link whose image is gone still counts as a link and can be
  // replaced. An empty drive may leave a not-found error, which is no failure and is cleared.
  const fs::file_status present = fs::symlink_status(link, error);
  error.clear();
  if (fs::exists(present) && !fs::is_symlink(present)) {
    throw HostFault(link.string() + " is not a drive's link; move it out of the machine folder");
  }
  const auto taken_out = diskette_in(config, drive);
  {
    const FileLock links = FileLock::drives(config);
    const fs::path fresh = config.root / (std::string(".") + drive + ".new");
    // A link left over from an interrupted insert would make create_symlink fail.
    fs::remove(fresh, error);
    fs::create_symlink(target, fresh, error);
    if (!error) fs::rename(fresh, link, error);
  }
  if (error) throw HostFault("cannot change the link " + link.string() + ": " + error.message());
  if (taken_out && fs::exists(*taken_out)) wait_until_let_go(config, *taken_out);
  return inserted;
}

void eject_diskette(const MachineConfig& config, char drive) {
  // The status check has its own error code, so that an empty drive, where there is no link to
  // find, is not reported as a failed removal. Ejecting an empty drive does nothing.
  std::error_code missing;
  std::error_code error;
  const fs::path link = config.drive_link(drive);
  const auto taken_out = diskette_in(config, drive);
  if (fs::is_symlink(fs::symlink_status(link, missing))) {
    const FileLock links = FileLock::drives(config);
    fs::remove(link, error);
  }
  if (error) throw HostFault("cannot remove the link " + link.string() + ": " + error.message());
  // Once this returns, the diskette can go into the other drive or another machine.
  if (taken_out && fs::exists(*taken_out)) wait_until_let_go(config, *taken_out);
}

}  // namespace host
