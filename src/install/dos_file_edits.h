#pragma once
// The boot drive's CONFIG.SYS and AUTOEXEC.BAT, as the installation leaves them: the activator must run
// early at every boot, and the monitor keeps several files open at all times, so AUTOEXEC.BAT gets the
// activator's line after its leading ECHO, REM and SHARE lines, and every FILES= setting of CONFIG.SYS
// becomes 20. Each edit writes the whole file anew beside the old one (.$$$), keeps the old one as .BAK
// and only then puts the new one in its place; if that last step fails the old file goes back and the
// installation has failed. The edits take effect at the next boot.
//
// The rules themselves are functions of the lines alone.

#include <string>
#include <string_view>
#include <vector>

#include "install/installer_state.h"

namespace install {

using Lines = std::vector<std::string>;

// FILES= of the first line whose first word begins with it; 0 when the rest is not a number, -1 when
// there is no such line.
int files_value(const Lines& config);
Lines config_with_files_20(const Lines& config);

// "C:\~ZOLVE\~ZOLVE /P" for the directory C:\~ZOLVE.
std::string activator_line(std::string_view install_dir);
// The activator line before the first line that is not an ECHO, REM or SHARE line (LH and LOADHIGH
// looked past), replacing that line when it runs an older activator; at the end when every line is one
// of those.
Lines autoexec_with_activator(const Lines& autoexec, std::string_view activator);

int read_files_value(Installer& installer);
void edit_config(Installer& installer);
void edit_autoexec(Installer& installer, std::string_view install_dir);

// Writes `lines` to `temporary`, then keeps `target` as `backup` and puts the new file in its place.
// Every failure ends the installation after its line; the old file stays where it was.
void replace_text_file(Installer& installer, const std::string& target, const std::string& temporary,
                       const std::string& backup, const Lines& lines);

}  // namespace install
