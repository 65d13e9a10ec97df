// Access tracking: which calls concern a monitored drive and a program that is not ignored, the full
// path of the call's object, and the walk of that path's directory records from the root.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "common/dos_helpers.h"
#include "formats/prompts.h"
#include "keyfile/key_file.h"
#include "platform/disk/dos_names.h"
#include "resident/access_tracker.h"
#include "resident/full_path.h"

namespace resident {

using formats::TCatKey;
using formats::TCatRec;
using formats::TDirCacheSlot;
using formats::TMonitorBlock;
using platform::DosFunction;
using platform::FarPtr;
using platform::Memory;

namespace {

constexpr std::size_t IGNORE_LIST_LIMIT = 4096;

std::string_view last_component(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// X.$$$, X.TMP and X.SWP are scratch files; only the three characters after the first dot count.
bool temporary_name(std::string_view component) {
  const std::size_t dot = component.find('.');
  if (dot == std::string_view::npos || component.size() - dot - 1 < 3) return false;
  const std::string_view extension = component.substr(dot + 1, 3);
  return extension == "$$$" || extension == "TMP" || extension == "SWP";
}

// The owner name of a process: from the memory control block before its PSP, or, where none is,
// from the paragraph's own name field.
std::string owner_name_of(const Memory& memory, std::uint16_t psp) {
  const auto paragraph = static_cast<std::uint16_t>(psp - 1);
  const char type = static_cast<char>(memory.byte(paragraph, 0));
  const std::uint16_t at = (type == 'M' || type == 'Z') ? 8 : 2;
  std::string name(8, '\0');
  for (std::uint16_t i = 0; i < 8; ++i) name[i] = static_cast<char>(memory.byte(paragraph, at + i));
  return name;
}

// The first ignore entry whose name equals the start of the owner name gives its flag.
std::uint8_t ignore_flag_of(const MonitorSegment& segment, std::string_view owner) {
  std::size_t at = 0;
  while (at < IGNORE_LIST_LIMIT) {
    const std::uint8_t length = segment.ignore_byte(static_cast<std::uint16_t>(at));
    if (length == 0 || length > owner.size()) return 0;
    bool same = true;
    for (std::size_t i = 0; i < length && same; ++i)
      same = owner[i] == static_cast<char>(segment.ignore_byte(static_cast<std::uint16_t>(at + 1 + i)));
    if (same) return segment.ignore_byte(static_cast<std::uint16_t>(at + 1 + length));
    at += std::size_t(length) + 2;
  }
  return 0;
}

// A directory is never a scratch file: renaming one to or from such a name records both halves.
bool skips_as_temporary(const CallState& state, std::string_view component) {
  if (state.function == DosFunction::make_directory || state.function == DosFunction::remove_directory)
    return false;
  if (state.directory_rename) return false;
  return temporary_name(component);
}

}  // namespace

void Monitor::track_access(CallState& state) {
  TMonitorBlock& shared = block();
  if (shared.MONSTATE > formats::MON_SKIPOWN) return;
  Memory& memory = dos_.memory();

  const std::string_view raw = state.raw_path;
  const std::string_view component = last_component(raw);
  if (common::names_device(memory, shared.DOSSEG, component)) return;
  if (skips_as_temporary(state, component)) return;

  const std::string owner = owner_name_of(memory, state.caller_psp);
  if (shared.MONSTATE == formats::MON_SKIPOWN && owner[0] == '~') return;
  const std::uint8_t ignore = ignore_flag_of(segment_, owner);

  if (raw.starts_with("\\\\")) return;
  const bool has_drive = raw.size() >= 2 && raw[1] == ':';
  const int letter = has_drive ? raw[0] - 'A' : memory.byte(shared.DOSSEG, platform::layout::CURRENT_DRIVE);
  if (letter < 0 || letter >= shared.LASTDRV) return;
  const FarPtr cds_array = FarPtr::from_packed(shared.CDSPTR);
  const auto cds = static_cast<std::uint16_t>(cds_array.offset + letter * platform::layout::CDS_ENTRY);
  std::string cds_path;
  for (std::uint16_t i = 0; i < 67; ++i) {
    const char c = static_cast<char>(memory.byte(cds_array.segment, static_cast<std::uint16_t>(cds + i)));
    if (c == '\0') break;
    cds_path += c;
  }
  if (cds_path.empty()) return;
  const std::size_t drive = shared.drive_letters().find(cds_path[0]);
  if (drive == std::string_view::npos) return;

  const std::uint16_t root = memory.word(cds_array.segment, static_cast<std::uint16_t>(cds + 0x4F));
  const std::optional<std::string> full = build_full_path(cds_path, root, has_drive ? raw.substr(2) : raw);
  if (!full) return;
  shared.FULLPATH.assign(*full, '\0');
  shared.PATHLEN = static_cast<std::uint8_t>(full->size() + 1);

  AccessTracker tracker(*this, state, static_cast<int>(drive) + 1, ignore, owner);
  const PspScope monitor_process(dos_, shared.WINTSRINFO.OWNERPSP);
  try {
    tracker.walk(*full);
  } catch (const InternalError&) {
    // The user was told and nothing more is tracked; the caller's own call keeps DOS's result.
  }
}

void AccessTracker::walk(std::string_view full_path) {
  std::uint16_t parent = formats::ROOT_DIRNUM;
  std::size_t at = 3;
  for (;;) {
    const std::size_t end = full_path.find_first_of("\\/", at);
    if (end == std::string_view::npos) break;
    const LookupResult step = dir_lookup(parent, full_path.substr(at, end - at));
    std::uint16_t number = step.number;
    if (step.result == Lookup::found) {
      // A file's record where the path has a directory: the catalogue and the disk disagree, and
      // going on from the root would touch another file's record. Nothing is recorded.
      if (record_.RECIND != formats::CAT_DIRECTORY) return;
      if (ignore_ == 0) {
        stamp_record();
        db_update(record_);
      }
    } else if (step.result == Lookup::absent) {
      if (state_.function == DosFunction::exec && !program_file_exists()) {
        // The slot would otherwise go on saying that this directory is a file.
        invalidate_front_slot();
        return;
      }
      init_record();
      if (!new_dir_number()) {
        invalidate_front_slot();
        return;
      }
      number = record_.dirkey();
      front_slot().SLOTDIR = number;
    }
    if (!step.blank && number == formats::ROOT_DIRNUM) return;
    parent = number;
    at = end + 1;
  }

  const std::string_view name = full_path.substr(at);
  // A path that names no object of its own ("C:\", or a name that stands for its parent before any
  // directory was looked up) has nothing to record.
  LookupResult last{Lookup::cached, parent, true};
  if (!name.empty()) last = dir_lookup(parent, name);
  if (last.blank && !looked_up_) return;
  if (state_.kind == AccessKind::ACCESS_DELETE)
    remove(last);
  else
    open_or_create(last);
}

LookupResult AccessTracker::dir_lookup(std::uint16_t parent, std::string_view name) {
  record_ = TCatRec{};
  record_.DATKEY = formats::make_cat_key(parent, name);
  if (record_.DATKEY.FILENAME.text[0] == ' ') return {Lookup::cached, parent, true};
  looked_up_ = true;

  const MonitorSegment& segment = monitor_.segment();
  const int slots = formats::DIRCACHE_SLOTS;
  int hit = slots - 1;
  bool cached = false;
  for (int k = 0; k < slots; ++k) {
    if (segment.slot(segment.cache_pointer(drive_, k)).SLOTKEY == record_.DATKEY) {
      hit = k;
      cached = true;
      break;
    }
  }
  const std::uint16_t chosen = segment.cache_pointer(drive_, hit);
  for (int k = hit; k > 0; --k) segment.set_cache_pointer(drive_, k, segment.cache_pointer(drive_, k - 1));
  segment.set_cache_pointer(drive_, 0, chosen);
  TDirCacheSlot& slot = segment.slot(chosen);
  if (cached) return {Lookup::cached, slot.SLOTDIR, false};

  slot.SLOTKEY = record_.DATKEY;
  slot.SLOTDIR = 0;
  if (!db_find(platform::bytes_of(record_.DATKEY))) return {Lookup::absent, 0, false};
  slot.SLOTDIR = record_.RECIND == formats::CAT_DIRECTORY ? record_.dirkey() : std::uint16_t{0};
  return {Lookup::found, slot.SLOTDIR, false};
}

TDirCacheSlot& AccessTracker::front_slot() const {
  const MonitorSegment& segment = monitor_.segment();
  return segment.slot(segment.cache_pointer(drive_, 0));
}

bool AccessTracker::new_dir_number() {
  TMonitorBlock& shared = monitor_.block();
  record_.RECIND = formats::CAT_DIRECTORY;
  auto& next = shared.NEXTKEY[static_cast<std::size_t>(drive_ - 1)];
  if (next >= DIRNUM_LIMIT) {
    monitor_.prompt_user(formats::PR_MAXDIRS);
    return false;
  }
  record_.set_dirkey(next);
  db_insert();
  next = static_cast<std::uint16_t>(next + 1);
  // The catalogue always carries the next free number, so that nothing is given out twice.
  TControlImage& image = monitor_.segment().control_image();
  image.RECORD.BACKPTR = next.get();
  db_update(image.RECORD);
  return true;
}

void AccessTracker::init_record() {
  const TCatKey key = record_.DATKEY;
  record_ = TCatRec{};
  record_.DATKEY = key;
  if (ignore_ == formats::IGN_PROGRAM && state_.kind != AccessKind::ACCESS_CREATE) {
    record_.ACCWHO.assign("");
    return;
  }
  stamp_record();
}

void AccessTracker::stamp_record() {
  record_.ACCDT = state_.stamp;
  record_.ACCWHO.assign("");
  for (std::size_t i = 0; i < 8 && i < owner_.size(); ++i) {
    const char c = owner_[i];
    if (c < 0x20 || c > 0x7E) break;
    record_.ACCWHO.text[i] = platform::upper_case(c);
  }
}

// The directory entry of the call's file, looked for through the gate in a transfer area of its own.
std::optional<platform::FindData> AccessTracker::find_named_file() {
  const platform::DosCalls gate = monitor_.gate();
  std::array<std::uint8_t, sizeof(platform::FindData)> area{};
  const auto callers = gate.get_dta();
  (void)gate.set_dta(area);
  const bool found = static_cast<bool>(
      gate.find_first(monitor_.block().FULLPATH.view().substr(0, monitor_.block().PATHLEN - 1u), 0));
  if (callers) (void)gate.set_dta(*callers);
  if (!found) return std::nullopt;
  platform::FindData entry;
  std::memcpy(&entry, area.data(), sizeof entry);
  return entry;
}

// A program that is not there is not catalogued: DOS will refuse to run it.
bool AccessTracker::program_file_exists() {
  return find_named_file().has_value();
}

bool AccessTracker::db_find(std::span<const std::uint8_t> key) {
  const keyfile::TKeyStatus status = keyfile::key_find(
      monitor_.gate(), monitor_.segment().control_block(drive_), platform::bytes_of(record_), key);
  if (status == keyfile::KEY_OK) return true;
  if (status == keyfile::KEY_NOT_FOUND) return false;
  db_fail(status);
}

void AccessTracker::db_insert() {
  const keyfile::TKeyStatus status = keyfile::key_insert(
      monitor_.gate(), monitor_.segment().control_block(drive_), platform::bytes_of(record_));
  if (status != keyfile::KEY_OK) db_fail(status);
}

void AccessTracker::db_update(const TCatRec& record) {
  const keyfile::TKeyStatus status = keyfile::key_update(
      monitor_.gate(), monitor_.segment().control_block(drive_), platform::bytes_of(record));
  if (status > keyfile::KEY_NOT_FOUND) db_fail(status);
}

void AccessTracker::db_delete(const TCatKey& key) {
  const keyfile::TKeyStatus status =
      keyfile::key_delete(monitor_.gate(), monitor_.segment().control_block(drive_), platform::bytes_of(key));
  if (status > keyfile::KEY_NOT_FOUND) db_fail(status);
}

void AccessTracker::db_fail(keyfile::TKeyStatus status) {
  monitor_.prompt_user(formats::PR_INTERNAL, status);
  monitor_.block().MONSTATE = formats::MON_DISABLED;
  throw InternalError{};
}

}  // namespace resident
