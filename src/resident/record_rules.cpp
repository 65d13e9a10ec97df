// What an access does to its name's record: a new record for a new name, a fresh stamp, a deletion or
// CAT_DELETED for a removed object, a renamed directory's number moved to its new name, and the refusal
// of a name that would turn a catalogued file into a directory or a directory into a file. The record
// stays an exact picture of the name on the disk.

#include <algorithm>

#include "resident/access_tracker.h"

namespace resident {

using formats::TCatKey;
using formats::TDirCacheSlot;
using platform::DosError;
using platform::DosFunction;

namespace {

bool renames(DosFunction function) {
  return function == DosFunction::rename || function == DosFunction::fcb_rename;
}

constexpr platform::ExtendedError ACCESS_DENIED{5, 3, 3, 2};

}  // namespace

void AccessTracker::open_or_create(const LookupResult& lookup) {
  const bool create = state_.kind == AccessKind::ACCESS_CREATE;
  if (create && renames(state_.function) && !lookup.blank) {
    const std::uint16_t front = monitor_.segment().cache_pointer(drive_, 0);
    state_.rename_slot = {true, front, monitor_.segment().slot(front).SLOTKEY};
  }

  // A name in the cache was looked up lately: it is neither stamped again nor brought back.
  if (lookup.result == Lookup::cached) return;

  if (lookup.result == Lookup::absent) {
    init_record();
    record_.BACKMAX = formats::BACKMAX_DEFAULT;
    if (state_.function == DosFunction::exec && !program_file_exists()) {
      invalidate_front_slot();
      return;
    }
    if (state_.function == DosFunction::make_directory) {
      if (new_dir_number())
        front_slot().SLOTDIR = record_.dirkey();
      else
        invalidate_front_slot();
      return;
    }
    record_.RECIND = formats::CAT_FILE;
    db_insert();
    return;
  }

  // The stub of a Zolved-Out file renamed onto the record readied for it, which already says where the
  // file's data is: it is brought back at its next open, so it leaves the cache.
  if (create && stub_renamed_onto_its_record(lookup)) {
    invalidate_front_slot();
    return;
  }

  // Found. A file created over a catalogued name starts as ordinary data that is on the disk.
  const bool carried_state = record_.ZLVDT.get() != 0 || (record_.FLAGS & formats::CAT_DELETED) != 0;
  if (create) {
    record_.ZLVDT = 0;
    record_.FLAGS = static_cast<std::uint8_t>(record_.FLAGS & ~formats::CAT_DELETED);
  }
  if (record_.zolved_out()) {
    if (ignore_ != 0) {
      invalidate_front_slot();  // the next open by another program brings it back
      return;
    }
    if (holds_own_data()) {
      record_.ZLVDT = 0;
      stamp_record();
      db_update(record_);
      return;
    }
    zolve_in();
    return;
  }
  if (create && (kind_clash(lookup) || holds_entries(lookup))) {
    undo_create();
    return;
  }
  if (ignore_ == formats::IGN_PROGRAM) {
    // Not stamped; but new data over a Zolved-Out name must not be replaced by the old at the next open.
    if (create && carried_state) db_update(record_);
    invalidate_front_slot();
    return;
  }
  stamp_record();
  db_update(record_);
}

// ~REN puts a Zolved-Out file's state into its new name's record before it renames the stub, so that
// the stub is never under a name whose record says its data is on the disk. Only an empty file renamed
// onto a live record that is Zolved-Out counts: new data, or a name whose file was deleted, starts as
// ordinary data as before.
bool AccessTracker::stub_renamed_onto_its_record(const LookupResult& lookup) {
  if (!renames(state_.function) || state_.directory_rename || lookup.number != 0) return false;
  if (record_.RECIND != formats::CAT_FILE || !record_.zolved_out()) return false;
  if ((record_.FLAGS & formats::CAT_DELETED) != 0) return false;
  const std::optional<platform::FindData> arrived = find_named_file();
  return arrived && arrived->size.get() == 0;
}

// A Zolved-Out name whose file holds dated data is no stub: the data was written over the stub past the
// monitor (while the system was not running, or straight in the host's folder), or a move-out or a
// ZolveIn stopped after the file was whole. Either way the data there is the file, and bringing the
// backup back over it would lose what was written. A ZolveIn keeps the stub's date-time 0 until the
// file is whole, so the part of a file that a stopped one left is still brought back.
bool AccessTracker::holds_own_data() {
  const std::optional<platform::FindData> found = find_named_file();
  return found && found->size.get() != 0 && found->datetime().packed != 0;
}

// A catalogued name keeps its kind while its record exists, even when only its backups keep it.
bool AccessTracker::kind_clash(const LookupResult& lookup) const {
  const bool makes_directory =
      state_.function == DosFunction::make_directory || (renames(state_.function) && state_.directory_rename);
  const bool directory_record = lookup.number != 0;
  return makes_directory != directory_record;
}

// A directory renamed onto the record of a removed directory that still holds entries kept for their
// backups would take that record's place and leave the entries without a directory.
bool AccessTracker::holds_entries(const LookupResult& lookup) {
  if (!renames(state_.function) || !state_.directory_rename || lookup.number == 0) return false;
  const formats::TCatRec found = record_;
  TCatKey prefix;
  prefix.DIRNUM = lookup.number;
  const bool entries =
      db_find(platform::bytes_of(prefix).first(2)) && record_.DATKEY.DIRNUM.get() == lookup.number;
  record_ = found;
  return entries;
}

void AccessTracker::undo_create() {
  const platform::DosCalls gate = monitor_.gate();
  platform::Dos& dos = monitor_.dos();
  const std::string full(monitor_.block().FULLPATH.view().substr(0, monitor_.block().PATHLEN - 1u));
  platform::DosReply& result = state_.result;
  const platform::DosReply denied{DosError::access_denied, platform::code(DosError::access_denied)};

  switch (state_.function) {
    case DosFunction::fcb_rename: {
      std::span<std::uint8_t> fcb = state_.rename_fcb;
      const std::size_t base = state_.fcb_base;
      std::swap_ranges(fcb.begin() + static_cast<std::ptrdiff_t>(base + 1),
                       fcb.begin() + static_cast<std::ptrdiff_t>(base + 12),
                       fcb.begin() + static_cast<std::ptrdiff_t>(base + 17));
      (void)gate.fcb_call(DosFunction::fcb_rename, fcb);
      result.al = 0xFF;
      break;
    }
    case DosFunction::rename:
      (void)gate.rename(state_.call.new_path, state_.call.path);
      result = denied;
      dos.set_extended_error(ACCESS_DENIED);
      break;
    case DosFunction::fcb_create: {
      // The caller's FCB is closed first: an open file cannot be deleted.
      {
        const PspScope caller(dos, state_.caller_psp);
        (void)gate.fcb_call(DosFunction::fcb_close, state_.call.buffer);
      }
      (void)gate.remove(full);
      result.al = 0xFF;
      dos.set_extended_error(ACCESS_DENIED);
      break;
    }
    case DosFunction::create:
    case DosFunction::extended_open: {
      {
        const PspScope caller(dos, state_.caller_psp);
        (void)gate.close(static_cast<std::uint16_t>(result.value));
      }
      (void)gate.remove(full);
      result = denied;
      dos.set_extended_error(ACCESS_DENIED);
      break;
    }
    case DosFunction::make_directory:
      (void)gate.remove_directory(full);
      result = denied;
      dos.set_extended_error(ACCESS_DENIED);
      break;
    default:
      break;
  }
  state_.refused = true;
  invalidate_front_slot();
}

void AccessTracker::remove(const LookupResult& lookup) {
  if (lookup.result == Lookup::absent) {
    invalidate_front_slot();
    return;
  }
  const TDirCacheSlot& slot = front_slot();
  const TCatKey key = slot.SLOTKEY;
  const std::uint16_t number = slot.SLOTDIR;

  if (number != 0) {
    if (state_.function != DosFunction::remove_directory) {
      move_directory_number(number);
    } else {
      // Entries kept for their backups keep their directory's record too, marked as gone.
      TCatKey prefix;
      prefix.DIRNUM = number;
      if (db_find(platform::bytes_of(prefix).first(2)) && record_.DATKEY.DIRNUM.get() == number) {
        if (db_find(platform::bytes_of(key))) {
          record_.FLAGS = static_cast<std::uint8_t>(record_.FLAGS | formats::CAT_DELETED);
          db_update(record_);
        }
        invalidate_front_slot();
        return;
      }
    }
  }

  if (!db_find(platform::bytes_of(key))) {
    invalidate_front_slot();
    return;
  }
  const bool plain_file = record_.BACKCUR == 0 && record_.BACKMAX == formats::BACKMAX_DEFAULT &&
                          (record_.FLAGS & formats::ZLVNOZLV) == 0;
  if (record_.RECIND == formats::CAT_DIRECTORY || plain_file) {
    db_delete(key);
  } else {
    record_.FLAGS = static_cast<std::uint8_t>(record_.FLAGS | formats::CAT_DELETED);
    db_update(record_);
  }
  invalidate_front_slot();
}

// The old name of a renamed directory: its number, and with it every entry inside, goes to the new name.
void AccessTracker::move_directory_number(std::uint16_t number) {
  const RenameSlot& renamed = state_.rename_slot;
  if (!renamed.set) return;
  init_record();
  record_.DATKEY = renamed.key;
  record_.RECIND = formats::CAT_DIRECTORY;
  record_.set_dirkey(number);
  TDirCacheSlot& slot = monitor_.segment().slot(renamed.offset);
  if (slot.SLOTKEY == renamed.key) slot.SLOTDIR = number;
  db_update(record_);
}

}  // namespace resident
