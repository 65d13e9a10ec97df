// A new installation: the questions first, with every choice shown in the status panel, and nothing
// written to any disk before "Install with these Options" is answered Y. Then the programs, the control
// files, a catalogue for every chosen drive, a search of the other fixed disks for programs whose
// accesses should be ignored, the parameter file, and last the two DOS files, so that an installation
// that failed on the way never starts the activator at the next boot.

#include <string>
#include <vector>

#include "common/copy_file.h"
#include "common/line_input.h"
#include "common/messages.h"
#include "common/open_system.h"
#include "formats/monitor_block.h"
#include "install/catalogue_scan.h"
#include "install/control_files_setup.h"
#include "install/dos_file_edits.h"
#include "install/installer_state.h"
#include "install/text_file.h"
#include "platform/disk/dos_names.h"
#include "platform/dos/dos.h"

namespace install {

namespace {

// Panel column of the values that stand beside a label. The panel's window starts at screen column
// 4, so this is screen column 37.
constexpr int RIGHT_COLUMN = 34;
// Starts with a backslash because it is appended directly to a directory.
constexpr std::string_view PROGRAM_LIST = "\\ZLVFILES.LST";

// show_panel_item clears from x to the end of the row before it writes, so the items of one row
// must be drawn from left to right: the label at column 1 first, then the value at RIGHT_COLUMN.
// It also puts the cursor back, so a panel item may be drawn between two questions.
void panel(Installer& installer, std::string_view text, int x, int y) {
  show_panel_item(installer, text, x, y, WHITE, CYAN);
}

// The separator goes only between letters: "CDE" with "," gives "C,D,E", and no letters give an
// empty text.
std::string joined(std::string_view letters, std::string_view separator) {
  std::string text;
  for (const char letter : letters) {
    if (!text.empty()) text += separator;
    text += letter;
  }
  return text;
}

// A directory of that name counts as found too. The caller's error, when asked for, is set on
// success as well, so it never keeps an older value.
bool find_any(const Installer& installer, const std::string& path, DosError* error = nullptr) {
  platform::FindData found;
  const platform::DosCalls& calls = installer.process.calls();
  (void)calls.set_dta(platform::bytes_of(found));
  auto result = calls.find_first(path, 0x3F);
  if (error) *error = result ? DosError::none : result.error();
  return static_cast<bool>(result);
}

// False has two meanings that the error tells apart: DosError::none means that the name exists but
// is no directory, anything else is why the search found nothing.
bool is_directory(const Installer& installer, const std::string& path, DosError& error) {
  platform::FindData found;
  const platform::DosCalls& calls = installer.process.calls();
  (void)calls.set_dta(platform::bytes_of(found));
  auto result = calls.find_first(path, 0x3F);
  error = result ? DosError::none : result.error();
  return result && (found.attributes & platform::ATTR_DIRECTORY);
}

// Prints a line for each file it finds, so the order and number of calls decide what the user
// sees.
bool file_exists_noted(Installer& installer, const std::string& path) {
  if (!find_any(installer, path)) return false;
  say(installer, "File " + path + " Already exists");
  return true;
}

// The prompt goes through DOS with the answer, so that both stand on one line wherever they are shown.
std::string read_answer(Installer& installer, std::string_view prompt) {
  const TeletypeScope scope(installer.window);
  installer.process.write(prompt);
  return common::read_line(installer.process, installer.plain);
}

// The answer to the path question. The directory is not made when the question is answered; the
// flag carries that decision to run_installation, which acts on it after the last confirmation.
struct PathChoice {
  std::string path;
  bool will_be_created = false;
};

// Asks until the answer is a fully qualified path of a directory, or one that may be made.
PathChoice prompt_path_with_default(Installer& installer, std::string_view question,
                                    std::string_view fallback, bool may_create) {
  for (;;) {
    say(installer, question);
    const std::string answer =
        read_answer(installer, "Press Enter for default of " + std::string(fallback) + " ");
    // A typed path is put in upper case, while the default is taken as it stands. run_installation
    // later compares the result with the program directory as plain text, so case matters there.
    std::string path = answer.empty() ? std::string(fallback) : platform::upper_case(answer);
    // Wants a backslash either first or right after a drive and colon: \~ZOLVE and C:\~ZOLVE pass,
    // ~ZOLVE and C:~ZOLVE are asked for again.
    if (!(path.size() >= 1 && path[0] == '\\') && !(path.size() >= 3 && path[2] == '\\')) {
      say(installer, "Path must be fully qualified");
      continue;
    }
    // A path without a drive is placed on the boot drive: with boot drive C, \~ZOLVE becomes
    // C:\~ZOLVE.
    if (path.size() < 2 || path[1] != ':') path = std::string(1, installer.boot_drive) + ":" + path;
    DosError error = DosError::none;
    if (is_directory(installer, path, error)) return {path, false};
    // DOS reports no more files when the parent directory exists but holds no such name, which is
    // the case that one make_directory call can settle. A missing parent gives another error and a
    // plain file of that name gives none, so both lead to the question again.
    if (may_create && error == DosError::no_more_files) {
      say(installer, path + " will be created");
      return {path, true};
    }
    say(installer, std::string(may_create ? "Invalid Path " : "Path does not exist ") + path);
  }
}

// Used when the programs already lie in the target directory and nothing is copied. It stops at
// the first listed file that is missing, and the caller then ends the installation.
bool check_program_files(Installer& installer, const std::string& list) {
  auto lines = read_text_file(installer.process, list);
  if (!lines) {
    say(installer, "Error, File " + list + " Not found");
    return false;
  }
  for (const std::string& whole : *lines) {
    // Only the first 20 characters of a list line are used as the name, and a line starting with
    // ## names no file to look for.
    const std::string line = whole.substr(0, 20);
    if (line.starts_with("##")) continue;
    const std::string path = installer.program_dir + "\\" + line;
    if (!find_any(installer, path)) {
      say(installer, "Error, File " + path + " Not found");
      return false;
    }
  }
  return true;
}

// Which of the listed fixed disks to monitor: all at once, or one by one; at least one and at most five.
std::string choose_drives(Installer& installer, std::string_view disks) {
  for (;;) {
    // The answer is only a wish: when the list is longer than MAX_DRIVES, a Y still leads to the
    // questions for each drive below.
    bool all = ask(installer, "Monitor Fixed disks " + joined(disks, ","),
                   {"~ZOLVE has presented you with a list of disks that it believes",
                    "are candidates for the ~ZOLVE monitoring process. You should not",
                    "attempt to monitor Network drives or RAM drives. If you wish to",
                    "monitor all drives in the list reply Y , else reply N and you",
                    "will be prompted for each drive individualy."}) == 'Y';
    std::string chosen;
    for (;;) {
      // Every round starts from nothing, so letters accepted in a round that chose too many are
      // not carried over.
      chosen.clear();
      if (all && disks.size() <= static_cast<std::size_t>(formats::MAX_DRIVES)) {
        chosen = disks;
      } else {
        if (all)
          say(installer, "Cannot Monitor all these, Maximum number of Drives supported is " +
                             std::to_string(formats::MAX_DRIVES));
        for (const char disk : disks) {
          if (ask(installer, "Monitor " + std::string(1, disk),
                  {"If you want to monitor this drive reply Y, else reply",
                   "N. You should not attempt to monitor a Network or RAM drive"}) == 'Y')
            chosen += disk;
        }
      }
      if (chosen.size() <= static_cast<std::size_t>(formats::MAX_DRIVES)) break;
      // Reached only when too many drives were picked one by one, so the list itself is longer
      // than the maximum. Setting this therefore cannot take the whole list; it makes the next
      // round show the limit before asking about each drive again.
      all = true;
    }
    // With no drive chosen, the outer loop starts over from the question about all drives.
    if (!chosen.empty()) return chosen;
    say(installer, "You must monitor at least one drive");
  }
}

// True when the user wants to go on over what looks like a system that is installed but not active.
bool confirm_over_existing(Installer& installer, std::string_view chosen, const std::string& path) {
  // Counts the chosen drives that hold both database files. The second file is looked for, and
  // reported, only when the first is there.
  int pairs = 0;
  for (const char letter : chosen) {
    const std::string root = std::string(1, letter) + ":\\";
    if (file_exists_noted(installer, root + "~ZOLVE.IDX") &&
        file_exists_noted(installer, root + "~ZOLVE.DAT"))
      ++pairs;
  }
  bool all_three = true;
  // The call stands before the && so that all three names are looked up and each existing one is
  // reported, even after one was missing.
  for (const std::string_view name : {"\\~ZOLVE.PRM", "\\~BACKUPS.CTL", "\\~DISKS.CTL"})
    all_three = file_exists_noted(installer, path + std::string(name)) && all_three;
  // Remains of an installation are not enough to ask: with two of the three files present, or all
  // three but no database pair on a chosen drive, the installation goes on without a question.
  if (!all_three || pairs == 0) return true;

  installer.window.set_foreground(WHITE);
  say(installer, "~ZOLVE appears to be installed but not active, it should be active");
  say(installer, "for the normal upgrade process. If it cannot be made active and you");
  say(installer, "wish to preserve the existing files, use the /F option from the");
  say(installer, "prompt.");
  installer.window.set_foreground(LIGHT_GREEN);
  return ask(installer, "Do you wish to delete the existing files and do a full install",
             {"Reply Y if you wish all existing ~ZOLVE files and all",
              "files that are ZolvedOut to be deleted. Reply N to abandon",
              "the install so that you may use the /F option"}) == 'Y';
}

// Steps count from 1 to 6, and Closing stands there twice because steps 3 and 6 are separate ones.
// Any other number gives the general word instead of reading past the table.
std::string_view copy_step_word(int step) {
  static constexpr std::array<std::string_view, 6> words = {"Opening",  "Reading", "Closing",
                                                            "Creating", "Writing", "Closing"};
  return step >= 1 && step <= 6 ? words[static_cast<std::size_t>(step - 1)] : std::string_view("Copying");
}

void copy_programs(Installer& installer, const std::string& path) {
  const std::string list = installer.program_dir + std::string(PROGRAM_LIST);
  common::ListCopy copied;
  {
    const TeletypeScope scope(installer.window);
    copied = common::copy_file_list(installer.process, list, installer.program_dir, path, true);
  }
  if (copied.status == 0) return;
  // A negative status is reported as a missing list. A positive one holds the step times 256 plus
  // the error number: 1285 is 5 * 256 + 5 and is shown as "Error 5 Writing on last file".
  if (copied.status < 0) {
    say(installer, "Error, File " + list + " Not found");
  } else {
    say(installer, "Error " + std::to_string(copied.status % 256) + " " +
                       std::string(copy_step_word(copied.status / 256)) + " on last file");
  }
  installation_failed(installer);
}

// Too few FILES= in CONFIG.SYS: the user may have it changed.
bool ask_update_config(Installer& installer) {
  // This already reads CONFIG.SYS, so a file that cannot be read ends the program here, while the
  // questions are still being asked.
  const int files = read_files_value(installer);
  if (files >= 20) {
    panel(installer, "CONFIG.SYS, FILES=xx statement o.k.", RIGHT_COLUMN, 4);
    return false;
  }
  say(installer, "The FILES= statement in CONFIG.SYS should specify at least 20");
  // A negative value stands for a file without a FILES= line and is shown as the default; a
  // setting that is not a usable number arrives as 0 and is shown as 0.
  say(installer, "In this computer the current value is " +
                     (files < 0 ? std::string(" the default of 8") : std::to_string(files)));
  const bool update_config = ask(installer, "Do you want me to update CONFIG.SYS, I will create a backup",
                                 {"~ZOLVE has several files open at all times. The FILES= default",
                                  "of 8 is definitely too small for your system to operat correctly",
                                  "20 is a typical value. Reply Y if you wish ~INSTALL to change it",
                                  "for you, or N if you will do it yourself"}) == 'Y';
  panel(installer,
        update_config ? "CONFIG.SYS, FILES=xx will be changed" : "CONFIG.SYS, FILES=xx will not be changed",
        RIGHT_COLUMN, 4);
  return update_config;
}

// A database on each monitored drive, built from its files; the other fixed disks are only searched.
void build_catalogues(Installer& installer, const std::string& disks, const std::string& chosen) {
  // Goes through all listed disks in their order, not only the chosen ones, because the disks that
  // are not monitored still have to be searched for the parameter file.
  for (const char letter : disks) {
    const std::string drive(1, letter);
    if (chosen.find(letter) != std::string::npos) {
      bool created = false;
      {
        const TeletypeScope scope(installer.window);
        created = common::create_catalogue(installer.process, drive + ":\\~ZOLVE");
      }
      // Leaves the program at the first catalogue that cannot be created; the drives after it are
      // not scanned.
      if (!created) installation_failed(installer);
      show_status(installer, "Creating ~ZOLVE Database on drive " + drive);
      build_drive_catalogue(installer, letter, ScanMode::build);
    } else {
      show_status(installer, "Scanning drive " + drive + " for PRM file Build");
      build_drive_catalogue(installer, letter, ScanMode::search);
    }
  }
}

}  // namespace

void run_installation(Installer& installer) {
  // Declared first and so destroyed last: on both ways of returning from this function, the screen
  // is handed back after everything else here is done.
  const ExitProcedure exit_procedure(installer);
  const std::string disks = list_fixed_disks(installer);
  draw_flow_screen(installer, Flow::FLOW_INSTALL);

  const std::string chosen = choose_drives(installer, disks);
  panel(installer, "Monitor drives:", 1, 1);
  // The letters stand two columns apart, so drives C, D and E appear at panel columns 34, 36 and
  // 38.
  for (std::size_t i = 0; i < chosen.size(); ++i)
    panel(installer, std::string(1, chosen[i]), RIGHT_COLUMN + 2 * static_cast<int>(i), 1);

  const std::string& source = installer.program_dir;
  const bool source_on_fixed_disk = !source.empty() && disks.find(source[0]) != std::string::npos;
  const std::string fallback =
      source_on_fixed_disk ? source : std::string(1, installer.boot_drive) + ":\\~ZOLVE";
  const PathChoice target =
      prompt_path_with_default(installer, "Which Path do you wish to install ~ZOLVE into?", fallback, true);
  const std::string& path = target.path;
  // Equal paths mean that the programs are where they belong: they are then checked against the
  // list and not copied onto themselves.
  const bool copying = source != path;
  panel(installer, "Installing from:", 1, 2);
  panel(installer, source, RIGHT_COLUMN, 2);
  if (copying) {
    panel(installer, "Installing into:", 1, 3);
    panel(installer, path, RIGHT_COLUMN, 3);
  } else {
    panel(installer, "Programs already Installed", 1, 3);
  }

  // This question depends on both the drives and the path, so it has to follow those two choices.
  // A refusal ends the program with exit code 0.
  if (!confirm_over_existing(installer, chosen, path)) {
    show_status(installer, "Install Abandoned");
    installer.process.exit(0);
  }

  // Only the decision is taken here and shown in the panel; the file is edited near the end of the
  // flow.
  const bool update_autoexec = ask(installer, "Do you want me to update AUTOEXEC.BAT, I will create a backup",
                                   {"~ZOLVE should be started early in AUTOEXEC.BAT to ensure that",
                                    "all programs accesses are recorded correctly. ~INSTALL will do",
                                    "this for you, reply Y if you wish ~INSTALL to do it for you,",
                                    "or N if you will do it yourself at a later time"}) == 'Y';
  panel(installer, update_autoexec ? "AUTOEXEC.BAT will be updated" : "AUTOEXEC.BAT will not be updated", 1,
        4);

  const bool update_config = ask_update_config(installer);
  panel(installer, "Path " + path + (target.will_be_created ? " will be created" : " already exists"), 1, 5);

  if (ask(installer, "Install with these Options",
          {"If all the options you have selected are correct, reply",
           "Y to begin the process. A reply of N will cancel the selections",
           "you have made and return you to DOS"}) == 'N') {
    // Nothing has to be undone at this point, since even a new target directory has not been made
    // yet.
    show_status(installer, "Installation Abandoned");
    return;
  }

  if (target.will_be_created) {
    // Must precede the copying and the control files, which are written into this directory. On
    // failure the DOS error number becomes the exit code, unlike the other failures, which end
    // with 1.
    if (auto made = installer.process.calls().make_directory(path); !made)
      installer.process.exit(platform::code(made.error()));
  }

  if (copying) {
    show_status(installer, "Installing Files");
    copy_programs(installer, path);
  } else {
    show_status(installer, "Checking existing Files");
    if (!check_program_files(installer, source + std::string(PROGRAM_LIST))) installation_failed(installer);
  }

  show_status(installer, "Creating ~BACKUPS.CTL file");
  create_backups_ctl(installer, path);
  show_status(installer, "Creating ~DISKS.CTL file");
  create_disks_ctl(installer, path, chosen);

  // The walk records the parameter file with the control files of the directory installed into.
  installer.install_dir = path;
  build_catalogues(installer, disks, chosen);

  show_status(installer, "Creating ~ZOLVE PRM file");
  // Has to follow the scans, because its lines propose the programs that they found. The last
  // argument asks for a new file rather than lines added to an existing one.
  write_parameter_file(installer, path, true);

  if (update_autoexec) {
    show_status(installer, "Updating AUTOEXEC.BAT");
    // A failure in this edit ends the program, so CONFIG.SYS is then left unchanged.
    edit_autoexec(installer, path);
  }
  if (update_config) {
    show_status(installer, "Updating CONFIG.SYS");
    edit_config(installer);
  }
  // The old start-up files are kept beside the new ones, after the walk: a monitored boot drive
  // catalogues them too, so that a check finds the drive as the installation left it.
  if (chosen.find(installer.boot_drive) != std::string::npos) {
    // Each backup exists as a product of its edit, so it is recorded only when that edit was
    // chosen.
    if (update_autoexec) catalogue_made_file(installer, installer.boot_drive, "AUTOEXEC.BAK");
    if (update_config) catalogue_made_file(installer, installer.boot_drive, "CONFIG.BAK");
  }

  show_status(installer, "Installation Complete");
  say(installer, "Remember to use a Disk Optimization program to put the ~ZOLVE Databases");
  say(installer, "immediately after the directories");
}

}  // namespace install
