#include "common/monitor_link.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/messages.h"
#include "platform/dos/dos.h"

namespace common {

using namespace formats;
using keyfile::TIdxHeader;
using keyfile::TKeyFile;
using keyfile::TKeyStatus;

namespace {

constexpr std::uint8_t FIRST_MULTIPLEX_ID = 0xC0;

// A busy byte is taken by exchanging 1 into it: taken when the old value was 0.
bool exchange_one(std::uint8_t& byte) {
  return std::atomic_ref<std::uint8_t>(byte).exchange(1) == 0;
}
void release(std::uint8_t& byte) {
  std::atomic_ref<std::uint8_t>(byte).store(0);
}

// Each failed attempt gives up the time slice to Windows, and every so often the host thread sleeps, so
// that the whole wait lasts about four seconds on any processor; a holder that is merely slow gets done.
constexpr int BUSY_ATTEMPTS = 400'000;
constexpr int ATTEMPTS_PER_SLEEP = 1'000;
constexpr auto SLEEP = std::chrono::milliseconds(10);

bool take_busy_byte(System& system) {
  platform::Dos& dos = system.process().dos();
  TMonitorBlock& block = system.block();
  for (int attempt = 1; !exchange_one(block.MONBUSY); ++attempt) {
    if (attempt >= BUSY_ATTEMPTS) {
      // Its holder left it behind.
      release(block.MONBUSY);
      return false;
    }
    platform::Registers release_slice;
    release_slice.ax = 0x1680;
    dos.int2f(release_slice);
    if (attempt % ATTEMPTS_PER_SLEEP == 0) std::this_thread::sleep_for(SLEEP);
  }
  platform::Registers vm;
  vm.ax = 0x1683;
  vm.bx = 0;
  dos.int2f(vm);
  block.BUSYVM = vm.bx;
  return true;
}

// The header fields that a change moves; the statistics of look-ups are left out, so that the monitor's
// reads alone do not send a copy back to the disk.
bool same_shape(const TIdxHeader& a, const TIdxHeader& b) {
  return a.ROOTNODE == b.ROOTNODE && a.FIRSTNODE == b.FIRSTNODE && a.LASTNODE == b.LASTNODE &&
         a.NUMBLOCKS == b.NUMBLOCKS && a.NUMNODES == b.NUMNODES && a.NUMRECS == b.NUMRECS &&
         a.NODESPLITS == b.NODESPLITS && a.BLOCKSPLITS == b.BLOCKSPLITS && a.DELETES == b.DELETES &&
         a.INSERTS == b.INSERTS && a.UPDATES == b.UPDATES;
}

std::span<const std::uint8_t> key_bytes(const TCatKey& key) {
  return platform::bytes_of(key);
}

}  // namespace

TMonitorBlock& System::block() const {
  return process_->dos().memory().at<TMonitorBlock>(block_.segment, block_.offset);
}

int System::drive_index(char letter) const {
  const std::string_view letters = drive_letters();
  const std::size_t at = letters.find(letter);
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

TKeyFile& System::monitor_control_block(int drive) const {
  const TMonitorBlock& b = block();
  return process_->dos().memory().at<TKeyFile>(b.BUFSEG, b.DBOFFS[static_cast<std::size_t>(drive - 1)]);
}

std::string System::install_dir() const {
  const auto at = platform::FarPtr::from_packed(block().WINTSRINFO.WINCMD);
  platform::Memory& memory = process_->dos().memory();
  std::string text;
  for (std::uint16_t i = 0; i < 128; ++i) {
    const char c = static_cast<char>(memory.byte(at.segment, static_cast<std::uint16_t>(at.offset + i)));
    if (c == '\0') break;
    text += c;
  }
  const std::size_t slash = text.rfind('\\');
  return slash == std::string::npos ? std::string{} : text.substr(0, slash);
}

void System::switch_to_monitor_psp() {
  process_->dos().set_current_psp(block().WINTSRINFO.OWNERPSP);
}

void System::return_to_own_psp() {
  process_->dos().set_current_psp(process_->psp());
}

System locate_monitor(platform::Process& process, TMonitorCheck mode) {
  platform::Memory& memory = process.dos().memory();
  platform::FarPtr found;
  for (unsigned id = FIRST_MULTIPLEX_ID; id <= 0xFF && found.segment == 0; ++id) {
    platform::Registers registers;
    registers.ax = static_cast<std::uint16_t>(id << 8);
    process.dos().int2f(registers);
    if (registers.al() != 0xFF) continue;
    const auto signature = memory.span(registers.es, registers.di, MONSIG.size());
    if (std::memcmp(signature.data(), MONSIG.data(), MONSIG.size()) == 0)
      found = {registers.es, registers.di};
  }
  System system(process, found);
  if (!system) {
    if (mode == TMonitorCheck::check_optional) return system;
    halt(process, "~ZOLVE Not active", EXIT_NOT_ACTIVE);
  }
  const TMonitorBlock& block = system.block();
  if (mode == TMonitorCheck::check_enabled && block.MONSTATE == MON_DISABLED)
    halt(process, "~ZOLVE is disabled", EXIT_NOT_ACTIVE);
  if (mode == TMonitorCheck::check_gendate && block.GENDATE.view() != GENDATE)
    halt(process,
         "This programs Gendate " + std::string(GENDATE) + " <> ~ZOLVE Gendate " +
             std::string(block.GENDATE.view()),
         EXIT_GENDATE);
  return system;
}

namespace {

// The word of a PSP that names the process that started it (itself, for the first one).
constexpr std::uint16_t PSP_PARENT = 0x16;

// The flag changes only from the value expected: a utility that is refused leaves it as it found it,
// a lent flag included.
bool change_flag(std::uint8_t& flag, std::uint8_t from, std::uint8_t to) {
  return std::atomic_ref<std::uint8_t>(flag).compare_exchange_strong(from, to);
}

// The program that started this one is the flag's lender only if it is one of the system's own: a
// program started from a prompt, in this window or another, has the shell for its parent.
bool parent_is_own_program(const platform::Process& process) {
  platform::Dos& dos = process.dos();
  const std::uint16_t parent = dos.memory().word(process.psp(), PSP_PARENT);
  return parent != process.psp() && dos.owner_name(parent).starts_with('~');
}

}  // namespace

bool try_enter_monitor(System& system) {
  return change_flag(system.block().UTILBUSY, UTIL_FREE, UTIL_HELD);
}

void clear_busy(System& system) {
  release(system.block().UTILBUSY);
}

UtilityLock::UtilityLock(System& system, int exit_code, bool may_borrow) : system_(system) {
  if (try_enter_monitor(system_)) return;
  borrowed_ = may_borrow && parent_is_own_program(system_.process()) &&
              change_flag(system_.block().UTILBUSY, UTIL_LENT, UTIL_BORROWED);
  if (!borrowed_) halt(system_.process(), "~ZOLVE Utility running in another Window", exit_code);
}

UtilityLock::~UtilityLock() {
  if (borrowed_) {
    std::atomic_ref<std::uint8_t>(system_.block().UTILBUSY).store(UTIL_LENT);
  } else {
    clear_busy(system_);
  }
}

LentToChild::LentToChild(System& system) : system_(system) {
  std::atomic_ref<std::uint8_t>(system_.block().UTILBUSY).store(UTIL_LENT);
}

LentToChild::~LentToChild() {
  std::atomic_ref<std::uint8_t>(system_.block().UTILBUSY).store(UTIL_HELD);
}

MonitorProcessScope::MonitorProcessScope(System& system) : system_(system) {
  if (system_.switched_++ == 0) system_.switch_to_monitor_psp();
}

MonitorProcessScope::~MonitorProcessScope() {
  if (--system_.switched_ == 0) system_.return_to_own_psp();
}

CatalogueCopy::CatalogueCopy(System& system, int drive)
    : system_(&system), drive_(drive), file_(std::make_unique<TKeyFile>()) {
  std::memcpy(file_.get(), &system.monitor_control_block(drive), sizeof(TKeyFile));
  // The copy's buffers are its own: its first operation reads from the disk.
  file_->CBSIZE = static_cast<std::uint16_t>(sizeof(TKeyFile));
  file_->drop_buffers();
  seen_ = file_->HEADER;
}

void CatalogueCopy::took_monitor_header() {
  file_->HEADER = system_->monitor_control_block(drive_).HEADER;
  file_->drop_buffers();
  seen_ = file_->HEADER;
  stale_ = false;
}

void CatalogueCopy::catch_up(bool keep_place) {
  if (!stale_ && same_shape(seen_, system_->monitor_control_block(drive_).HEADER)) return;
  took_monitor_header();
  if (keep_place && place_) {
    // Back on the last record given, or between its neighbours when it went; the walk goes on from there.
    TCatRec ignored{};
    (void)keyfile::key_find(system_->process().calls(), *file_, platform::bytes_of(ignored),
                            key_bytes(*place_));
  }
}

TKeyStatus CatalogueCopy::find(TCatRec& record, std::span<const std::uint8_t> key) {
  catch_up(false);
  const TKeyStatus status =
      keyfile::key_find(system_->process().calls(), *file_, platform::bytes_of(record), key);
  if (status == keyfile::KEY_OK) {
    place_ = record.DATKEY;
  } else if (key.size() == sizeof(TCatKey)) {
    place_ = platform::record_from<TCatKey>(key);
  } else {
    place_.reset();
  }
  return status;
}

TKeyStatus CatalogueCopy::find(TCatRec& record, const TCatKey& key) {
  return find(record, key_bytes(key));
}

TKeyStatus CatalogueCopy::next(TCatRec& record) {
  catch_up(true);
  const TKeyStatus status = keyfile::key_next(system_->process().calls(), *file_, platform::bytes_of(record));
  if (status == keyfile::KEY_OK) place_ = record.DATKEY;
  return status;
}

TKeyStatus CatalogueCopy::prev(TCatRec& record) {
  catch_up(true);
  const TKeyStatus status = keyfile::key_prev(system_->process().calls(), *file_, platform::bytes_of(record));
  if (status == keyfile::KEY_OK) place_ = record.DATKEY;
  return status;
}

// The frame of a locked change: under the busy byte, from the monitor's current header with nothing
// buffered; afterwards the header goes back to the monitor, whose buffered node and block are forgotten.
class LockedChange {
 public:
  explicit LockedChange(CatalogueCopy& copy) : copy_(copy), system_(copy.system()) {
    taken_ = take_busy_byte(system_);
    if (taken_) copy_.took_monitor_header();
  }
  ~LockedChange() {
    if (!taken_) return;
    TKeyFile& monitor = system_.monitor_control_block(copy_.drive_);
    if (!nothing_written_) {
      monitor.HEADER = copy_.file_->HEADER;
      monitor.drop_buffers();
    }
    copy_.seen_ = monitor.HEADER;
    // The change moved the copy's position; a walk finds its place again.
    copy_.stale_ = true;
    release(system_.block().MONBUSY);
  }
  LockedChange(const LockedChange&) = delete;
  LockedChange& operator=(const LockedChange&) = delete;

  bool taken() const { return taken_; }
  // A search that failed changed nothing: the monitor keeps its buffers.
  void nothing_written() { nothing_written_ = true; }
  const platform::DosCalls& calls() const { return system_.process().calls(); }
  TKeyFile& file() { return *copy_.file_; }

 private:
  CatalogueCopy& copy_;
  System& system_;
  bool taken_ = false;
  bool nothing_written_ = false;
};

int locked_update(CatalogueCopy& copy, const TCatRec& record, bool copy_access) {
  LockedChange change(copy);
  if (!change.taken()) return -1;
  TCatRec found{};
  const TKeyStatus status =
      keyfile::key_find(change.calls(), change.file(), platform::bytes_of(found), key_bytes(record.DATKEY));
  if (status != keyfile::KEY_OK) {
    change.nothing_written();
    return status;
  }
  found.COMPRAT = record.COMPRAT;
  found.FLAGS = record.FLAGS;
  found.DOSDT = record.DOSDT;
  found.DOSSIZE = record.DOSSIZE;
  found.ZLVDT = record.ZLVDT;
  found.BACKCUR = record.BACKCUR;
  found.BACKMAX = record.BACKMAX;
  found.BACKPTR = record.BACKPTR;
  if (copy_access) {
    found.ACCWHO = record.ACCWHO;
    found.ACCDT = record.ACCDT;
  }
  return keyfile::key_update(change.calls(), change.file(), platform::bytes_of(found));
}

int locked_insert(CatalogueCopy& copy, const TCatRec& record) {
  LockedChange change(copy);
  if (!change.taken()) return -1;
  return keyfile::key_insert(change.calls(), change.file(), platform::bytes_of(record));
}

int locked_delete(CatalogueCopy& copy, const TCatKey& key) {
  LockedChange change(copy);
  if (!change.taken()) return -1;
  return keyfile::key_delete(change.calls(), change.file(), key_bytes(key));
}

CatalogueCopies copy_catalogue_blocks(System& system) {
  CatalogueCopies copies(system);
  const int count = static_cast<int>(system.drive_letters().size());
  for (int drive = 1; drive <= count; ++drive)
    copies.copies_.push_back(std::make_unique<CatalogueCopy>(system, drive));
  return copies;
}

void drop_dir_cache_entry(System& system, const TCatKey& key, int drive) {
  const TMonitorBlock& block = system.block();
  platform::Memory& memory = system.process().dos().memory();
  const std::uint16_t segment = system.address().segment;
  const std::uint16_t table = block.DIRCACHE[static_cast<std::size_t>(drive - 1)];
  for (std::uint16_t i = 0; i < block.DIRCACHEN; ++i) {
    const std::uint16_t slot = memory.word(segment, static_cast<std::uint16_t>(table + 2 * i));
    auto& entry = memory.at<TDirCacheSlot>(segment, slot);
    if (entry.SLOTKEY == key) {
      entry.invalidate();
      return;
    }
  }
}

}  // namespace common
