// Every program's command line as a user types it: each switch, each value a switch refuses, each usage
// text, and where a program says "Invalid Parameter" or "Parameter format not correct". Each line runs
// the real program on a bare machine with no monitor, so a line that is read without fault goes on to
// the first thing the program needs and stops there; what it shows and its exit code are the whole story.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/programs.h"
#include "test_machine.h"

namespace {

// The usage texts are compared byte for byte with the whole console text, so one changed blank or
// a lost \r fails the row. ~SET reads its switches from left to right and the first one that
// settles the matter wins: /? /Z shows this text with exit code 0, while /Z /? is refused.
// Switches need no blank between them, as /AY/? shows.
constexpr std::string_view SET_USAGE =
    "Sets attributes of ~ZOLVE files and subdirectories.\r\n"
    "\r\n"
    "~SET [drive:][path][filename] [/A[Y|N]] [/B[D|S]] [/Gnnn]\r\n"
    "     [/P] [/S]\r\n"
    "\r\n"
    "  [drive:][path][filename]\r\n"
    "              Specifies drive, directory, and/or files to set.\r\n"
    "  /A[Y|N]     Sets or clears the Zolveable Attribute\r\n"
    "  /B[D|S]     Sets Duplex or Simplex backups\r\n"
    "  /Gnnn       Sets number of backup generations to be kept\r\n"
    "              0=none, 1-254 gens, 255=forever\r\n"
    "  /P          Pauses after each screenful of information.\r\n"
    "  /S          Processes files in specified directory and all subdirectories.\r\n"
    "\r\n";

// The rows refuse 1: and AB as a drive, and also /D without a drive. Help may follow good
// parameters, so A: /D /? shows this text, but A: /X /? is refused because of the /X before it.
// The text ends without a blank line, unlike SET_USAGE.
constexpr std::string_view ENROL_USAGE =
    " ~ENROL catalogues new disks to the disk control file, Disks must be formatted,\r\n"
    "       but do not need a Label as ~ZOLVE will allocate the next\r\n"
    "       label from its pool.\r\n"
    "\r\n"
    " ~ENROL drive: [/D]\r\n"
    "\r\n"
    " drive  Specifies the drive on which the new disk(s) to be catalogued to the\r\n"
    "        disk control file are to be mounted\r\n"
    "\r\n"
    " /D     Specifies that all disks being catalogued should be done as Duplex\r\n"
    "        pairs. Each pair must have the same amount of free space on them.\r\n";

// A line needs both a disk range and something to do, so 1 alone and /S alone are refused. The
// range must start with a number and may not run backwards: 1- and 1-2 pass, -1 and 2-1 do not.
// /DA given twice is accepted, while /DA /DI contradict each other and are refused.
constexpr std::string_view KEEPER_USAGE =
    " ~KEEPER sets attributes of disks under the control of ~ZOLVE\r\n"
    "\r\n"
    " ~KEEPER nnnn[-nnnn] [/D[A|I]] [/Mx] [/S]\r\n"
    "\r\n"
    " nnnn[-nnnn]  Specifies the starting and optional ending range of the disks\r\n"
    "              to have their attributes altered\r\n"
    " /D[A|I]      Activates or Inactivates the specified disk(s) for output\r\n"
    " /Mx          Changes the drive on which the specified disk(s) will be mounted\r\n"
    " /S           Swaps duplex disks.\r\n";

// Generations run from 1 to 32767, the largest signed 16-bit value, so 0 and 32768 are refused.
// The line has to say what to delete, so X.TXT alone is refused. A generation does not go together
// with /D, nor /N with /B or /D, but /N may follow a generation. Bare /B and /D are accepted
// without their letter. Characters after the question mark do no harm here: /?X shows this text
// too.
constexpr std::string_view DEL_USAGE =
    "Deletes Specific Generations of ~ZOLVE backups.\r\n"
    "\r\n"
    "~DEL [drive:][path][filename] [Gen [/B[Y|N|P]] | /D[P|Y]] [/S] [/P]\r\n"
    "\r\n"
    "  [drive:][path][filename]\r\n"
    "          Specifies drive, directory, and/or files to set.\r\n"
    "  Gen     Specifies the generation to purge.\r\n"
    "          Valid formats are ALL, xxx-yyy, and xxx.\r\n"
    "  /BN     For Zolved Out files Don't Delete the Base version.\r\n"
    "  /BP     Prompt before Deleting the Base version of zolved out files(default).\r\n"
    "  /BY     For Zolved Out files Delete the Base version.\r\n"
    "  /DP     Deletes backups for which no file currently exists, prompt first\r\n"
    "  /DY     Deletes backups for which no file currently exists, no prompt\r\n"
    "  /N      Deletes PeNding duplex backups.\r\n"
    "  /P      Pauses after each screenful of information.\r\n"
    "  /S      Processes files in specified directory and all subdirectories.\r\n"
    "\r\n";

// Here a fault anywhere on the line outweighs help: /? /Z is refused just as /Z /? is, and so is
// /?X, which ~DEL accepts. Two names are required, and /R may stand without its letter. The long
// run of blanks before [/R[Y|N|P]] is part of the expected output.
constexpr std::string_view REN_USAGE =
    " ~REN Renames or moves, files and/or directories\r\n"
    "\r\n"
    " ~REN [drive1:][path1]filename1 [drive2:][path2][filename2] [/P] [/S]\r\n"
    "                                                            [/R[Y|N|P]]\r\n"
    "\r\n"
    "  [drive1:][path1]filename1\r\n"
    "        Specifies drive, directory, and file[s] to rename.\r\n"
    "        filename1 may include * and ? wildcards\r\n"
    "  [drive2:][path2][filename2]\r\n"
    "        Specifies the destination of the rename. It is not necessary\r\n"
    "        to specify the drive and or path if they are not changing\r\n"
    "\r\n"
    " /P     Pauses after each screenful of information.\r\n"
    " /RY    Replace existing files.\r\n"
    " /RN    Do not replace existing files(Default).\r\n"
    " /RP    Prompt before replacing existing files.\r\n"
    " /S     Renames files in specified directory and all subdirectories.\r\n";

// Shown for /? without /R; with /R before or after it, the repair text below takes its place. The
// level has to be exactly one letter that this program knows: /LI passes, while /L, /LX, /LF and
// /LWX are refused.
constexpr std::string_view VAUDIT_USAGE =
    " ~VAUDIT does an integrity check of the ~BACKUPS database\r\n"
    "\r\n"
    " ~VAUDIT [/F] [/Lx] [/P]\r\n"
    "\r\n"
    " /F     Lists the files on the specified disk(s)\r\n"
    " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)\r\n"
    " /P     Pauses after each screen of data\r\n";

// Begins with the whole of VAUDIT_USAGE, so a change to the switches has to be made in both
// constants. The list of repairs follows. The rows /? /R and /R /? expect the same text, which
// means that help cannot be printed the moment /? is read: a later /R still changes it.
constexpr std::string_view VAUDIT_REPAIR_USAGE =
    " ~VAUDIT does an integrity check of the ~BACKUPS database\r\n"
    "\r\n"
    " ~VAUDIT [/F] [/Lx] [/P]\r\n"
    "\r\n"
    " /F     Lists the files on the specified disk(s)\r\n"
    " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)\r\n"
    " /P     Pauses after each screen of data\r\n"
    "\r\n"
    "Repair mode can currently fix -\r\n"
    "\r\n"
    "BASEKEY has missing base record\r\n"
    "BASEKEY has missing backup chain\r\n"
    "BASEKEY is not chained to BKPREC, when the record names an older one\r\n";

// Differs from VAUDIT_USAGE just in the program's name and the database named in the first line,
// and that is enough for the exact comparison to notice if one program printed the other's text.
// /LF is refused here as well.
constexpr std::string_view MAUDIT_USAGE =
    " ~MAUDIT does an integrity check of the ~DISKS database\r\n"
    "\r\n"
    " ~MAUDIT [/F] [/Lx] [/P]\r\n"
    "\r\n"
    " /F     Lists the files on the specified disk(s)\r\n"
    " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)\r\n"
    " /P     Pauses after each screen of data\r\n";

// The repair list is this program's own. Its messages are matched as they are spelled here,
// because the comparison makes no allowance for case, spacing or spelling; correcting a word here
// without changing the program would fail the row.
constexpr std::string_view MAUDIT_REPAIR_USAGE =
    " ~MAUDIT does an integrity check of the ~DISKS database\r\n"
    "\r\n"
    " ~MAUDIT [/F] [/Lx] [/P]\r\n"
    "\r\n"
    " /F     Lists the files on the specified disk(s)\r\n"
    " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)\r\n"
    " /P     Pauses after each screen of data\r\n"
    "\r\n"
    "Repair mode can currently fix -\r\n"
    "\r\n"
    "FLAGS are set for unasigned bits\r\n"
    "NUMFILES <> actual files\r\n";

// The blank between [/S] and \r\n is part of the expected output. This program accepts /LF, which
// ~VAUDIT and ~MAUDIT refuse, so the audits cannot share one list of levels. /L, /LX and /LWX are
// refused here too.
constexpr std::string_view ZAUDIT_USAGE =
    " ~ZAUDIT does an integrity check of the ~ZOLVE database\r\n"
    "\r\n"
    " ~ZAUDIT [/Lx] [/P] [/Q] [/S] \r\n"
    "\r\n"
    " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)\r\n"
    " /Q     Skips Checking the existence of the file, and the DOS bit\r\n"
    " /P     Pauses after each screen of data\r\n"
    " /S     Produces statistics\r\n";

// Shown for /? /R. It repeats ZAUDIT_USAGE in full, including the blank after [/S], and then lists
// the repairs, so the two constants have to change together when a switch does.
constexpr std::string_view ZAUDIT_REPAIR_USAGE =
    " ~ZAUDIT does an integrity check of the ~ZOLVE database\r\n"
    "\r\n"
    " ~ZAUDIT [/Lx] [/P] [/Q] [/S] \r\n"
    "\r\n"
    " /Lx    Sets the level of error checking to Inf. Warning or Error(Default W)\r\n"
    " /Q     Skips Checking the existence of the file, and the DOS bit\r\n"
    " /P     Pauses after each screen of data\r\n"
    " /S     Produces statistics\r\n"
    "\r\n"
    "Repair mode can currently fix -\r\n"
    "\r\n"
    "Dos file not found, when ~ZOLVE record exists\r\n"
    "Dos file found, when ~ZOLVE record says file deleted\r\n"
    "DATKEY Invalid\r\n"
    "DATKEY for Missing directory record\r\n"
    "DATKEY Directory >= CTL nextkey\r\n"
    "Record exists, should not exist\r\n"
    "Dos Directory not found, or found when ~ZOLVE record says deleted\r\n"
    "ZolvedOut and DosSize <> 0\r\n";

// This text offers neither a level nor /Q, and the row with /Q expects a refusal although ~ZAUDIT
// accepts that switch. /P /S is read without fault, and the program then stops because the monitor
// is missing.
constexpr std::string_view XAUDIT_USAGE =
    " ~XAUDIT checks the integrity of the ~ZOLVE database via the DOS File structure\r\n"
    "\r\n"
    " ~XAUDIT [/P] [/S] \r\n"
    "\r\n"
    " /P     Pauses after each screen of data\r\n"
    " /S     Produces statistics\r\n";

// The two repair lines at the end start with a blank, unlike those of the other audits. Aligning
// them with the others would break the comparison.
constexpr std::string_view XAUDIT_REPAIR_USAGE =
    " ~XAUDIT checks the integrity of the ~ZOLVE database via the DOS File structure\r\n"
    "\r\n"
    " ~XAUDIT [/P] [/S] \r\n"
    "\r\n"
    " /P     Pauses after each screen of data\r\n"
    " /S     Produces statistics\r\n"
    "\r\n"
    "Repair mode can currently fix -\r\n"
    "\r\n"
    " File not found\r\n"
    " Directory Not found, when its files are catalogued\r\n";

// A fault outweighs help on either side of it: X /? and /? /Z are both refused, so the row that
// shows this text has /? alone. The program takes no names, hence the refusal of X, and /F takes
// no value, hence that of /FX.
constexpr std::string_view COMPACT_USAGE =
    "Reorganises ~ZOLVE databases.\r\n"
    "    Can also recover from most types of database corruption\r\n"
    "\r\n"
    "~COMPACT [/F]\r\n"
    "\r\n"
    "  /F          Force database rebuild.\r\n"
    "\r\n";

// The amount after /T must fit a signed 32-bit number of bytes, whose largest value is
// 2,147,483,647. /T2047M is 2,146,435,072 bytes and passes; /T2048M is 2,147,483,648, one too
// many, and is refused. A switch that starts with a digit is read as a date, so /1-2-95 passes
// without leading zeros while /1X is refused. /B needs its letter here, unlike in ~DEL, and /BS
// /BD is a contradiction.
constexpr std::string_view EVICT_USAGE =
    "Moves selected files of hard disk.\r\n"
    "\r\n"
    "~EVICT [drive:][path][filename] [/date|/U] \r\n"
    "        [/A] [/B[S|D]] [/P] [/S] [/Tnnnn] \r\n"
    "\r\n"
    "  [drive:][path][filename]\r\n"
    "              Specifies drive, directory, and/or files to ZolveOut.\r\n"
    "  /MM-DD-YY   Processes files accessed prior to date\r\n"
    "  /A          Processes files that are Already backed up\r\n"
    "  /B[S|D]     Forces Simplex or Duplex disks for backups.\r\n"
    "  /L          Displays a Legend describing each field in the listing\r\n"
    "  /M          SiMulates the function and reports on disk requirements.\r\n"
    "  /P          Pauses after each screenful of information.\r\n"
    "  /S          Processes files in specified directory and all subdirectories.\r\n"
    "  /Tnnnn      Processes files until nnnn bytes are available\r\n"
    "  /TnnnnK     Processes files until nnnn kilobytes are available\r\n"
    "  /TnnnnM     Processes files until nnnn megabytes are available\r\n"
    "  /U          Processes un-accessed files\r\n"
    "\r\n";

// Two programs print this legend: ~EVICT for /L and ~BACKUP for /BD /L, so a change here affects
// rows of both. Showing it is a complete run with exit code 0 and needs no monitor. The blank line
// at the start belongs to the text.
constexpr std::string_view EVICT_LEGEND =
    "\r\n"
    " Act In      - The actual disk space occupied by this file, allowing\r\n"
    "               for the cluster size of the hard disk\r\n"
    " Bytes Saved - The sum of Act In for all files Zolved out. I.E. the total\r\n"
    "               Additional freespace now on this hard disk\r\n"
    " Bytes Used  - The total amount of backup space used\r\n"
    " Comprat     - The compression ratio achieved for this file, Bytes in Divided\r\n"
    "               Bytes out. May be Not-Cmp to indicate that the file was smaller\r\n"
    "               than the output Cluster size, or Bad-Cmp to indicate that\r\n"
    "               compression appeared not to be working and was abandoned\r\n"
    " DosDate     - The date and time of last update, as shown by Dos\r\n"
    " Ext         - The extension of this file\r\n"
    " Filename    - The filename of this file\r\n"
    " Size        - The size of this file according to DOS\r\n"
    "\r\n";

// Opens with the same line as EVICT_USAGE, but the switches differ. /F is accepted here and
// refused by ~EVICT, while /A and /T100 are accepted there and refused here. The rows check both
// sides, so a switch that slipped from one program into the other would be noticed.
constexpr std::string_view BACKUP_USAGE =
    "Moves selected files of hard disk.\r\n"
    "\r\n"
    "~BACKUP [drive:][path][filename] [/date|/U] \r\n"
    "        [/F] [/B[S|D]] [/P] [/S]\r\n"
    "\r\n"
    "  [drive:][path][filename]\r\n"
    "              Specifies drive, directory, and/or files to Backup.\r\n"
    "  /MM-DD-YY   Processes files accessed prior to date\r\n"
    "  /B[S|D]     Forces Simplex or Duplex disks for backups.\r\n"
    "  /F          Forces backups even if a current backup exists.\r\n"
    "  /L          Displays a Legend describing each field in the listing\r\n"
    "  /M          SiMulates the function and reports on disk requirements.\r\n"
    "  /P          Pauses after each screenful of information.\r\n"
    "  /S          Processes files in specified directory and all subdirectories.\r\n"
    "  /U          Processes un-accessed files\r\n"
    "\r\n";

// The date of /A may follow at once or after a blank, but it must be there. A date and a
// generation both pick a version, and /A01-01-95 /G1 is refused. Other pairs are not treated as
// contradictions: /DY /DN and /RY /RN pass. The number after /G is not held to the 255 of ~SET,
// for /G1234567 gets as far as the check for the monitor. Wildcards in a directory part get a
// message of their own before the refusal, for the first name and the second alike.
constexpr std::string_view RESTORE_USAGE =
    "Recovers to your hard disk files that have been Zolved-Out or Backed up.\r\n"
    "\r\n"
    "~RESTORE [drive:][path][filename] [newfilename] [/A date]\r\n"
    "              [/C[Y|N]] [/D[Y|N]] [/Gnnn] [/M] [/P] [/R[Y|N|P]] [/S]\r\n"
    "\r\n"
    "  [drive:][path][filename]\r\n"
    "              Specifies drive, directory, and/or files to recover.\r\n"
    "  newfilename is the optional new name to give the files as they are recovered.\r\n"
    "  /A MM-DD-YY Recover files as they where on this date.\r\n"
    "  /CY         Recover only Zolved-Out files.\r\n"
    "  /CN         Recover only files that are not Zolved-Out.\r\n"
    "  /DY         Recover only files that have been deleted.\r\n"
    "  /DN         Recover only files that have not been deleted.\r\n"
    "  /Gnnn       Recover a specified Generation of a backup.\r\n"
    "  /M          SiMulate the recovery to determine the required disks.\r\n"
    "  /P          Pauses after each screenful of information.\r\n"
    "  /RY         Replace existing files.\r\n"
    "  /RN         Do not replace existing files.\r\n"
    "  /RP         Prompt before replacing existing files.\r\n"
    "  /S          Recovers files in specified directory and all subdirectories.\r\n"
    "\r\n";

// /A and /O take lists of letters, with or without a colon, and a minus reverses the letter after
// it, as in /A:S-D. Two kinds of refusal are kept apart: a list that ends before any attribute,
// /A: or /A-, is answered with the format message and the switch itself, while an unknown letter
// as in /AX gets the general message. A date may stand in place of letters and may be negated too.
constexpr std::string_view DIR_USAGE =
    "Displays a list of ~ZOLVE stats for files and subdirectories.\r\n"
    "\r\n"
    "~DIR [drive:][path][filename] [/A[[:]attributes]] [/D]\r\n"
    "     [/O[[:]sortorder]] [/P] [/S]\r\n"
    "\r\n"
    "  [drive:][path][filename]\r\n"
    "              Specifies drive, directory, and/or files to list.\r\n"
    "  /A          Displays files with specified attributes.\r\n"
    "  attributes   A  Accessed files               D  Directories\r\n"
    "               S  Zolved-out files             MM-DD-YY Accessed on or after\r\n"
    "               -  Prefix meaning \"not\"\r\n"
    "  /D          Includes DOS info in list.\r\n"
    "  /L          Displays a Legend describing each field in the listing\r\n"
    "  /O          List by files in sorted order.\r\n"
    "  sortorder    A  Access date(earliest first)   E  By extension(alphabetic)\r\n"
    "               G  Group directories first       N  By name (alphabetic)\r\n"
    "               S  Zolved-Out date(oldest first) W  By Accwho(alphabetic)\r\n"
    "               -  Prefix to reverse order\r\n"
    "  /P          Pauses after each screenful of information.\r\n"
    "  /S          Displays files in specified directory and all subdirectories.\r\n"
    "\r\n";

// /L ends the reading of the line, so /L /Z shows this legend with exit code 0 although /Z alone
// is refused. ~VLIST and ~SHELF have rows for the same rule with legends of their own.
constexpr std::string_view DIR_LEGEND =
    "\r\n"
    " AccDate   - The date and time this file was last accessed\r\n"
    " Accwho    - The program that last accessed this file\r\n"
    " DosDate   - The date and time of last update, as shown by Dos\r\n"
    " Ext       - The extension of this file\r\n"
    " Filename  - The filename of this file\r\n"
    " Size      - The size of this file if it is zolved-in\r\n"
    " ZolveDate - The date and time this file was Zolved-out\r\n"
    "\r\n";

// The blank line between the file name's description and /L belongs to this text; DIR_USAGE has
// none at that place. /N is a plain switch, so /NX is refused.
constexpr std::string_view VLIST_USAGE =
    "Displays a list of ~ZOLVE Backup stats for files.\r\n"
    "\r\n"
    "~VLIST [drive:][path][filename] [/N] [/P] [/S]\r\n"
    "\r\n"
    "  [drive:][path][filename]\r\n"
    "              Specifies drive, directory, and/or files to list.\r\n"
    "\r\n"
    "  /L          Displays a Legend describing each field in the listing\r\n"
    "  /N          Includes files that have no backup in list.\r\n"
    "  /P          Pauses after each screenful of information.\r\n"
    "  /S          Displays files in specified directory and all subdirectories.\r\n"
    "\r\n";

// The column of dashes is wider here than in DIR_LEGEND, so lines that describe the same field,
// such as DosDate, cannot be copied from one legend to the other without changing the blanks.
constexpr std::string_view VLIST_LEGEND =
    "\r\n"
    " BackDate   - The date and time this backup was taken\r\n"
    " Comp       - Indicates whether this backup is compressed\r\n"
    " Disks      - List of the ~ZOLVE volume(s) upon which this backup lives\r\n"
    " DosDate    - The date and time of last update, as shown by Dos\r\n"
    " Ext        - The extension of this backup\r\n"
    " Filename   - The filename of this backup\r\n"
    " Gen        - The generation number of this backup, 1 is latest\r\n"
    " Max gens   - The maximum number of backups that will be held for this file\r\n"
    " Size       - The size of this file, as shown by Dos\r\n"
    " Comp ratio - The compression ratio, SIZE / size on the ~ZOLVE volume(s)\r\n"
    " Simplex    - Only one copy will be taken when backing up this file\r\n"
    " Duplex     - Two copies will be taken when backing up this file\r\n"
    "\r\n";

// The range may be open at either end: -5 and 5- both pass, though a lone - is refused and so is
// 2-1, which runs backwards. That is looser than ~KEEPER, which changes disks and refuses a range
// without a start. With no range the line is good as well, as /F /P shows.
constexpr std::string_view SHELF_USAGE =
    " ~SHELF displays a list of disks under the control of ~ZOLVE\r\n"
    "\r\n"
    " ~SHELF [nnnn[-nnnn]] [/F] [/L] [/P]\r\n"
    "\r\n"
    " [nnnn[-[nnnn]]]\r\n"
    "        Specifies the optional starting to ending ranges of the disks\r\n"
    "        to be listed\r\n"
    " /F     Lists the files on the specified disk(s)\r\n"
    " /L     Displays a Legend describing each field in the listing\r\n"
    " /P     Pauses after each screen of data\r\n";

// Some descriptions run over two lines, and the blanks that indent the second line are compared
// like all other characters. The legend is shown for /L even if a bad switch follows.
constexpr std::string_view SHELF_LEGEND =
    "\r\n"
    " BackDate  - The date and time this backup was taken\r\n"
    " Drive     - The disk letter upon which this disk will be mounted when needed\r\n"
    " Duplex    - The label of the disk which acts as a carbon copy of this one\r\n"
    " Ext       - The extension of this backup on the monitored disk\r\n"
    " File No.  - The file name of this backup on the backup disk\r\n"
    " Files     - The number of files on this disk, excluding expired ones\r\n"
    " Filename  - The filename of this backup on the monitored disk\r\n"
    " Freespace - The amount of space that would be on this disk if all expired\r\n"
    "             backups were deleted\r\n"
    " Size      - The size this file takes up on the backup disk, rounded up to\r\n"
    "             the cluster size of the backup disk\r\n"
    " Status    - Whether this disk is available for output\r\n"
    " Volume    - The Label of this backup disk\r\n"
    " (Deleted) - Indicates that this file has expired, but still physically exists\r\n"
    "             on the backup disk\r\n"
    "\r\n";

// A stray word is answered with this text and exit code 0, not with a refusal, but a bad switch
// after the word still counts: X shows the text, X /Z is refused. After /? the rest is no longer
// judged, so /? /Z shows it too.
constexpr std::string_view INSTALL_USAGE =
    "\r\n"
    "Installs, Upgrades and Tailors ~ZOLVE\r\n"
    "\r\n"
    "No parameters are required under normal conditions, just follow the directions\r\n"
    "\r\n"
    "~ZOLVE should be active when using ~INSTALL For Upgrades and Tailoring\r\n"
    "\r\n"
    "To force Upgrades or Tailoring when ~ZOLVE cannot be made active,\r\n"
    "use the /F option\r\n";

// A line without a target drive leads to this text with exit code 0: the empty line and /M alone
// are rows for that. Unknown switches are refused wherever they stand before /?, so A: /Z /? does
// not reach the help.
constexpr std::string_view SYS_USAGE =
    "\r\n"
    " ~SYS Creates ~ZOLVE recovery diskettes\r\n"
    "\r\n"
    " ~SYS [a:][path] x:\r\n"
    "\r\n"
    " [a:][path]  Specifies the optional location of the system files.\r\n"
    " x:          Specifies the drive the recovery diskette is to be created on.\r\n";

constexpr std::string_view RECOVER_USAGE =
    "\r\n"
    "Recovers your hard disk from a recovery diskette\r\n"
    "\r\n"
    "~RECOVER [drive:][path]\r\n"
    "\r\n"
    "  [drive:][path]\r\n"
    "     Specifies drive, and/or directory on which the recovery files are located.\r\n"
    "\r\n"
    " ~RECOVER will optionally invoke the following utilities to help you\r\n"
    "          recover your hard disk, if you booted from the recovery disk :-\r\n"
    "          FDISK\r\n"
    "          FORMAT\r\n"
    "          SYS\r\n"
    "\r\n"
    " ~RECOVER will then restore all ~ZOLVE databases and essential ~ZOLVE\r\n"
    "          programs before requesting a reboot to continue the recovery\r\n"
    "\r\n"
    " If ~ZOLVE is active it will be deactivated during the restore process\r\n"
    " and only the ~ZOLVE databases will be recovered\r\n"
    "\r\n"
    " This program should only be used in emergencies as indiscriminate use\r\n"
    " could result in the loss of ZolvedOut files and Statistics.\r\n";

// Some of the empty lines are a bare \n and others \r\n. The log keeps the characters as they were
// sent, so making the line ends uniform would fail the rows. For this program /? is found anywhere
// on the line, after an unknown switch as in /x /? and even joined to a word as in x/?.
constexpr std::string_view ZOLVE_USAGE =
    "~ZOLVE Release 1.0\r\n"
    "\n"
    " Keeps track of the files you have accessed on monitored hard disk(s)\r\n"
    "       and who accessed them.\r\n"
    "\n"
    " Allows any file on monitored hard disk(s) to be Zolved in and out\r\n"
    "       to free up hard disk space.\r\n"
    "\n"
    " Compresses files as they are ZolvedOut\r\n"
    "\n"
    " Maintains backups and multiple versions of backups\r\n"
    "\r\n"
    " /D    Diagnostic information during startup.\r\n"
    " /P    Pause for a keyboard entry if activation fails.\r\n"
    "\r\n";

// One row of the table: what is typed and what must come of it. The members are views of string
// literals, so the whole table can be constexpr and owns no memory.
struct CommandLineCase {
  // The name without path or extension; run() makes C:\NAME.EXE of it, so it has to match the file
  // that the program table gives for the program.
  std::string_view program;
  // Written without the blank that separates it from the program's name, since run() adds that. An
  // empty tail stands for the name typed alone.
  std::string_view tail;
  // In this table 0 goes with a usage text or legend, 8 with a missing monitor, 9 with a refused
  // line and 5 with a forced start that finds no control file.
  int exit_code;
  // The complete console text, not a part of it: additional output before or after fails the row.
  std::string_view shows;
};

// In the rows this message means that the line was accepted, because the programs look for the
// monitor after they have read their parameters. A row with exit code 8 therefore tests the
// reading, not the function behind the switch.
constexpr std::string_view NOT_ACTIVE = "~ZOLVE Not active\r\n";
// The general refusal, which goes with exit code 9. It does not say which parameter was wrong, so
// rows for a bad value keep the rest of the line good; otherwise another fault could hide behind
// the same message.
constexpr std::string_view INVALID = "Invalid Parameter\r\n";
// Comes from the rows with /E, which go on without a monitor and try to open the control files
// themselves. DOS error 2 means file not found, as the bare machine has no such file. The blank
// before the last \r\n is part of the message.
constexpr std::string_view NO_FORCE = "Error 2 Opening ~BACKUPS.CTL\r\nCannot do Force \r\n";

// Rows are grouped by program, and their order has no effect because each runs on a machine of its
// own. Names such as X.TXT need not exist, since an accepted line stops before any file is looked
// for. Where a limit matters, there is a row on each side of it, such as /G255 and /G256. The last
// rows repeat a few switches in lower case, which must be read like capitals. A new switch wants
// at least one accepted and one refused line here.
constexpr CommandLineCase CASES[] = {
    {"~SET", "/?", 0, SET_USAGE},
    {"~SET", "/? /Z", 0, SET_USAGE},
    {"~SET", "", 9, INVALID},
    {"~SET", "X.TXT", 9, INVALID},
    {"~SET", "X.TXT /AY", 8, NOT_ACTIVE},
    {"~SET", "X.TXT /AN /BD /G5 /P /S", 8, NOT_ACTIVE},
    {"~SET", "/AX", 9, INVALID},
    {"~SET", "/A", 9, INVALID},
    {"~SET", "/AY /AN", 9, INVALID},
    {"~SET", "/AY /AY", 8, NOT_ACTIVE},
    {"~SET", "/AYX", 9, INVALID},
    {"~SET", "/BS", 8, NOT_ACTIVE},
    {"~SET", "/BX", 9, INVALID},
    {"~SET", "/BD /BS", 9, INVALID},
    {"~SET", "/G0", 8, NOT_ACTIVE},
    {"~SET", "/G255", 8, NOT_ACTIVE},
    {"~SET", "/G256", 9, INVALID},
    {"~SET", "/G", 9, INVALID},
    {"~SET", "/G-1", 9, INVALID},
    {"~SET", "/G$FF", 8, NOT_ACTIVE},
    {"~SET", "/G12X", 9, INVALID},
    {"~SET", "/G5 /AY", 8, NOT_ACTIVE},
    {"~SET", "/G 7", 8, NOT_ACTIVE},
    {"~SET", "/Z", 9, INVALID},
    {"~SET", "/", 9, INVALID},
    {"~SET", "/AY /Z", 9, INVALID},
    {"~SET", "/Z /?", 9, INVALID},
    {"~SET", "/AY/?", 0, SET_USAGE},
    {"~ENROL", "/?", 0, ENROL_USAGE},
    {"~ENROL", "", 9, INVALID},
    {"~ENROL", "A:", 8, NOT_ACTIVE},
    {"~ENROL", "A: /D", 8, NOT_ACTIVE},
    {"~ENROL", "/D", 9, INVALID},
    {"~ENROL", "A: /X", 9, INVALID},
    {"~ENROL", "A: /DX", 9, INVALID},
    {"~ENROL", "A: /D /?", 0, ENROL_USAGE},
    {"~ENROL", "A: /X /?", 9, INVALID},
    {"~ENROL", "1:", 9, INVALID},
    {"~ENROL", "AB", 9, INVALID},
    {"~ENROL", "A: /", 9, INVALID},
    {"~KEEPER", "/?", 0, KEEPER_USAGE},
    {"~KEEPER", "1", 9, INVALID},
    {"~KEEPER", "1 /DA", 8, NOT_ACTIVE},
    {"~KEEPER", "1 /DI", 8, NOT_ACTIVE},
    {"~KEEPER", "1 /DX", 9, INVALID},
    {"~KEEPER", "1 /D", 9, INVALID},
    {"~KEEPER", "1 /DA /DI", 9, INVALID},
    {"~KEEPER", "1 /DA /DA", 8, NOT_ACTIVE},
    {"~KEEPER", "1 /MA", 8, NOT_ACTIVE},
    {"~KEEPER", "1 /M1", 9, INVALID},
    {"~KEEPER", "1 /M", 9, INVALID},
    {"~KEEPER", "1 /S", 8, NOT_ACTIVE},
    {"~KEEPER", "1 /SX", 9, INVALID},
    {"~KEEPER", "1 /Z", 9, INVALID},
    {"~KEEPER", "1 /S /?", 0, KEEPER_USAGE},
    {"~KEEPER", "/S", 9, INVALID},
    {"~KEEPER", "-1 /S", 9, INVALID},
    {"~KEEPER", "2-1 /S", 9, INVALID},
    {"~KEEPER", "1-2 /S", 8, NOT_ACTIVE},
    {"~KEEPER", "1- /S", 8, NOT_ACTIVE},
    {"~KEEPER", "X /S", 9, INVALID},
    {"~KEEPER", "1-X /S", 9, INVALID},
    {"~DEL", "/?", 0, DEL_USAGE},
    {"~DEL", "/?X", 0, DEL_USAGE},
    {"~DEL", "/? /Z", 0, DEL_USAGE},
    {"~DEL", "/Z /?", 9, INVALID},
    {"~DEL", "", 9, INVALID},
    {"~DEL", "X.TXT", 9, INVALID},
    {"~DEL", "X.TXT 1", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT ALL /BN", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT 2-3 /BY", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT 1 /BP", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT 1 /B", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT 1 /BX", 9, INVALID},
    {"~DEL", "X.TXT /DY", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT /DP", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT /D", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT /DX", 9, INVALID},
    {"~DEL", "X.TXT /DN", 9, INVALID},
    {"~DEL", "X.TXT /N", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT 4 /N", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT /NX", 9, INVALID},
    {"~DEL", "X.TXT /N /B", 9, INVALID},
    {"~DEL", "X.TXT /N /D", 9, INVALID},
    {"~DEL", "X.TXT 1 /P /S", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT 1 /PX", 9, INVALID},
    {"~DEL", "X.TXT 1 /Z", 9, INVALID},
    {"~DEL", "X.TXT 1 /D", 9, INVALID},
    {"~DEL", "X.TXT /B /D", 9, INVALID},
    {"~DEL", "X.TXT 0", 9, INVALID},
    {"~DEL", "X.TXT 2-1", 9, INVALID},
    {"~DEL", "X.TXT 32767", 8, NOT_ACTIVE},
    {"~DEL", "X.TXT 32768", 9, INVALID},
    {"~DEL", "X.TXT 123456", 9, INVALID},
    {"~DEL", "X.TXT A", 9, INVALID},
    {"~DEL", "X.TXT 1 /", 9, INVALID},
    {"~REN", "/?", 0, REN_USAGE},
    {"~REN", "/?X", 9, INVALID},
    {"~REN", "/? /Z", 9, INVALID},
    {"~REN", "/Z /?", 9, INVALID},
    {"~REN", "A.TXT B.TXT /RY", 8, NOT_ACTIVE},
    {"~REN", "A.TXT B.TXT /RP", 8, NOT_ACTIVE},
    {"~REN", "A.TXT B.TXT /RN", 8, NOT_ACTIVE},
    {"~REN", "A.TXT B.TXT /R", 8, NOT_ACTIVE},
    {"~REN", "A.TXT B.TXT /RX", 9, INVALID},
    {"~REN", "A.TXT B.TXT /P /S", 8, NOT_ACTIVE},
    {"~REN", "A.TXT B.TXT /PX", 9, INVALID},
    {"~REN", "A.TXT B.TXT /Z", 9, INVALID},
    {"~REN", "A.TXT", 9, INVALID},
    {"~REN", "A.TXT B.TXT /", 9, INVALID},
    {"~VAUDIT", "/?", 0, VAUDIT_USAGE},
    {"~VAUDIT", "/? /R", 0, VAUDIT_REPAIR_USAGE},
    {"~VAUDIT", "/R /?", 0, VAUDIT_REPAIR_USAGE},
    {"~VAUDIT", "/LI /?", 0, VAUDIT_USAGE},
    {"~VAUDIT", "/LF", 9, INVALID},
    {"~VAUDIT", "/L", 9, INVALID},
    {"~VAUDIT", "/LX", 9, INVALID},
    {"~VAUDIT", "/LWX", 9, INVALID},
    {"~VAUDIT", "/PX", 9, INVALID},
    {"~VAUDIT", "/Z", 9, INVALID},
    {"~VAUDIT", "/Z /?", 9, INVALID},
    {"~VAUDIT", "/E /F /P /LE", 5, NO_FORCE},
    {"~VAUDIT", "/", 9, INVALID},
    {"~MAUDIT", "/?", 0, MAUDIT_USAGE},
    {"~MAUDIT", "/? /R", 0, MAUDIT_REPAIR_USAGE},
    {"~MAUDIT", "/LF", 9, INVALID},
    {"~MAUDIT", "/Z", 9, INVALID},
    {"~MAUDIT", "/E /LI /P", 5, NO_FORCE},
    {"~ZAUDIT", "/?", 0, ZAUDIT_USAGE},
    {"~ZAUDIT", "/? /R", 0, ZAUDIT_REPAIR_USAGE},
    {"~ZAUDIT", "/LF /?", 0, ZAUDIT_USAGE},
    {"~ZAUDIT", "/L", 9, INVALID},
    {"~ZAUDIT", "/LX", 9, INVALID},
    {"~ZAUDIT", "/LWX", 9, INVALID},
    {"~ZAUDIT", "/PX", 9, INVALID},
    {"~ZAUDIT", "/Z", 9, INVALID},
    {"~ZAUDIT", "/LF /P /Q /S", 8, NOT_ACTIVE},
    {"~XAUDIT", "/?", 0, XAUDIT_USAGE},
    {"~XAUDIT", "/? /R", 0, XAUDIT_REPAIR_USAGE},
    {"~XAUDIT", "/Q", 9, INVALID},
    {"~XAUDIT", "/PX", 9, INVALID},
    {"~XAUDIT", "/P /S", 8, NOT_ACTIVE},
    {"~COMPACT", "/?", 0, COMPACT_USAGE},
    {"~COMPACT", "X", 9, INVALID},
    {"~COMPACT", "X /?", 9, INVALID},
    {"~COMPACT", "/Z", 9, INVALID},
    {"~COMPACT", "/FX", 9, INVALID},
    {"~COMPACT", "/? /Z", 9, INVALID},
    {"~EVICT", "/?", 0, EVICT_USAGE},
    {"~EVICT", "/L", 0, EVICT_LEGEND},
    {"~EVICT", "/A", 8, NOT_ACTIVE},
    {"~EVICT", "/F", 9, INVALID},
    {"~EVICT", "/BS", 8, NOT_ACTIVE},
    {"~EVICT", "/BD", 8, NOT_ACTIVE},
    {"~EVICT", "/BX", 9, INVALID},
    {"~EVICT", "/B", 9, INVALID},
    {"~EVICT", "/BS /BD", 9, INVALID},
    {"~EVICT", "/M /P /S /U", 8, NOT_ACTIVE},
    {"~EVICT", "/T100", 8, NOT_ACTIVE},
    {"~EVICT", "/T100K", 8, NOT_ACTIVE},
    {"~EVICT", "/T2047M", 8, NOT_ACTIVE},
    {"~EVICT", "/T2048M", 9, INVALID},
    {"~EVICT", "/T", 9, INVALID},
    {"~EVICT", "/TX", 9, INVALID},
    {"~EVICT", "/T12345678901", 9, INVALID},
    {"~EVICT", "/01-01-95", 8, NOT_ACTIVE},
    {"~EVICT", "/1-2-95 /P", 8, NOT_ACTIVE},
    {"~EVICT", "/1X", 9, INVALID},
    {"~EVICT", "/Z", 9, INVALID},
    {"~EVICT", "/PX", 9, INVALID},
    {"~EVICT", "/Z /?", 9, INVALID},
    {"~BACKUP", "/?", 0, BACKUP_USAGE},
    {"~BACKUP", "/A", 9, INVALID},
    {"~BACKUP", "/F", 8, NOT_ACTIVE},
    {"~BACKUP", "/T100", 9, INVALID},
    {"~BACKUP", "/BD /L", 0, EVICT_LEGEND},
    {"~RESTORE", "/?", 0, RESTORE_USAGE},
    {"~RESTORE", "/Z /?", 9, INVALID},
    {"~RESTORE", "/? /Z", 0, RESTORE_USAGE},
    {"~RESTORE", "X.TXT /A 01-01-95", 8, NOT_ACTIVE},
    {"~RESTORE", "X.TXT /A01-01-95", 8, NOT_ACTIVE},
    {"~RESTORE", "X.TXT /A", 9, INVALID},
    {"~RESTORE", "X.TXT /CY", 8, NOT_ACTIVE},
    {"~RESTORE", "X.TXT /CN /DY /DN", 8, NOT_ACTIVE},
    {"~RESTORE", "X.TXT /CX", 9, INVALID},
    {"~RESTORE", "X.TXT /C", 9, INVALID},
    {"~RESTORE", "X.TXT /DX", 9, INVALID},
    {"~RESTORE", "X.TXT /RP", 8, NOT_ACTIVE},
    {"~RESTORE", "X.TXT /RY /RN", 8, NOT_ACTIVE},
    {"~RESTORE", "X.TXT /RX", 9, INVALID},
    {"~RESTORE", "X.TXT /G5", 8, NOT_ACTIVE},
    {"~RESTORE", "X.TXT /G", 9, INVALID},
    {"~RESTORE", "X.TXT /GX", 9, INVALID},
    {"~RESTORE", "X.TXT /G1234567", 8, NOT_ACTIVE},
    {"~RESTORE", "X.TXT /A01-01-95 /G1", 9, INVALID},
    {"~RESTORE", "X.TXT /M /P /S", 8, NOT_ACTIVE},
    {"~RESTORE", "X.TXT /PX", 9, INVALID},
    {"~RESTORE", "X.TXT /Z", 9, INVALID},
    {"~RESTORE", "A*\\B.TXT", 9, "Wildcards not permitted in path name\r\nInvalid Parameter\r\n"},
    {"~RESTORE", "X.TXT A*\\Y.TXT", 9, "Wildcards not permitted in path name\r\nInvalid Parameter\r\n"},
    {"~DIR", "/?", 0, DIR_USAGE},
    {"~DIR", "/L", 0, DIR_LEGEND},
    {"~DIR", "/L /Z", 0, DIR_LEGEND},
    {"~DIR", "/Z /?", 9, INVALID},
    {"~DIR", "/A:S-D", 8, NOT_ACTIVE},
    {"~DIR", "/AS /A-S", 8, NOT_ACTIVE},
    {"~DIR", "/A:", 9, "Parameter format not correct - /A:\r\n"},
    {"~DIR", "/A-", 9, "Parameter format not correct - /A-\r\n"},
    {"~DIR", "/A01-01-95", 8, NOT_ACTIVE},
    {"~DIR", "/A:-01-01-95", 8, NOT_ACTIVE},
    {"~DIR", "/AX", 9, INVALID},
    {"~DIR", "/OGN", 8, NOT_ACTIVE},
    {"~DIR", "/O-N", 8, NOT_ACTIVE},
    {"~DIR", "/O:ES /ON", 8, NOT_ACTIVE},
    {"~DIR", "/OX", 9, INVALID},
    {"~DIR", "/D /P /S", 8, NOT_ACTIVE},
    {"~DIR", "/DX", 9, INVALID},
    {"~DIR", "/Z", 9, INVALID},
    {"~DIR", "/", 9, INVALID},
    {"~VLIST", "/?", 0, VLIST_USAGE},
    {"~VLIST", "/L", 0, VLIST_LEGEND},
    {"~VLIST", "/L /Z", 0, VLIST_LEGEND},
    {"~VLIST", "/N /P /S", 8, NOT_ACTIVE},
    {"~VLIST", "/NX", 9, INVALID},
    {"~VLIST", "/Z", 9, INVALID},
    {"~VLIST", "/Z /?", 9, INVALID},
    {"~SHELF", "/?", 0, SHELF_USAGE},
    {"~SHELF", "/L", 0, SHELF_LEGEND},
    {"~SHELF", "/L /Z", 0, SHELF_LEGEND},
    {"~SHELF", "/F /P", 8, NOT_ACTIVE},
    {"~SHELF", "/E", 5, NO_FORCE},
    {"~SHELF", "/FX", 9, INVALID},
    {"~SHELF", "/Z", 9, INVALID},
    {"~SHELF", "1-2", 8, NOT_ACTIVE},
    {"~SHELF", "2-1", 9, INVALID},
    {"~SHELF", "-5", 8, NOT_ACTIVE},
    {"~SHELF", "5-", 8, NOT_ACTIVE},
    {"~SHELF", "-", 9, INVALID},
    {"~SHELF", "X", 9, INVALID},
    {"~INSTALL", "/?", 0, INSTALL_USAGE},
    {"~INSTALL", "/Z", 9, INVALID},
    {"~INSTALL", "/FX", 9, INVALID},
    {"~INSTALL", "X", 0, INSTALL_USAGE},
    {"~INSTALL", "X /Z", 9, INVALID},
    {"~INSTALL", "/? /Z", 0, INSTALL_USAGE},
    {"~INSTALL", "/", 9, INVALID},
    {"~SYS", "/?", 0, SYS_USAGE},
    {"~SYS", "", 0, SYS_USAGE},
    {"~SYS", "/M", 0, SYS_USAGE},
    {"~SYS", "/Z", 9, INVALID},
    {"~SYS", "/MX", 9, INVALID},
    {"~SYS", "A: /Z", 9, INVALID},
    {"~SYS", "A: /?", 0, SYS_USAGE},
    {"~SYS", "A: /Z /?", 9, INVALID},
    {"~RECOVER", "/?", 0, RECOVER_USAGE},
    {"~RECOVER", "/Z", 9, INVALID},
    {"~RECOVER", "/M /?", 0, RECOVER_USAGE},
    {"~RECOVER", "/MX", 9, INVALID},
    {"~RECOVER", "C:\\ /Z", 9, INVALID},
    {"~RECOVER", "/ M /?", 0, RECOVER_USAGE},
    {"~ZOLVE", "/?", 0, ZOLVE_USAGE},
    {"~ZOLVE", "/d /?", 0, ZOLVE_USAGE},
    {"~ZOLVE", "/x /?", 0, ZOLVE_USAGE},
    {"~ZOLVE", "x/?", 0, ZOLVE_USAGE},
    {"~SET", "x.txt /ay /bd", 8, NOT_ACTIVE},
    {"~DIR", "/a:-s /o-n", 8, NOT_ACTIVE},
    {"~KEEPER", "1 /ma", 8, NOT_ACTIVE},
};

// A machine with every program's file in C:\ and nothing installed.
int run(testing_support::TestMachine& machine, std::string_view program, std::string_view tail) {
  // The whole program table is installed, not just the program of the row, so that each row starts
  // from the same disk and a program added to the table is there without a change here.
  for (const host::ProgramEntry& entry : host::program_table()) {
    // The code goes into the machine's table under the entry's name. DOS finds it there when the
    // program file is started, so this has to happen before start().
    machine.add_program(std::string(entry.name), entry.image);
    machine.install_program("C:\\" + std::string(entry.file), std::string(entry.name));
  }
  // The log is emptied after the installation, which itself runs programs on the machine, so what
  // remains at the end comes from the program under test.
  machine.clear_log();
  // DOS hands a program its command tail with the blank that followed the name, so /? arrives as a
  // blank and /?. An empty tail stays empty, just as when the user types nothing after the name.
  return machine.dos->start("C:\\" + std::string(program) + ".EXE",
                            tail.empty() ? "" : " " + std::string(tail));
}

// Runs the rows one by one and checks the exit code and the console text of each. Both are needed:
// ~VAUDIT's two usage texts share exit code 0, and the three messages that can end a refused line
// share exit code 9.
TEST(CommandLineTable, EveryProgramReadsItsCommandLineAsItAlwaysHas) {
  for (const CommandLineCase& line : CASES) {
    // Adds the typed line to each failure message. The checks sit in a loop, so the source
    // position alone would not tell which row failed.
    SCOPED_TRACE(std::string(line.program) + " " + std::string(line.tail));
    // A new machine for each row means empty memory, a fresh C: and no keys or output left from
    // the row before. Its temporary folder is removed at the end of the pass.
    testing_support::TestMachine machine;
    // The program has to run before the log is read below. Both checks are EXPECT and not ASSERT,
    // so a wrong exit code still lets the text be compared, and one bad row does not keep the
    // later rows from running.
    EXPECT_EQ(run(machine, line.program, line.tail), line.exit_code);
    // The log holds what was written as running text. Cells written straight to the screen are
    // collected elsewhere by the machine and do not count here.
    EXPECT_EQ(machine.screen_log(), line.shows);
  }
}

}  // namespace
