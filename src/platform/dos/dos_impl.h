#pragma once
// The kernel's private state, shared by the files that implement it.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace platform {

enum class Device : std::uint8_t { none, console, null };

// One entry of the open-file table; handles in a process's table point here.
struct OpenFileEntry {
  std::uint16_t references = 0;
  Device device = Device::none;
  int drive = 0;  // 0 = A
  std::string path;
  std::shared_ptr<Volume> volume;
  std::unique_ptr<OpenFile> file;
  std::uint32_t position = 0;
  std::uint16_t mode = 0;
  std::uint16_t owner = 0;   // the PSP that opened it
  bool through_fcb = false;  // opened by an FCB call, so no handle points here
};

// A name resolved against the current drive and directories.
struct ResolvedPath;

// The table entry for a file a volume opened.
std::unique_ptr<OpenFileEntry> file_entry(const ResolvedPath& where, std::shared_ptr<Volume> volume,
                                          std::unique_ptr<OpenFile> file, std::uint16_t mode);

struct ResolvedPath {
  int drive = 0;     // 0 = A
  std::string path;  // volume-relative, upper case; empty for the root
  Device device = Device::none;
  std::string full() const;  // "C:\DIR\FILE.EXT"
};

// A handle search in progress: the directory as it stood when the search began, walked in order. An
// entry renamed or deleted since is passed over, so a search stays right while its directory changes.
// Each entry is looked at again only once the volume reports that the directory changed: a walk over a
// drive that nobody changes costs one listing per directory.
struct Search {
  int drive = 0;
  std::string directory;
  FcbName pattern{};
  std::uint8_t attributes = 0;
  std::vector<DirEntry> entries;
  std::size_t next = 0;
  std::weak_ptr<Volume> volume;          // the volume listed, so that a change of diskette shows
  std::optional<std::uint64_t> changes;  // the directory's change number before it was listed
  bool looked_up = false;                // one name, looked up as the search began: nothing to look again
};

// Walks a search on, passing over entries that are gone; nothing when it has ended.
std::optional<DirEntry> next_match(Volume& volume, Search& search);

struct ProcessRecord {
  std::string program_path;
  std::uint16_t parent = 0;
  std::span<std::uint8_t> saved_dta;
};

struct Dos::Impl {
  explicit Impl(Dos& owner, ProgramTable table) : dos(owner), programs(std::move(table)) {}

  Dos& dos;
  ProgramTable programs;
  std::array<std::optional<Drive>, 26> drives;
  std::vector<std::unique_ptr<OpenFileEntry>> files;
  std::map<std::uint32_t, Search> searches;
  std::uint32_t next_search = 1;
  std::uint32_t start_search(Search search);
  std::span<std::uint8_t> dta;
  std::map<std::uint16_t, ProcessRecord> processes;

  // Paths and volumes.
  int current_drive() const;
  void set_current_drive(int drive);
  std::string current_directory(int drive) const;  // without the drive and the leading backslash
  void set_current_directory(int drive, std::string_view path);
  DosResult<ResolvedPath> resolve(std::string_view name, bool wildcards = false) const;
  DosResult<std::shared_ptr<Volume>> volume(int drive) const;

  // The handle table of the current process.
  std::span<std::uint8_t> handle_table() const;
  DosResult<OpenFileEntry*> entry(std::uint16_t handle) const;
  DosResult<std::uint16_t> new_handle(std::unique_ptr<OpenFileEntry> entry);
  DosResult<void> close_handle(std::uint16_t handle);
  bool held_open(int drive, std::string_view path) const;

  // The calls, one function each.
  DosReply open(const DosCall& call);
  DosReply create(const DosCall& call);
  DosReply extended_open(const DosCall& call);
  DosReply read(const DosCall& call);
  DosReply write(const DosCall& call);
  DosReply seek(const DosCall& call);
  DosReply file_datetime(const DosCall& call);
  DosReply duplicate(const DosCall& call);
  DosReply commit_handle(const DosCall& call);
  DosReply remove(const DosCall& call);
  DosReply rename(const DosCall& call);
  DosReply make_directory(const DosCall& call);
  DosReply remove_directory(const DosCall& call);
  DosReply change_directory(const DosCall& call);
  DosReply attributes(const DosCall& call);
  DosReply find_first(const DosCall& call);
  DosReply find_next(const DosCall& call);
  DosReply fcb(const DosCall& call);
  DosReply disk_free(const DosCall& call);
  DosReply drive_allocation(const DosCall& call);
  DosReply media_id(const DosCall& call);
  DosReply exec(const DosCall& call);

  // Processes and memory.
  DosResult<std::uint16_t> make_process(std::string_view program_path, std::string_view tail,
                                        std::uint16_t parent, std::uint16_t paragraphs);
  int run_program(const ProgramImage& image, std::uint16_t psp);
  void end_process(std::uint16_t psp, bool resident);
  void write_tables();
  void write_drive_tables(int drive);
};

DosReply error_reply(DosError error);

}  // namespace platform
