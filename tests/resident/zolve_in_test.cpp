// Bringing a file back when a program opens it, told to a live system: the real monitor, pool diskettes
// enrolled into its control files, files moved out by the real ~EVICT, and a user at the popup who puts
// diskettes in and presses keys as each story says.

#include <cstring>
#include <deque>
#include <random>

#include <gmock/gmock.h>

#include "common/control_files.h"
#include "common/disk_mount.h"
#include "common/monitor_link.h"
#include "evict/run.h"
#include "formats/prompts.h"
#include "resident_fixture.h"

namespace resident_testing {
namespace {

using formats::TCatRec;
using formats::TDiskRec;
using platform::DosCall;
using platform::DosError;
using platform::DosFunction;
using platform::DosReply;
using platform::Key;
using platform::Process;
using ::testing::HasSubstr;

constexpr std::uint32_t POOL_SERIAL = 0x5A4F4C56;
constexpr std::uint32_t LEDGER_DATE = 0x2A6B5C21;  // 11 Mar 2001, 11:33:02

std::string text_of_size(std::size_t size) {
  static const std::string words[] = {"ledger ", "balance ", "carried ", "forward ", "total\r\n", "paid "};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) text += words[random() % 6] + std::to_string(random() % 100000) + " ";
  text.resize(size);
  return text;
}

std::string noise_of_size(std::size_t size) {
  std::mt19937 random(3);
  std::string noise(size, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  return noise;
}

platform::FindData found_in(std::span<const std::uint8_t> area) {
  platform::FindData data;
  std::memcpy(&data, area.data(), sizeof data);
  return data;
}

// What the user does at one wait for a key in the popup: first something with the diskettes, then a key.
struct Step {
  std::function<void()> before;
  std::uint8_t key = platform::KEY_ENTER;
};

class ZolveIn : public ResidentMachine {
 protected:
  explicit ZolveIn(testing_support::TestMachineOptions options = {}) : ResidentMachine(std::move(options)) {}

  void SetUp() override {
    install();
    machine.add_program("~EVICT", evict::evict_main);
    machine.install_program("C:\\ZOLVE\\~EVICT.EXE", "~EVICT");
    // Beneath the monitor, so that its reads of pieces pass here: a diskette can be made to fail reads.
    const std::uint32_t below = machine.dos->int21_vector();
    machine.dos->register_int21_entry(0x00D2'0000u, [this, below](DosCall& call) {
      return faulty_reads(call,
                          [&](DosCall& passed) { return machine.dos->call_int21_entry(below, passed); });
    });
    machine.dos->set_int21_vector(0x00D2'0000u);
    ASSERT_EQ(activate(), 0);
    machine.pc.keyboard.set_source(&user_);
  }
  void TearDown() override { machine.pc.keyboard.set_source(nullptr); }

  // A pool diskette in slot order; a duplex pair's copy names its main disk.
  int enrol(int partner_of = 0) {
    const int slot = next_slot_++;
    images_[slot] = enrol_pool_disk(POOL_SERIAL, static_cast<std::uint16_t>(slot),
                                    static_cast<std::uint16_t>(partner_of));
    in_drive_ = slot;
    return slot;
  }
  void insert(int slot) {
    machine.insert('A', images_.at(slot));
    in_drive_ = slot;
  }

  // A file written by a program, with its date-time, and moved out by ~EVICT onto the disk in A:.
  void move_out(const std::string& path, std::string_view bytes, bool duplex = false) {
    machine.write(path, bytes);
    if (duplex) set_duplex(path);
    as("TEST", [&](Process& process) {
      const auto handle = process.calls().open(path, platform::OPEN_READ_WRITE);
      EXPECT_TRUE(handle && process.calls().set_datetime(*handle, {LEDGER_DATE}));
      return handle && process.calls().close(*handle) ? 0 : 1;
    });
    EXPECT_EQ(machine.dos->start("C:\\ZOLVE\\~EVICT.EXE", " " + path), 0) << machine.screen_log();
    EXPECT_EQ(stub_size(path), 0) << machine.screen_log();
    EXPECT_TRUE(zolved_out(path));
  }
  // What ~SET or a run does to a record: a change under the busy byte, from a utility.
  void change_record(const std::string& path, const std::function<void(TCatRec&)>& change) {
    const std::optional<TCatRec> found = record(path.substr(2));
    ASSERT_TRUE(found);
    as("~SET", [&](Process& process) {
      common::System system = common::locate_monitor(process, common::TMonitorCheck::check_enabled);
      const common::UtilityLock lock(system);
      const common::MonitorProcessScope scope(system);
      common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
      TCatRec changed = *found;
      change(changed);
      const int status = common::locked_update(copies[1], changed, false);
      common::drop_dir_cache_entry(system, changed.DATKEY, 1);
      return status;
    });
  }
  void set_duplex(const std::string& path) {
    change_record(path,
                  [](TCatRec& r) { r.FLAGS = static_cast<std::uint8_t>(r.FLAGS | formats::CAT_DUPLEX); });
  }
  // The piece file of a moved-out file's first piece, on the disk in A:.
  std::string first_piece(const std::string& path) {
    const std::string backups = machine.read("C:\\ZOLVE\\~BACKUPS.CTL");
    formats::TBackupRec piece{};
    std::memcpy(&piece, backups.data() + record(path.substr(2))->BACKPTR.get() * sizeof piece, sizeof piece);
    return "A:\\~ZOLVE\\" + std::to_string(piece.FILEID.get());
  }
  void fail_reads_from(int slot, std::uint32_t offset) { bad_[slot] = offset; }
  void mend_reads() { bad_.clear(); }

  struct Opened {
    DosError error = DosError::none;
    std::string bytes;
    std::uint32_t datetime = 0;
  };
  // A program opens the file and reads what it finds.
  Opened open_and_read(const std::string& path) {
    Opened opened;
    as("EDIT", [&](Process& process) {
      const auto handle = process.calls().open(path, platform::OPEN_READ);
      if (!handle) {
        opened.error = handle.error();
        return 1;
      }
      std::array<std::uint8_t, 4096> chunk{};
      while (auto count = process.calls().read(*handle, chunk)) {
        if (*count == 0) break;
        opened.bytes.append(reinterpret_cast<const char*>(chunk.data()), *count);
      }
      opened.datetime = process.calls().get_datetime(*handle)->packed;
      (void)process.calls().close(*handle);
      return 0;
    });
    return opened;
  }

  std::int64_t stub_size(const std::string& path) {
    std::int64_t size = -1;
    as("TEST", [&](Process& process) {
      std::array<std::uint8_t, sizeof(platform::FindData)> area{};
      (void)process.calls().set_dta(area);
      if (process.calls().find_first(path, 0)) size = found_in(area).size.get();
      return 0;
    });
    return size;
  }
  bool zolved_out(const std::string& path) {
    const std::optional<TCatRec> found = record(path.substr(2));
    return found && found->ZLVDT.get() != 0;
  }

  // The user at the popup; every key after the last step is Esc.
  void at_popup(std::vector<Step> steps) { user_.steps.assign(steps.begin(), steps.end()); }
  Step put_in(int slot, std::uint8_t key = platform::KEY_ENTER) {
    return {[this, slot] { insert(slot); }, key};
  }
  static Step press(std::uint8_t key) { return {nullptr, key}; }
  std::string popup_text() const { return cells.cells; }

 private:
  // At the popup the user follows the story's steps; at a utility's "Please mount" line the user puts
  // that disk in.
  class User : public platform::KeySource {
   public:
    explicit User(ZolveIn& test) : test_(test) {}
    std::optional<Key> wait_key() override {
      if (!test_.cells.is_open) {
        const std::string log = test_.machine.screen_log();
        const std::size_t asked = log.rfind("Please mount ~ZOLVE");
        if (asked != std::string::npos) test_.insert(std::stoi(log.substr(asked + 19, 5)));
        return platform::key_for_character(platform::KEY_ENTER);
      }
      // Never the end of input: the keyboard would answer every later wait by itself.
      if (steps.empty()) return platform::key_for_character(platform::KEY_ESC);
      const Step step = steps.front();
      steps.pop_front();
      if (step.before) step.before();
      return platform::key_for_character(step.key);
    }
    std::deque<Step> steps;

   private:
    ZolveIn& test_;
  };

  DosReply faulty_reads(DosCall& call, const std::function<DosReply(DosCall&)>& pass) {
    if (call.function == DosFunction::close) bad_handles_.erase(call.handle);
    if (call.function == DosFunction::read && bad_handles_.contains(call.handle)) {
      const auto at = machine.dos->kernel_calls().seek(call.handle, 0, platform::SeekFrom::current);
      if (at && *at + call.buffer.size() > bad_handles_[call.handle])
        return {DosError::read_fault, platform::code(DosError::read_fault)};
    }
    DosReply reply = pass(call);
    const bool opens = call.function == DosFunction::open || call.function == DosFunction::extended_open;
    if (opens && !reply.carry() && call.path.starts_with("A:\\~ZOLVE\\") && bad_.contains(in_drive_))
      bad_handles_[static_cast<std::uint16_t>(reply.value)] = bad_.at(in_drive_);
    return reply;
  }

  User user_{*this};
  int next_slot_ = 1;
  int in_drive_ = 0;
  std::map<int, std::filesystem::path> images_;
  std::map<int, std::uint32_t> bad_;
  std::map<std::uint16_t, std::uint32_t> bad_handles_;
};

TEST_F(ZolveIn, BringsBackAMovedOutFileByteForByteWithItsDateTimeWhenAProgramOpensIt) {
  struct Case {
    std::string path;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"C:\\LEDGER.TXT", text_of_size(150'000)},  // compressed, over many blocks
      {"C:\\NOISE.BIN", noise_of_size(20'000)},   // stored as it stands
      {"C:\\ONE.BYT", "x"},
  };
  enrol();
  for (const Case& c : cases) {
    move_out(c.path, c.bytes);
    at_popup({press('Z')});
    const Opened opened = open_and_read(c.path);
    EXPECT_EQ(opened.error, DosError::none) << c.path;
    EXPECT_TRUE(opened.bytes == c.bytes) << c.path << ": " << opened.bytes.size() << " bytes";
    EXPECT_EQ(opened.datetime, LEDGER_DATE) << c.path;
    EXPECT_FALSE(zolved_out(c.path)) << c.path;
  }
  EXPECT_THAT(popup_text(), HasSubstr("        ZolveIn Requested for "));
  EXPECT_THAT(popup_text(), HasSubstr("C:\\LEDGER.TXT"));
  EXPECT_THAT(popup_text(), HasSubstr("     Please Mount ~ZOLVE    1 on A"));

  // Once back, the file is an ordinary file: the next open asks nothing.
  const int popups = cells.popups;
  EXPECT_EQ(open_and_read("C:\\LEDGER.TXT").bytes, cases[0].bytes);
  EXPECT_EQ(cells.popups, popups);
}

// Data written over a stub past the monitor (while the system was not running, or straight in the host's
// folder) is the file now: opening it asks for no diskette and brings nothing back over it. The part of
// a file that a stopped ZolveIn left still has the stub's date-time 0, and is brought back whole.
TEST_F(ZolveIn, DataWrittenOverAStubPastTheMonitorIsTheFileThatOpens) {
  const std::string ledger = text_of_size(9000);
  enrol();
  move_out("C:\\NEW.TXT", ledger);
  move_out("C:\\PART.TXT", ledger);
  const auto write_past_monitor = [&](const std::string& path, std::string_view bytes,
                                      std::uint32_t datetime) {
    platform::DosCalls dos = machine.dos->kernel_calls();
    const auto handle = dos.open(path, platform::OPEN_READ_WRITE);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(dos.write(*handle, bytes));
    ASSERT_TRUE(dos.set_datetime(*handle, {datetime}));
    ASSERT_TRUE(dos.close(*handle));
  };
  const std::string written = "written in the folder\r\n";
  write_past_monitor("C:\\NEW.TXT", written, LEDGER_DATE + 1);
  write_past_monitor("C:\\PART.TXT", std::string_view(ledger).substr(0, 4000), 0);

  const int popups = cells.popups;
  const Opened opened = open_and_read("C:\\NEW.TXT");
  EXPECT_EQ(opened.bytes, written);
  EXPECT_EQ(cells.popups, popups) << popup_text();
  EXPECT_FALSE(zolved_out("C:\\NEW.TXT"));

  at_popup({press('Z')});
  EXPECT_TRUE(open_and_read("C:\\PART.TXT").bytes == ledger);
  EXPECT_FALSE(zolved_out("C:\\PART.TXT"));
}

TEST_F(ZolveIn, GoesOnFromThePartnerDiskAfterAReadErrorAndStopsWhenThePartnerFailsAtTheSamePlace) {
  const std::string ledger = text_of_size(200'000);
  const int main = enrol();
  const int copy = enrol(main);
  insert(main);
  move_out("C:\\LEDGER.TXT", ledger, true);
  insert(main);
  fail_reads_from(main, 8192);

  at_popup({press(platform::KEY_ENTER), put_in(copy)});
  const Opened opened = open_and_read("C:\\LEDGER.TXT");
  EXPECT_EQ(opened.error, DosError::none);
  EXPECT_TRUE(opened.bytes == ledger) << opened.bytes.size() << " bytes";
  EXPECT_EQ(opened.datetime, LEDGER_DATE);
  // The copy has no drive of its own: the prompt offers the main disk's, so that Enter reads from it.
  EXPECT_THAT(popup_text(), HasSubstr("Alternate ZolveIn Requested for "));
  EXPECT_THAT(popup_text(), HasSubstr("     Please Mount ~ZOLVE    2 on A"));
  EXPECT_FALSE(zolved_out("C:\\LEDGER.TXT"));

  // The same story with the copy failing at the same place: the read error, and the program gets the stub.
  mend_reads();
  move_out("C:\\AGAIN.TXT", ledger, true);
  insert(main);
  fail_reads_from(main, 8192);
  fail_reads_from(copy, 8192);
  at_popup({press(platform::KEY_ENTER), put_in(copy), press(' ')});
  const Opened stub = open_and_read("C:\\AGAIN.TXT");
  EXPECT_EQ(stub.error, DosError::none);
  EXPECT_EQ(stub.bytes, "");
  EXPECT_EQ(stub.datetime, 0u);
  EXPECT_THAT(popup_text(), HasSubstr("Read Error"));
  EXPECT_THAT(popup_text(), HasSubstr("Cannot ZolveIn File"));
  EXPECT_TRUE(zolved_out("C:\\AGAIN.TXT"));

  // Nothing is lost: with both disks readable again the file comes back.
  mend_reads();
  at_popup({put_in(main)});
  EXPECT_TRUE(open_and_read("C:\\AGAIN.TXT").bytes == ledger);
}

TEST_F(ZolveIn, AsksAgainForAWrongOrMissingDiskette) {
  const std::string ledger = text_of_size(30'000);
  const int wanted = enrol();
  const int other = enrol();
  insert(wanted);
  move_out("C:\\LEDGER.TXT", ledger);
  insert(other);

  at_popup(
      {press(platform::KEY_ENTER), {[this] { machine.eject('A'); }, platform::KEY_ENTER}, put_in(wanted)});
  const Opened opened = open_and_read("C:\\LEDGER.TXT");
  EXPECT_TRUE(opened.bytes == ledger);
  const std::string shown = popup_text();
  const std::size_t wrong = shown.find("Wrong disk. ZolveIn Requested for ");
  ASSERT_NE(wrong, std::string::npos);
  // After the empty drive the mount prompt comes again.
  EXPECT_NE(shown.find("        ZolveIn Requested for ", wrong), std::string::npos);
  EXPECT_FALSE(zolved_out("C:\\LEDGER.TXT"));
}

TEST_F(ZolveIn, FailOpenGivesFileNotFoundAndOpenEmptyGivesTheStub) {
  struct Case {
    std::uint8_t key;
    DosError error;
  };
  const Case cases[] = {
      {platform::KEY_ESC, DosError::file_not_found},
      {platform::KEY_CTRL_C, DosError::file_not_found},  // no answer of the menu; the Esc that follows is
      {'F', DosError::file_not_found},
      {'O', DosError::none},
  };
  const std::string ledger = text_of_size(10'000);
  enrol();
  move_out("C:\\LEDGER.TXT", ledger);
  for (const Case& c : cases) {
    at_popup({press(c.key)});
    const Opened opened = open_and_read("C:\\LEDGER.TXT");
    EXPECT_EQ(opened.error, c.error) << int(c.key);
    EXPECT_EQ(opened.bytes, "");
    EXPECT_TRUE(zolved_out("C:\\LEDGER.TXT")) << int(c.key);
    EXPECT_EQ(stub_size("C:\\LEDGER.TXT"), 0);
  }
  // The next open asks again, and the file is all there.
  at_popup({press('Z')});
  EXPECT_TRUE(open_and_read("C:\\LEDGER.TXT").bytes == ledger);
}

TEST_F(ZolveIn, ABackupThatCannotBeReadWholeIsAReadErrorAndTheProgramGetsTheStub) {
  struct Case {
    std::string path;
    std::string bytes;
    std::function<void(const std::string& path)> damage;
  };
  const auto cut_piece = [this](const std::string& path) {
    const std::string piece = first_piece(path);
    const std::string bytes = machine.read(piece);
    machine.write(piece, bytes.substr(0, bytes.size() / 2));
  };
  const std::vector<Case> cases = {
      {"C:\\SHORT.TXT", text_of_size(50'000), cut_piece},   // the stream ends too soon
      {"C:\\SHORT.BIN", noise_of_size(20'000), cut_piece},  // a plain piece of the wrong length
      {"C:\\GONE.TXT", text_of_size(5'000),
       [this](const std::string& path) {
         const std::string piece = first_piece(path);
         as("TEST", [&](Process& process) { return process.calls().remove(piece) ? 0 : 1; });
       }},
      {"C:\\NOCHAIN.TXT", text_of_size(5'000),
       [this](const std::string& path) { change_record(path, [](TCatRec& r) { r.BACKPTR = 0; }); }},
  };
  enrol();
  for (const Case& c : cases) {
    move_out(c.path, c.bytes);
    c.damage(c.path);
    cells.cells.clear();
    at_popup({press('Z'), press(' ')});
    const Opened opened = open_and_read(c.path);
    EXPECT_EQ(opened.error, DosError::none) << c.path;
    EXPECT_EQ(opened.bytes, "") << c.path;
    EXPECT_EQ(opened.datetime, 0u) << c.path;
    EXPECT_THAT(popup_text(), HasSubstr("Read Error")) << c.path;
    EXPECT_TRUE(zolved_out(c.path)) << c.path;
  }
}

TEST_F(ZolveIn, AnFcbOpenGetsFFOnFailOpenAndTheStubOnOpenEmpty) {
  enrol();
  move_out("C:\\LEDGER.TXT", text_of_size(5'000));
  for (const auto& [key, expected] :
       {std::pair{platform::KEY_ESC, 0xFF}, std::pair{std::uint8_t('O'), 0x00}}) {
    const int popups = cells.popups;
    at_popup({press(key)});
    std::uint8_t result = 0;
    as("EDIT", [&](Process& process) {
      auto fcb = make_fcb("LEDGER.TXT");
      result = process.calls().fcb_call(DosFunction::fcb_open, fcb);
      if (result == 0) (void)process.calls().fcb_call(DosFunction::fcb_close, fcb);
      return 0;
    });
    EXPECT_EQ(result, expected) << int(key);
    EXPECT_EQ(cells.popups, popups + 1);
    EXPECT_TRUE(zolved_out("C:\\LEDGER.TXT"));
  }
}

class ZolveInOnAFullDisk : public ZolveIn {
 protected:
  ZolveInOnAFullDisk() : ZolveIn(full_c()) {}
  static testing_support::TestMachineOptions full_c() {
    testing_support::TestMachineOptions options;
    options.size_limit = 2'000'000;
    return options;
  }
};

TEST_F(ZolveInOnAFullDisk, RejectsTheZolveInAndKeepsTheFileMovedOut) {
  const std::string ledger = text_of_size(600'000);
  enrol();
  move_out("C:\\LEDGER.TXT", ledger);
  machine.write("C:\\FILLER.DAT", std::string(1'700'000, 'f'));

  at_popup({press('Z'), press(' ')});
  const Opened opened = open_and_read("C:\\LEDGER.TXT");
  EXPECT_EQ(opened.error, DosError::file_not_found);
  EXPECT_THAT(popup_text(), HasSubstr("Disk full, ZolveIn rejected."));
  EXPECT_THAT(popup_text(), HasSubstr("Use ~EVICT to free space and try again."));
  EXPECT_EQ(stub_size("C:\\LEDGER.TXT"), 0);
  EXPECT_TRUE(zolved_out("C:\\LEDGER.TXT"));

  // With room made, it comes back whole.
  as("TEST", [](Process& process) { return process.calls().remove("C:\\FILLER.DAT") ? 0 : 1; });
  at_popup({press('Z')});
  EXPECT_TRUE(open_and_read("C:\\LEDGER.TXT").bytes == ledger);
}

}  // namespace
}  // namespace resident_testing
