#pragma once
// Reading one backup generation back into a file: the job that ZolveIn in the monitor and ~RESTORE
// share. A generation is a chain of pieces in ~BACKUPS.CTL, each a numbered file on a pool disk, either
// part of one compressed stream or part of the file's bytes as they stand; read in chain order they give
// the whole file. The reader follows the chain, asks its caller for each piece's disk, copies or decodes
// the piece, and when a piece cannot be read goes on from the same place on the duplex partner, which
// holds the same piece under the same number, as long as every switch gets further.
//
// The two callers differ in everything around the bytes, so that is theirs: how a control record is read
// (under whose process, with whose handles), how a disk is asked for and proved (the utility's "Please
// mount" lines, the monitor's popup), and where the output goes (the stub itself, or a scratch file that
// replaces a real file only once the whole generation is in). The reader never stops the program and
// never prints; it says how the read ended, and the caller words it.
//
// A file counts as read only when every byte the backup holds has arrived: pieces that end before the
// file is complete, a plain generation of another length, a chain that is not there and any decoder
// failure are read errors. On success the output carries the backup's date-time and has been committed
// (unless the caller commits it with others), so that a caller may then clear the record's Zolved-Out
// date.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "formats/control_files.h"
#include "platform/dos/dos_calls.h"

namespace lzhuf {
struct DecodedStream;
}

namespace common {

// Why a disk is wanted: the next piece of the chain, or the partner of a disk that failed a read.
enum class DiskWanted : std::uint8_t { piece, partner };

// The disk the caller has proved to be in a drive.
struct MountedDisk {
  char drive = 0;             // where the piece is opened
  std::uint16_t partner = 0;  // the DUPLEXID of the disk actually mounted; 0 = simplex
};

struct GenerationAccess {
  std::function<std::optional<formats::TBackupRec>(std::uint32_t record)> read_piece;
  std::function<std::optional<formats::TDiskRec>(std::uint16_t slot)> read_disk;
  // Asks for the disk of `slot` (its record given) and proves it; nothing when the user refused.
  std::function<std::optional<MountedDisk>(std::uint16_t slot, const formats::TDiskRec& disk, DiskWanted why)>
      mount;
  // Called once, after the first piece has been opened: the handle the file's bytes go to.
  std::function<platform::DosResult<std::uint16_t>()> create_output;
  // Whether a piece that cannot be opened counts as a read error (and so goes to the partner); when not,
  // the read ends with open_failed.
  bool open_failure_is_read_error = true;
  // A caller that decodes pieces ahead on other threads: the stream of a generation's only piece,
  // decoded whole from the piece at that path, or nothing. Such a stream is written without the piece
  // being opened again; one that the output cannot take is decoded again from the piece, so that the
  // failure is met and told as without it.
  std::function<const lzhuf::DecodedStream*(std::uint32_t record, const std::string& piece_path)>
      decoded_ahead;
  bool spinner = false;  // progress on handle 1
  // A caller that restores many files flushes them all at once before it counts any as restored, where
  // a commit each would wait for the disk once a file.
  bool commit = true;
};

enum class ReadEnd : std::uint8_t {
  restored,          // every byte written, the date-time set, the output committed if asked
  not_mounted,       // the caller's mount was refused
  open_failed,       // a piece could not be opened (error, piece_path)
  create_failed,     // the output could not be made (error)
  read_error,        // no partner to go to (error)
  alternate_failed,  // the partner failed at the same place
  disk_full,         // the output took fewer bytes than it was given
  write_error,       // (error)
  decoder_error,     // the decoder's own result (decoder_result)
};

struct GenerationRead {
  ReadEnd end = ReadEnd::read_error;
  platform::DosError error = platform::DosError::none;
  std::uint16_t decoder_result = 0;
  std::string piece_path;      // of the piece last opened or tried
  bool output_made = false;    // create_output succeeded; the caller undoes what it wrote
  std::uint32_t datetime = 0;  // the backup's DOSDT, on success
  std::uint32_t size = 0;      // and its DOSSIZE
};

// One control record read without stopping the program: nothing when the seek or the read fails or falls
// short, which the reader then takes as a read error.
std::optional<formats::TBackupRec> try_read_backups_ctl(const platform::DosCalls& dos, std::uint16_t handle,
                                                        std::uint32_t record);
std::optional<formats::TDiskRec> try_read_disks_ctl(const platform::DosCalls& dos, std::uint16_t handle,
                                                    std::uint32_t record);

// "A:\~ZOLVE\7".
std::string piece_path(char drive, std::uint16_t file_id);

// Reads the generation whose first piece is record `first` into the caller's output. The work area holds
// the decoder's state (at least lzhuf::DECODER_WORK_SIZE bytes) and belongs to this read alone.
GenerationRead read_generation(const platform::DosCalls& dos, std::uint32_t first, GenerationAccess& access,
                               std::span<std::uint8_t> work);

}  // namespace common
