/*
 * Builds the table of fuzz cases once and hands out a reference to it. Each damaged catalogue or
 * control file is crossed with a shared list of commands that read it, while the parameter file,
 * the diskette images and the pieces inside them get shorter lists of their own. The command lines
 * serve twice: as readers of damaged files, and as text to be damaged themselves. Paths, piece
 * numbers and diskette names rely on the machine that `make_machine` lays out, so the two must
 * change together.
 */
#include "fuzz_cases.h"

namespace fuzz {

namespace {

// These paths are joined to the machine's root when the damage is applied. Drive C: is the folder
// machine/C, but D: lies beside the machine in ddisk, where `make_machine` points it.
const std::string C_CATALOGUE_DATA = "machine/C/~ZOLVE.DAT";
const std::string C_CATALOGUE_INDEX = "machine/C/~ZOLVE.IDX";
const std::string D_CATALOGUE_DATA = "ddisk/~ZOLVE.DAT";
const std::string D_CATALOGUE_INDEX = "ddisk/~ZOLVE.IDX";
const std::string DISKS = "machine/C/~ZOLVE/~DISKS.CTL";
const std::string BACKUPS = "machine/C/~ZOLVE/~BACKUPS.CTL";
const std::string PARAMETERS = "machine/C/~ZOLVE/~ZOLVE.PRM";
// `make_machine` has blank01 in A: for its backups and evictions and blank02 for ~SYS, which is
// what gives these two images their contents. It leaves blank03 unused.
const std::string BACKUP_DISK = "machine/shelf/blank01.img";
const std::string RECOVERY_DISK = "machine/shelf/blank02.img";
const std::string INSTALL_DISK = "machine/shelf/install.img";

// Each of these reads the catalogues and both control files, so each is run after damage to any of them.
const std::vector<std::string>& readers() {
  // Most lines name files that `make_machine` creates, such as LETTER3.TXT and DATA1.BIN, so
  // renaming those there would leave these commands with nothing to work on.
  static const std::vector<std::string> lines = {
      "EXIT",  // the activator alone
      "TYPE C:\\DOCS\\LETTER3.TXT",
      "TYPE D:\\WORK\\DATA1.BIN",
      "COPY C:\\NOTES\\N1.TXT C:\\NOTES\\COPY.TXT",
      "DEL C:\\NOTES\\N2.TXT",
      "MD C:\\NOTES\\NEW",
      "~DIR C:\\ /S /D",
      "~DIR D:\\ /S /OA",
      "~VLIST C:\\ /S /N",
      "~VLIST D:\\WORK\\*.* /S",
      "~SHELF /F",
      "~ZAUDIT /LI /S",
      "~ZAUDIT /R",
      "~VAUDIT /F /LI",
      "~VAUDIT /R",
      "~MAUDIT /F /LI",
      "~MAUDIT /R",
      "~XAUDIT /S",
      "~XAUDIT /R",
      "~COMPACT",
      "~COMPACT /F",
      "~RESTORE C:\\DOCS\\*.* /CY",
      "~RESTORE D:\\*.* /S /RY",
      "~RESTORE C:\\DOCS\\*.* /G2 /RY",
      "~EVICT C:\\NOTES\\*.*",
      "~BACKUP C:\\NOTES\\*.*",
      "~BACKUP D:\\*.* /S",
      "~SET C:\\NOTES\\*.* /AN /BD /G3",
      "~REN C:\\DOCS\\LETTER1.TXT LETTER9.TXT",
      "~REN D:\\WORK C:\\WORK2",
      "~DEL C:\\DOCS\\*.* ALL /BY",
      "~DEL C:\\*.* /DY /S",
      "~KEEPER 1 /DI",
      "~KEEPER 1 /MB",
  };
  return lines;
}

// Command lines for every program and for the shell, as a person would type them, before damage.
const std::vector<std::string>& typed_lines() {
  static const std::vector<std::string> lines = {
      "~DIR C:\\DOCS\\*.TXT /A:-S /O:-N /L",
      "~VLIST C:\\DOCS /N /L",
      "~SHELF 1-2 /L",
      "~ZAUDIT /LW /Q",
      "~VAUDIT /LE",
      "~MAUDIT /LW",
      "~XAUDIT /P",
      "~COMPACT /F",
      "~RESTORE C:\\DOCS\\LETTER1.TXT C:\\NEW.TXT /A 12-31-26 /RP",
      "~RESTORE C:\\*.* /M /S /DY",
      "~EVICT C:\\NOTES\\*.* /12-31-26 /T40M /M",
      "~EVICT C:\\DOCS /U /A /BS /L",
      "~BACKUP C:\\*.* /S /T100K",
      "~SET C:\\DOCS\\*.* /AY /BS /G255 /S",
      "~REN C:\\NOTES\\*.TXT C:\\DOCS\\*.OLD /RY /S",
      "~DEL C:\\DOCS\\LETTER1.TXT 1-3 /BP",
      "~DEL C:\\ /N /S",
      "~ENROL A: /D",
      "~KEEPER 1-9 /DA /S",
      "~SYS C:\\~ZOLVE A:",
      "~RECOVER A:\\",
      "~ZOLVE /P",
      "A:\\~INSTALL",
      "DIR C:\\DOCS",
      "TYPE C:\\DOCS\\LETTER2.TXT",
      "COPY C:\\DOCS\\*.* C:\\NOTES",
      "REN C:\\NOTES\\N3.TXT N4.TXT",
      "DEL C:\\NOTES\\*.TXT",
      "CD C:\\DOCS",
      "MD C:\\A\\B",
      "RD C:\\NOTES",
      "SET X=1",
      "PATH C:\\DOS",
      "ECHO hello > C:\\OUT.TXT",
      "IF ERRORLEVEL 1 ECHO yes",
      "FORMAT A:",
      "SYS A:",
  };
  return lines;
}

// Adds one case for each reader plus two more, so the 34 readers give 36 cases for each damaged
// file. The readers take the default keys, four Enters, and the default diskette, blank01.
void add_for_each_reader(std::vector<FuzzCase>& cases, const std::string& what, const std::string& path) {
  for (const std::string& line : readers())
    cases.push_back({what + " / " + line, Target::disk_file, path, "", line});
  // The two that read the system with another diskette in A:: the installer tailors the installed
  // system, and ~SYS compresses every catalogue and control file onto a blank diskette.
  cases.push_back(
      {what + " / ~INSTALL", Target::disk_file, path, "", "A:\\~INSTALL", "\ny\n\ny\ny\n", "install"});
  cases.push_back({what + " / ~SYS", Target::disk_file, path, "", "~SYS A:", "\n\n\n", "blank03"});
}

std::vector<FuzzCase> make_cases() {
  std::vector<FuzzCase> cases;
  for (const std::string& path : {C_CATALOGUE_DATA, C_CATALOGUE_INDEX, D_CATALOGUE_DATA, D_CATALOGUE_INDEX}) {
    add_for_each_reader(cases, "catalogue " + path, path);
  }
  add_for_each_reader(cases, "~DISKS.CTL", DISKS);
  add_for_each_reader(cases, "~BACKUPS.CTL", BACKUPS);
  for (const std::string line : {"EXIT", "TYPE C:\\DOCS\\LETTER3.TXT", "COPY C:\\NOTES\\N1.TXT C:\\N.TXT",
                                 "~DIR C:\\NOTES", "~EVICT C:\\NOTES\\*.*"}) {
    cases.push_back({"~ZOLVE.PRM / " + std::string(line), Target::disk_file, PARAMETERS, "", line});
  }

  // The recovery diskette: its control file, its compressed catalogues and control files.
  for (const std::string name : {"~SYS.CTL", "~ZOLVEC.DAT", "~ZOLVEC.IDX", "~ZOLVED.DAT", "~DISKSC.CTL",
                                 "~BACKUPC.CTL", "AUTOEXEC.~~T"}) {
    // The damaged image and the diskette put in A: must be the same one, blank02 here; otherwise
    // ~RECOVER would read an undamaged diskette and the case would test nothing.
    cases.push_back({"recovery " + name, Target::image_file, RECOVERY_DISK, name, "A:\\~RECOVER",
                     "Y\nY\n\n\n", "blank02"});
  }
  cases.push_back(
      {"recovery image", Target::whole_image, RECOVERY_DISK, "", "A:\\~RECOVER", "Y\nY\n\n\n", "blank02"});

  // Pieces on the backup diskette: 1 to 3 hold C:\DOCS compressed, 4 to 6 D:\WORK as it was.
  const std::vector<std::pair<std::string, std::vector<std::string>>> pieces = {
      {"~ZOLVE\\3",
       {"TYPE C:\\DOCS\\LETTER3.TXT", "~RESTORE C:\\DOCS\\*.* /CY", "~RESTORE C:\\DOCS\\*.* /RY"}},
      {"~ZOLVE\\1", {"~RESTORE C:\\DOCS\\LETTER1.TXT /RY", "~SHELF /F"}},
      {"~ZOLVE\\4", {"TYPE D:\\WORK\\DATA1.BIN", "COPY D:\\WORK\\*.BIN C:\\", "~RESTORE D:\\WORK\\*.* /CY"}},
  };
  for (const auto& [piece, lines] : pieces) {
    // LETTER3.TXT and the files of D:\WORK were moved out by ~EVICT, so a plain TYPE or COPY of
    // them has to go to the diskette. LETTER1.TXT was only backed up, so its piece is read through
    // ~RESTORE.
    for (const std::string& line : lines) {
      // The piece is a DOS path with a backslash; `apply_damage` turns it into the form mtools
      // takes, ~ZOLVE\3 becoming ::/~ZOLVE/3.
      cases.push_back({"piece " + piece + " / " + line, Target::image_file, BACKUP_DISK, piece, line});
    }
  }
  for (const std::string line :
       {"TYPE C:\\DOCS\\LETTER3.TXT", "~RESTORE D:\\WORK\\*.* /CY", "~SHELF /F", "~EVICT C:\\NOTES\\*.*",
        "~BACKUP C:\\NOTES\\*.*", "DIR A:\\~ZOLVE", "~DEL C:\\DOCS\\*.* ALL /BY"}) {
    // This is the same diskette as for the pieces, but here its boot record and tables can be hit
    // as well as file contents. blank01 is the default diskette, so it need not be named.
    cases.push_back(
        {"backup diskette image / " + std::string(line), Target::whole_image, BACKUP_DISK, "", line});
  }
  for (const std::string line : {"~ENROL A:", "DIR A:", "COPY A:\\*.* C:\\NOTES"}) {
    // Members are filled in order, so the default keys are written out again only to reach the
    // diskette after them.
    cases.push_back({"blank diskette image / " + std::string(line), Target::whole_image,
                     "machine/shelf/blank03.img", "", line, "\n\n\n\n", "blank03"});
  }
  cases.push_back({"installation image", Target::whole_image, INSTALL_DISK, "", "A:\\~INSTALL",
                   "\ny\n\ny\ny\n", "install"});

  // For a command line the path stays empty, as no file is touched: the command is the undamaged
  // text that `damage_command_line` starts from. The readers come round again here, now with their
  // own text as the thing damaged.
  for (const std::string& line : readers())
    cases.push_back({"command line " + line, Target::command_line, "", "", line});
  for (const std::string& line : typed_lines()) {
    cases.push_back({"command line " + line, Target::command_line, "", "", line});
  }
  return cases;
}

}  // namespace

const std::vector<FuzzCase>& fuzz_cases() {
  // Built at the first call and kept until the program ends, so references to the cases stay
  // valid.
  static const std::vector<FuzzCase> cases = make_cases();
  return cases;
}

}  // namespace fuzz
