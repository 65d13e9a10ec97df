// ~ZOLVE, the activator. It checks that it runs once, on DOS 5 or 6 and before Windows, reads the
// parameter file and both control files from its own directory, loads the monitor image into memory it
// allocates (upper memory when it can), opens every monitored drive's catalogue, fills the monitor's
// shared block, hooks INT 21h and INT 2Fh and stays resident as a bare process whose handle table owns
// every file the monitor and the utilities use. Every refusal before the hook leaves nothing behind: the
// blocks go with the process and DOS closes its handles.

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "common/open_system.h"
#include "common/parameter_file.h"
#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "keyfile/key_file.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_file.h"
#include "resident/activator_steps.h"
#include "resident/monitor_segment.h"
#include "resident/resident.h"

namespace resident {

using formats::TMonitorBlock;
using platform::DosError;
using platform::FarPtr;
using platform::Registers;

namespace {

constexpr std::string_view ACTIVE = "~ZOLVE Release 1.0 Active";
constexpr std::uint16_t DECODER_BUFFER_BYTES = formats::DECODER_AREA_OFFSET + formats::DECODER_AREA_SIZE + 15;
constexpr std::uint16_t STRATEGY_LAST_FIT = 0x0002;
constexpr std::uint16_t STRATEGY_UPPER_BEST_FIT = 0x0081;
constexpr std::size_t CDS_LIMIT = 26;

constexpr std::string_view USAGE =
    "~ZOLVE Release 1.0\r\n\n"
    " Keeps track of the files you have accessed on monitored hard disk(s)\r\n"
    "       and who accessed them.\r\n\n"
    " Allows any file on monitored hard disk(s) to be Zolved in and out\r\n"
    "       to free up hard disk space.\r\n\n"
    " Compresses files as they are ZolvedOut\r\n\n"
    " Maintains backups and multiple versions of backups\r\n\r\n"
    " /D    Diagnostic information during startup.\r\n"
    " /P    Pause for a keyboard entry if activation fails.\r\n\r\n";

std::string gendate_message(std::string_view middle, std::string_view theirs) {
  return "Gendate mismatch ~ZOLVE.EXE(" + std::string(formats::GENDATE) + ") <> " + std::string(middle) +
         " Gendate(" + std::string(theirs) + ")";
}

std::string error_text(long code, std::string_view object) {
  return "Error " + std::to_string(code) + " " + std::string(object);
}

std::uint16_t paragraphs(std::uint32_t bytes) {
  return static_cast<std::uint16_t>((bytes + 15) / 16);
}

// One run of the activator, step by step.
class Activation {
 public:
  explicit Activation(platform::Process& process)
      : process_(process),
        dos_(process.dos()),
        memory_(dos_.memory()),
        switches_(read_switches(process.command_tail())) {}

  int run();

 private:
  [[noreturn]] void fail(std::string_view message, bool could_not_be_activated = true);
  void pause_for_key();
  void check_environment();
  void find_dos_tables();
  void read_control_headers();
  void read_control_file(std::string_view name, std::size_t header_bytes,
                         std::array<std::uint8_t, 39>& header, std::uint16_t& handle);
  std::uint16_t image_paragraphs();
  void allocate_blocks(std::uint16_t monitor_paragraphs, std::uint16_t buffer_paragraphs);
  void build_tables(std::uint16_t image_end, const std::vector<std::uint8_t>& ignore_list);
  void open_catalogues();
  void fill_block();
  void hook();

  platform::Process& process_;
  platform::Dos& dos_;
  platform::Memory& memory_;
  const ActivatorSwitches switches_;
  bool os2_ = false;
  std::string directory_;  // with its trailing backslash
  std::uint8_t mpxid_ = 0;
  std::uint16_t dos_segment_ = 0;
  FarPtr cds_{};
  std::uint8_t lastdrv_ = 0;
  std::uint16_t backups_handle_ = 0;
  std::uint16_t disks_handle_ = 0;
  formats::TDisksHeader disks_{};
  std::string drives_;
  std::uint16_t monitor_segment_ = 0;
  std::uint16_t monitor_paragraphs_ = 0;
  std::uint16_t buffer_segment_ = 0;
  std::uint16_t buffer_paragraphs_ = 0;
  std::uint16_t ignore_offset_ = 0;
  std::uint16_t ignore_bytes_ = 0;
  std::uint16_t wincmd_offset_ = 0;
  std::uint16_t written_end_ = 0;
  std::array<std::uint16_t, formats::MAX_DRIVES> cache_tables_{};
  std::array<std::uint16_t, formats::MAX_DRIVES> next_keys_{};
};

void Activation::pause_for_key() {
  process_.write_line("Press any key to continue . . .");
  while (dos_.direct_console_input()) {
  }
  if (dos_.console_input_no_echo() == 0) (void)dos_.console_input_no_echo();
}

void Activation::fail(std::string_view message, bool could_not_be_activated) {
  if (!message.empty()) process_.write_line(message);
  if (could_not_be_activated) process_.write_line("~ZOLVE Could not be Activated");
  if (switches_.pause) pause_for_key();
  throw platform::ProgramExit{1};
}

void Activation::check_environment() {
  const std::uint8_t major = dos_.major_version();
  if (major == 20)
    os2_ = true;
  else if (major != 5 && major != 6)
    fail("~ZOLVE Requires DOS 5 or 6");

  if (find_monitor(dos_)) fail("~ZOLVE is already Active", false);

  Registers windows;
  windows.ax = 0x1600;
  dos_.int2f(windows);
  if (windows.al() != 0x00 && windows.al() != 0x80) fail("~ZOLVE should be loaded Before Windows");
  Registers standard;
  standard.ax = 0x4680;
  dos_.int2f(standard);
  if (standard.al() != 0x80) fail("~ZOLVE should be loaded Before Windows");
}

void Activation::read_control_file(std::string_view name, std::size_t header_bytes,
                                   std::array<std::uint8_t, 39>& header, std::uint16_t& handle) {
  const auto opened = process_.calls().open(directory_ + std::string(name),
                                            platform::OPEN_READ_WRITE | platform::SHARE_DENY_NONE);
  if (!opened) fail(error_text(platform::code(opened.error()), "Opening " + std::string(name)));
  handle = *opened;
  const auto count = process_.calls().read(handle, std::span(header).first(header_bytes));
  if (!count || *count != header_bytes)
    fail(error_text(count ? static_cast<long>(*count) : platform::code(count.error()),
                    "Reading " + std::string(name)));
  const std::string_view stamp(reinterpret_cast<const char*>(header.data()) + 8, 8);
  if (stamp != formats::GENDATE) fail(gendate_message(name, stamp));
}

std::uint16_t Activation::image_paragraphs() {
  const std::string path = directory_ + "~RESIDE.EXE";
  const auto handle = process_.calls().open(path, platform::OPEN_READ);
  if (!handle) fail(error_text(platform::code(handle.error()), "Opening ~RESIDE.EXE"));
  std::array<std::uint8_t, 10> header{};
  const auto count = process_.calls().read(*handle, header);
  (void)process_.calls().close(*handle);
  if (!count || *count < header.size())
    fail(
        error_text(count ? static_cast<long>(*count) : platform::code(count.error()), "Reading ~RESIDE.EXE"));
  return paragraphs(platform::mz_image_size(header.data()));
}

// Upper memory first, so that the monitor costs the programs nothing; else the top of conventional
// memory, where it splits the free memory least.
void Activation::allocate_blocks(std::uint16_t monitor_paragraphs, std::uint16_t buffer_paragraphs) {
  const std::uint16_t strategy = dos_.allocation_strategy();
  const bool linked = dos_.upper_memory_linked();
  const auto restore = [&] {
    (void)dos_.set_allocation_strategy(strategy);
    (void)dos_.set_upper_memory_link(linked);
  };
  const bool upper = static_cast<bool>(dos_.set_upper_memory_link(true));
  if (!upper) process_.write_line("No UMBs available, DOS=HIGH,UMB not in CONFIG.SYS");
  (void)dos_.set_allocation_strategy(upper ? STRATEGY_UPPER_BEST_FIT : STRATEGY_LAST_FIT);

  const auto allocate = [&](std::uint16_t size) -> std::uint16_t {
    auto block = dos_.allocate(size);
    if (block && upper && *block < platform::layout::CONVENTIONAL_END) {
      (void)dos_.free(*block);
      (void)dos_.set_allocation_strategy(STRATEGY_LAST_FIT);
      block = dos_.allocate(size);
      (void)dos_.set_allocation_strategy(STRATEGY_UPPER_BEST_FIT);
    }
    if (!block) {
      restore();
      fail("Insufficient Memory, RC=" + std::to_string(platform::code(block.error())));
    }
    return *block;
  };
  if (monitor_paragraphs >= buffer_paragraphs) {
    monitor_segment_ = allocate(monitor_paragraphs);
    buffer_segment_ = allocate(buffer_paragraphs);
  } else {
    buffer_segment_ = allocate(buffer_paragraphs);
    monitor_segment_ = allocate(monitor_paragraphs);
  }
  restore();
  monitor_paragraphs_ = monitor_paragraphs;
  buffer_paragraphs_ = buffer_paragraphs;
  if (upper) {
    const bool high = monitor_segment_ >= platform::layout::CONVENTIONAL_END;
    process_.write_line(high ? "~ZOLVE Program was Loaded High" : "~ZOLVE Program Could not be Loaded High");
    const bool buffers_high = buffer_segment_ >= platform::layout::CONVENTIONAL_END;
    process_.write_line(buffers_high ? "~ZOLVE Buffers were Loaded High"
                                     : "~ZOLVE Buffers Could not be Loaded High");
  }
}

void Activation::build_tables(std::uint16_t image_end, const std::vector<std::uint8_t>& ignore_list) {
  const auto count = static_cast<std::uint16_t>(drives_.size());
  std::uint16_t at = image_end;
  for (std::uint16_t i = 0; i < count; ++i) {
    cache_tables_[i] = at;
    at = static_cast<std::uint16_t>(at + CACHE_POINTERS_BYTES);
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    for (std::uint16_t k = 0; k < formats::DIRCACHE_SLOTS; ++k) {
      memory_.set_word(monitor_segment_, static_cast<std::uint16_t>(cache_tables_[i] + 2 * k), at);
      at = static_cast<std::uint16_t>(at + sizeof(formats::TDirCacheSlot));
    }
  }
  auto slots = memory_.span(monitor_segment_,
                            static_cast<std::uint16_t>(cache_tables_[0] + count * CACHE_POINTERS_BYTES),
                            std::size_t(count) * CACHE_SLOTS_BYTES);
  std::fill(slots.begin(), slots.end(), std::uint8_t{0});

  ignore_offset_ = at;
  ignore_bytes_ = static_cast<std::uint16_t>(ignore_list.size());
  auto list = memory_.span(monitor_segment_, at, ignore_list.size() + 1);
  std::copy(ignore_list.begin(), ignore_list.end(), list.begin());
  list[ignore_list.size()] = 0;
  at = static_cast<std::uint16_t>(at + ignore_list.size() + 1);

  wincmd_offset_ = at;
  const std::string bridge = directory_.substr(0, directory_.size() - 1) + "\\~BRIDGE.EXE";
  memory_.write_text(monitor_segment_, at, bridge);
  memory_.set_byte(monitor_segment_, static_cast<std::uint16_t>(at + bridge.size()), 0);
  written_end_ = static_cast<std::uint16_t>(at + bridge.size() + 1);
}

void Activation::open_catalogues() {
  const std::array<std::uint8_t, formats::CAT_KEYLEN> control_key{};
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    const char drive = drives_[i];
    const auto offset = static_cast<std::uint16_t>(i * formats::KEYFILE_STRIDE);
    auto& file = memory_.at<keyfile::TKeyFile>(buffer_segment_, offset);
    const auto failed = [&](std::string_view operation, long code) {
      (void)dos_.free(buffer_segment_);
      fail("Error " + std::to_string(code) + " " + std::string(operation) + " ~ZOLVE Database on " + drive);
    };
    file.CBSIZE = formats::KEYFILE_STRIDE;
    const std::string in_root = std::string(1, drive) + ":\\~ZOLVE";
    common::put_back_interrupted_swap(process_, in_root);
    keyfile::TKeyStatus status = keyfile::key_open(process_.calls(), file, in_root);
    if (keyfile::key_file_missing(status)) {
      file.CBSIZE = formats::KEYFILE_STRIDE;
      std::string retry = directory_ + "~ZOLVE";
      retry[0] = drive;
      common::put_back_interrupted_swap(process_, retry);
      status = keyfile::key_second_place(status, keyfile::key_open(process_.calls(), file, retry));
    }
    if (status != keyfile::KEY_OK) failed("Opening", status);

    formats::TCatRec control{};
    status = keyfile::key_find(process_.calls(), file, platform::bytes_of(control), control_key);
    if (status != keyfile::KEY_OK) failed("Reading", status);
    if (control.gendate() != formats::GENDATE) fail(gendate_message("~ZOLVE Database", control.gendate()));
    next_keys_[i] = static_cast<std::uint16_t>(control.BACKPTR.get() & 0xFFFF);
    if (next_keys_[i] >= 4500) {
      process_.write_line("Warning number of free directory chains < 500");
      if (switches_.pause) pause_for_key();
    }
  }
}

void Activation::fill_block() {
  const MonitorSegment view(memory_, monitor_segment_);
  TMonitorBlock& block = view.block();
  block.MONBUSY = 0;
  block.UTILBUSY = 0;
  block.POOLSER = disks_.POOLSER.get();
  block.BKPHANDLE = backups_handle_;
  block.DSKHANDLE = disks_handle_;
  block.WINTSRINFO.WINCMD = FarPtr{monitor_segment_, wincmd_offset_}.packed();
  block.WINTSRINFO.OWNERPSP = process_.psp();
  block.MONSTATE = os2_ ? formats::MON_OS2 : formats::MON_ACTIVE;
  block.MPXID = mpxid_;
  block.IGNLIST = ignore_offset_;
  block.CDSPTR = cds_.packed();
  block.LASTDRV = lastdrv_;
  block.DOSSEG = dos_segment_;
  block.BUFSEG = buffer_segment_;
  block.DIRCACHEN = formats::DIRCACHE_SLOTS;
  block.DRVCOUNT = static_cast<std::uint8_t>(drives_.size());
  block.DRVLETTERS.assign(drives_, '\0');
  for (std::size_t i = 0; i < formats::MAX_DRIVES; ++i) {
    const bool used = i < drives_.size();
    block.DBOFFS[i] = used ? static_cast<std::uint16_t>(i * formats::KEYFILE_STRIDE) : std::uint16_t{0};
    block.NEXTKEY[i] = used ? next_keys_[i] : std::uint16_t{0};
    block.DIRCACHE[i] = used ? cache_tables_[i] : std::uint16_t{0};
  }
  block.MONSIG.assign(formats::MONSIG);
  TControlImage& image = view.control_image();
  image = TControlImage{};
  image.RECORD.RECIND = formats::CAT_CONTROL;
  image.RECORD.ACCWHO.assign(formats::GENDATE);
}

// The image left its own entries' addresses in the two fields; they change places with the vectors.
void Activation::hook() {
  TMonitorBlock& block = MonitorSegment(memory_, monitor_segment_).block();
  const std::uint32_t int21 = block.OLDINT21;
  block.OLDINT21 = dos_.int21_vector();
  dos_.set_int21_vector(int21);
  const std::uint32_t int2f = block.OLDINT2F;
  block.OLDINT2F = dos_.int2f_vector();
  dos_.set_int2f_vector(int2f);
}

// The NUL device and the current directory table, where DOS's list of lists says they lie: a DOS that
// lays them out otherwise is not one the monitor can watch.
void Activation::find_dos_tables() {
  const FarPtr lists = dos_.list_of_lists();
  dos_segment_ = lists.segment;
  const auto nul = memory_.span(dos_segment_, 0x0052, 4);
  if (std::string_view(reinterpret_cast<const char*>(nul.data()), nul.size()) != "NUL ")
    fail("Nul Driver Scan error, Have you fudged the DOS Version?");
  cds_ = memory_.far_ptr(lists.segment, static_cast<std::uint16_t>(lists.offset + 0x16));
  if (os2_) {
    if (cds_.offset != 0xFFFF) fail("~ZOLVE Requires DOS 5 or 6");
    process_.write_line("Warning OS/2 mode, only utilities available");
    return;
  }
  while (lastdrv_ < CDS_LIMIT) {
    const auto entry = static_cast<std::uint16_t>(cds_.offset + lastdrv_ * platform::layout::CDS_ENTRY);
    if (memory_.byte(cds_.segment, static_cast<std::uint16_t>(entry + 1)) != ':' ||
        memory_.byte(cds_.segment, static_cast<std::uint16_t>(entry + 2)) != '\\')
      break;
    ++lastdrv_;
  }
  if (lastdrv_ == 0) fail("Path Table Scan error, Have you fudged the DOS Version?");
}

void Activation::read_control_headers() {
  std::array<std::uint8_t, 39> header{};
  read_control_file(formats::BACKUPS_CTL, sizeof(formats::TBackupsHeader), header, backups_handle_);
  read_control_file(formats::DISKS_CTL, sizeof(formats::TDisksHeader), header, disks_handle_);
  disks_ =
      platform::record_from<formats::TDisksHeader>(std::span(header).first(sizeof(formats::TDisksHeader)));
  drives_ = std::string(disks_.drives().substr(0, formats::MAX_DRIVES));
  // With no monitored drive there is nothing to watch; every per-drive table would be empty.
  if (drives_.empty()) fail("No monitored drives in ~DISKS.CTL");
}

int Activation::run() {
  if (switches_.help) {
    process_.write(USAGE);
    return 0;
  }
  check_environment();
  directory_ = program_directory(process_.program_path());

  common::ParameterFile parameters = common::read_parameter_file(process_, directory_ + "~ZOLVE.PRM");
  if (parameters.open_error != DosError::none)
    fail(error_text(platform::code(parameters.open_error), "Opening ~ZOLVE.PRM"));
  if (parameters.in_error) fail("", true);

  const std::optional<std::uint8_t> spare = spare_multiplex_id(dos_);
  if (!spare) fail("Spare Multiplex ID not available");
  mpxid_ = *spare;

  find_dos_tables();
  read_control_headers();

  const std::uint16_t image = image_paragraphs();
  const std::vector<std::uint8_t> ignore_list = common::ignore_list_bytes(parameters.entries);
  const std::uint32_t image_end = std::uint32_t(image) * 16;
  const auto drive_count = static_cast<std::uint32_t>(drives_.size());
  const auto monitor_bytes = static_cast<std::uint32_t>(
      image_end + drive_count * (CACHE_POINTERS_BYTES + CACHE_SLOTS_BYTES) + ignore_list.size() + 1 +
      directory_.size() + std::string_view("~BRIDGE.EXE").size() + 1);
  const std::uint32_t buffer_bytes =
      std::max<std::uint32_t>(std::uint32_t(formats::KEYFILE_STRIDE) * drive_count, DECODER_BUFFER_BYTES);
  allocate_blocks(paragraphs(monitor_bytes), paragraphs(buffer_bytes));

  const auto loaded = process_.calls().load_overlay(directory_ + "~RESIDE.EXE", monitor_segment_);
  if (!loaded) fail("Memory Allocation Error, RC=" + std::to_string(platform::code(loaded.error())));
  const std::string_view stamp = MonitorSegment(memory_, monitor_segment_).block().GENDATE.view();
  if (stamp != formats::GENDATE) fail(gendate_message("~RESIDE.EXE", stamp));

  build_tables(static_cast<std::uint16_t>(image_end), ignore_list);
  open_catalogues();
  fill_block();
  hook();

  (void)dos_.free(memory_.word(process_.psp(), 0x2C));
  if (switches_.diagnostics)
    diagnostic_dump(process_, {monitor_segment_, monitor_paragraphs_, written_end_, ignore_bytes_,
                               buffer_segment_, buffer_paragraphs_});
  process_.write_line(ACTIVE);
  throw platform::ProgramExit{0, platform::ProgramExit::Kind::resident, 0};
}

}  // namespace

int activator_main(platform::Process& process) {
  Activation activation(process);
  return activation.run();
}

}  // namespace resident
