// An open or execution of a Zolved-Out file: the file's data comes back from the backup disks before
// the caller goes on. The reading itself (the chain of pieces, the decoder, the duplex partner) is the
// generation reader that ~RESTORE uses too; what is the monitor's own lies here: the popup that asks for
// each disk and proves it by label and pool serial, the stub that the file is written into, and the
// three ways a ZolveIn ends:
//   restored    the file holds the backup's bytes and date-time, committed, and only then does the
//               record lose its Zolved-Out date; the caller's call is issued again on the whole file
//   Open Empty  the caller keeps (or gets again) its call on the empty stub; the record is unchanged
//   Fail open   the caller's open fails with "file not found"; the record is unchanged
// Whatever went wrong, the stub is left empty with date-time 0 and the record still says Zolved-Out, so
// the next open asks again and nothing of the backup is lost: its pieces and records are only read.
//
// The decoder's work area belongs to this ZolveIn alone. It must not lie over the catalogue control
// blocks: after "Ignore" at a re-entry time-out another virtual machine may be using them.

#include <vector>

#include "common/disk_mount.h"
#include "common/generation_reader.h"
#include "formats/prompts.h"
#include "lzhuf/lzhuf.h"
#include "resident/access_tracker.h"

namespace resident {

using common::DiskWanted;
using common::MountedDisk;
using common::ReadEnd;
using formats::TDiskRec;
using platform::DosError;
using platform::DosFunction;

namespace {

constexpr platform::ExtendedError FILE_NOT_FOUND{2, 8, 3, 1};

enum class Ending : std::uint8_t { restored, open_empty, fail_open };

bool blank_drive(char drive) {
  return drive == ' ' || drive == '\0';
}

class ZolveIn {
 public:
  ZolveIn(Monitor& monitor, CallState& state)
      : monitor_(monitor),
        dos_(monitor.dos()),
        gate_(monitor.gate()),
        block_(monitor.block()),
        state_(state),
        caller_open_(state.function != DosFunction::exec) {}

  Ending run(std::uint32_t first_piece);
  // The caller's call once more, under its own process: its answer becomes the caller's.
  void reissue_call();

 private:
  std::optional<MountedDisk> mount(const TDiskRec& disk, DiskWanted why);
  bool holds_wanted_disk(char drive);
  platform::DosResult<std::uint16_t> create_output();
  platform::DosResult<std::uint16_t> create_target();
  void close_caller_file();
  Ending fail(std::uint8_t answer);
  std::uint8_t prompt(std::uint8_t number);
  std::string full_path() const { return std::string(block_.FULLPATH.view().substr(0, block_.PATHLEN - 1u)); }

  Monitor& monitor_;
  platform::Dos& dos_;
  const platform::DosCalls gate_;
  formats::TMonitorBlock& block_;
  CallState& state_;
  bool caller_open_;                     // the caller's call holds the stub open
  std::optional<std::uint16_t> target_;  // the stub, open for writing under the monitor's process
  std::uint8_t refusal_ = formats::ANS_FAIL;
};

Ending ZolveIn::run(std::uint32_t first_piece) {
  common::GenerationAccess access;
  access.read_piece = [this](std::uint32_t record) {
    return common::try_read_backups_ctl(gate_, block_.BKPHANDLE, record);
  };
  access.read_disk = [this](std::uint16_t slot) {
    return common::try_read_disks_ctl(gate_, block_.DSKHANDLE, slot);
  };
  access.mount = [this](std::uint16_t, const TDiskRec& disk, DiskWanted why) { return mount(disk, why); };
  access.create_output = [this] { return create_output(); };
  access.open_failure_is_read_error = true;  // a piece that will not open may still be on the partner
  access.spinner = false;

  std::vector<std::uint8_t> work(lzhuf::DECODER_WORK_SIZE);
  const common::GenerationRead read = common::read_generation(gate_, first_piece, access, work);
  switch (read.end) {
    case ReadEnd::restored:
      if (!gate_.close(*target_)) {
        target_.reset();
        prompt(formats::PR_WRITEERR);
        return fail(formats::ANS_FAIL);
      }
      target_.reset();
      return Ending::restored;
    case ReadEnd::not_mounted:
      return fail(refusal_);
    case ReadEnd::create_failed:
    case ReadEnd::write_error:
      prompt(formats::PR_WRITEERR);
      return fail(formats::ANS_FAIL);
    case ReadEnd::disk_full:
      prompt(formats::PR_DISKFULL);
      return fail(formats::ANS_FAIL);
    case ReadEnd::open_failed:
    case ReadEnd::read_error:
    case ReadEnd::alternate_failed:
    case ReadEnd::decoder_error:
      break;
  }
  // The backup could not be read whole: the caller gets the stub rather than a file that is not the one
  // it stored.
  prompt(formats::PR_READERR);
  return fail(formats::ANS_EMPTY);
}

// Asks for the disk until the drive the user names holds it, or the user declines. Every piece is asked
// for, even one on the disk already in the drive: the user may have taken it out.
std::optional<MountedDisk> ZolveIn::mount(const TDiskRec& disk, DiskWanted why) {
  block_.MOUNTDISK = disk;
  // The copy of a duplex pair has no drive of its own: it goes where its main disk goes, so that the
  // drive field offers a drive and Enter means "from there", not "Open Empty".
  if (blank_drive(disk.DISKDRV)) {
    if (const auto main = common::try_read_disks_ctl(gate_, block_.DSKHANDLE, disk.DUPLEXID))
      block_.MOUNTDISK.DISKDRV = main->DISKDRV;
  }
  std::uint8_t number = why == DiskWanted::partner ? formats::PR_ALTMOUNT : formats::PR_MOUNT;
  for (;;) {
    const std::uint8_t answer = prompt(number);
    if (answer <= formats::ANS_EMPTY) {
      refusal_ = answer;
      return std::nullopt;
    }
    const auto drive = static_cast<char>(answer);
    if (drive < 'A' || drive > 'Z') {
      number = formats::PR_MOUNT;
      continue;
    }
    const auto media = static_cast<std::uint8_t>(drive - 'A' + 1);
    common::TMediaInfo info{};
    if (!gate_.get_media_id(media, platform::bytes_of(info))) {
      number = formats::PR_MOUNT;
      continue;
    }
    if (info.SERIAL.get() != block_.POOLSER.get() || info.LABEL.view() != block_.MOUNTDISK.VOLSER.view()) {
      number = formats::PR_WRONGDISK;
      continue;
    }
    return MountedDisk{drive, block_.MOUNTDISK.DUPLEXID};
  }
}

// The first piece is open: the caller's hold on the stub gives way to the monitor's, which writes it.
platform::DosResult<std::uint16_t> ZolveIn::create_output() {
  if (caller_open_) close_caller_file();
  auto made = create_target();
  if (!made) return made;
  target_ = *made;
  // Until it is whole the file keeps the stub's date-time 0, which no program gives the data it writes:
  // a ZolveIn stopped half-way is so told from new data written over the stub past the monitor, and is
  // done again. A file that cannot keep it is not written.
  if (auto undated = gate_.set_datetime(*target_, {0}); !undated) return std::unexpected(undated.error());
  return made;
}

platform::DosResult<std::uint16_t> ZolveIn::create_target() {
  auto opened = gate_.extended_open(full_path(), platform::OPEN_WRITE | platform::OPEN_NO_CRITICAL_ERROR, 0,
                                    platform::ACTION_REPLACE_IF_PRESENT | platform::ACTION_CREATE_IF_ABSENT);
  if (!opened) return std::unexpected(opened.error());
  return opened->handle;
}

void ZolveIn::close_caller_file() {
  const PspScope caller(dos_, state_.caller_psp);
  if (state_.function == DosFunction::fcb_open)
    (void)gate_.fcb_call(DosFunction::fcb_close, state_.call.buffer);
  else
    (void)gate_.close(static_cast<std::uint16_t>(state_.result.value));
  caller_open_ = false;
}

void ZolveIn::reissue_call() {
  if (state_.function == DosFunction::exec) return;  // DOS goes on to run the file as it now is
  const PspScope caller(dos_, state_.caller_psp);
  state_.result = gate_.call(state_.call);
}

// Any end but a restored file: the stub is an empty stub again, and the caller gets what it chose.
Ending ZolveIn::fail(std::uint8_t answer) {
  if (target_) {
    (void)gate_.close(*target_);
    target_.reset();
    if (auto again = create_target()) {
      (void)gate_.set_datetime(*again, {0});
      (void)gate_.close(*again);
    }
  }
  if (answer == formats::ANS_EMPTY) {
    if (!caller_open_) reissue_call();
    return Ending::open_empty;
  }
  if (caller_open_) close_caller_file();
  if (state_.function == DosFunction::fcb_open) {
    state_.result.al = 0xFF;
  } else if (state_.function != DosFunction::exec) {
    state_.result = {DosError::file_not_found, platform::code(DosError::file_not_found)};
  }
  if (state_.function != DosFunction::exec) dos_.set_extended_error(FILE_NOT_FOUND);
  return Ending::fail_open;
}

// The popup belongs to the program that made the call.
std::uint8_t ZolveIn::prompt(std::uint8_t number) {
  const PspScope caller(dos_, state_.caller_psp);
  return monitor_.prompt_user(number);
}

}  // namespace

void AccessTracker::zolve_in() {
  ZolveIn run(monitor_, state_);
  if (run.run(record_.BACKPTR.get()) != Ending::restored) {
    // The name leaves the cache, so that the next open of the file asks again.
    invalidate_front_slot();
    return;
  }
  // The file is whole and committed; now the record may say so.
  record_.ZLVDT = 0;
  record_.FLAGS = static_cast<std::uint8_t>(record_.FLAGS & ~formats::CAT_DELETED);
  stamp_record();
  try {
    db_update(record_);
  } catch (const InternalError&) {
    run.reissue_call();  // the caller's file was closed for the restore; it gets it back
    throw;
  }
  run.reissue_call();
}

}  // namespace resident
