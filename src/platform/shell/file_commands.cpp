// CD, MD, RD, TYPE, DEL, REN and the change of drive. DEL and REN are the FCB calls, which work in
// the current directory of their drive: for a path with a directory the shell stands in that
// directory for the length of the call and then goes back to where the drive stood.

#include <array>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/shell/interpreter.h"
#include "platform/shell/shell_text.h"

namespace platform::shell {

namespace {

constexpr std::size_t FCB_LENGTH = 37;
constexpr std::size_t FCB_NAME = 1;
// A rename takes both names from one FCB: the old one fills bytes 1 to 11, the new one starts
// here.
constexpr std::size_t FCB_NEW_NAME = 17;

// Changes a drive's current directory for as long as the object lives and restores it in the
// destructor, on every way out of the scope. The caller must test failed() before it relies on the
// directory.
class InDirectory {
 public:
  InDirectory(const DosCalls& calls, std::string_view directory)
      : calls_(calls), drive_(drive_of(calls, directory)) {
    std::string_view path = directory;
    // No directory, or a bare "A:", means where the drive already stands: nothing is changed,
    // nothing needs restoring, and this is no failure.
    if (path.empty() || (path.size() == 2 && path[1] == ':')) return;
    if (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.remove_suffix(1);
    auto current = calls.current_directory(static_cast<std::uint8_t>(drive_ + 1));
    if (!current || !calls.change_directory(path)) {
      failed_ = true;
      return;
    }
    // Set only after the change has succeeded, so that the destructor does nothing after a
    // failure.
    saved_ = *current;
  }
  ~InDirectory() {
    // The saved directory has no drive or leading backslash: DOS on drive 2 goes back as C:\DOS.
    if (saved_)
      (void)calls_.change_directory(std::string(1, static_cast<char>('A' + drive_)) + ":\\" + *saved_);
  }
  // A copy would restore the directory a second time, at the end of its own life.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

  bool failed() const { return failed_; }
  std::uint8_t drive() const { return drive_; }

 private:
  const DosCalls& calls_;
  std::uint8_t drive_;
  std::optional<std::string> saved_;
  bool failed_ = false;
};

void put_name(std::array<std::uint8_t, FCB_LENGTH>& fcb, std::size_t at, const FcbName& name) {
  std::memcpy(fcb.data() + at, name.data(), name.size());
}

bool all_wildcards(const FcbName& pattern) {
  for (const char c : pattern) {
    if (c != '?') return false;
  }
  return true;
}

std::string first_word(std::string_view args) {
  const auto words = split_words(args);
  return words.empty() ? std::string() : words.front();
}

}  // namespace

void Shell::cd(std::string_view args) {
  const std::string target(trim(args));
  // With no directory given, CD reports where the drive stands instead of changing anything.
  if (target.empty() || (target.size() == 2 && target[1] == ':')) {
    const std::uint8_t drive = drive_of(calls(), target);
    auto directory = calls().current_directory(static_cast<std::uint8_t>(drive + 1));
    if (!directory)
      complain("Invalid drive specification");
    else
      say(std::string(1, static_cast<char>('A' + drive)) + ":\\" + *directory);
    return;
  }
  if (auto changed = calls().change_directory(target); !changed)
    complain(changed.error() == DosError::invalid_drive ? "Invalid drive specification"
                                                        : "Invalid directory");
}

void Shell::md(std::string_view args) {
  const std::string target = first_word(args);
  if (target.empty())
    complain("Required parameter missing");
  else if (!calls().make_directory(target))
    complain("Unable to create directory");
}

void Shell::rd(std::string_view args) {
  const std::string target = first_word(args);
  if (target.empty())
    complain("Required parameter missing");
  else if (!calls().remove_directory(target))
    complain("Invalid path, not directory,\r\nor directory not empty");
}

void Shell::change_drive(char letter) {
  // The result of the selection is not used; reading the current drive back shows whether it took
  // effect. The letter must be upper case, as A gives 0.
  const auto drive = static_cast<std::uint8_t>(letter - 'A');
  (void)calls().select_disk(drive);
  if (calls().current_disk() != drive) complain("Invalid drive specification");
}

void Shell::type(std::string_view args) {
  const std::string target = first_word(args);
  if (target.empty()) {
    complain("Required parameter missing");
    return;
  }
  // Starting from an error lets a name with wildcards, which is never opened, end in the same
  // message as a missing file.
  DosResult<std::uint16_t> handle = fail(DosError::file_not_found);
  if (target.find_first_of("*?") == std::string::npos) handle = calls().open(target, OPEN_READ);
  if (!handle) {
    complain(std::string(error_text(handle.error())) + " - " + target);
    return;
  }
  std::array<std::uint8_t, 512> chunk{};
  for (bool ended = false; !ended;) {
    auto count = calls().read(*handle, chunk);
    if (!count || *count == 0) break;
    std::size_t length = *count;
    // Text ends at a Ctrl-Z, as DOS's text files do.
    if (const void* stop = std::memchr(chunk.data(), 0x1A, length)) {
      // A Ctrl-Z at index 5 leaves a length of 5: the text before it is written, the mark itself
      // is not, and reading stops.
      length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - chunk.data());
      ended = true;
    }
    (void)calls().write(1, std::span<const std::uint8_t>(chunk.data(), length));
  }
  (void)calls().close(*handle);
}

// Finds out first whether anything matches, asks when the pattern takes in the whole directory,
// and only then moves to that directory and deletes through one FCB call.
void Shell::del(std::string_view args) {
  std::string target = first_word(args);
  if (target.empty()) {
    complain("Required parameter missing");
    return;
  }
  // Naming a directory means its files: DEL DOS becomes DOS\*.*, which then leads to the question
  // below.
  if (!names_directory_contents(target) && is_directory(target)) target += "\\";
  if (names_directory_contents(target)) target += "*.*";
  const SplitPath parts = split_path(target);
  const auto pattern = to_fcb_pattern(parts.name);
  // Searching beforehand means that no question is asked about an empty directory, and that a
  // failure of the later delete can be reported as denied access.
  if (!pattern || find_all(target, 0).empty()) {
    complain("File not found");
    return;
  }
  if (all_wildcards(*pattern)) {
    say("All files in directory will be deleted!");
    process_.write("Are you sure (Y/N)?");
    const std::string answer = upper(trim(process_.dos().buffered_input(2)));
    // Any answer that does not begin with Y, an empty one included, deletes nothing.
    if (!answer.starts_with('Y')) return;
  }
  // An FCB holds a drive and a name but no path, so this object must stay alive until the call
  // below has been made.
  const InDirectory directory(calls(), parts.directory);
  if (directory.failed()) {
    complain("Path not found");
    return;
  }
  std::array<std::uint8_t, FCB_LENGTH> fcb{};
  // In an FCB drive 1 is A and 0 is the current drive, hence the added 1.
  fcb[0] = static_cast<std::uint8_t>(directory.drive() + 1);
  put_name(fcb, FCB_NAME, *pattern);
  if (calls().fcb_call(DosFunction::fcb_delete, fcb) != 0) complain("Access denied");
}

void Shell::ren(std::string_view args) {
  const auto words = split_words(args);
  if (words.size() < 2) {
    complain("Required parameter missing");
    return;
  }
  // The new name may not carry a drive or directory, since the file is renamed where it lies.
  if (words[1].find_first_of("\\:") != std::string::npos) {
    complain("Invalid parameter");
    return;
  }
  const SplitPath parts = split_path(words[0]);
  const auto pattern = to_fcb_pattern(parts.name);
  // The new name may be a pattern too: a question mark in it keeps the old character at that
  // place, so *.TXT to *.BAK turns A.TXT into A.BAK.
  const auto renamed = to_fcb_pattern(words[1]);
  const InDirectory directory(calls(), parts.directory);
  std::array<std::uint8_t, FCB_LENGTH> fcb{};
  if (pattern && renamed && !directory.failed()) {
    fcb[0] = static_cast<std::uint8_t>(directory.drive() + 1);
    put_name(fcb, FCB_NAME, *pattern);
    put_name(fcb, FCB_NEW_NAME, *renamed);
  }
  // The tests run from left to right, so the rename is called only with a filled FCB and in the
  // right directory. Each kind of failure ends in this one message.
  if (!pattern || !renamed || directory.failed() || calls().fcb_call(DosFunction::fcb_rename, fcb) != 0)
    complain("Duplicate file name or file not found");
}

}  // namespace platform::shell
