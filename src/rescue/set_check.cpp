/*
 * Tests decoded files for agreement with themselves and with each other, and returns the first
 * fault found as the tail of a message, or nothing. ControlFiles keeps both control files as raw
 * bytes and cuts records out of them by slot number. Its problem() proves that the counted records
 * fit in those bytes, so it has to pass before the other public methods are used. check_catalogue
 * then takes such a checked ControlFiles, compares build stamps with it and hands it the backup
 * chain of each file record on the walk.
 */
#include "rescue/set_check.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_set>

#include "common/dos_helpers.h"
#include "formats/catalogue.h"
#include "keyfile/key_file.h"
#include "platform/dos/program_file.h"

namespace rescue {

namespace {

using formats::TBackupRec;
using formats::TBackupsHeader;
using formats::TDiskRec;
using formats::TDisksHeader;

std::string number(std::uint32_t value) {
  return std::to_string(value);
}

// "95/12/12": two digits, "/", two digits, "/", two digits.
bool stamp_shaped(std::string_view stamp) {
  // Only the shape counts, not the calendar: "99/99/99" passes, while "95-12-12" fails at index 2.
  if (stamp.size() != 8) return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool slash = i == 2 || i == 5;
    if (slash ? stamp[i] != '/' : stamp[i] < '0' || stamp[i] > '9') return false;
  }
  return true;
}

// "C:1,LETTER1 .TXT", as the checkers show a key.
std::string key_text(const formats::TCatKey& key) {
  // The padding blanks of the name and extension are kept here, unlike in dos_name, so a message
  // shows the key as it is stored.
  return number(key.DIRNUM.get()) + "," + std::string(key.FILENAME.view()) + "." +
         std::string(key.EXT.view());
}

// Joins the blank-padded fields into a usual DOS name: "OLD     " and "1  " give "OLD.1", and a
// blank extension gives no dot. For a field of blanks only, find_last_not_of returns npos, and
// npos + 1 wraps to 0, so the trimmed text is empty.
std::string dos_name(const formats::TCatKey& key) {
  const auto trimmed = [](std::string_view text) { return text.substr(0, text.find_last_not_of(' ') + 1); };
  std::string name(trimmed(key.FILENAME.view()));
  const std::string_view ext = trimmed(key.EXT.view());
  if (!ext.empty()) name += "." + std::string(ext);
  return name;
}

// "~ZOLVE" and a number right-aligned in 5 places, as a pool disk is labelled when it is enrolled.
bool pool_label(std::string_view label) {
  // The prefix takes 6 of the 11 characters and leaves 5 for the number. In "~ZOLVE   12" the
  // first non-blank is at 9 and "12" is all digits, so it passes. Five blanks after the prefix
  // give npos and are refused, as is a blank after the first digit.
  if (label.size() != 11 || !label.starts_with("~ZOLVE")) return false;
  const std::size_t start = label.find_first_not_of(' ', 6);
  return start != std::string_view::npos &&
         std::ranges::all_of(label.substr(start), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> program_problem(const Bytes& bytes, std::string_view name,
                                           std::string_view stamp) {
  // The tests go from the coarse to the fine, so a sound file of another program or build is
  // reported as that and not as damaged.
  const std::optional<platform::ProgramFile> program = platform::read_program_file(bytes);
  if (!program) return "it is not a program file";
  if (program->name != name) return "it holds the program " + program->name + ", not " + std::string(name);
  if (program->stamp != stamp) return "it is of build " + program->stamp + ", not " + std::string(stamp);
  // Building the file anew from the parsed fields and comparing every byte also catches a change
  // in a place that the fields do not reflect.
  if (platform::make_program_file(*program) != bytes) return "its bytes are damaged";
  return std::nullopt;
}

bool plausible_disks_header(const TDisksHeader& header) {
  const std::string_view drives = header.drives();
  // all_of is true for an empty list, so a header without drives needs its own test. Lower-case
  // letters are refused.
  return stamp_shaped(header.GENDATE.view()) && !drives.empty() &&
         std::ranges::all_of(drives, [](char drive) { return drive >= 'A' && drive <= 'Z'; });
}

std::optional<Bytes> read_whole_file(const platform::Process& process, std::string_view path) {
  const auto handle = common::open_file_read(process, path);
  if (!handle) return std::nullopt;
  Bytes bytes;
  std::array<std::uint8_t, 8192> block{};
  for (;;) {
    const auto got = process.calls().read(*handle, block);
    // The handle is given back before leaving, since nothing else would close it.
    if (!got) {
      (void)process.calls().close(*handle);
      return std::nullopt;
    }
    // Only a read of 0 bytes ends the file; a block that comes back partly filled is appended and
    // reading goes on.
    if (*got == 0) break;
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  // A failed close counts as a failed read: the bytes gathered are dropped.
  if (!process.calls().close(*handle)) return std::nullopt;
  return bytes;
}

TDisksHeader ControlFiles::disks_header() const {
  return platform::record_from<TDisksHeader>(disks_);
}

TBackupsHeader ControlFiles::backups_header() const {
  return platform::record_from<TBackupsHeader>(backups_);
}

// Records are numbered from the start of the file, with the header in the place of record 0. No
// bounds are tested here: the caller must keep `record` below NEXTFREE, and backups_problem() must
// have shown that so many records fit.
TBackupRec ControlFiles::piece(std::uint32_t record) const {
  return platform::record_from<TBackupRec>(
      std::span(backups_).subspan(std::size_t{record} * sizeof(TBackupRec)));
}

std::optional<std::string> ControlFiles::problem() const {
  // ~DISKS.CTL has to come first, because backups_problem() reads its header and disk records
  // without testing their sizes again.
  if (auto found = disks_problem()) return "~DISKS.CTL is damaged: " + *found;
  if (auto found = backups_problem()) return "~BACKUPS.CTL is damaged: " + *found;
  return std::nullopt;
}

std::optional<std::string> ControlFiles::disks_problem() const {
  // The size test must precede disks_header(), which reads a whole header from the start of the
  // bytes.
  if (disks_.size() < sizeof(TDisksHeader))
    return "it is only " + number(static_cast<std::uint32_t>(disks_.size())) + " bytes long";
  const TDisksHeader header = disks_header();
  if (!stamp_shaped(header.GENDATE.view())) return "its header has no build stamp";
  // The stamp has already passed, so a failure here can only come from the drive letters.
  if (!plausible_disks_header(header)) return "its header names no monitored drive";
  // NEXTSLOT counts the header as slot 0: with a value of 4 the disks are 1 to 3 and the file must
  // hold at least 4 records. A longer file is accepted.
  const std::uint32_t slots = header.NEXTSLOT.get();
  if (slots == 0) return "its header counts no records, not even itself";
  if (disks_.size() < std::size_t{slots} * sizeof(TDiskRec))
    return "it holds " + number(static_cast<std::uint32_t>(disks_.size() / sizeof(TDiskRec))) +
           " records, its header counts " + number(slots);
  for (std::uint32_t slot = 1; slot < slots; ++slot) {
    const auto disk =
        platform::record_from<TDiskRec>(std::span(disks_).subspan(std::size_t{slot} * sizeof(TDiskRec)));
    // A partner of 0 passes. With 4 slots, 1 to 3 pass as well and 4 is refused.
    if (disk.DUPLEXID.get() >= slots)
      return "disk " + number(slot) + " names partner disk " + number(disk.DUPLEXID.get()) + ", beyond the " +
             number(slots - 1) + " of the pool";
    // The label is what a prompt asks the user to mount and what the mount checks: one that no
    // diskette of the pool carries leaves every file on that disk out of reach.
    if (!pool_label(disk.VOLSER.view())) return "disk " + number(slot) + " has lost its label";
  }
  return std::nullopt;
}

std::optional<std::string> ControlFiles::backups_problem() const {
  if (backups_.size() < sizeof(TBackupsHeader))
    return "it is only " + number(static_cast<std::uint32_t>(backups_.size())) + " bytes long";
  const TBackupsHeader header = backups_header();
  // Equal stamps tie the two files together; two files that are each well formed but differ in
  // stamp are refused.
  if (header.GENDATE != disks_header().GENDATE) return "its build stamp is not that of ~DISKS.CTL";
  const std::uint32_t records = header.NEXTFREE.get();
  if (records == 0) return "its header counts no records, not even itself";
  if (backups_.size() < std::size_t{records} * sizeof(TBackupRec))
    return "it holds " + number(static_cast<std::uint32_t>(backups_.size() / sizeof(TBackupRec))) +
           " records, its header counts " + number(records);
  // Records on the free chain are not asked for a valid disk number, hence the false; those on the
  // pending and delete chains are.
  if (auto found = chain_problem("the free chain", header.FREECHAIN.get(), Link::next, false)) return found;
  if (auto found = chain_problem("the pending chain", header.PENDHEAD.get(), Link::pending, true))
    return found;
  const std::uint32_t slots = disks_header().NEXTSLOT.get();
  // Each disk heads a delete chain of its own, starting at DCHAIN. Slot 0 is the header and is
  // passed over.
  for (std::uint32_t slot = 1; slot < slots; ++slot) {
    const auto disk =
        platform::record_from<TDiskRec>(std::span(disks_).subspan(std::size_t{slot} * sizeof(TDiskRec)));
    if (auto found =
            chain_problem("the delete chain of disk " + number(slot), disk.DCHAIN.get(), Link::next, true))
      return found;
  }
  return std::nullopt;
}

std::optional<std::string> ControlFiles::generations_problem(std::uint32_t first) const {
  // A `first` of 0 is an empty chain and no fault. Both headers are read on the way, so problem()
  // must have passed.
  return chain_problem("its backup chain", first, Link::next, true);
}

// Each record of the chain lies within the file and is met once, so that whoever follows the chain
// later reads records that exist and comes to its end.
std::optional<std::string> ControlFiles::chain_problem(std::string_view chain, std::uint32_t first, Link link,
                                                       bool pieces) const {
  const std::uint32_t records = backups_header().NEXTFREE.get();
  const std::uint32_t slots = disks_header().NEXTSLOT.get();
  // Without this set a looped chain would never end. For 5, 9, 5 the second insertion of 5 fails
  // and the chain "comes back to record 5".
  std::unordered_set<std::uint32_t> met;
  for (std::uint32_t at = first; at != 0;) {
    // This has to be tested before piece(at), which relies on the number being in range. With
    // NEXTFREE at 10, records 1 to 9 are allowed.
    if (at >= records)
      return std::string(chain) + " runs to record " + number(at) + ", beyond the " + number(records - 1) +
             " records of ~BACKUPS.CTL";
    if (!met.insert(at).second) return std::string(chain) + " comes back to record " + number(at);
    const TBackupRec record = piece(at);
    // Disk 0 is the slot of the ~DISKS.CTL header, so no piece can lie on it.
    if (pieces && (record.DISKID.get() == 0 || record.DISKID.get() >= slots))
      return std::string(chain) + " holds record " + number(at) + ", on disk " + number(record.DISKID.get()) +
             ", which the pool does not have";
    // The pending chain is linked through BKPDT, the other chains through NEXTPTR; following the
    // wrong field would lead to unrelated records.
    at = link == Link::next ? record.NEXTPTR.get() : record.BKPDT.get();
  }
  return std::nullopt;
}

namespace {

// The catalogue's own geometry, and every node and block the header counts within its file.
std::optional<std::string> header_problem(const keyfile::TIdxHeader& header, std::uint32_t index_size,
                                          std::uint32_t data_size) {
  if (header.KEYLEN.get() != formats::CAT_KEYLEN || header.KEYPOS.get() != 0 ||
      header.RECLEN.get() != formats::CAT_RECLEN || header.SCANLEN.get() != formats::CAT_RECLEN ||
      header.NODESIZE.get() != formats::CAT_NODESIZE || header.BLOCKSIZE.get() != formats::CAT_BLOCKSIZE)
    return "its index header is not that of a catalogue";
  // Nodes count from 1, so 0 is no node. An index that counts no nodes at all is therefore refused
  // too, as its root cannot be within 1 to 0.
  const std::uint32_t nodes = header.NUMNODES.get();
  if (header.ROOTNODE.get() == 0 || header.ROOTNODE.get() > nodes || header.FIRSTNODE.get() == 0 ||
      header.FIRSTNODE.get() > nodes || header.LASTNODE.get() == 0 || header.LASTNODE.get() > nodes)
    return "its index header names nodes it does not have";
  // Files may be longer than their counts require; only a shortfall is a fault.
  if (keyfile::IDX_FIRST_NODE_OFFSET + nodes * std::uint32_t{formats::CAT_NODESIZE} > index_size)
    return "its index holds fewer than the " + number(nodes) + " nodes its header counts";
  if (header.NUMBLOCKS.get() * std::uint32_t{formats::CAT_BLOCKSIZE} > data_size)
    return "its data file holds fewer than the " + number(header.NUMBLOCKS.get()) +
           " blocks its header counts";
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<CataloguedDirectory>, std::string> check_catalogue(const platform::DosCalls& dos,
                                                                             std::string_view base,
                                                                             std::uint32_t index_size,
                                                                             std::uint32_t data_size,
                                                                             const ControlFiles& control) {
  // One control block walks the file, the other finds each record again through the index, as the
  // monitor will look every name up. The check only reads: its files are closed without the header
  // being written back, so that no failed write can leave one open.
  auto walk = std::make_unique<keyfile::TKeyFile>();
  auto find = std::make_unique<keyfile::TKeyFile>();
  const auto close = [&dos](keyfile::TKeyFile& file) {
    (void)dos.close(file.IDXHANDLE);
    (void)dos.close(file.DATHANDLE);
  };
  for (keyfile::TKeyFile* file : {walk.get(), find.get()}) {
    file->CBSIZE = static_cast<std::uint16_t>(sizeof(keyfile::TKeyFile));
    if (const keyfile::TKeyStatus status = keyfile::key_open(dos, *file, base); status != keyfile::KEY_OK) {
      // When the second open fails, the first control block already holds two open files, which
      // must be closed here.
      if (file == find.get()) close(*walk);
      return std::unexpected("error " + number(status) + " opening it");
    }
  }
  // The checks run inside a lambda so that each early return still passes the two closes below it.
  const auto result = [&]() -> std::expected<std::vector<CataloguedDirectory>, std::string> {
    if (auto found = header_problem(walk->HEADER, index_size, data_size)) return std::unexpected(*found);
    // No more records can exist than fit in the data file. With room for 10, an eleventh record
    // (count 10) stops the walk.
    const std::uint32_t most = data_size / formats::CAT_RECLEN;
    std::vector<CataloguedDirectory> directories;
    formats::TCatRec record{};
    formats::TCatRec again{};
    std::optional<formats::TCatKey> previous;
    for (std::uint32_t count = 0;; ++count) {
      const keyfile::TKeyStatus status = keyfile::key_next(dos, *walk, platform::bytes_of(record));
      if (status == keyfile::KEY_END) break;
      if (status != keyfile::KEY_OK) return std::unexpected("error " + number(status) + " reading it");
      if (count >= most) return std::unexpected("its walk does not end within its data file");
      const auto key = platform::bytes_of(record.DATKEY);
      const auto before = previous ? platform::bytes_of(*previous) : std::span<const std::uint8_t>{};
      // The order must rise strictly, byte by byte: an equal key is refused just like a smaller
      // one. The first record has nothing to be compared with.
      if (previous && !std::lexicographical_compare(before.begin(), before.end(), key.begin(), key.end()))
        return std::unexpected("its records are out of order at " + key_text(record.DATKEY));
      previous = record.DATKEY;
      // The control record must come first. It is not looked up through the index, but its key is
      // already in `previous`, so the next record must sort after it.
      if (count == 0) {
        if (record.RECIND != formats::CAT_CONTROL) return std::unexpected("its control record is missing");
        if (record.gendate() != control.disks_header().GENDATE.view())
          return std::unexpected("its build stamp is not that of ~DISKS.CTL");
        continue;
      }
      // The lookup uses its own control block and buffer, so neither the position of the walk nor
      // `record`, which is still needed below, is disturbed.
      if (keyfile::key_find(dos, *find, platform::bytes_of(again), key) != keyfile::KEY_OK)
        return std::unexpected("its index does not find " + key_text(record.DATKEY));
      if (record.RECIND == formats::CAT_DIRECTORY) {
        // A deleted directory has to pass the same order and index tests but is left out of the
        // result. The key's DIRNUM is the number of the parent, while dirkey() gives the
        // directory's own.
        if (!(record.FLAGS & formats::CAT_DELETED))
          directories.push_back({record.dirkey(), record.DATKEY.DIRNUM.get(), dos_name(record.DATKEY)});
      } else if (record.RECIND == formats::CAT_FILE) {
        // The chain is followed whatever the file's flags say, and a BACKPTR of 0 passes as an
        // empty chain.
        if (auto found = control.generations_problem(record.BACKPTR.get()))
          return std::unexpected(key_text(record.DATKEY) + ": " + *found);
      } else {
        return std::unexpected(key_text(record.DATKEY) + " is of no kind a catalogue holds");
      }
    }
    // `previous` is unset only if the walk ended at once. A catalogue with just its control record
    // is whole and gives an empty list.
    if (!previous) return std::unexpected("it holds no record");
    return directories;
  }();
  close(*walk);
  close(*find);
  return result;
}

}  // namespace rescue
