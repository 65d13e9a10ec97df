// ~ENROL as a user meets it: diskettes go into drive A: one after another, a key is pressed for each,
// and Ctrl-C ends the run. The stories check what lands on the diskettes (label in the boot record and
// in the root, the pool serial, \~ZOLVE) and in ~DISKS.CTL, and that the header is written only after
// the records it counts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "admin/enrol.h"
#include "platform/disk/fat_volume.h"
#include "resident_stand_in.h"
#include "test_machine.h"

namespace admin {
namespace {

namespace fs = std::filesystem;
using formats::TDiskRec;
using formats::TDisksHeader;
using testing::HasSubstr;
using testing::Not;
using testing_support::ResidentStandIn;
using testing_support::TestMachine;

// Most stories give this serial to the disk that founds the pool and other serials to the rest, so
// finding it on a later disk proves that the disk was rewritten.
constexpr std::uint32_t FIRST_SERIAL = 0x1111AAAA;

// The user at the keyboard: before each key, perhaps another diskette into the drive. When the script
// runs out the user types Ctrl-C, which is how a run ends; the next run gets a script of its own.
class User : public platform::KeySource {
 public:
  // The keyboard holds a plain pointer to this object, so the destructor must take it back before
  // the object goes.
  User(TestMachine& pc) : pc_(pc) { pc.pc.keyboard.set_source(this); }
  ~User() override { pc_.pc.keyboard.set_source(nullptr); }

  // Only queues the change of diskette. The image goes into the drive when the program waits for
  // the key of this step, and the space then answers the prompt.
  User& inserts(const fs::path& image) {
    steps_.push_back({image, ' '});
    return *this;
  }
  User& presses(char key) {
    if (!steps_.empty() && steps_.back().key == 0) {
      steps_.back().key = key;
    } else {
      steps_.push_back({std::nullopt, key});
    }
    return *this;
  }
  User& types(std::string_view text) {
    for (const char c : text) presses(c);
    return *this;
  }
  int prompts_seen = 0;

  std::optional<platform::Key> wait_key() override {
    // Counted before the script is looked at, so the closing Ctrl-C counts too. A count of 0
    // therefore proves that the program never waited for a key.
    ++prompts_seen;
    if (steps_.empty()) return platform::key_for_character(platform::KEY_CTRL_C);
    const Step step = steps_.front();
    steps_.pop_front();
    // The diskette must be in the drive before the key is returned, because the program may read
    // the drive as soon as it has the key.
    if (step.image) pc_.insert('A', *step.image);
    return platform::key_for_character(static_cast<std::uint8_t>(step.key));
  }

 private:
  struct Step {
    // Empty for a plain key press, which leaves whatever is in the drive where it is.
    std::optional<fs::path> image;
    char key = 0;
  };
  TestMachine& pc_;
  std::deque<Step> steps_;
};

// What a diskette carries, read from its image.
struct Diskette {
  std::uint32_t serial = 0;
  // The boot record and the root directory each hold a label of their own. Both are read, so a run
  // that changes just one of them is noticed.
  std::string boot_label;
  std::string root_label;
  bool has_zolve_directory = false;
  std::uint32_t free_bytes = 0;
  std::uint32_t cluster = 0;
};

Diskette read_diskette(const fs::path& image) {
  auto volume = platform::open_fat_image(image);
  EXPECT_TRUE(volume);
  Diskette disk;
  // EXPECT_TRUE does not end the function, so an image that cannot be opened must return here,
  // with zeros and empty labels, before volume is used.
  if (!volume) return disk;
  if (auto id = (*volume)->media_id()) {
    disk.serial = id->serial;
    disk.boot_label = std::string(id->label.view());
  }
  if (auto label = (*volume)->volume_label()) disk.root_label = std::string(label->view());
  const auto directory = (*volume)->stat("~ZOLVE");
  disk.has_zolve_directory = directory && directory->is_directory();
  const platform::VolumeGeometry geometry = (*volume)->geometry();
  disk.free_bytes = geometry.free_clusters * geometry.bytes_per_cluster;
  disk.cluster = geometry.bytes_per_cluster;
  return disk;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Enrol : public ::testing::Test {
 protected:
  int enrol(std::string_view tail) {
    // The result is the exit code of ~ENROL. The tail is passed as it stands, so the stories write
    // the leading blank themselves.
    return pc.dos->start("C:\\~ZOLVE\\~ENROL.EXE", platform::ProgramImage{enrol_main, {}}, tail);
  }
  fs::path blank(std::uint32_t serial) {
    // The counter keeps the names apart (blank1.img, blank2.img), so one story can hold several
    // diskettes. They lie beside the folder of C:, not in it.
    const fs::path image = pc.folder('C').parent_path() / ("blank" + std::to_string(++made_) + ".img");
    EXPECT_TRUE(platform::make_blank_image(image, platform::DisketteSize::k1440, serial));
    return image;
  }
  // A diskette with a file on it, so that it has less room than a blank one.
  fs::path fuller(std::uint32_t serial) {
    const fs::path image = blank(serial);
    // The file is written through the machine's own drive A:, which is emptied again so that the
    // user's script alone decides when this diskette goes in.
    pc.insert('A', image);
    pc.write("A:\\LETTER.TXT", std::string(3000, 'x'));
    pc.eject('A');
    return image;
  }
  std::string shown() const { return pc.screen_log(); }

  // Must stay the first of the three: the monitor and the user are built on it, and since members
  // are destroyed in reverse order, the user lets go of the keyboard while the machine still
  // exists.
  TestMachine pc;
  ResidentStandIn monitor{pc, "C"};
  User user{pc};

 private:
  int made_ = 0;
};

// ~DISKS.CTL record as the table of an enrolled disk gives it.
void expect_disk_record(const TDiskRec& record, const std::string& label, std::int32_t space,
                        std::uint16_t duplex, std::uint16_t next_file, char drive, std::uint16_t cluster) {
  // The label is added to the checks that follow, so that a failure tells which disk's record is
  // wrong.
  EXPECT_EQ(record.VOLSER.view(), label);
  EXPECT_EQ(record.space(), space) << label;
  EXPECT_EQ(record.DUPLEXID.get(), duplex) << label;
  EXPECT_EQ(record.NXTFILEN.get(), next_file) << label;
  EXPECT_EQ(record.DCHAIN.get(), 0u) << label;
  EXPECT_EQ(record.NUMFILES.get(), 0u) << label;
  EXPECT_EQ(record.DISKDRV, drive) << label;
  EXPECT_EQ(record.CLSIZE.get(), cluster) << label;
  EXPECT_EQ(record.FLAGS, 0u) << label;
}

// Six characters of name and five of number fill the eleven of a DOS volume label. With 12345 no
// blank is left between them.
TEST(PoolLabel, IsTheNameAndTheNumberRightAlignedInFivePlaces) {
  EXPECT_EQ(pool_label(1), "~ZOLVE    1");
  EXPECT_EQ(pool_label(10), "~ZOLVE   10");
  EXPECT_EQ(pool_label(12345), "~ZOLVE12345");
}

// The request for help wins wherever it stands, even after other parameters or joined to another
// switch. No monitor is set up here, so the missing "Not active" shows that help comes before the
// search for it.
TEST(EnrolUsage, ShowsTheUsageTextWithoutAParameterOrTheMonitor) {
  for (const char* tail : {" /?", " A: /D /?", " /d/?"}) {
    TestMachine pc;
    EXPECT_EQ(pc.dos->start("C:\\~ENROL.EXE", platform::ProgramImage{enrol_main, {}}, tail), 0) << tail;
    EXPECT_THAT(pc.screen_log(), HasSubstr(" ~ENROL drive: [/D]\r\n")) << tail;
    EXPECT_THAT(pc.screen_log(),
                HasSubstr("        pairs. Each pair must have the same amount of free space on them.\r\n"));
    EXPECT_THAT(pc.screen_log(), Not(HasSubstr("Not active")));
  }
}

TEST(EnrolUsage, WithoutTheMonitorThereIsNothingToEnrolInto) {
  TestMachine pc;
  EXPECT_EQ(pc.dos->start("C:\\~ENROL.EXE", platform::ProgramImage{enrol_main, {}}, " A:"), 8);
  EXPECT_THAT(pc.screen_log(), HasSubstr("~ZOLVE Not active"));
}

TEST_F(Enrol, RefusesBadParametersAndSwitches) {
  for (const char* tail : {"", " A", " ABC", " A:B", " A: B:", " 1:", " @:", " A: D", " PROMPTS", " A: /X",
                           " A: /", " A: /DD", " A: /D X"}) {
    pc.clear_log();
    EXPECT_EQ(enrol(tail), 9) << '"' << tail << '"';
    EXPECT_THAT(shown(), HasSubstr("Invalid Parameter")) << tail;
  }
  // The script is empty, so a bad tail that got through would show up here as a prompt.
  EXPECT_EQ(user.prompts_seen, 0);
  // A control file of just the header's size holds no disk record.
  EXPECT_EQ(monitor.disks_ctl_size(), sizeof(TDisksHeader));
}

TEST_F(Enrol, WillNotStartWhileTheMonitorIsDisabledOrAnotherUtilityRuns) {
  monitor.block().MONSTATE = formats::MON_DISABLED;
  EXPECT_EQ(enrol(" A:"), 8);
  EXPECT_THAT(shown(), HasSubstr("~ZOLVE is disabled"));

  // Lifts the first obstacle, so that the second refusal can come only from UTILBUSY. The exit
  // codes differ as well: 8 for a disabled monitor, 1 for a busy one.
  monitor.block().MONSTATE = formats::MON_OFF;
  monitor.block().UTILBUSY = 1;
  EXPECT_EQ(enrol(" A:"), 1);
  EXPECT_THAT(shown(), HasSubstr("~ZOLVE Utility running in another Window"));
  EXPECT_EQ(user.prompts_seen, 0);
}

TEST_F(Enrol, RefusesAMonitoredDrive) {
  EXPECT_EQ(enrol(" C:"), 1);
  EXPECT_THAT(shown(), HasSubstr("Drive C: is a monitored drive.\r\n"));
  EXPECT_EQ(user.prompts_seen, 0);
  // The refusal must leave the busy flag clear. Left set, it would turn away the next utility, as
  // the story above shows.
  EXPECT_EQ(monitor.block().UTILBUSY, 0);
}

TEST_F(Enrol, AsksAgainWhenPromptedForADriveThatWillNotDo) {
  const fs::path disk = blank(FIRST_SERIAL);
  // The three replies are a monitored drive, two letters at once and a drive that will do. inserts
  // already brings its own space, so the last presses adds one more key for the prompt that
  // follows.
  user.types("c\r").types("AB\r").types("a\r").inserts(disk).presses(' ');
  EXPECT_EQ(enrol(" PROMPT"), 1);
  EXPECT_THAT(shown(), HasSubstr("Drive C: is a monitored drive.\r\n"));
  const std::string question =
      "Please enter Drive letter on which new\r\ndisks to be catalogued will be mounted ";
  std::size_t asked = 0;
  for (std::size_t at = shown().find(question); at != std::string::npos; at = shown().find(question, at + 1))
    ++asked;
  // Once for each reply: c and AB are turned down, a is taken.
  EXPECT_EQ(asked, 3u);
  EXPECT_THAT(shown(), HasSubstr("Insert empty formatted disk in drive A\r\n"
                                 "and press any key when ready or ^C to finish . . .\r\n"));
  EXPECT_EQ(monitor.disk_record(1).VOLSER.view(), "~ZOLVE    1");
}

TEST_F(Enrol, TheFirstDiskGivesThePoolItsSerialAndLaterDisksTakeIt) {
  const fs::path first = blank(FIRST_SERIAL);
  const fs::path second = blank(0x2222BBBB);
  user.inserts(first).inserts(second);

  // Exit code 1 is the usual end here, because the user finishes with Ctrl-C once the script has
  // run out.
  EXPECT_EQ(enrol(" A:"), 1);

  const TDisksHeader header = monitor.disks_header();
  // Slot 0 is the header's place, so two disks fill slots 1 and 2 and the next free one is 3. The
  // label numbers run in step with the slots.
  EXPECT_EQ(header.NEXTSLOT.get(), 3u);
  EXPECT_EQ(header.NEXTLABEL.get(), 3u);
  EXPECT_EQ(header.POOLSER.get(), FIRST_SERIAL);
  EXPECT_EQ(header.GENDATE.view(), formats::GENDATE);
  EXPECT_EQ(header.UPGDATE.view(), formats::FIRST_UPGDATE);
  EXPECT_EQ(header.drives(), "C");
  // The pool serial has to reach the resident block as well as the file.
  EXPECT_EQ(monitor.block().POOLSER.get(), FIRST_SERIAL);
  EXPECT_EQ(monitor.block().UTILBUSY, 0);

  const std::vector<std::pair<fs::path, std::string>> disks = {{first, "~ZOLVE    1"},
                                                               {second, "~ZOLVE    2"}};
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const Diskette disk = read_diskette(disks[i].first);
    // For the second diskette this means that its own 0x2222BBBB was overwritten.
    EXPECT_EQ(disk.serial, FIRST_SERIAL);
    EXPECT_EQ(disk.boot_label, disks[i].second);
    EXPECT_EQ(disk.root_label, disks[i].second);
    EXPECT_TRUE(disk.has_zolve_directory);
    // The expected space is measured on the finished diskette, so it already leaves out what the
    // new directory takes. The slot is i + 1 because counting starts after the header.
    expect_disk_record(monitor.disk_record(static_cast<std::uint32_t>(i + 1)), disks[i].second,
                       static_cast<std::int32_t>(disk.free_bytes), 0, 1, 'A',
                       static_cast<std::uint16_t>(disk.cluster));
    EXPECT_THAT(shown(), HasSubstr("Label " + disks[i].second + " created\r\n"));
  }
  // The header takes as much room as one record, so two disks make three units.
  EXPECT_EQ(monitor.disks_ctl_size(), 3 * sizeof(TDiskRec));
  EXPECT_THAT(shown(), HasSubstr("Disk(s) Catalogued\r\n"));
}

TEST_F(Enrol, ADuplexPairTakesTwoSlotsThatNameEachOther) {
  // An earlier run founds the pool and fills slot 1. The pair must then get slots 2 and 3 and take
  // over a serial that was stored in the control file.
  user.inserts(blank(FIRST_SERIAL));
  ASSERT_EQ(enrol(" A:"), 1);

  const fs::path main_disk = blank(0x3333CCCC);
  const fs::path partner = blank(0x4444DDDD);
  user.inserts(main_disk).inserts(partner);
  EXPECT_EQ(enrol(" A: /D"), 1);
  EXPECT_THAT(shown(), HasSubstr("Insert empty Duplex pair of last disk in drive A\r\n"));

  const TDisksHeader header = monitor.disks_header();
  EXPECT_EQ(header.NEXTSLOT.get(), 4u);
  EXPECT_EQ(header.NEXTLABEL.get(), 4u);
  EXPECT_EQ(header.POOLSER.get(), FIRST_SERIAL);

  const Diskette main_facts = read_diskette(main_disk);
  const Diskette partner_facts = read_diskette(partner);
  for (const auto& [facts, label] :
       {std::pair{main_facts, "~ZOLVE    2"}, std::pair{partner_facts, "~ZOLVE    3"}}) {
    EXPECT_EQ(facts.serial, FIRST_SERIAL);
    EXPECT_EQ(facts.boot_label, label);
    EXPECT_EQ(facts.root_label, label);
    EXPECT_TRUE(facts.has_zolve_directory);
  }
  const auto cluster = static_cast<std::uint16_t>(main_facts.cluster);
  expect_disk_record(monitor.disk_record(2), "~ZOLVE    2", static_cast<std::int32_t>(main_facts.free_bytes),
                     3, 1, 'A', cluster);
  // The partner points back to slot 2, but its space and next file number are 0 and its drive is
  // blank: the room of a pair is counted once, in the main disk's record.
  expect_disk_record(monitor.disk_record(3), "~ZOLVE    3", 0, 2, 0, ' ', cluster);
}

TEST_F(Enrol, APartnerWithOtherFreeSpaceIsRefusedAndTheNextTakesItsNumber) {
  const fs::path main_disk = blank(FIRST_SERIAL);
  const fs::path smaller = fuller(0x5555EEEE);
  const fs::path partner = blank(0x6666FFFF);
  // The smaller diskette goes in twice in a row: the first time its free space is compared and
  // refused, the second time its new label alone turns it away.
  user.inserts(main_disk).inserts(smaller).inserts(smaller).inserts(partner);

  EXPECT_EQ(enrol(" A: /D"), 1);

  const Diskette main_facts = read_diskette(main_disk);
  const Diskette smaller_facts = read_diskette(smaller);
  char expected[64];
  // Each figure is right-aligned in ten columns, so 1000 would stand after six blanks.
  std::snprintf(expected, sizeof expected, "First  disk =%10u\r\nSecond disk =%10u\r\n",
                main_facts.free_bytes, smaller_facts.free_bytes);
  EXPECT_THAT(shown(), HasSubstr(std::string("Freespace on both disks not equal.\r\n") + expected));
  // The refused partner keeps its new label, so it is known again when it comes back.
  EXPECT_EQ(smaller_facts.boot_label, "~ZOLVE    2");
  EXPECT_THAT(shown(), HasSubstr("Already ~ZOLVE managed disk\r\n"));
  EXPECT_EQ(read_diskette(partner).boot_label, "~ZOLVE    2");
  expect_disk_record(monitor.disk_record(2), "~ZOLVE    2", 0, 1, 0, ' ',
                     static_cast<std::uint16_t>(main_facts.cluster));
  // The refused diskette used up no slot: the main disk has 1, the accepted partner 2, and 3 is
  // next.
  EXPECT_EQ(monitor.disks_header().NEXTSLOT.get(), 3u);
}

TEST_F(Enrol, AnAlreadyManagedDiskIsLeftAsItWas) {
  const fs::path managed = blank(0x77770000);
  {
    // The inner block closes the volume before the image is read for comparison and put into the
    // drive.
    auto volume = platform::open_fat_image(managed);
    ASSERT_TRUE(volume);
    platform::Chars<11> label;
    label.assign("~ZOLVE    7");
    // Only the boot record gets the label. No root label and no directory are made, so the boot
    // label by itself is enough for the disk to count as managed.
    ASSERT_TRUE((*volume)->set_media_id(0x77770000, label));
  }
  const std::string before = file_bytes(managed);
  const fs::path fresh = blank(FIRST_SERIAL);
  user.inserts(managed).inserts(fresh);

  EXPECT_EQ(enrol(" A:"), 1);

  EXPECT_THAT(shown(), HasSubstr("Already ~ZOLVE managed disk\r\n"));
  EXPECT_EQ(file_bytes(managed), before);
  // The 7 on the managed disk has no effect on the numbering, which comes from the header and
  // starts at 1.
  EXPECT_EQ(read_diskette(fresh).boot_label, "~ZOLVE    1");
  EXPECT_EQ(monitor.disks_header().POOLSER.get(), FIRST_SERIAL);
}

TEST_F(Enrol, ADiskThatFailsIsNotRecordedAndTheNextDiskTakesItsNumber) {
  const fs::path protected_disk = blank(FIRST_SERIAL);
  ::chmod(protected_disk.c_str(), 0444);
  const std::string protected_before = file_bytes(protected_disk);
  const fs::path with_directory = blank(0x12121212);
  pc.insert('A', with_directory);
  pc.write("A:\\~ZOLVE", "");  // a file where the directory should go
  pc.eject('A');
  const fs::path good = blank(0x34343434);
  // Each insertion meets another outcome: the label cannot be written, the label succeeds but the
  // directory fails, the label just written is recognised, and at last a disk gets in.
  user.inserts(protected_disk).inserts(with_directory).inserts(with_directory).inserts(good);

  EXPECT_EQ(enrol(" A:"), 1);

  EXPECT_THAT(shown(), HasSubstr("Label creation failed, disk not catalogued\r\n"));
  EXPECT_EQ(file_bytes(protected_disk), protected_before);
  EXPECT_THAT(shown(), HasSubstr("MKDIR failed, disk not catalogued!\r\n"));
  // The label was written before MKDIR failed and is not taken back, which is why the second try
  // meets the managed-disk check.
  EXPECT_EQ(read_diskette(with_directory).boot_label, "~ZOLVE    1");
  EXPECT_THAT(shown(), HasSubstr("Already ~ZOLVE managed disk\r\n"));

  // Each failed disk made its own serial the pool's for a moment; the disk that got in keeps its own.
  EXPECT_EQ(read_diskette(good).boot_label, "~ZOLVE    1");
  EXPECT_EQ(monitor.disks_header().POOLSER.get(), 0x34343434u);
  EXPECT_EQ(monitor.disks_header().NEXTSLOT.get(), 2u);
  // One header and one record: the failed disks left nothing in the file.
  EXPECT_EQ(monitor.disks_ctl_size(), 2 * sizeof(TDiskRec));
}

// Ctrl-C at either prompt ends the run with 1, and ~DISKS.CTL is as it was after the last whole pair.
TEST_F(Enrol, CtrlCEndsWithOneAndKeepsTheControlFileAsAfterTheLastPair) {
  user.inserts(blank(FIRST_SERIAL)).inserts(blank(0x2));
  ASSERT_EQ(enrol(" A: /D"), 1);
  const std::string after_pair = file_bytes(monitor.disks_ctl());
  ASSERT_EQ(after_pair.size(), 3 * sizeof(TDiskRec));

  // The first pass presses Ctrl-C at the prompt for the main disk. The second puts a main disk in
  // and stops at the prompt for its partner, so an unchanged file proves that no half pair is
  // written.
  for (const bool with_main_disk : {false, true}) {
    if (with_main_disk) user.inserts(blank(0x3));
    user.presses('\x03');
    EXPECT_EQ(enrol(" A: /D"), 1);
    EXPECT_EQ(file_bytes(monitor.disks_ctl()), after_pair);
    EXPECT_EQ(monitor.block().UTILBUSY, 0);
  }
}

// A watcher on the INT 21h vector sees every transfer on ~DISKS.CTL through the monitor's handle.
TEST_F(Enrol, WritesAndCommitsTheRecordsBeforeTheHeaderThatCountsThem) {
  std::vector<std::string> seen;
  std::uint32_t position = 0;
  platform::Dos& dos = *pc.dos;
  // The entry now in force is kept, because the watcher must pass each call on to it for DOS to go
  // on working.
  const std::uint32_t previous = dos.int21_vector();
  const std::uint16_t handle = monitor.block().DSKHANDLE.get();
  const std::uint16_t owner = monitor.psp();
  dos.register_int21_entry(0x00F0'0000, [&](platform::DosCall& call) {
    const platform::DosReply reply = dos.call_int21_entry(previous, call);
    // A handle number has meaning only inside its own process, so the monitor must be the current
    // one as well. Otherwise another program's file with the same number would be recorded.
    if (dos.current_psp() != owner || call.handle != handle) return reply;
    // A write call does not say where it lands, so the place is taken from the reply to the last
    // seek. That is why the real call is made first.
    if (call.function == platform::DosFunction::seek) position = reply.value;
    if (call.function == platform::DosFunction::write) seen.push_back("write " + std::to_string(position));
    if (call.function == platform::DosFunction::commit) seen.push_back("commit");
    return reply;
  });
  // Registering alone changes nothing for callers. From here on the calls pass through the
  // watcher.
  dos.set_int21_vector(0x00F0'0000);

  user.inserts(blank(FIRST_SERIAL)).inserts(blank(0x2));
  EXPECT_EQ(enrol(" A: /D"), 1);

  // With records of 29 bytes, 29 is slot 1, 58 is slot 2 and 0 is the header. A run broken off
  // before the last write leaves records that the header does not count yet, and each commit keeps
  // that order on the disk too.
  EXPECT_THAT(seen, testing::ElementsAre("write 29", "commit", "write 58", "commit", "write 0", "commit"));
}

// Runs a tool on a diskette image; nothing when it is not installed.
std::optional<std::pair<int, std::string>> run_tool(const std::string& tool, const std::string& arguments) {
  // The shell's command -v fails when the tool is not on the path. This keeps a missing tool apart
  // from one that ran and reported an error.
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  std::string output;
  // The variable makes mtools skip its own consistency checks and means nothing to fsck.fat. Error
  // output is joined in, so that a failed check can show it.
  FILE* pipe = ::popen(("MTOOLS_SKIP_CHECK=1 " + tool + " " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return std::nullopt;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code. A tool ended by a signal yields -1, which cannot
  // pass for success.
  return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(Enrol, AnEnrolledDisketteIsACleanDisketteToTheLinuxTools) {
  const fs::path disk = blank(FIRST_SERIAL);
  user.inserts(disk);
  ASSERT_EQ(enrol(" A:"), 1);

  // With -n fsck.fat only looks and repairs nothing, so mdir afterwards sees the diskette just as
  // ~ENROL left it.
  const auto fsck = run_tool("fsck.fat", "-n " + disk.string());
  const auto listing = run_tool("mdir", "-i " + disk.string() + " ::");
  if (!fsck || !listing)
    GTEST_SKIP() << "fsck.fat or mdir is not installed: the diskette is not checked with them";
  EXPECT_EQ(fsck->first, 0) << fsck->second;
  EXPECT_EQ(listing->first, 0) << listing->second;
  EXPECT_THAT(listing->second, HasSubstr("Volume in drive : is ~ZOLVE    1"));
  EXPECT_THAT(listing->second, testing::ContainsRegex("~ZOLVE +<DIR>"));
}

}  // namespace
}  // namespace admin
