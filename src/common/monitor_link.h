#pragma once
// A utility's link to the resident monitor. The monitor owns the open handles of both control files and
// of every catalogue, and one keyed-file control block per drive in its shared segment. A utility finds
// the monitor's block (INT 2Fh, ids C0h..FFh), claims the utility flag for its whole run (one utility at
// a time, system-wide), makes the monitor's process current so that those handles are valid for its own
// calls, and reads the catalogues through private copies of the monitor's control blocks. It changes a
// catalogue only under the busy byte, starting from the monitor's current header with nothing buffered,
// and hands the header back, so neither side writes a stale node, block or header over the other's work.
// A program without the monitor builds a substitute block (open_system.h) and uses the same code.
//
// The flag and the process switch are scopes: a stop anywhere (ProgramExit) switches back and releases
// the flag on its way out.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/catalogue.h"
#include "formats/monitor_block.h"
#include "keyfile/key_file.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/pc/memory.h"

namespace common {

enum class TMonitorCheck : std::uint8_t {
  check_optional = 0,  // absent: no system, no message
  check_required = 1,  // absent: "~ZOLVE Not active", exit code 8
  check_gendate = 2,   // and the block's GENDATE must be the program's, else exit code 7
  check_enabled = 3,   // and MONSTATE must not be MON_DISABLED, else "~ZOLVE is disabled", exit code 8
};

// The monitor's shared block (or a program's substitute), seen from one program.
class System {
 public:
  System(platform::Process& process, platform::FarPtr block) : process_(&process), block_(block) {}
  System(System&&) = default;
  System& operator=(System&&) = default;

  platform::Process& process() const { return *process_; }
  bool present() const { return block_.segment != 0; }
  explicit operator bool() const { return present(); }
  platform::FarPtr address() const { return block_; }
  formats::TMonitorBlock& block() const;

  std::string_view drive_letters() const { return block().drive_letters(); }
  // 1..DRVCOUNT for a monitored drive, 0 for any other.
  int drive_index(char letter) const;
  char drive_letter(int drive) const { return drive_letters()[static_cast<std::size_t>(drive - 1)]; }
  std::uint16_t disks_handle() const { return block().DSKHANDLE; }
  std::uint16_t backups_handle() const { return block().BKPHANDLE; }
  // The monitor's own control block of a drive, at BUFSEG:DBOFFS[drive].
  keyfile::TKeyFile& monitor_control_block(int drive) const;
  // The installation directory: WINCMD's text up to its last backslash.
  std::string install_dir() const;

  // The raw switch (DOS 50h) as the scopes use it; error exits switch back by themselves.
  void switch_to_monitor_psp();
  void return_to_own_psp();

 private:
  friend class MonitorProcessScope;
  platform::Process* process_;
  platform::FarPtr block_;
  int switched_ = 0;  // scopes that asked for the monitor's process; only the outermost switches
};

// Finds the monitor and applies the mode's checks; with check_optional a missing monitor gives a System
// that is not present.
System locate_monitor(platform::Process& process, TMonitorCheck mode);

// Claims UTILBUSY when it is free, atomically: false when another utility holds it, or has lent it.
bool try_enter_monitor(System& system);
void clear_busy(System& system);

// Holds UTILBUSY for its life. A utility that finds it taken prints "~ZOLVE Utility running in another
// Window" and ends with the exit code. One that may work for another (`may_borrow`) also runs when the
// holder has lent the flag and is this program's parent, and hands the flag back lent when it ends.
class UtilityLock {
 public:
  explicit UtilityLock(System& system, int exit_code = 1, bool may_borrow = false);
  ~UtilityLock();
  UtilityLock(const UtilityLock&) = delete;
  UtilityLock& operator=(const UtilityLock&) = delete;

 private:
  System& system_;
  bool borrowed_ = false;
};

// Lends the flag that this program holds to the program it starts in the scope's life: the child may
// borrow it, no other utility may take it. The flag is held again when the scope ends.
class LentToChild {
 public:
  explicit LentToChild(System& system);
  ~LentToChild();
  LentToChild(const LentToChild&) = delete;
  LentToChild& operator=(const LentToChild&) = delete;

 private:
  System& system_;
};

// Makes the monitor's process current for its life and the program's own process current again at its
// end. Scopes do not nest: one opened while another is open joins it and leaves the switch to the outer.
class MonitorProcessScope {
 public:
  explicit MonitorProcessScope(System& system);
  ~MonitorProcessScope();
  MonitorProcessScope(const MonitorProcessScope&) = delete;
  MonitorProcessScope& operator=(const MonitorProcessScope&) = delete;

 private:
  System& system_;
};

// The program's own process for the life of the scope, whatever was current before: its handle 1 is
// the program's output, and its DOS calls are the ones the monitor catalogues. Used inside a
// MonitorProcessScope to write a line or touch a file as the program itself.
class OwnProcessScope {
 public:
  explicit OwnProcessScope(const platform::Process& process)
      : process_(process), saved_(process.dos().current_psp()) {
    process_.dos().set_current_psp(process_.psp());
  }
  ~OwnProcessScope() { process_.dos().set_current_psp(saved_); }
  OwnProcessScope(const OwnProcessScope&) = delete;
  OwnProcessScope& operator=(const OwnProcessScope&) = delete;

 private:
  const platform::Process& process_;
  std::uint16_t saved_;
};

// A private copy of one drive's control block: the monitor's handles, buffers of its own. Before each
// look-up it compares the monitor's header with the one it last took; when the monitor changed the
// catalogue in between (or a locked change ran through this copy) it takes the monitor's header, forgets
// its buffers and, in a walk, finds its place again by the last key it gave, so that a split made
// elsewhere neither hides nor repeats a record. Use it while the monitor's process is current.
class CatalogueCopy {
 public:
  CatalogueCopy(System& system, int drive);

  System& system() const { return *system_; }
  int drive() const { return drive_; }
  char letter() const { return system_->drive_letter(drive_); }
  keyfile::TKeyFile& control_block() { return *file_; }

  keyfile::TKeyStatus find(formats::TCatRec& record, std::span<const std::uint8_t> key);
  keyfile::TKeyStatus find(formats::TCatRec& record, const formats::TCatKey& key);
  keyfile::TKeyStatus next(formats::TCatRec& record);
  keyfile::TKeyStatus prev(formats::TCatRec& record);

 private:
  friend class LockedChange;
  void catch_up(bool keep_place);
  void took_monitor_header();

  System* system_;
  int drive_;
  std::unique_ptr<keyfile::TKeyFile> file_;
  keyfile::TIdxHeader seen_{};  // the monitor's header when this copy last took it
  bool stale_ = false;
  std::optional<formats::TCatKey> place_;  // the key of the walk's position
};

// The copies of every monitored drive, drive index 1..DRVCOUNT.
class CatalogueCopies {
 public:
  CatalogueCopy& operator[](int drive) { return *copies_.at(static_cast<std::size_t>(drive - 1)); }
  int count() const { return static_cast<int>(copies_.size()); }
  System& system() const { return *system_; }

 private:
  friend CatalogueCopies copy_catalogue_blocks(System& system);
  explicit CatalogueCopies(System& system) : system_(&system) {}
  System* system_;
  std::vector<std::unique_ptr<CatalogueCopy>> copies_;
};
CatalogueCopies copy_catalogue_blocks(System& system);

// Catalogue changes under the busy byte. Each returns -1 when the byte could not be had within a few
// seconds, else the engine's status. locked_update finds the record by its key and copies the caller's
// COMPRAT, FLAGS, DOSDT, DOSSIZE, ZLVDT, BACKCUR, BACKMAX and BACKPTR into it (ACCWHO and ACCDT too with
// copy_access), keeping DATKEY, RECIND and FILL as found.
int locked_update(CatalogueCopy& copy, const formats::TCatRec& record, bool copy_access);
int locked_insert(CatalogueCopy& copy, const formats::TCatRec& record);
int locked_delete(CatalogueCopy& copy, const formats::TCatKey& key);

// Forgets a directory in the monitor's directory cache of a drive, after it was renamed, moved or deleted.
void drop_dir_cache_entry(System& system, const formats::TCatKey& key, int drive);

}  // namespace common
