// The move-out and backup run told as stories to one machine: files on C:, pool diskettes on a shelf, an
// operator at the mount prompts.

#include <fstream>
#include <random>
#include <set>

#include "../common/monitor_stand_in.h"
#include "admin/enrol.h"
#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "ends_within.h"
#include "run_fixture.h"

namespace evict::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace formats;

std::string text_of_size(std::size_t size) {
  static const std::string words = "ledger entry balance forward carried total account invoice ";
  std::string text;
  std::mt19937 random(7);
  while (text.size() < size) {
    text += words.substr(random() % 6 * 8, 8);
    if (random() % 11 == 0) text += std::to_string(random() % 1000) + "\r\n";
  }
  return text.substr(0, size);
}

std::string noise_of_size(std::size_t size, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

bool clean(const std::filesystem::path& image) {
  return std::system(("fsck.fat -n '" + image.string() + "' > /dev/null 2>&1").c_str()) == 0;
}

using Evict = RunMachine;

TEST_F(Evict, MovesATreeOutOverSeveralDiskettesAndKeepsEveryByte) {
  const std::vector<PlannedFile> tree = {
      {"C:\\DOCS\\LEDGER.TXT", text_of_size(60'000), 10},
      {"C:\\DOCS\\NOISE.BIN", noise_of_size(2'000'000), 20},
      {"C:\\DOCS\\ONE.BYT", "x", 30},
      {"C:\\DOCS\\CLUSTER.DAT", text_of_size(512), 40},
      {"C:\\DOCS\\MIRROR.TXT", text_of_size(300'000), 50, CAT_DUPLEX},
  };
  files(tree);
  const int first = enrol();
  enrol();
  enrol(true);
  insert(first);

  EXPECT_EQ(evict("C:\\DOCS\\*.* /S"), 0) << log();

  for (const PlannedFile& file : tree) {
    EXPECT_EQ(pc.read(file.path), "") << file.path;
    EXPECT_NE(record(file.path).ZLVDT.get(), 0u) << file.path;
    EXPECT_EQ(restored(file.path), file.bytes) << file.path;
  }
  EXPECT_THAT(log(), HasSubstr("CLUSTER  DAT        512"));
  EXPECT_THAT(log(), HasSubstr("(Not-Cmp)"));
  EXPECT_THAT(log(), HasSubstr("(Bad-Cmp)"));
  EXPECT_THAT(log(), HasSubstr("Pending backup processing ending"));
  for (int label = 1; label <= 4; ++label) EXPECT_TRUE(clean(image(label))) << label;
  // The pair holds the same pieces.
  const TBackupRec mirror = piece(record("C:\\DOCS\\MIRROR.TXT").BACKPTR);
  EXPECT_EQ(mirror.FLAGS & PIECE_DUPLEX_PENDING, 0);
  EXPECT_EQ(piece_file(3, mirror.FILEID), piece_file(4, mirror.FILEID));
  EXPECT_EQ(backups_header().PENDHEAD.get(), 0u);
  EXPECT_FALSE(pc.exists("C:\\~ZOLVE.TMP"));
}

TEST_F(Evict, TakesFilesOldestAccessFirstAndLeavesThoseTheRulesExclude) {
  files({
      {"C:\\WORK\\B.TXT", "b", 5},
      {"C:\\WORK\\A.TXT", "a", 9},
      {"C:\\WORK\\C.TXT", "c", 5},
      {"C:\\WORK\\KEEP.TXT", "k", 1, ZLVNOZLV},
      {"C:\\WORK\\NEVER.TXT", "n", 1, 0, BACKMAX_NONE},
      {"C:\\WORK\\LOCKED.TXT", "l", 1, 0, 1, 0x01},
      {"C:\\WORK\\HIDDEN.TXT", "h", 1, 0, 1, 0x02},
  });
  EXPECT_EQ(evict("C:\\WORK /M"), 0) << log();
  const std::string shown = log();
  const auto b = shown.find("B        TXT"), c = shown.find("C        TXT"), a = shown.find("A        TXT");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(b, c);
  EXPECT_LT(c, a);
  for (const char* left : {"KEEP", "NEVER", "LOCKED", "HIDDEN"}) EXPECT_THAT(shown, Not(HasSubstr(left)));

  pc.clear_log();
  EXPECT_EQ(backup("C:\\WORK /M"), 0);
  EXPECT_THAT(log(), HasSubstr("KEEP     TXT"));
}

TEST_F(Evict, NeverMovesOutTheSystemsOwnFiles) {
  files({{"C:\\~ZOLVE\\~ZOLVE.EXE", "monitor"},
         {"C:\\~ZOLVE\\~RESIDE.EXE", "image"},
         {"C:\\~ZOLVE\\~ZOLVE.PRM", "params"},
         {"C:\\~ZOLVE\\NOTES.TXT", "notes"}});
  enrol();
  EXPECT_EQ(evict("C:\\*.* /S"), 0) << log();
  EXPECT_EQ(pc.read("C:\\~ZOLVE\\~ZOLVE.EXE"), "monitor");
  EXPECT_EQ(pc.read("C:\\~ZOLVE\\~RESIDE.EXE"), "image");
  EXPECT_EQ(pc.read("C:\\~ZOLVE\\~ZOLVE.PRM"), "params");
  EXPECT_EQ(pc.read("C:\\~ZOLVE\\NOTES.TXT"), "");
  EXPECT_NE(pc.read("C:\\~ZOLVE\\~DISKS.CTL"), "");
}

// An earlier ~SET gave the catalogue generations to keep: a backup still leaves the files that the monitor
// holds open, and takes the user's.
TEST_F(Evict, ABackupLeavesTheCatalogueInUse) {
  files({{"C:\\~ZOLVE.DAT", "", 0, ZLVNOZLV, 1},
         {"C:\\~ZOLVE.IDX", "", 0, ZLVNOZLV, 1},
         {"C:\\NOTES.TXT", "notes"}});
  enrol();
  EXPECT_EQ(backup("C:\\*.* /S"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("NOTES    TXT"));
  EXPECT_THAT(log(), Not(HasSubstr("~ZOLVE   DAT")));
  EXPECT_THAT(log(), Not(HasSubstr("~ZOLVE   IDX")));
  EXPECT_EQ(record("C:\\~ZOLVE.DAT").BACKCUR, 0);
  EXPECT_EQ(restored("C:\\NOTES.TXT"), "notes");
}

// Data written over a stub past the monitor (while the system was not running, or through the host's
// folder) is the file now: the next run leaves it in place and backs it up as any changed file. A file
// that is still what its backup holds, as a move-out stopped before its stub leaves it, is emptied.
TEST_F(Evict, DataWrittenOverAStubPastTheMonitorIsKeptAndBackedUp) {
  const std::string written = text_of_size(7000);
  files({{"C:\\WORK\\NEW.TXT", text_of_size(6000)}, {"C:\\WORK\\SAME.TXT", noise_of_size(5000)}});
  enrol();
  ASSERT_EQ(evict("C:\\WORK\\*.*"), 0) << log();
  ASSERT_EQ(pc.read("C:\\WORK\\NEW.TXT"), "");
  pc.write("C:\\WORK\\NEW.TXT", written);
  pc.write("C:\\WORK\\SAME.TXT", noise_of_size(5000));
  const std::uint32_t backed_up_at = record("C:\\WORK\\SAME.TXT").DOSDT.get();
  pc.run_as("TEST", [&](platform::Process& process) {
    const auto handle = process.calls().open("C:\\WORK\\SAME.TXT", platform::OPEN_READ);
    (void)process.calls().set_datetime(*handle, platform::DosDateTime{backed_up_at});
    (void)process.calls().close(*handle);
    return 0;
  });

  EXPECT_EQ(backup("C:\\WORK\\*.*"), 0) << log();
  EXPECT_EQ(pc.read("C:\\WORK\\NEW.TXT"), written);
  EXPECT_EQ(record("C:\\WORK\\NEW.TXT").ZLVDT.get(), 0u);
  EXPECT_EQ(restored("C:\\WORK\\NEW.TXT"), written);
  EXPECT_EQ(pc.read("C:\\WORK\\SAME.TXT"), "");
  EXPECT_EQ(restored("C:\\WORK\\SAME.TXT"), noise_of_size(5000));
}

TEST_F(Evict, RefusesTargetsAndSwitchesThatDoNotFit) {
  files({{"C:\\A.TXT", "a"}});
  struct Case {
    bool backup;
    const char* tail;
    int exit_code;
  };
  for (const Case& c :
       {Case{false, "C:\\A.TXT /M /T500K", 0}, Case{false, "C:\\A.TXT /M /T2047M", 0},
        Case{false, "C:\\A.TXT /T12X", 9}, Case{false, "C:\\A.TXT /T2048M", 9},
        Case{false, "C:\\A.TXT /T9999999999", 9}, Case{true, "C:\\A.TXT /T1", 9},
        Case{false, "C:\\A.TXT /F", 9}, Case{true, "C:\\A.TXT /A", 9}, Case{false, "C:\\A.TXT /BS /BD", 9}}) {
    pc.clear_log();
    EXPECT_EQ(c.backup ? backup(c.tail) : evict(c.tail), c.exit_code) << c.tail;
    EXPECT_EQ(log().find("Invalid Parameter") != std::string::npos, c.exit_code == 9) << c.tail;
  }
}

TEST_F(Evict, StopsAtTheTargetButWithoutOneGoesOn) {
  files({{"C:\\OLD.TXT", "o", 1}, {"C:\\NEW.TXT", "n", 2}});
  std::uint32_t free = 0;
  pc.run_as("TEST", [&](platform::Process& process) {
    free = process.calls().disk_free(3)->free_bytes();
    return 0;
  });
  EXPECT_EQ(evict("C:\\*.* /M /T" + std::to_string(free + 1)), 0);
  EXPECT_THAT(log(), HasSubstr("OLD      TXT"));
  EXPECT_THAT(log(), Not(HasSubstr("NEW      TXT")));
  pc.clear_log();
  EXPECT_EQ(evict("C:\\*.* /M"), 0);
  EXPECT_THAT(log(), HasSubstr("NEW      TXT"));
}

// Between two simplex files a duplex file leaves its own disk in the drive: the second simplex file must
// not be written over a piece of the same number on that disk.
TEST_F(Evict, AsksAgainForTheSimplexDiskAfterADuplexFile) {
  const std::string first = text_of_size(5'000), middle = text_of_size(7'000), last = text_of_size(9'000);
  files({{"C:\\ONE.TXT", first, 1}, {"C:\\TWO.TXT", middle, 2, CAT_DUPLEX}, {"C:\\THREE.TXT", last, 3}});
  const int simplex = enrol();
  const int pair = enrol(true);
  insert(simplex);
  EXPECT_EQ(evict("C:\\*.*"), 0) << log();
  EXPECT_EQ(restored("C:\\ONE.TXT"), first);
  EXPECT_EQ(restored("C:\\TWO.TXT"), middle);
  EXPECT_EQ(restored("C:\\THREE.TXT"), last);
  EXPECT_EQ(disk(simplex).NUMFILES.get(), 2);
  EXPECT_EQ(disk(pair).NUMFILES.get(), 1);
  EXPECT_EQ(piece_file(pair, 1), piece_file(pair + 1, 1));
}

// Simplex files wait to be named a batch at a time, a duplex file is named at once: the simplex files
// written before a duplex file asks for its pair are named then, through the catalogue's own handles.
TEST_F(Evict, SimplexAndDuplexFilesTakenInTurnAllGoOut) {
  const std::vector<PlannedFile> mixed = {{"C:\\ONE.TXT", text_of_size(5'000), 1},
                                          {"C:\\TWO.TXT", text_of_size(7'000), 2, CAT_DUPLEX},
                                          {"C:\\THREE.TXT", noise_of_size(9'000), 3},
                                          {"C:\\FOUR.TXT", text_of_size(11'000), 4, CAT_DUPLEX},
                                          {"C:\\FIVE.TXT", text_of_size(2'000), 5}};
  files(mixed);
  insert(enrol());
  enrol(true);
  EXPECT_EQ(evict("C:\\*.*"), 0) << log();
  for (const PlannedFile& file : mixed) {
    EXPECT_EQ(pc.read(file.path), "") << file.path;
    EXPECT_TRUE(restored(file.path) == file.bytes) << file.path;
  }
  EXPECT_EQ(backups_header().PENDHEAD.get(), 0u);
}

// A file lets its oldest generations go once its new one is whole, a duplex file when its partner's copy
// is made: its chain then holds the generations it keeps, and none of them is on a disk's delete chain.
TEST_F(Evict, AFileKeepsTheGenerationsItIsSetToKeepSimplexOrDuplex) {
  struct Case {
    const char* path;
    std::uint8_t flags;
    std::uint8_t backmax;
  } cases[] = {
      {"C:\\SIMPLEX.TXT", 0, 1}, {"C:\\DUPLEX.TXT", CAT_DUPLEX, 1}, {"C:\\TWOGENS.TXT", CAT_DUPLEX, 2}};
  std::vector<PlannedFile> planned;
  for (const Case& c : cases) planned.push_back({c.path, text_of_size(9'000), 1, c.flags, c.backmax});
  files(planned);
  insert(enrol());
  const int pair = enrol(true);
  EXPECT_EQ(backup("C:\\*.*"), 0) << log();
  const std::string edited = text_of_size(12'000);
  for (const Case& c : cases) pc.write(c.path, edited);
  EXPECT_EQ(evict("C:\\*.*"), 0) << log();

  std::set<std::uint32_t> released;  // on a disk's delete chain or on the free chain
  for (std::uint32_t head : {disk(1).DCHAIN.get(), disk(static_cast<std::uint32_t>(pair)).DCHAIN.get(),
                             backups_header().FREECHAIN.get()})
    for (std::uint32_t at = head; at != 0 && released.insert(at).second;) at = piece(at).NEXTPTR;
  for (const Case& c : cases) {
    const TCatRec kept = record(c.path);
    int generations = 0;
    for (std::uint32_t at = kept.BACKPTR; at != 0 && generations < 10; at = piece(at).NEXTPTR) {
      EXPECT_FALSE(released.contains(at)) << c.path << " piece " << at;
      if (!piece(at).continues()) ++generations;
    }
    EXPECT_EQ(generations, c.backmax) << c.path;
    EXPECT_EQ(kept.BACKCUR, c.backmax) << c.path;
    EXPECT_TRUE(pc.read(c.path).empty()) << c.path;
    EXPECT_EQ(restored(c.path), edited) << c.path;
  }
}

// A simplex file whose one generation a forced duplex backup put on the pair lets it go in a run that has
// written a duplex file to the pair already, and goes back to the simplex disk and then to the pair again
// before the partner's copies are made: the piece goes from both disks of the pair, not from the partner
// alone, so the pair stays alike and no file is left on the main disk that nothing names.
TEST_F(Evict, AGenerationLetGoAfterTheMainDiskWasPurgedLeavesBothDisksOfThePair) {
  files({{"C:\\FIRST.TXT", text_of_size(5'000), 1},
         {"C:\\DUPLEX1.TXT", text_of_size(7'000), 2, CAT_DUPLEX},
         {"C:\\SIMPLEX.TXT", noise_of_size(9'000), 3},
         {"C:\\DUPLEX2.TXT", text_of_size(6'000), 4, CAT_DUPLEX}});
  insert(enrol());
  const int pair = enrol(true);
  EXPECT_EQ(backup("C:\\SIMPLEX.TXT /BD"), 0) << log();
  ASSERT_FALSE(piece_file(pair, 1).empty());
  const std::string simplex = noise_of_size(8'000, 2);
  pc.write("C:\\SIMPLEX.TXT", simplex);
  pc.clear_log();
  EXPECT_EQ(backup("C:\\*.*"), 0) << log();
  EXPECT_THAT(log(), Not(HasSubstr("Discrepency"))) << log();
  EXPECT_THAT(log(), Not(HasSubstr("Cannot find"))) << log();
  EXPECT_TRUE(piece_file(pair, 1).empty());  // the simplex file's old generation, gone from both disks
  EXPECT_TRUE(piece_file(pair + 1, 1).empty());
  EXPECT_EQ(restored("C:\\SIMPLEX.TXT"), simplex);
}

// A watcher on the INT 21h vector looks at the files on the host at the moment the stub is made.
TEST_F(Evict, EmptiesAFileOnlyAfterItsRecordIsCommitted) {
  const std::string ledger = text_of_size(20'000);
  files({{"C:\\LEDGER.TXT", ledger}});
  enrol();
  bool stub_seen = false, recorded_first = false;
  bool refuse = false;
  common::testing::hook_int21(*pc.dos, 0x00D10000, [&](platform::DosCall& call, const auto& pass_on) {
    const bool stub = call.function == platform::DosFunction::extended_open &&
                      call.path == "C:\\LEDGER.TXT" &&
                      (call.action & 0x0F) == platform::ACTION_REPLACE_IF_PRESENT;
    if (stub) {
      stub_seen = true;
      std::ifstream dat(pc.folder('C') / "~ZOLVE.DAT", std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(dat)), {});
      const std::string key = std::string("\0\0LEDGER  TXT", 13);
      const std::size_t at = bytes.find(key);
      recorded_first = at != std::string::npos && bytes.substr(at + 38, 4) != std::string(4, '\0') &&
                       bytes.substr(at + 44, 4) != std::string(4, '\0');
      if (refuse) return platform::DosReply{platform::DosError::access_denied};
    }
    return pass_on(call);
  });
  refuse = true;
  EXPECT_EQ(evict("C:\\LEDGER.TXT"), 0) << log();
  EXPECT_TRUE(stub_seen);
  EXPECT_TRUE(recorded_first);
  EXPECT_EQ(pc.read("C:\\LEDGER.TXT"), ledger);
  EXPECT_EQ(record("C:\\LEDGER.TXT").ZLVDT.get(), 0u);
  EXPECT_THAT(log(), HasSubstr("could not be emptied"));

  refuse = false;
  pc.clear_log();
  EXPECT_EQ(evict("C:\\LEDGER.TXT"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("Current Backup used"));
  EXPECT_EQ(pc.read("C:\\LEDGER.TXT"), "");
  EXPECT_EQ(restored("C:\\LEDGER.TXT"), ledger);
}

// A file edited behind the run's back, a day after it was last written, at the moment the run opens its
// first piece; and whether the run had read it by then.
struct EditAtFirstPiece {
  bool edited = false;
  bool read_before = false;
};
std::shared_ptr<EditAtFirstPiece> edit_at_first_piece(platform::Dos& dos, const std::string& path,
                                                      const std::filesystem::path& host,
                                                      const std::string& bytes) {
  auto edit = std::make_shared<EditAtFirstPiece>();
  common::testing::hook_int21(dos, 0x00D10000, [=](platform::DosCall& call, const auto& pass_on) {
    if (call.function != platform::DosFunction::extended_open || edit->edited) return pass_on(call);
    if (call.path == path) edit->read_before = true;
    if (call.path == "A:\\~ZOLVE\\1") {
      edit->edited = true;
      const auto written = std::filesystem::last_write_time(host);
      std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
      std::filesystem::last_write_time(host, written + std::chrono::hours(24));
    }
    return pass_on(call);
  });
  return edit;
}

// The next files of a directory are read and compressed while one is written. One that is edited in
// between goes out as it is at its turn: as it was read, its stream would not match the file emptied.
TEST_F(Evict, MovesOutAFileEditedAfterItWasReadAheadAsItIsNow) {
  const std::string first = text_of_size(20'000), second = text_of_size(9'000);
  const std::string edited = "EDITED" + second.substr(6);
  files({{"C:\\ONE.TXT", first, 1}, {"C:\\TWO.TXT", second, 2}});
  insert(enrol());
  const auto edit = edit_at_first_piece(*pc.dos, "C:\\TWO.TXT", pc.folder('C') / "TWO.TXT", edited);

  EXPECT_EQ(evict("C:\\*.*"), 0) << log();
  EXPECT_TRUE(edit->edited);
  EXPECT_TRUE(edit->read_before);
  EXPECT_EQ(pc.read("C:\\TWO.TXT"), "");
  EXPECT_EQ(restored("C:\\ONE.TXT"), first);
  EXPECT_TRUE(restored("C:\\TWO.TXT") == edited);
}

// The walk's next directory is read and compressed while this one's files are written, so that no
// directory starts with every thread idle; a file of it edited before its turn still goes out as it is.
TEST_F(Evict, ABackupReadsTheNextDirectoryAheadAndTakesAFileEditedSinceAsItIsNow) {
  const std::string first = text_of_size(20'000), later = text_of_size(9'000);
  const std::string edited = "EDITED" + later.substr(6);
  files({{"C:\\DATA\\ONE.TXT", first, 1}, {"C:\\DATA\\SUB\\TWO.TXT", later, 2}});
  insert(enrol());
  const auto edit = edit_at_first_piece(*pc.dos, "C:\\DATA\\SUB\\TWO.TXT",
                                        pc.folder('C') / "DATA" / "SUB" / "TWO.TXT", edited);

  EXPECT_EQ(backup("C:\\DATA\\*.* /S"), 0) << log();
  EXPECT_TRUE(edit->edited);
  EXPECT_TRUE(edit->read_before);
  EXPECT_EQ(restored("C:\\DATA\\ONE.TXT"), first);
  EXPECT_TRUE(restored("C:\\DATA\\SUB\\TWO.TXT") == edited);
}

// The run's own ~ENROL works under the run's utility flag: a run that fills its only diskette asks for a
// blank one, enrols it, and goes on to the end.
TEST_F(Evict, FillsItsOnlyDisketteEnrolsABlankOneAndGoesOn) {
  pc.add_program("~ENROL", admin::enrol_main);
  const std::string big = noise_of_size(1'600'000, 3), note = text_of_size(4'000);
  files({{"C:\\BIG.BIN", big, 1}, {"C:\\NOTE.TXT", note, 2}});
  insert(enrol());
  blanks = 1;
  EXPECT_EQ(evict("C:\\*.*"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("No more Simplex, disks available"));
  EXPECT_THAT(log(), HasSubstr("Label ~ZOLVE    2 created"));
  EXPECT_THAT(log(), Not(HasSubstr("another Window")));
  EXPECT_TRUE(pc.read("C:\\BIG.BIN").empty());
  EXPECT_TRUE(pc.read("C:\\NOTE.TXT").empty());
  EXPECT_TRUE(restored("C:\\BIG.BIN") == big);
  EXPECT_EQ(restored("C:\\NOTE.TXT"), note);
  EXPECT_EQ(disk(2).NUMFILES.get(), 2);
}

TEST_F(Evict, CtrlCAtAMountPromptTakesTheFilesPiecesBack) {
  const std::string big = noise_of_size(1'600'000, 3);
  files({{"C:\\BIG.BIN", big}});
  const int first = enrol();
  enrol();
  insert(first);
  const std::int32_t space = disk(first).space();
  answers[1] = Answer::ctrl_c;  // the first disk is in the drive already: this asks for the second
  EXPECT_EQ(evict("C:\\BIG.BIN"), 1);
  EXPECT_THAT(log(), HasSubstr("^C"));
  EXPECT_THAT(log(), HasSubstr("Failure to mount disk"));
  EXPECT_EQ(pc.read("C:\\BIG.BIN"), big);
  const TCatRec kept = record("C:\\BIG.BIN");
  EXPECT_EQ(kept.BACKPTR.get(), 0u);
  EXPECT_EQ(kept.ZLVDT.get(), 0u);
  const TDiskRec disk1 = disk(first);
  EXPECT_EQ(disk1.NUMFILES.get(), 0);
  EXPECT_NE(disk1.DCHAIN.get(), 0u);
  EXPECT_EQ(disk1.space(), space);
}

// Files are named in the catalogue a batch at a time. What was written before a prompt is settled first:
// its lines come before the prompt, and a stop there leaves those files moved out.
TEST_F(Evict, SettlesTheFilesWrittenSoFarBeforeAPrompt) {
  const std::string one = text_of_size(6'000), two = text_of_size(7'000), big = noise_of_size(1'600'000, 3);
  files({{"C:\\ONE.TXT", one, 1}, {"C:\\TWO.TXT", two, 2}, {"C:\\BIG.BIN", big, 3}});
  const int first = enrol();
  enrol();
  insert(first);
  answers[1] = Answer::ctrl_c;  // the prompt for the second disk, half-way through BIG.BIN
  EXPECT_EQ(evict("C:\\*.*"), 1);
  for (const auto& [path, bytes] : {std::pair{"C:\\ONE.TXT", one}, std::pair{"C:\\TWO.TXT", two}}) {
    EXPECT_EQ(pc.read(path), "") << path;
    EXPECT_EQ(restored(path), bytes) << path;
  }
  EXPECT_EQ(pc.read("C:\\BIG.BIN"), big);
  EXPECT_EQ(record("C:\\BIG.BIN").BACKPTR.get(), 0u);
  EXPECT_LT(log().find("TWO      TXT"), log().find("Please mount"));
}

// A batch whose pieces cannot be flushed onto the disk is taken back whole: nothing is emptied.
TEST_F(Evict, TakesBackABatchWhosePiecesCannotBeFlushed) {
  const std::string one = text_of_size(6'000), two = text_of_size(7'000);
  files({{"C:\\ONE.TXT", one, 1}, {"C:\\TWO.TXT", two, 2}});
  const int pool = enrol();
  insert(pool);
  common::testing::hook_int21(*pc.dos, 0x00D10000, [](platform::DosCall& call, const auto& pass_on) {
    if (call.function == platform::DosFunction::flush_buffers)
      return platform::DosReply{platform::DosError::write_fault};
    return pass_on(call);
  });

  EXPECT_EQ(evict("C:\\*.*"), 1);
  EXPECT_THAT(log(), HasSubstr("C:\\ONE.TXT Write error 29 ZolveOut Failed"));
  for (const auto& [path, bytes] : {std::pair{"C:\\ONE.TXT", one}, std::pair{"C:\\TWO.TXT", two}}) {
    EXPECT_EQ(pc.read(path), bytes) << path;
    EXPECT_EQ(record(path).BACKPTR.get(), 0u) << path;
  }
  EXPECT_EQ(disk(pool).NUMFILES.get(), 0);
}

// A close that fails names the error DOS gave and the file it was closing, and the file stays as it was.
// The partner of a pair is mounted in the main disk's drive, so its piece has the main piece's path.
TEST_F(Evict, AFailedCloseSaysWhichFileAndWhy) {
  struct Case {
    const char* file;
    std::uint8_t flags;
    const char* folder;  // of the file whose close fails, named by the piece's number
    int occurrence;      // of the closes of that path, from 1
  } cases[] = {
      {"C:\\PIECE.TXT", 0, "A:\\~ZOLVE\\", 1},                // the piece the writer made
      {"C:\\STAGE.TXT", CAT_DUPLEX, "C:\\~ZOLVE.TMP\\", 1},   // its staged copy
      {"C:\\SOURCE.TXT", CAT_DUPLEX, "A:\\~ZOLVE\\", 2},      // the main piece that was staged
      {"C:\\PARTNER.TXT", CAT_DUPLEX, "A:\\~ZOLVE\\", 3},     // the copy on the partner
      {"C:\\COPIED.TXT", CAT_DUPLEX, "C:\\~ZOLVE.TMP\\", 2},  // the staged copy it was made from
  };
  const std::string text = text_of_size(12'000);
  std::vector<PlannedFile> planned;
  for (const Case& c : cases) planned.push_back({c.file, text, 1, c.flags});
  files(planned);
  const int simplex = enrol();
  const int pair = enrol(true);
  std::map<std::uint16_t, std::string> open;
  std::map<std::string, int> closes;
  std::string failing;
  int occurrence = 0;
  common::testing::hook_int21(*pc.dos, 0x00D10000, [&](platform::DosCall& call, const auto& pass_on) {
    const std::string path = call.path;
    const std::uint16_t handle = call.handle;
    const platform::DosReply reply = pass_on(call);
    if (!reply.carry() && !path.empty() && call.function != platform::DosFunction::close)
      open[static_cast<std::uint16_t>(reply.value)] = path;
    if (call.function != platform::DosFunction::close || !open.contains(handle)) return reply;
    const std::string closed = open[handle];
    open.erase(handle);
    const bool fail = closed == failing && ++closes[closed] == occurrence;
    return fail ? platform::DosReply{platform::DosError::write_fault} : reply;
  });
  for (const Case& c : cases) {
    failing = c.folder + std::to_string(disk(c.flags ? pair : simplex).NXTFILEN.get());
    occurrence = c.occurrence;
    closes.clear();
    insert(simplex);
    pc.clear_log();
    EXPECT_EQ(evict(c.file), 1) << c.file;
    EXPECT_THAT(log(), HasSubstr("Error 29 Closing " + failing + "\r\n")) << c.file;
    EXPECT_TRUE(pc.read(c.file) == text) << c.file;
    failing.clear();
    EXPECT_EQ(evict("C:\\NOTHING.TXT"), 1) << log();  // what was left pending is copied now
  }
}

TEST_F(Evict, SaysWhatIsWrongWithTheDisketteAndWaitsForTheRightOne) {
  const std::string text = text_of_size(8'000);
  files({{"C:\\NOTE.TXT", text}});
  const int wanted = enrol();
  const int other = enrol();
  pc.eject('A');
  answers[1] = Answer::other_disk;
  other_disk[1] = other;
  answers[2] = Answer::empty_drive;
  EXPECT_EQ(evict("C:\\NOTE.TXT /BS"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("Incorrect Disk, disk mounted is ~ZOLVE    2"));
  EXPECT_THAT(log(), HasSubstr("Drive is not ready"));
  EXPECT_EQ(restored("C:\\NOTE.TXT"), text);
  EXPECT_EQ(piece(record("C:\\NOTE.TXT").BACKPTR).DISKID.get(), wanted);
}

TEST_F(Evict, AWriteProtectedDisketteEndsTheRunWithTheFileIntact) {
  const std::string text = text_of_size(8'000);
  files({{"C:\\NOTE.TXT", text}});
  const int label = enrol();
  std::filesystem::permissions(image(label), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  insert(label);
  EXPECT_EQ(evict("C:\\NOTE.TXT"), 1);
  EXPECT_THAT(log(), HasSubstr("Error 19 Creating A:\\~ZOLVE\\1"));
  EXPECT_EQ(pc.read("C:\\NOTE.TXT"), text);
  EXPECT_EQ(record("C:\\NOTE.TXT").BACKPTR.get(), 0u);
}

class EvictOnANearlyFullDisk : public RunMachine {
 protected:
  EvictOnANearlyFullDisk() : RunMachine(small_disk()) {}
  static testing_support::TestMachineOptions small_disk() {
    testing_support::TestMachineOptions options;
    options.size_limit = 900 * 1024;
    options.cluster = 512;
    return options;
  }
};

TEST_F(EvictOnANearlyFullDisk, StagesTheDuplexCopyInPartsAndCompletesIt) {
  const std::string noise = noise_of_size(600'000, 5);
  files({{"C:\\PHOTO.BIN", noise, 1, CAT_DUPLEX}});
  const int pair = enrol(true);
  EXPECT_EQ(evict("C:\\PHOTO.BIN"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("Partial"));
  EXPECT_EQ(pc.read("C:\\PHOTO.BIN"), "");
  EXPECT_EQ(restored("C:\\PHOTO.BIN"), noise);
  EXPECT_EQ(piece_file(pair, 1), piece_file(pair + 1, 1));
  EXPECT_EQ(backups_header().PENDHEAD.get(), 0u);
  EXPECT_FALSE(pc.exists("C:\\~ZOLVE.TMP"));
}

TEST_F(Evict, CtrlCAtThePartnersPromptLeavesTheCopyForTheNextRun) {
  const std::string text = text_of_size(30'000);
  files({{"C:\\PAIR.TXT", text, 1, CAT_DUPLEX}});
  enrol(true);
  answers[1] = Answer::ctrl_c;  // the main disk is in the drive already: this asks for the partner
  EXPECT_EQ(evict("C:\\PAIR.TXT"), 1) << log();
  EXPECT_THAT(log(), HasSubstr("Failure to mount disk"));
  EXPECT_EQ(pc.read("C:\\PAIR.TXT"), text);
  EXPECT_NE(backups_header().PENDHEAD.get(), 0u);
  EXPECT_FALSE(pc.exists("C:\\~ZOLVE.TMP"));

  pc.clear_log();
  EXPECT_EQ(evict("C:\\NOTHING.TXT"), 1);  // "File not Found", after the pending copies
  EXPECT_THAT(log(), HasSubstr("Pending backup processing ending"));
  EXPECT_EQ(pc.read("C:\\PAIR.TXT"), "");
  EXPECT_EQ(restored("C:\\PAIR.TXT"), text);
}

// A damaged pending chain whose queued piece links to itself: the piece is staged and copied once, and
// the chain ends there.
TEST_F(Evict, APendingChainThatComesBackOnItselfIsCopiedOnce) {
  const std::string text = text_of_size(30'000);
  files({{"C:\\PAIR.TXT", text, 1, CAT_DUPLEX}});
  const int pair = enrol(true);
  answers[1] = Answer::ctrl_c;
  EXPECT_EQ(evict("C:\\PAIR.TXT"), 1) << log();
  const std::uint32_t queued = backups_header().PENDHEAD.get();
  ASSERT_NE(queued, 0u);
  pc.run_as("TEST", [&](platform::Process& process) {
    const std::uint16_t handle = *common::open_file_rw(process, "C:\\~ZOLVE\\~BACKUPS.CTL");
    TBackupRec looping = common::read_backups_ctl(process, handle, queued);
    looping.BKPDT = queued;
    common::write_backups_ctl(process, handle, queued, looping);
    (void)process.calls().close(handle);
    return 0;
  });

  pc.clear_log();
  testing_support::ends_within(std::chrono::seconds(20), [&] { EXPECT_EQ(evict("C:\\NOTHING.TXT"), 1); });
  EXPECT_THAT(log(), HasSubstr("Staging PAIR     TXT"));
  EXPECT_EQ(log().find("Staging"), log().rfind("Staging")) << log();
  EXPECT_THAT(log(), HasSubstr("Pending backup processing ending"));
  EXPECT_EQ(backups_header().PENDHEAD.get(), 0u);
  EXPECT_EQ(pc.read("C:\\PAIR.TXT"), "");
  EXPECT_EQ(restored("C:\\PAIR.TXT"), text);
  EXPECT_EQ(piece_file(pair, 1), piece_file(pair + 1, 1));
}

TEST_F(Evict, TheTotalsOfSeveralDirectoriesAndTheBytesAMoveOutWouldFreeComeAfterAnEmptyLine) {
  files({{"C:\\A\\ONE.TXT", text_of_size(3'000), 1}, {"C:\\B\\TWO.TXT", text_of_size(3'000), 2}});
  enrol();
  EXPECT_EQ(evict("C:\\*.* /S /M"), 0) << log();
  EXPECT_THAT(log(), ::testing::ContainsRegex("None\r\n\r\n\r\n +[0-9]+ Bytes would be freed\r\n"));
  pc.clear_log();
  EXPECT_EQ(evict("C:\\*.* /S"), 0) << log();
  EXPECT_THAT(log(), HasSubstr(" bytes used\r\n\r\nTotal files listed:\r\n         2 File(s) listed"));
}

// Program files: short instructions over a few registers, with addresses that vary.
std::string code_of_size(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    static const char opcodes[] = {'\x8B', '\x89', '\xE8', '\x55', '\xC3', '\x50', '\x5D', '\x74'};
    bytes += opcodes[random() % 8];
    bytes += static_cast<char>(0xC0 + random() % 8);
    if (random() % 3 == 0) bytes += std::string(1, static_cast<char>(random())) + '\0';
  }
  return bytes.substr(0, size);
}

// The streams on the diskettes are the files' format: whatever the run does ahead or at once, a backup
// of the same files writes the same pieces, byte for byte, as it always has.
TEST_F(Evict, ABackupWritesTheSameStreamsAsEver) {
  std::vector<PlannedFile> tree;
  const std::size_t sizes[] = {700, 5'000, 40'000, 130'000, 600'000};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::string n = std::to_string(i);
    tree.push_back({"C:\\DATA\\TEXT" + n + ".TXT", text_of_size(sizes[i])});
    tree.push_back({"C:\\DATA\\PROG" + n + ".EXE", code_of_size(sizes[i], static_cast<unsigned>(i))});
    tree.push_back(
        {"C:\\DATA\\SUB\\PACKED" + n + ".ZIP", noise_of_size(sizes[i] / 4, static_cast<unsigned>(i))});
  }
  // More than a diskette holds, so that its stream goes on onto the next one.
  tree.push_back({"C:\\DATA\\SUB\\HUGE.EXE", code_of_size(1'000'000, 99) + noise_of_size(900'000, 99)});
  files(tree);
  insert(enrol());
  enrol();
  ASSERT_EQ(backup("C:\\DATA\\*.* /S"), 0) << log();

  // FNV-1a over every file's pieces in chain order, with where each lies.
  std::uint64_t digest = 14695981039346656037u;
  auto add = [&](std::string_view bytes) {
    for (const char c : bytes) digest = (digest ^ static_cast<std::uint8_t>(c)) * 1099511628211u;
  };
  int pieces = 0;
  for (const PlannedFile& file : tree) {
    add(file.path);
    for (std::uint32_t at = record(file.path).BACKPTR; at != 0;) {
      const TBackupRec p = piece(at);
      ++pieces;
      add(std::to_string(p.DISKID) + ":" + std::to_string(p.FILEID) + ":" + std::to_string(p.FLAGS) + ":" +
          std::to_string(p.SIZE.get()));
      add(piece_file(p.DISKID, p.FILEID));
      if (!p.continues()) break;
      at = p.NEXTPTR;
    }
  }
  EXPECT_EQ(pieces, static_cast<int>(tree.size()) + 1);
  EXPECT_EQ(digest, 0xe438f42fc883d166u) << std::hex << digest;
}

// A file whose start compresses and whose rest does not gets past the encoder's first look and makes a
// stream larger than itself: it is stored plain, as a file whose compression gave up, so that its piece
// takes no more than the file. The same whether its stream was made ahead or, the file too large to be
// held, as it was written; a FAT16 disk takes the large one whole.
TEST_F(Evict, AFileWhoseStreamWouldOutgrowItIsStoredPlain) {
  const std::string head = text_of_size(300);
  const std::vector<PlannedFile> tree = {{"C:\\DATA\\AHEAD.DAT", head + noise_of_size(200'000, 1)},
                                         {"C:\\DATA\\LARGE.DAT", head + noise_of_size(7'000'000, 2)}};
  files(tree);
  const auto image = pc.folder('C').parent_path() / "fat16.img";
  ASSERT_EQ(
      std::system(("mkfs.fat -C -F 16 -n '~ZOLVE    1' -i 5A4F4C56 '" + image.string() + "' 16384 >/dev/null")
                      .c_str()),
      0);
  insert(enrol(false, 'A', image));
  ASSERT_EQ(backup("C:\\DATA\\*.*"), 0) << log();
  for (const PlannedFile& file : tree) {
    const TBackupRec p = piece(record(file.path).BACKPTR);
    EXPECT_FALSE(p.continues()) << file.path;
    EXPECT_EQ(p.FLAGS & formats::PIECE_COMPRESSED, 0) << file.path;
    EXPECT_EQ(p.SIZE.get(), common::round_up(p.DOSSIZE.get(), disk(p.DISKID).CLSIZE)) << file.path;
    EXPECT_EQ(record(file.path).COMPRAT, 0) << file.path;
    EXPECT_EQ(restored(file.path), file.bytes) << file.path;
  }
  EXPECT_THAT(log(), ::testing::ContainsRegex("AHEAD +DAT .*\\(Bad-Cmp\\)"));
  EXPECT_THAT(log(), ::testing::ContainsRegex("LARGE +DAT .*\\(Bad-Cmp\\)"));
}

}  // namespace
}  // namespace evict::testing
