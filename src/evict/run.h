#pragma once
// The move-out and backup run, ~EVICT and ~BACKUP: one program in two modes. ZolveOut mode moves the data
// of seldom-used files onto pool disks and leaves empty stubs; backup mode writes a new generation of
// changed files and leaves them in place. This header holds what the steps of a run share: its options,
// its view of the pool, the codec block, the counters, and the two process switches.
//
// The catalogues and control files are reached through the monitor's handles, valid only while the
// monitor's process is current; the file being moved out, the pieces and the screen belong to the run's
// own process. Each step says which it needs with a scope, and the scopes nest.
//
// What must never happen is a file emptied whose data is not safely recorded elsewhere. So a file is cut
// to a stub only after its pieces, their control records and its catalogue record are written and
// committed, only when the catalogue names a backup, and only when the file still has that backup's size
// and date-time; anything that fails after the first piece is recorded takes the file's new pieces back.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/ahead_threads.h"
#include "common/dates.h"
#include "common/monitor_link.h"
#include "common/pager.h"
#include "common/path_walker.h"
#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "lzhuf/lzhuf.h"
#include "platform/dos/process.h"

namespace evict {

enum class Mode : std::uint8_t { zolve_out = 0, backup = 1 };

struct RunOptions {
  Mode mode = Mode::zolve_out;
  std::string path;
  std::uint32_t cutoff = 0;            // 0 none; 1 only files never accessed
  std::optional<std::int32_t> target;  // free bytes wanted; none: the run never stops early
  bool already_backed_up = false;      // /A
  bool force = false;                  // /F
  bool force_simplex = false;          // /BS
  bool force_duplex = false;           // /BD
  bool legend = false;                 // /L
  bool simulate = false;               // /M
  bool pause = false;                  // /P
  bool subdirectories = false;         // /S
  bool help = false;                   // /?
};

// Reads the switches; anything it does not understand ends the program with "Invalid Parameter".
RunOptions read_options(const platform::Process& process, Mode mode, const common::CountryInfo& country,
                        std::string_view order);

// One disk the run may write to, as the pool lists hold it.
struct TPoolDisk {
  std::uint16_t slot = 0;
  std::int32_t SPACE = 0;
  std::uint16_t DUPLEXID = 0;
  platform::Chars<11> partner_VOLSER;
  std::uint32_t DCHAIN = 0;
  std::uint16_t NUMFILES = 0;
  platform::Chars<11> VOLSER;
  std::uint16_t NXTFILEN = 0;
  std::uint16_t CLSIZE = 0;
  char DISKDRV = ' ';
  std::uint8_t FLAGS = 0;  // kept, so that a disk made inactive stays so when the run writes its record
  bool mounted = false;

  bool usable() const { return SPACE >= 1024 && NXTFILEN != 0; }
  formats::TDiskRec record() const;
};

struct PoolList {
  std::vector<TPoolDisk> disks;
  std::size_t current = 0;  // 1-based; 0 = none chosen yet
  bool duplex = false;

  TPoolDisk& at(std::size_t index) { return disks.at(index - 1); }
  std::size_t count() const { return disks.size(); }
  std::string_view word() const { return duplex ? "Duplex" : "Simplex"; }
  std::string_view enrol_arguments() const { return duplex ? "PROMPT /D" : "PROMPT"; }
};

struct Counts {
  int files = 0;
  std::int64_t freed = 0;
  std::int64_t used = 0;
};

// The /M tallies of one list.
struct Tally {
  int files = 0;
  std::int64_t plain[4] = {};
  std::int64_t compressed[4] = {};
};

// A file the run takes, as it stood when its turn came.
struct FileToWrite {
  std::string path;
  std::int32_t dos_size = 0;
  std::uint32_t dos_datetime = 0;
  formats::TCatKey key;
  std::int32_t backup_size = 0;       // the catalogue's DOSSIZE
  std::uint32_t backup_datetime = 0;  // the catalogue's DOSDT
  std::uint32_t backup_pointer = 0;   // the catalogue's BACKPTR
  std::int16_t compression = 0;
  bool duplex = false;

  bool unchanged() const {
    return backup_pointer != 0 && backup_size == dos_size && backup_datetime == dos_datetime;
  }
};
struct FileOutcome {
  std::int64_t freed = 0;
  std::int64_t used = 0;
};

// A file whose new generation is on the pool disks and in the control files, waiting to be named in the
// catalogue (piece_writer.cpp). Several wait together, so that one flush of the disks and one commit of
// each control file and catalogue serve them all; only then is each file's old generation released and,
// when it is moving out, the file emptied.
struct WrittenFile {
  FileToWrite file;
  formats::TCatRec record;
  std::vector<std::uint32_t> pieces;  // the new records, in chain order
  std::uint32_t stamp = 0;            // the run's date-time when the file was begun
  bool simplex = true;
  bool compressed = false;
  bool committed = false;  // the pieces were committed one by one, as they were written
  std::int64_t stream = 0;
  std::uint16_t first_clsize = 0;
};

class Run {
 public:
  Run(platform::Process& process, Mode mode);

  platform::Process& process;
  Mode mode;
  common::CountryInfo country;
  std::string order;
  RunOptions options;
  std::optional<common::System> system;
  std::optional<common::CatalogueCopies> catalogues;
  std::optional<common::Pager> pager;

  int drive = 0;  // index among the monitored drives
  char letter = 'C';
  std::int32_t cluster = 512;  // of the hard disk
  std::int64_t free_now = 0;
  std::string program_dir;

  lzhuf::TLzhufParams codec;
  std::vector<std::uint8_t> work;

  formats::TBackupsHeader header;  // kept in memory, written whenever it changes
  std::uint32_t pool_serial = 0;
  PoolList simplex;
  PoolList duplex{{}, 0, true};
  char mounted_drive = 0;  // the disk the run last made sure of
  platform::Chars<11> mounted_volser;

  Counts directory;
  Counts total;
  int directories_visited = 0;
  Tally tallies[2];                                // simplex, duplex
  std::vector<WrittenFile> written;                // waiting to be settled
  std::shared_ptr<common::AheadThreads> encoders;  // started at the first file compressed ahead

  std::string_view function_name() const { return mode == Mode::zolve_out ? "ZolveOut" : "Backup"; }
  bool zolve_out() const { return mode == Mode::zolve_out; }
  std::uint16_t backups() const { return system->backups_handle(); }
  std::uint16_t disks() const { return system->disks_handle(); }
  common::CatalogueCopy& catalogue(int drive_index) { return (*catalogues)[drive_index]; }
  std::uint32_t now() const;
  void line(std::string_view text);  // written and ended through the pager
  void write_header();
  [[noreturn]] void stop(std::string_view text, int exit_code);
};

// Makes the monitor's process, or the run's own, current for the scope's life.
class OnMonitor {
 public:
  explicit OnMonitor(Run& run);
  ~OnMonitor();
  OnMonitor(const OnMonitor&) = delete;
  OnMonitor& operator=(const OnMonitor&) = delete;

 private:
  platform::Dos& dos_;
  std::uint16_t previous_;
};
class OnOwn {
 public:
  explicit OnOwn(Run& run);
  ~OnOwn();
  OnOwn(const OnOwn&) = delete;
  OnOwn& operator=(const OnOwn&) = delete;

 private:
  platform::Dos& dos_;
  std::uint16_t previous_;
};

// The monitor passes over the run's own calls for the scope's life, when it watches at all: what the run
// does in its staging directory is none of the user's accesses.
class OwnCallsUntracked {
 public:
  explicit OwnCallsUntracked(Run& run);
  ~OwnCallsUntracked();
  OwnCallsUntracked(const OwnCallsUntracked&) = delete;
  OwnCallsUntracked& operator=(const OwnCallsUntracked&) = delete;

 private:
  std::uint8_t& state_;
  bool skipped_;
};

// The pool (disk_pool.cpp).
void build_pool(Run& run);
void free_pool(Run& run);
// A record for a new piece, from the free chain or appended; the header that counts it is written, and
// is committed with the piece records before the catalogue names any of them.
std::uint32_t alloc_backup_record(Run& run);
// The path of a piece file on a pool disk in the drive.
std::string piece_path(char drive, std::uint32_t number);
void purge_delete_chain(Run& run, TPoolDisk& disk, bool free_records);
// The files of a disk's delete chain that are still on the disk, once its chain has been purged from it
// and has taken pieces since; those that the purge took are passed over without a word.
void delete_files_left_on(Run& run, const TPoolDisk& disk);
void write_disk_record(Run& run, const TPoolDisk& disk);
// True when the drive holds the disk by label and pool serial, asking for it only when it does not; false
// when the user gave up at the prompt.
bool make_sure_of_disk(Run& run, const platform::Chars<11>& label, char drive);
// Releases the generations beyond BACKMAX, keeping the pool's entries of the disks touched current.
void release_old_generations(Run& run, common::CatalogueCopy& catalogue, formats::TCatRec& record);

// The pending duplex copies (pending.cpp).
void process_pending(Run& run, bool start_of_run);

// Whose a piece is: a generation of its file's, which the file's catalogue record leads to; nobody's,
// when its file's record does not lead to it; or unknown, when no record of its file exists.
enum class Owner { generation, none, no_record };
class Owners {
 public:
  // A file's chain, as it stood at the first question about one of its pieces.
  struct Chain {
    int drive = 0;
    formats::TCatKey key;
    std::uint8_t backups = 0;  // the record's BACKCUR
    unsigned generations = 0;  // the generations on the chain
    std::unordered_set<std::uint32_t> pieces;
  };

  explicit Owners(Run& run) : run_(run) {}
  Owner of(const formats::TBackupRec& piece, std::uint32_t number);
  // The files asked about that have a catalogue record.
  std::vector<const Chain*> files() const;

 private:
  Run& run_;
  std::map<std::pair<int, std::string>, std::optional<Chain>> chains_;
};
// At the start of a run, before the pending copies are made: the pieces that a stopped run left and no
// generation owns go onto their disks' delete chains, and the disk records agree with the pieces again
// (left_behind.cpp).
void settle_left_behind(Run& run);
// At the start of a run, with the main disk of the pending copies mounted (leftover_files.cpp).
void remove_leftover_files(Run& run, std::uint16_t slot, char drive);

// One file (piece_writer.cpp, simulation.cpp).
//
// Names the waiting files in the catalogue, releases their old generations, empties those moving out and
// shows their lines. Whatever the run shows or asks, and every stop, comes after this.
void settle(Run& run);

// Whether the run writes a new generation of the file, rather than passing it by or using its backup.
bool writes_generation(const Run& run, const FileToWrite& file);
// The stream, when one was made ahead from the bytes the file holds now, is written as it stands.
FileOutcome write_file_backup(Run& run, const FileToWrite& file,
                              const lzhuf::EncodedStream* made_ahead = nullptr);
FileOutcome simulate_file(Run& run, const FileToWrite& file);
void simulation_report(Run& run);

// Whether the file still has its backup's size and date-time, so that emptying it loses nothing.
bool still_as_backed_up(Run& run, std::string_view path, std::int32_t size, std::uint32_t datetime);
// Empties a file whose record is already committed as Zolved-Out; when the stub cannot be made the
// record goes back to Zolved-In and the failure is reported. True when the file is now a stub.
bool empty_file(Run& run, common::CatalogueCopy& catalogue, formats::TCatRec& record, std::string_view path);
// Writes a catalogue record (insert when it has gone) and commits it; a failure ends the run.
void store_record(Run& run, common::CatalogueCopy& catalogue, const formats::TCatRec& record);

// The run's own open of a file it reads, which is no access of the user's.
platform::DosResult<std::uint16_t> open_own_file(Run& run, std::string_view path);

// The file a candidate's record names, as it stands on the disk now; none when the run leaves it alone.
std::optional<FileToWrite> file_to_write(Run& run, std::string_view directory,
                                         const formats::TCatRec& record);

// Streams made ahead (encode_ahead.cpp). Compressing takes most of a run's time, and the files do not
// depend on one another, so while one file is written the next ones, as many as a memory budget allows,
// are read and compressed on the run's threads, one for each core: the rest of the directory's, then those
// of the directories the walk takes next, so that no directory starts with every thread idle. A stream
// made ahead is used only when the file still has the size and date-time it had when it was read;
// otherwise, and for a file too large to hold or that could not be read, the writer compresses the file
// as it reads it, as it always can.
struct EncodeJob;
class EncodeAhead {
 public:
  explicit EncodeAhead(Run& run) : run_(run) {}
  ~EncodeAhead();
  EncodeAhead(const EncodeAhead&) = delete;
  EncodeAhead& operator=(const EncodeAhead&) = delete;

  // The writer begins a directory: its candidates, in the order it takes them, and the walk's next
  // directories, which it looks into once this one's files are all read. What was read ahead of another
  // directory and is not wanted now is let go.
  void enter(const common::WalkPlace& place, std::span<const formats::TCatRec> candidates);
  // Reads and sets compressing the candidates from `index` on, then the next directories', as far ahead as
  // it holds them.
  void reach(std::size_t index);
  // The file's stream, once it is made, if it was made from what the file holds now.
  std::optional<lzhuf::EncodedStream> take(const FileToWrite& file);

 private:
  struct Making {
    int entry = 0;          // the walk's entry number of the file's directory
    std::size_t index = 0;  // among that directory's candidates
    std::string path;
    std::int32_t size = 0;
    std::uint32_t datetime = 0;
    std::shared_ptr<EncodeJob> job;
  };
  struct Upcoming {
    int entry = 0;
    std::string directory;
    formats::TCatRec record;
  };
  enum class Started { yes, no_room, not_wanted };
  Started start(int entry, std::string_view directory, const formats::TCatRec& record, std::size_t index);
  void let_go(Making& making);
  bool look_further();

  Run& run_;
  int entry_ = 0;  // the walk's entry number of the directory being written
  std::string directory_;
  std::span<const formats::TCatRec> candidates_;
  common::WalkAhead* ahead_ = nullptr;
  std::vector<bool> begun_;        // of the candidates, those read ahead already
  std::size_t next_ = 0;           // the first candidate not yet looked at
  std::deque<Upcoming> upcoming_;  // the next directories' candidates not yet read, in the writer's order
  std::size_t held_ = 0;           // bytes of the files being compressed
  std::vector<Making> making_;     // in the writer's order
};

// The files of one directory, oldest access first (candidates.cpp).
class Candidates {
 public:
  explicit Candidates(Run& run) : ahead_(run) {}
  void add(const formats::TCatRec& record, const Run& run);
  void process(Run& run, const common::WalkPlace& place);
  bool empty() const { return list_.empty(); }
  // The directory's Zolved-Out files that still hold their data: the stubs that a stopped run did not make.
  void finish_stubs(Run& run, std::string_view directory);

  // Whether a record that is not Zolved-Out is one the run considers, and the order it takes them in.
  static bool considered(const formats::TCatRec& record, const Run& run);
  static void put_in_order(std::vector<formats::TCatRec>& records);

 private:
  std::vector<formats::TCatRec> list_;
  std::vector<formats::TCatKey> zolved_out_;  // the directory's Zolved-Out files, looked at before the others
  EncodeAhead ahead_;
};
// The name of a key in a directory: the directory path, "\" unless it is a root, the 8.3 name.
std::string file_path(std::string_view directory, const formats::TCatKey& key);

// The program's entries.
int run_main(platform::Process& process, Mode mode);
int evict_main(platform::Process& process);
int backup_main(platform::Process& process);

// Exit codes of the run beyond the shared ones.
enum : int {
  EXIT_RUN_FAILED = 1,
  EXIT_HELL_AND_HIGH_WATER = 2,
  EXIT_PENDING_FAILED = 999,
};

}  // namespace evict
