#pragma once
// The resident monitor: it sits on INT 21h in front of DOS, lets DOS carry out every call that opens,
// creates, renames, deletes or executes a file or makes or removes a directory, and then records the
// access in the catalogue of the file's drive; every other call goes straight on. Its DOS requests, the
// keyed-file engine's among them, go through its gate, the handler it replaced, so it never re-enters
// itself. The state of one call lives in a CallState on the caller's stack, so a program started by an
// execute, whose own calls pass the monitor again, cannot disturb it; what lasts lies in the monitor's
// memory block, where the utilities see it too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/catalogue.h"
#include "platform/dos/dos.h"
#include "resident/monitor_segment.h"

namespace resident {

enum class AccessKind : std::uint8_t { ACCESS_OPEN = 0, ACCESS_CREATE = 1, ACCESS_DELETE = 2 };

// What the create step of a rename leaves for its delete step: the new name's slot and key, so that a
// renamed directory's number can move to its new name.
struct RenameSlot {
  bool set = false;
  std::uint16_t offset = 0;
  formats::TCatKey key;
};

// One intercepted call, from entry to return.
struct CallState {
  explicit CallState(platform::DosCall& caller) : call(caller), function(caller.function) {}

  platform::DosCall& call;
  platform::DosFunction function;  // the caller's function
  AccessKind kind = AccessKind::ACCESS_OPEN;
  std::string raw_path;  // upper case, at most 79 characters
  std::uint32_t stamp = 0;
  std::uint16_t caller_psp = 0;
  platform::DosReply result;  // DOS's answer as the caller will get it
  // An FCB rename: the monitor's FCB for the file being renamed, its extended-header offset, and
  // whether the file is a directory.
  std::span<std::uint8_t> rename_fcb;
  std::size_t fcb_base = 0;
  bool directory_rename = false;
  RenameSlot rename_slot;
  bool refused = false;  // the create step refused the new name
};

// Switches DOS's current process for a scope and back.
class PspScope {
 public:
  PspScope(platform::Dos& dos, std::uint16_t psp) : dos_(dos), saved_(dos.current_psp()) {
    dos.set_current_psp(psp);
  }
  ~PspScope() { dos_.set_current_psp(saved_); }
  PspScope(const PspScope&) = delete;
  PspScope& operator=(const PspScope&) = delete;

 private:
  platform::Dos& dos_;
  std::uint16_t saved_;
};

class Monitor {
 public:
  Monitor(platform::Dos& dos, std::uint16_t segment) : dos_(dos), segment_(dos.memory(), segment) {}

  platform::DosReply int21_entry(platform::DosCall& call);
  void int2f_entry(platform::Registers& registers);

  // Asks the user: the Windows interface when the call comes from its machine, else the text popup.
  std::uint8_t prompt_user(std::uint8_t number, std::uint16_t extra = 0);

  platform::Dos& dos() const { return dos_; }
  const MonitorSegment& segment() const { return segment_; }
  formats::TMonitorBlock& block() const { return segment_.block(); }
  platform::DosCalls gate() const { return dos_.calls_at(block().OLDINT21); }

  // Records the access of the call's raw path (access tracking and the record rules).
  void track_access(CallState& state);

 private:
  platform::DosReply handle_function(CallState& state);
  platform::DosReply execute(CallState& state);
  platform::DosReply fcb_open_or_create(CallState& state);
  platform::DosReply fcb_delete_or_rename(CallState& state);
  void fcb_rename_one(CallState& state, std::span<std::uint8_t> found, std::size_t found_base);

  // The busy-byte wait; true when the byte was taken and must be given back.
  bool enter_monitor();
  void stamp_time(CallState& state) const;

  platform::Dos& dos_;
  MonitorSegment segment_;
};

// The raw path of an FCB's drive and name: "C:NAME.EXT", upper case.
std::string fcb_to_path(std::span<const std::uint8_t> fcb, std::size_t base);
// A caller's path as the monitor keeps it: upper case a to z only.
std::string capture_path(std::string_view path);

}  // namespace resident
