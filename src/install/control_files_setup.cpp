/*
 * Writes the two control files, each as a single header record, and makes, updates and reads the
 * parameter file. The state of each ignore candidate links the parts: reading the old parameter
 * file marks names as listed, a drive walk marks programs as found, and the writer turns these
 * marks into lines. Both therefore have to run before the writer to have an effect.
 */
#include "install/control_files_setup.h"

#include "common/dos_helpers.h"
#include "common/messages.h"
#include "install/dos_file_edits.h"
#include "install/text_file.h"

namespace install {

namespace {

// Puts the backslash in itself, so the directory comes without one at its end.
std::string in_directory(std::string_view directory, std::string_view name) {
  return std::string(directory) + "\\" + std::string(name);
}

// Creates (or empties) the file and writes its one record.
void write_header(Installer& installer, const std::string& path, std::span<const std::uint8_t> header) {
  const platform::Process& process = installer.process;
  auto handle = common::create_file(process, path);
  if (!handle) {
    say(installer, common::error_line(platform::code(handle.error()), common::OP_CREATING, path));
    installation_failed(installer);
  }
  auto written = process.calls().write(*handle, header);
  // Closed before the result is judged, so the handle is given back after a failed write too.
  const bool closed = static_cast<bool>(process.calls().close(*handle));
  // DOS reports a full disk as a short count and not as an error, so the count is compared as
  // well.
  if (!written || *written != header.size() || !closed) {
    say(installer, "Error writing to " + path);
    installation_failed(installer);
  }
}

}  // namespace

formats::TBackupsHeader new_backups_header() {
  formats::TBackupsHeader header;
  header.FREECHAIN = 0;
  header.NEXTFREE = 1;
  header.GENDATE.assign(OWN_GENDATE);
  header.FILLER.assign("");
  return header;
}

formats::TDisksHeader new_disks_header(std::string_view drives) {
  formats::TDisksHeader header;
  header.NEXTSLOT = 1;
  header.NEXTLABEL = 1;
  header.POOLSER = 0;
  header.GENDATE.assign(OWN_GENDATE);
  header.UPGDATE.assign(formats::FIRST_UPGDATE);
  header.DRIVES.assign(drives, '\0');
  return header;
}

void create_backups_ctl(Installer& installer, std::string_view directory) {
  const formats::TBackupsHeader header = new_backups_header();
  write_header(installer, in_directory(directory, formats::BACKUPS_CTL), platform::bytes_of(header));
}

void create_disks_ctl(Installer& installer, std::string_view directory, std::string_view drives) {
  const formats::TDisksHeader header = new_disks_header(drives);
  write_header(installer, in_directory(directory, formats::DISKS_CTL), platform::bytes_of(header));
}

// A fresh file gets the full heading and the fixed lines at the end; an update gets only a short
// heading and the candidates, because it is appended to the old lines.
std::vector<std::string> parameter_file_lines(const Installer& installer, bool fresh) {
  const std::string gendate(OWN_GENDATE);
  std::vector<std::string> lines = {"*"};
  if (fresh) {
    lines.insert(lines.end(), {"* Initial Parameter file for ~ZOLVE", "* Created by Gen " + gendate, "*",
                               "* Programs requiring accesses to be ignored"});
  } else {
    lines.push_back("* Updated by Gen " + gendate);
  }
  lines.push_back("*");
  for (std::size_t i = 0; i < IGNORE_CANDIDATES.size(); ++i) {
    const std::string name(IGNORE_CANDIDATES[i]);
    switch (installer.candidates[i]) {
      case Candidate::CAND_ABSENT:
        // A program not found is still written, but as a comment, so that the user can switch it
        // on by removing the star.
        lines.push_back("* IgnoreProgram  " + name);
        break;
      case Candidate::CAND_FOUND:
        lines.push_back("IgnoreProgram  " + name);
        break;
      case Candidate::CAND_LISTED:
        // The old file already has an active line for this name.
        break;
    }
  }
  if (fresh) {
    lines.insert(lines.end(), {"IgnoreProgram  UPDT      From Microsoft, used when installing Windows",
                               "IgnoreProgram  SETUP     From various vendors",
                               "* IgnoreProgram  LL3       If you feel that way inclined",
                               "* IgnoreProgram  LLP       If you feel that way inclined",
                               "* IgnoreProgram  PKZIP     If you feel that way inclined",
                               "* IgnoreProgram  VIEW      If you feel that way inclined"});
  }
  return lines;
}

void write_parameter_file(Installer& installer, std::string_view directory, bool fresh) {
  const std::string target = in_directory(directory, "~ZOLVE.PRM");
  Lines lines;
  if (!fresh) {
    // An old file that cannot be read is replaced by a complete new one.
    if (auto old = read_text_file(installer.process, target)) {
      lines = std::move(*old);
    } else {
      fresh = true;
    }
  }
  // Made only now, because an unreadable old file turns `fresh` on above and changes which lines
  // are needed.
  const Lines added = parameter_file_lines(installer, fresh);
  lines.insert(lines.end(), added.begin(), added.end());
  replace_text_file(installer, target, in_directory(directory, "~ZOLVE.$$$"),
                    in_directory(directory, "~ZOLVE.BAK"), lines);
}

void read_parameter_file(Installer& installer) {
  auto lines = read_text_file(installer.process, in_directory(installer.install_dir, "~ZOLVE.PRM"));
  // Without a readable file the candidates keep their state.
  if (!lines) return;
  for (const std::string& line : *lines) {
    std::size_t position = 1;
    const std::string word = next_word(line, position);
    if (word == "IGNOREPROGRAM" || word == "IGNPROG") {
      // The first call moved `position` past the keyword, so this one takes the program name. A
      // name that is no candidate is accepted and changes nothing.
      const std::string name = next_word(line, position);
      for (std::size_t i = 0; i < IGNORE_CANDIDATES.size(); ++i) {
        if (IGNORE_CANDIDATES[i] == name) installer.candidates[i] = Candidate::CAND_LISTED;
      }
      continue;
    }
    // A blank line says nothing, like a comment.
    if (word.empty() || word.front() == '*' || word == "IGNOREZOLVED" || word == "IGNZLVD") continue;
    // Any other keyword stops the program at the first such line, with the line shown so the user
    // can find it.
    say(installer, line);
    say(installer, "Error in PRM file");
    installer.process.exit(1);
  }
}

}  // namespace install
