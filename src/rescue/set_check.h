#pragma once
// What a recovery set must show before any of it takes the place of a live file. A stream of the wrong
// bytes decodes to a file of the right length as readily as the right one, and a set made from damaged
// databases decodes faithfully to the same damage; either would replace what still works with what
// brings back almost nothing. So the decoded files are read as the programs will read them: both
// control files by their headers, their sizes against the records the headers count and every chain
// through them, each record on it within the file and met once; each catalogue by a walk from its
// control record to its end, every record found again through the index, and every backup chain it
// names followed. One fault refuses the whole set.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/control_files.h"
#include "platform/dos/process.h"

namespace rescue {

using Bytes = std::vector<std::uint8_t>;

// What is wrong with a program file, which is to be the program `name` ("~RESIDE") of the build
// `stamp`, as the rest of a line, or nothing. A program file is nothing but its header, its name and its
// build stamp, so any change to its bytes shows.
std::optional<std::string> program_problem(const Bytes& bytes, std::string_view name, std::string_view stamp);

// Whether a ~DISKS.CTL header reads as one: a build stamp and monitored drive letters.
bool plausible_disks_header(const formats::TDisksHeader& header);

// A whole file's bytes; nothing when it cannot be opened or read.
std::optional<Bytes> read_whole_file(const platform::Process& process, std::string_view path);

class ControlFiles {
 public:
  ControlFiles(Bytes disks, Bytes backups) : disks_(std::move(disks)), backups_(std::move(backups)) {}

  // What is wrong with either file, as the rest of a line, or nothing.
  std::optional<std::string> problem() const;
  // What is wrong with the generations that a catalogue record's BACKPTR leads to, or nothing.
  std::optional<std::string> generations_problem(std::uint32_t first) const;
  // Only once problem() found nothing.
  formats::TDisksHeader disks_header() const;
  formats::TBackupsHeader backups_header() const;

 private:
  enum class Link { next, pending };
  formats::TBackupRec piece(std::uint32_t number) const;
  std::optional<std::string> chain_problem(std::string_view chain, std::uint32_t first, Link link,
                                           bool pieces) const;
  std::optional<std::string> disks_problem() const;
  std::optional<std::string> backups_problem() const;

  Bytes disks_;
  Bytes backups_;
};

// A directory that a catalogue names and that still exists for it.
struct CataloguedDirectory {
  std::uint16_t number = 0;
  std::uint16_t parent = 0;
  std::string name;  // "WINDOWS", "OLD.1"
};

// Walks the catalogue pair at `base` (without extension) whose data file holds `data_size` bytes. Its
// directories when it is whole, or what is wrong, as the rest of a line.
std::expected<std::vector<CataloguedDirectory>, std::string> check_catalogue(const platform::DosCalls& dos,
                                                                             std::string_view base,
                                                                             std::uint32_t index_size,
                                                                             std::uint32_t data_size,
                                                                             const ControlFiles& control);

}  // namespace rescue
