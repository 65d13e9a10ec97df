// The monitor's INT 21h entry: which calls it handles, what it does before and after DOS carries them
// out, the busy-byte wait that serialises it across Windows virtual machines, and the FCB delete and
// rename, which it does file by file so that each file is recorded.

#include <algorithm>
#include <array>
#include <atomic>

#include "formats/prompts.h"
#include "platform/disk/dos_names.h"
#include "resident/monitor.h"

namespace resident {

using platform::DosCall;
using platform::DosFunction;
using platform::DosReply;
using platform::Registers;

namespace {

constexpr std::size_t FCB_BYTES = 37;
constexpr std::size_t EXTENDED_FCB_BYTES = 44;
constexpr std::size_t EXTENDED_HEADER = 7;
constexpr std::size_t FCB_NEW_NAME = 17;
constexpr std::size_t FCB_ATTRIBUTE = 12;  // of a found entry
constexpr unsigned WAIT_ROUNDS = 0x8000;
constexpr platform::ExtendedError FILE_NOT_FOUND{2, 8, 3, 2};

std::size_t fcb_base(std::span<const std::uint8_t> fcb) {
  return fcb[0] == 0xFF ? EXTENDED_HEADER : 0;
}

// Gives the busy byte back on every way out, if this call took it.
class BusyHold {
 public:
  BusyHold(formats::TMonitorBlock& block, bool taken) : block_(block), taken_(taken) {}
  ~BusyHold() { release(); }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;
  void release() {
    if (taken_) std::atomic_ref<std::uint8_t>(block_.MONBUSY).store(0);
    taken_ = false;
  }

 private:
  formats::TMonitorBlock& block_;
  bool taken_;
};

std::string name_path(std::uint8_t drive, std::span<const std::uint8_t> name) {
  std::string path;
  if (drive != 0) {
    path += static_cast<char>('A' + drive - 1);
    path += ':';
  }
  for (std::size_t i = 0; i < 8; ++i) {
    if (name[i] != ' ') path += static_cast<char>(name[i]);
  }
  if (name[8] != ' ') {
    path += '.';
    for (std::size_t i = 8; i < 11; ++i) {
      if (name[i] != ' ') path += static_cast<char>(name[i]);
    }
  }
  return capture_path(path);
}

}  // namespace

std::string capture_path(std::string_view path) {
  return platform::upper_case(path.substr(0, path.find('\0')));
}

std::string fcb_to_path(std::span<const std::uint8_t> fcb, std::size_t base) {
  return name_path(fcb[base], fcb.subspan(base + 1, 11));
}

DosReply Monitor::int21_entry(DosCall& call) {
  CallState state(call);
  switch (call.function) {
    case DosFunction::fcb_open:
    case DosFunction::fcb_create:
      state.kind =
          call.function == DosFunction::fcb_open ? AccessKind::ACCESS_OPEN : AccessKind::ACCESS_CREATE;
      return fcb_open_or_create(state);
    case DosFunction::fcb_delete:
    case DosFunction::fcb_rename:
      return fcb_delete_or_rename(state);
    case DosFunction::make_directory:
    case DosFunction::create:
    case DosFunction::rename:
      state.kind = AccessKind::ACCESS_CREATE;
      return handle_function(state);
    case DosFunction::remove_directory:
    case DosFunction::remove:
      state.kind = AccessKind::ACCESS_DELETE;
      return handle_function(state);
    case DosFunction::open:
      state.kind = AccessKind::ACCESS_OPEN;
      return handle_function(state);
    case DosFunction::extended_open:
      state.kind = (call.action & platform::ACTION_REPLACE_IF_PRESENT) ? AccessKind::ACCESS_CREATE
                                                                       : AccessKind::ACCESS_OPEN;
      return handle_function(state);
    case DosFunction::exec:
      if (call.subfunction != 5) return execute(state);
      break;
    default:
      break;
  }
  return gate().call(call);
}

// The handle calls: DOS first, then the record; a rename is the creation of the new name followed by
// the deletion of the old one, and the old name is left alone when the new one was refused.
DosReply Monitor::handle_function(CallState& state) {
  const BusyHold hold(block(), enter_monitor());
  state.caller_psp = dos_.current_psp();
  const bool rename = state.function == DosFunction::rename;
  state.raw_path = capture_path(rename ? state.call.new_path : state.call.path);
  stamp_time(state);
  state.result = gate().call(state.call);
  if (state.result.carry()) return state.result;

  if (rename) {
    const auto attributes = gate().get_attributes(state.call.new_path);
    state.directory_rename = attributes && (*attributes & platform::ATTR_DIRECTORY);
  }
  track_access(state);
  if (rename && !state.result.carry() && !state.refused) {
    state.kind = AccessKind::ACCESS_DELETE;
    state.raw_path = capture_path(state.call.path);
    track_access(state);
  }
  return state.result;
}

// An execution is recorded before DOS loads the program; then DOS runs it and the monitor takes no
// further part, so the busy byte is given back first.
DosReply Monitor::execute(CallState& state) {
  BusyHold hold(block(), enter_monitor());
  state.caller_psp = dos_.current_psp();
  state.kind = AccessKind::ACCESS_OPEN;
  state.raw_path = capture_path(state.call.path);
  stamp_time(state);
  track_access(state);
  hold.release();
  return gate().call(state.call);
}

DosReply Monitor::fcb_open_or_create(CallState& state) {
  std::span<std::uint8_t> fcb = state.call.buffer;
  if (fcb.size() < FCB_BYTES || (fcb[0] == 0xFF && fcb.size() < EXTENDED_FCB_BYTES))
    return gate().call(state.call);
  // Volume labels are not files.
  if (fcb[0] == 0xFF && fcb[6] == platform::ATTR_VOLUME) return gate().call(state.call);

  const BusyHold hold(block(), enter_monitor());
  state.caller_psp = dos_.current_psp();
  state.raw_path = fcb_to_path(fcb, fcb_base(fcb));
  stamp_time(state);
  state.result = gate().call(state.call);
  if (state.result.al != 0) return state.result;
  track_access(state);
  return state.result;
}

// FCB delete and rename, done by the monitor one file at a time through its own transfer area.
DosReply Monitor::fcb_delete_or_rename(CallState& state) {
  std::span<std::uint8_t> caller_fcb = state.call.buffer;
  if (caller_fcb.size() < FCB_BYTES || (caller_fcb[0] == 0xFF && caller_fcb.size() < EXTENDED_FCB_BYTES))
    return gate().call(state.call);

  const BusyHold hold(block(), enter_monitor());
  const platform::DosCalls gate = this->gate();
  state.caller_psp = dos_.current_psp();
  const bool deleting = state.function == DosFunction::fcb_delete;

  const auto caller_dta = gate.get_dta();
  std::array<std::uint8_t, 128> area{};
  (void)gate.set_dta(area);
  std::array<std::uint8_t, EXTENDED_FCB_BYTES> search{};
  std::copy_n(caller_fcb.begin(), std::min(caller_fcb.size(), search.size()), search.begin());
  stamp_time(state);

  state.result = DosReply{};
  if (gate.fcb_call(DosFunction::fcb_find_first, search) != 0) {
    state.result.al = 0xFF;
    dos_.set_extended_error(FILE_NOT_FOUND);
  } else {
    for (;;) {
      std::array<std::uint8_t, EXTENDED_FCB_BYTES> found{};
      std::copy_n(area.begin(), found.size(), found.begin());
      const std::size_t base = fcb_base(found);
      if (deleting) {
        std::array<std::uint8_t, EXTENDED_FCB_BYTES> exact = found;
        const std::uint8_t result = gate.fcb_call(DosFunction::fcb_delete, exact);
        if (result != 0) {
          state.result.al = result;
          break;
        }
        state.kind = AccessKind::ACCESS_DELETE;
        state.raw_path = fcb_to_path(found, base);
        track_access(state);
      } else {
        fcb_rename_one(state, found, base);
        if (state.result.al != 0) break;
      }
      if (gate.fcb_call(DosFunction::fcb_find_next, search) != 0) break;
    }
  }
  if (caller_dta) (void)gate.set_dta(*caller_dta);
  return state.result;
}

// One file of an FCB rename: its new name takes every character of the caller's new name that is not
// "?", and the rest from the found name.
void Monitor::fcb_rename_one(CallState& state, std::span<std::uint8_t> found, std::size_t base) {
  const std::span<const std::uint8_t> caller_fcb = state.call.buffer;
  const std::size_t caller_base = fcb_base(caller_fcb);
  std::array<std::uint8_t, EXTENDED_FCB_BYTES> renaming{};
  std::copy_n(found.begin(), renaming.size(), renaming.begin());
  for (std::size_t i = 0; i < 11; ++i) {
    const std::uint8_t wanted = caller_fcb[caller_base + FCB_NEW_NAME + i];
    renaming[base + FCB_NEW_NAME + i] = wanted == '?' ? found[base + 1 + i] : wanted;
  }
  const std::uint8_t result = gate().fcb_call(DosFunction::fcb_rename, renaming);
  if (result != 0) {
    state.result.al = result;
    return;
  }

  state.rename_fcb = renaming;
  state.fcb_base = base;
  state.directory_rename = (found[base + FCB_ATTRIBUTE] & platform::ATTR_DIRECTORY) != 0;
  state.rename_slot = {};
  state.refused = false;
  state.kind = AccessKind::ACCESS_CREATE;
  state.raw_path =
      name_path(renaming[base], std::span<const std::uint8_t>(renaming).subspan(base + FCB_NEW_NAME, 11));
  track_access(state);
  if (!state.refused) {
    state.kind = AccessKind::ACCESS_DELETE;
    state.raw_path = fcb_to_path(renaming, base);
    track_access(state);
  }
  state.rename_fcb = {};
}

// Without a Windows interface there is one DOS caller at a time and no lock is needed. With one, a
// caller that finds the byte taken hands the holder the focus, so that a holder waiting at a prompt can
// be answered, and gives up its time slices meanwhile.
bool Monitor::enter_monitor() {
  formats::TMonitorBlock& shared = block();
  if (!shared.windows_interface_registered()) return false;
  bool taken = false;
  for (;;) {
    unsigned round = 0;
    for (; round < WAIT_ROUNDS; ++round) {
      if (std::atomic_ref<std::uint8_t>(shared.MONBUSY).exchange(1) == 0) {
        taken = true;
        break;
      }
      Registers focus;
      focus.ax = 0x168B;
      focus.bx = shared.BUSYVM;
      dos_.int2f(focus);
      if (focus.al() != 0) break;  // the holder's machine is gone: go on without the byte
      Registers release;
      release.ax = 0x1680;
      dos_.int2f(release);
    }
    if (round < WAIT_ROUNDS) break;
    if (prompt_user(formats::PR_REENTRY) == formats::ANS_FAIL) break;  // "Ignore"
  }
  Registers machine;
  machine.ax = 0x1683;
  dos_.int2f(machine);
  shared.BUSYVM = machine.bx;
  return taken;
}

void Monitor::stamp_time(CallState& state) const {
  const platform::ClockReading now = dos_.now();
  const auto time = static_cast<std::uint32_t>(now.hour * 2048 + now.minute * 32 + now.second / 2);
  const auto date = static_cast<std::uint32_t>((now.year - 1980) * 512 + now.month * 32 + now.day);
  state.stamp = (date << 16) | time;
}

}  // namespace resident
