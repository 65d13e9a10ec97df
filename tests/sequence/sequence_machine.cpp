#include "sequence_machine.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "host_files.h"

namespace sequence {

namespace fs = std::filesystem;
using fuzz::ChildControl;
using fuzz::ChildResult;
using fuzz::Reply;
using namespace std::chrono_literals;

namespace {

constexpr auto LIMIT = 180s;  // the longest a step's program may take before it counts as hung
constexpr auto IDLE = 10s;    // a program silent this long waits for a key the user does not know

const std::string_view UTILITY_MOUNT = "Please mount ";
const std::string_view POPUP_MOUNT = "Please Mount ";

// The first of `texts` in `output` from `from`, as its position and index; npos when none.
std::pair<std::size_t, std::size_t> first_of(std::string_view output, std::size_t from,
                                             const std::vector<std::string_view>& texts) {
  std::pair<std::size_t, std::size_t> first{std::string_view::npos, 0};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::size_t at = output.find(texts[i], from);
    if (at < first.first) first = {at, i};
  }
  return first;
}

}  // namespace

Reply User::answer(std::string_view output) {
  // Each prompt, by the text that shows it and the text after which its program waits for the key.
  static const std::vector<std::string_view> prompts = {UTILITY_MOUNT,
                                                        POPUP_MOUNT,
                                                        "Insert empty formatted disk in drive ",
                                                        "Insert empty Duplex pair of last disk in drive ",
                                                        "Please enter Drive letter on which new",
                                                        "(Y/N)?",
                                                        "Press any key to continue . . .",
                                                        "Press any key to Continue"};
  static const std::vector<std::string_view> waits = {"and press any key when ready . . .",
                                                      "Zolvein File",
                                                      "^C to finish . . .",
                                                      "^C to finish . . .",
                                                      "will be mounted ",
                                                      "(Y/N)?",
                                                      "Press any key to continue . . .",
                                                      "Press any key to Continue"};
  // The diskette just given is the one ~ENROL labels: a later one of the same number takes the label
  // over, as the one that failed after its label was written is never catalogued.
  for (std::size_t label; (label = output.find("Label ~ZOLVE", labelled_)) != std::string_view::npos;) {
    if (output.size() < label + 25) break;
    labelled_ = label + 25;
    if (!last_blank_.empty()) machine_.remember_label(std::string(output.substr(label + 6, 11)), last_blank_);
  }
  const auto [at, which] = first_of(output, seen_, prompts);
  if (at == std::string_view::npos) return {};
  const std::size_t wait = output.find(waits[which], at);
  if (wait == std::string_view::npos) return {};  // the prompt is not whole yet
  seen_ = wait + waits[which].size();
  switch (which) {
    case 0:
    case 1: {
      const std::size_t label = at + prompts[which].size();
      if (output.size() < label + 15) return {};
      return mount(output.substr(label, 11), output[label + 15], which == 1);
    }
    case 2:
      return blank(false);
    case 3:
      return blank(true);
    case 4:
      per_enrol_ = 1;  // a run that ran out of diskettes: the user gives it one
      return {"A\n"};
    default:
      return {which == 5 ? "Y\n" : "\n"};
  }
}

Reply User::blank(bool partner) {
  if (partner) return insert_blank(last_full_);
  const Trouble trouble = made_mistake_ ? Trouble::none : trouble_;
  if (trouble == Trouble::ctrl_c || trouble == Trouble::full_disk || trouble == Trouble::no_disk) {
    made_mistake_ = true;
    if (trouble == Trouble::ctrl_c) return {"\x03"};
    if (trouble == Trouble::full_disk) return insert_blank(true);
    const std::string failed = machine_.eject('A');
    if (!failed.empty()) problem_ = failed;
    return {"\n"};
  }
  int& left = per_enrol_ > 0 ? per_enrol_ : blanks_;
  if (left == 0) return {"\x03"};
  --left;
  ++given_;
  return insert_blank(false);
}

Reply User::insert_blank(bool full) {
  last_full_ = full;
  last_blank_ = machine_.format_diskette(kilobytes_, full);
  const std::string failed = machine_.insert('A', last_blank_);
  if (!failed.empty() && problem_.empty()) problem_ = failed;
  return failed.empty() ? Reply{"\n"} : Reply{"\x03", true};
}

Reply User::mount(std::string_view label, char drive, bool popup) {
  // A full diskette at a mount prompt is only a wrong one; that mistake is made at ~ENROL's prompt.
  const Trouble trouble = made_mistake_ || trouble_ == Trouble::full_disk ? Trouble::none : trouble_;
  made_mistake_ = made_mistake_ || trouble != Trouble::none;
  std::string failed;
  switch (trouble) {
    case Trouble::ctrl_c:
      return {popup ? "F" : "\x03"};  // the popup's own way out is Fail open
    case Trouble::no_disk:
      failed = machine_.eject(drive);
      break;
    case Trouble::wrong_disk:
      failed = machine_.insert(drive, "install");
      break;
    case Trouble::none:
    case Trouble::full_disk:
      failed = machine_.insert(drive, machine_.image_of(std::string(label)));
      break;
  }
  if (failed.empty()) return {"\n"};
  // The user cannot put the diskette in: the program is left to give up.
  if (problem_.empty()) problem_ = failed;
  return {popup ? "F" : "\x03", true};
}

void Machine::make(const std::function<void()>& lay_files) {
  fs::remove_all(root_);
  fs::create_directories(root_ / "outside");
  fs::create_directories(root_ / "ddisk");
  fs::create_directories(place());
  const auto step = [&](const std::vector<std::string>& arguments, const std::string& keys) {
    std::vector<std::string> argv = {zolve_.string(), "-m", (root_ / "machine").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildResult result = fuzz::run_child(argv, root_ / "outside", keys, LIMIT);
    if (result.exit_code != 0 && arguments.front() != "run")
      throw std::runtime_error("making the machine: `zolve " + arguments.front() + "` ended with " +
                               std::to_string(result.exit_code) + ":\n" + result.output);
    return result;
  };
  step({"new", "--disk", "D=" + (root_ / "ddisk").string()}, "");
  lay_files();
  step({"boot"}, "A:\\~INSTALL\ny\n\ny\ny\nEXIT\n");
  step({"eject", "A"}, "");
}

ChildResult Machine::zolve(const std::vector<std::string>& arguments, const ChildControl& control) {
  std::vector<std::string> argv = {zolve_.string(), "-m", (root_ / "machine").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildResult result = fuzz::run_child_controlled(argv, root_ / "outside", control, LIMIT);
  if (result.peak_kilobytes > peak_) {
    peak_ = result.peak_kilobytes;
    // A program run is named by its command line; anything else (the mount) by the zolve command.
    if (arguments.front() == "run") {
      peak_command_ = arguments.back();
    } else {
      peak_command_ = "zolve " + arguments.front();
    }
  }
  return result;
}

ChildResult Machine::run(const std::string& line, User& user,
                         const std::function<bool(std::string_view, double)>& stop) {
  ChildControl control;
  control.answer = [&](std::string_view output) { return user.answer(output); };
  control.stop = stop;
  control.idle = IDLE;
  return zolve({"run", "--", line}, control);
}

ChildResult Machine::mounted(const std::function<void()>& work, User& user) {
  std::atomic<bool> done = false;
  std::thread worker;
  ChildControl control;
  control.idle = IDLE;
  control.answer = [&](std::string_view output) -> Reply {
    if (!worker.joinable() && output.find("C:\\>") != std::string_view::npos &&
        fs::exists(place() / "C" / "AUTOEXEC.BAT")) {
      worker = std::thread([&] {
        work();
        done = true;
      });
    }
    if (done) return {"EXIT\n", true};
    return user.answer(output);
  };
  ChildResult result = zolve({"boot", "--mount", place().string()}, control);
  if (worker.joinable()) worker.join();
  if (!done) result.output += "\n(the work through the mount did not start)";
  // A machine killed for a hang leaves its mount behind.
  fuzz::run_child({"umount", "-l", place().string()}, root_, "", 20s);
  return result;
}

std::string Machine::insert(char drive, const std::string& image) {
  const ChildResult result = fuzz::run_child(
      {zolve_.string(), "-m", (root_ / "machine").string(), "insert", std::string(1, drive), image},
      root_ / "outside", "", 30s);
  return result.exit_code == 0 ? std::string()
                               : "zolve insert " + std::string(1, drive) + " " + image + ": exit code " +
                                     std::to_string(result.exit_code) + ": " + result.output;
}

std::string Machine::eject(char drive) {
  const ChildResult result =
      fuzz::run_child({zolve_.string(), "-m", (root_ / "machine").string(), "eject", std::string(1, drive)},
                      root_ / "outside", "", 30s);
  return result.exit_code == 0
             ? std::string()
             : "zolve eject: exit code " + std::to_string(result.exit_code) + ": " + result.output;
}

std::string Machine::format_diskette(int kilobytes, bool full) {
  char name[32];
  std::snprintf(name, sizeof name, "disk%03d", ++formatted_);
  const fs::path image = shelf() / (std::string(name) + ".img");
  const ChildResult result = fuzz::run_child(
      {"mkfs.fat", "-C", "-F", "12", image.string(), std::to_string(kilobytes)}, root_, "", 30s);
  if (result.exit_code != 0) throw std::runtime_error("mkfs.fat could not make " + image.string());
  if (full) {
    // One file that takes every free byte, as mdir counts them, but the cluster that ~ENROL's
    // directory takes: mkfs.fat gives 1.44 MB diskettes clusters of 512 bytes, the smaller ones 1024.
    const std::string listing = fuzz::run_child({"mdir", "-i", image.string(), "::"}, root_, "", 30s).output;
    std::string digits;
    const std::size_t end = listing.find(" bytes free");
    for (std::size_t at = listing.rfind('\n', end) + 1; at < end; ++at)
      if (std::isdigit(static_cast<unsigned char>(listing[at]))) digits += listing[at];
    const fs::path filler = shelf() / "filler.tmp";
    const std::size_t free = digits.empty() ? 0 : std::stoul(digits);
    const std::size_t cluster = kilobytes == 1440 ? 512 : 1024;
    testing_support::write_file(filler, std::string(free > cluster ? free - cluster : 0, 'F'));
    const ChildResult copied =
        fuzz::run_child({"mcopy", "-i", image.string(), filler.string(), "::FULL.DAT"}, root_, "", 30s);
    fs::remove(filler);
    if (copied.exit_code != 0)
      throw std::runtime_error("mcopy could not fill " + image.string() + ": " + copied.output);
  }
  return name;
}

void Machine::remember_label(const std::string& label, const std::string& image) {
  labels_[label] = image;
}

std::string Machine::image_of(const std::string& label) const {
  const auto found = labels_.find(label);
  return found == labels_.end() ? label : found->second;
}

std::vector<fs::path> Machine::images() const {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(shelf()))
    if (entry.path().extension() == ".img") found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace sequence
