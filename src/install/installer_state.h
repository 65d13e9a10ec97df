#pragma once
// What the installer's flows share for the whole run: the switches, where it runs from, the system it
// found (the resident monitor's or its own, opened by path), the flags of the programs whose accesses
// the parameter file may ignore, and the framed screen. Every fatal error of a flow ends through
// installation_failed after its own message, with exit code 1 and "Installation failed" in the panel.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/monitor_link.h"
#include "install/text_window.h"
#include "platform/dos/process.h"
#include "platform/pc/pc.h"

namespace install {

inline constexpr std::string_view OWN_GENDATE = "95/12/12";

// The programs a scan looks for, so that the parameter file can propose to ignore their accesses.
inline constexpr std::array<std::string_view, 14> IGNORE_CANDIDATES = {
    "FILEFIND", "GREP",   "LPSCAN", "SCAN",     "SFIND",    "NAV",      "TAPE",
    "NBWIN",    "BACKUP", "VET",    "FINDVIRU", "MSBACKUP", "MSBACKDB", "~XAUDIT"};

enum class Candidate : std::uint8_t {
  CAND_ABSENT = 0,  // written as a comment line
  CAND_FOUND = 1,   // a scan met the program: written as an IgnoreProgram line
  CAND_LISTED = 2,  // the parameter file names it already: not written again
};

enum class Flow : std::uint8_t { FLOW_INSTALL = 1, FLOW_UPGRADE = 2, FLOW_TAILOR = 3 };

// Colours of the framed screen.
enum : int {
  BLUE = 1,
  CYAN = 11,
  RED = 4,
  LIGHT_GRAY = 7,
  LIGHT_GREEN = 10,
  MAGENTA = 13,
  WHITE = 15,
  BLACK = 0
};

struct Installer {
  Installer(platform::Process& process, bool plain)
      : process(process), plain(plain), window(process.pc().screen, plain) {}

  platform::Process& process;
  bool forced = false;
  bool plain = false;
  char boot_drive = 'C';
  std::string program_dir;
  std::optional<common::System> system;  // the monitor's block, or the substitute of a forced open
  std::optional<common::CatalogueCopies> catalogues;  // private copies of the system's catalogue blocks
  bool downgrade = false;
  std::string install_dir;  // empty during an installation
  std::array<Candidate, IGNORE_CANDIDATES.size()> candidates{};
  int frame_height = 9;  // bottom row of the box's inside
  bool framed = false;   // the flow's screen is drawn: lines go into its dialogue area
  TextWindow window;
};

// The fixed disks, in the order of DOS's chain of drive parameter blocks.
std::string list_fixed_disks(Installer& installer);

void draw_flow_screen(Installer& installer, Flow flow);
void show_panel_item(Installer& installer, std::string_view text, int x, int y, int foreground,
                     int background);
void show_status(Installer& installer, std::string_view text);
[[noreturn]] void installation_failed(Installer& installer);

// A line of the dialogue area.
void say(Installer& installer, std::string_view text);
// Asks until the answer is Y or N; F1 or "?" show the help lines and ask again.
char ask(Installer& installer, std::string_view question, std::initializer_list<std::string_view> help);

// Runs at every end of a flow once made: the installer's own process current again, and below the
// last line of the dialogue a cleared area in DOS's colours where the prompt comes back.
class ExitProcedure {
 public:
  explicit ExitProcedure(Installer& installer) : installer_(installer) {}
  ~ExitProcedure();
  ExitProcedure(const ExitProcedure&) = delete;
  ExitProcedure& operator=(const ExitProcedure&) = delete;

 private:
  Installer& installer_;
};

void run_installation(Installer& installer);

// An installed system of another gendate is brought to this program's: the programs, optionally the
// parameter file, and the stamp of both control files and every catalogue. A downgrade is the same run
// in other words. True when it ran to its end or was abandoned; every failure ends the program.
bool run_upgrade(Installer& installer);
// An installed system of this gendate changes its monitored drives (a removed drive's backups are
// released) and optionally refreshes its parameter file.
void run_tailoring(Installer& installer);

// The monitored drives that stay, with the added ones merged in by letter: both lists are in order.
std::string merged_drive_list(std::string_view kept, std::string_view added);

}  // namespace install
