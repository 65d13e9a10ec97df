#pragma once
// The work of one access: the directory walk of a full path through the drive's catalogue, behind a
// small most-recently-used cache of names, and the rules that then change the last name's record. An
// AccessTracker lives for one track_access, on the caller's stack; it holds the drive, the caller's
// ignore flag and the one record buffer, and reaches the catalogue only through the monitor's gate with
// the monitor's process current, whose handle table holds the catalogues.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/catalogue.h"
#include "keyfile/key_status.h"
#include "resident/monitor.h"

namespace resident {

// An engine failure on a catalogue: the user has been told and the monitor is disabled.
struct InternalError {};

enum class Lookup : std::uint8_t { cached, found, absent };

struct LookupResult {
  Lookup result = Lookup::cached;
  std::uint16_t number = 0;  // the directory number the name leads to; 0 for a file or an absent name
  bool blank = false;        // an empty name or one that starts with ".": it names the parent itself
};

class AccessTracker {
 public:
  AccessTracker(Monitor& monitor, CallState& state, int drive, std::uint8_t ignore_flag,
                std::string_view owner_name)
      : monitor_(monitor), state_(state), drive_(drive), ignore_(ignore_flag), owner_(owner_name) {}

  // Walks FULLPATH from the root and applies the record rules to its last name.
  void walk(std::string_view full_path);

 private:
  // The walk's parts.
  LookupResult dir_lookup(std::uint16_t parent, std::string_view name);
  bool new_dir_number();
  void init_record();
  void stamp_record();
  std::optional<platform::FindData> find_named_file();
  bool program_file_exists();
  bool stub_renamed_onto_its_record(const LookupResult& lookup);
  bool holds_own_data();
  formats::TDirCacheSlot& front_slot() const;
  void invalidate_front_slot() { front_slot().invalidate(); }

  // The engine's calls on this drive's catalogue and what their results mean.
  bool db_find(std::span<const std::uint8_t> key);
  void db_insert();
  void db_update(const formats::TCatRec& record);
  void db_delete(const formats::TCatKey& key);
  [[noreturn]] void db_fail(keyfile::TKeyStatus status);

  // The record rules of the last name.
  void open_or_create(const LookupResult& lookup);
  void remove(const LookupResult& lookup);
  bool kind_clash(const LookupResult& lookup) const;
  bool holds_entries(const LookupResult& lookup);
  void zolve_in();
  void undo_create();
  void move_directory_number(std::uint16_t number);

  Monitor& monitor_;
  CallState& state_;
  int drive_;
  std::uint8_t ignore_;
  std::string owner_;
  formats::TCatRec record_{};  // the record buffer; its first 13 bytes are the search key
  bool looked_up_ = false;     // a name has been looked up, so the front slot is this walk's
};

}  // namespace resident
