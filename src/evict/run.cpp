/*
 * Sets up a run's shared state and wraps its DOS calls in scopes that change the current process
 * or the monitor's state, then put it back. Text lines and stops first settle the waiting files. A
 * line then goes out under the run's own process, the backups header under the monitor's.
 */
#include "evict/run.h"

#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "common/messages.h"
#include "platform/dos/dos.h"

namespace evict {

formats::TDiskRec TPoolDisk::record() const {
  formats::TDiskRec disk{};
  disk.set_space(SPACE);
  disk.DUPLEXID = DUPLEXID;
  disk.NXTFILEN = NXTFILEN;
  disk.DCHAIN = DCHAIN;
  disk.NUMFILES = NUMFILES;
  disk.VOLSER = VOLSER;
  disk.DISKDRV = DISKDRV;
  disk.CLSIZE = CLSIZE;
  disk.FLAGS = FLAGS;
  return disk;
}

Run::Run(platform::Process& process_, Mode mode_)
    : process(process_), mode(mode_), country(common::get_country_info(process_)) {
  order = std::string(common::date_order(country));
  // The size must fit the 16-bit WORKSIZE: 41984 does, but anything above 65535 would be truncated
  // by the cast.
  work.assign(41984, 0);
  codec.WORKSIZE = static_cast<std::uint16_t>(work.size());
  codec.SPINNER = 1;
}

std::uint32_t Run::now() const {
  const platform::ClockReading t = process.dos().now();
  return platform::DosDateTime::from_parts(t.year, t.month, t.day, t.hour, t.minute, t.second).packed;
}

void Run::line(std::string_view text) {
  settle(*this);  // the lines of files written before come first
  const OnOwn own(*this);
  process.write(text);
  pager->page_line();
}

void Run::write_header() {
  const OnMonitor monitor(*this);
  common::write_backups_header(process, backups(), header);
}

OwnCallsUntracked::OwnCallsUntracked(Run& run)
    : state_(run.system->block().MONSTATE), skipped_(state_ == formats::MON_ACTIVE) {
  // A nested scope finds MON_SKIPOWN here, so its skipped_ is false and only the outermost scope
  // restores MON_ACTIVE.
  if (skipped_) state_ = formats::MON_SKIPOWN;
}
OwnCallsUntracked::~OwnCallsUntracked() {
  if (skipped_) state_ = formats::MON_ACTIVE;
}

platform::DosResult<std::uint16_t> open_own_file(Run& run, std::string_view path) {
  const OwnCallsUntracked untracked(run);
  return common::open_file_read(run.process, path);
}

void Run::stop(std::string_view text, int exit_code) {
  settle(*this);
  common::halt(process, text, exit_code);
}

// The current PSP is saved before the switch, so an OnOwn inside an OnMonitor returns to the
// monitor's process.
OnMonitor::OnMonitor(Run& run) : dos_(run.process.dos()), previous_(dos_.current_psp()) {
  run.system->switch_to_monitor_psp();
}
OnMonitor::~OnMonitor() {
  dos_.set_current_psp(previous_);
}

OnOwn::OnOwn(Run& run) : dos_(run.process.dos()), previous_(dos_.current_psp()) {
  dos_.set_current_psp(run.process.psp());
}
OnOwn::~OnOwn() {
  dos_.set_current_psp(previous_);
}

}  // namespace evict
