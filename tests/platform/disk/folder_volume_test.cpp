// What only a folder does: the Linux side of the names, links, modes, owners and extended attributes,
// and Linux programs changing the folder under the volume.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/disk/folder_volume.h"
#include "volume_test_support.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace platform::testing;
namespace fs = std::filesystem;

// Every test plays both sides: the Linux side works straight on root_ through put and the host_
// helpers, and the DOS side works through a Volume that open() gives on the same folder. The
// outside_ folder lies next to root_, so a test can show that nothing done through the volume
// reaches beyond it.
class FolderVolume : public ::testing::Test {
 protected:
  // remove_all deletes a symbolic link itself and does not follow it, so the links some tests
  // leave in root_ do no harm here.
  void TearDown() override { fs::remove_all(scratch_); }

  // Each call opens another volume on the same folder, which is how tests tell what is kept on the
  // host from what one volume only remembers. A failed open is recorded as a test failure and
  // gives null.
  std::unique_ptr<Volume> open(std::optional<std::uint64_t> size_limit = std::nullopt) {
    auto volume = open_folder_volume(FolderOptions{root_, 512, size_limit, 0xC0FFEE});
    EXPECT_TRUE(volume);
    return volume ? std::move(*volume) : nullptr;
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and the
  // volume can see all of it on the next line. An existing file is replaced; the directory must
  // already exist.
  void put(const fs::path& relative, std::string_view contents) {
    std::ofstream(root_ / relative, std::ios::binary) << contents;
  }
  // Takes a full path, unlike put and host_stat, which start from root_. A file that cannot be
  // opened reads as an empty string.
  std::string host_contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Lists what is really in the folder, with the names the volume hides and in the case the host
  // keeps. The iterator gives no fixed order, hence the sorting.
  std::vector<std::string> host_names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    return sorted(names);
  }
  // lstat looks at a link itself, not at its target. On failure the test is marked failed and the
  // caller gets a zeroed struct.
  struct stat host_stat(const fs::path& relative) {
    struct stat status {};
    EXPECT_EQ(::lstat((root_ / relative).c_str(), &status), 0) << relative;
    return status;
  }

  // Members are initialised in the order they are declared, so these four must stay in it: both
  // paths are built from scratch_, and made_ exists only so that its initialiser creates both
  // folders before the test body runs.
  fs::path scratch_ = scratch_folder();
  fs::path root_ = scratch_ / "disk";
  fs::path outside_ = scratch_ / "outside";
  bool made_ = fs::create_directory(root_) && fs::create_directory(outside_);
};

TEST_F(FolderVolume, ShowsValidNamesInEitherCaseInUpperCaseAndHidesTheRest) {
  put("readme.txt", "read me");
  put("Mixed.Doc", "");
  // A name DOS takes for a device is hidden too: opening it would reach the device.
  for (const char* hidden : {"long_filename.text", "two.dots.txt", "with space.txt", "trailing.", "ab.c d",
                             "con.txt", "AUX.C", "Nul", "clock$.dat"}) {
    // Each name breaks a different rule: long_filename.text has 13 characters before the dot and 4
    // after it where DOS has room for 8 and 3, others have a second dot, a space or a dot at the
    // end, and the device names count in either case and with any extension.
    put(hidden, "not for DOS");
  }
  fs::create_directory(root_ / "subdir");
  fs::create_directory(root_ / "Long Directory Name");
  auto volume = open();
  EXPECT_THAT(names_in(*volume, ""), ElementsAre("MIXED.DOC", "README.TXT", "SUBDIR"));
  EXPECT_EQ(read_file(*volume, "README.TXT"), "read me");
  // The path says SUBDIR and the host has subdir. The file must land in that existing directory,
  // not in a second one made in upper case.
  write_file(*volume, "SUBDIR\\NEW.TXT", "new");
  EXPECT_THAT(host_names(root_ / "subdir"), ElementsAre("NEW.TXT")) << "DOS makes names in upper case";
}

TEST_F(FolderVolume, OfNamesThatDifferOnlyInCaseShowsAlwaysTheSameOne) {
  put("notes.txt", "lower");
  put("Notes.txt", "mixed");
  put("NOTES.TXT", "upper");
  // Two volumes are opened one after the other, so the choice cannot hang on anything a single
  // volume remembers.
  for (int reopened = 0; reopened < 2; ++reopened) {
    auto volume = open();
    EXPECT_THAT(names_in(*volume, ""), ElementsAre("NOTES.TXT"));
    EXPECT_EQ(read_file(*volume, "NOTES.TXT"), "upper");
  }
  auto volume = open();
  // Writing must reach the same file that reading shows. The other two stay hidden from DOS and
  // must keep their contents.
  write_file(*volume, "NOTES.TXT", "replaced");
  EXPECT_EQ(host_contents(root_ / "notes.txt"), "lower");
  EXPECT_EQ(host_contents(root_ / "Notes.txt"), "mixed");
}

TEST_F(FolderVolume, NoDosNameLeadsThroughASymbolicLink) {
  // The path climbs out of root_ on purpose: this puts the file that the links point to on the far
  // side.
  put("../outside/secret.txt", "secret");
  fs::create_symlink(outside_ / "secret.txt", root_ / "LINK.TXT");
  fs::create_symlink(outside_, root_ / "OUTDIR");
  fs::create_symlink(outside_ / "missing.txt", root_ / "DANGLE.TXT");
  put("X.TXT", "x");
  auto volume = open();

  EXPECT_THAT(names_in(*volume, ""), ElementsAre("X.TXT"));
  // Looked up, a link counts as absent: file_not_found when it is the last name, path_not_found
  // when it stands where a directory is needed.
  EXPECT_EQ(error_of(volume->open("LINK.TXT", false)), DosError::file_not_found);
  EXPECT_EQ(error_of(volume->stat("LINK.TXT")), DosError::file_not_found);
  EXPECT_EQ(error_of(volume->open("OUTDIR\\SECRET.TXT", false)), DosError::path_not_found);
  EXPECT_EQ(error_of(volume->list("OUTDIR")), DosError::path_not_found);
  EXPECT_EQ(error_of(volume->create("OUTDIR\\NEW.TXT", 0)), DosError::path_not_found);
  // To create or rename, the link's name is taken although DOS cannot see it, so the answer is
  // access_denied. Following DANGLE.TXT instead would make missing.txt outside the folder.
  EXPECT_EQ(error_of(volume->create("LINK.TXT", 0)), DosError::access_denied);
  EXPECT_EQ(error_of(volume->create("DANGLE.TXT", 0)), DosError::access_denied);
  EXPECT_EQ(error_of(volume->remove("LINK.TXT")), DosError::file_not_found);
  EXPECT_EQ(error_of(volume->set_attributes("LINK.TXT", ATTR_HIDDEN)), DosError::file_not_found);
  EXPECT_EQ(error_of(volume->rename("X.TXT", "LINK.TXT")), DosError::access_denied);
  EXPECT_EQ(error_of(volume->rename("X.TXT", "OUTDIR")), DosError::access_denied);
  EXPECT_EQ(error_of(volume->make_directory("OUTDIR")), DosError::access_denied);
  EXPECT_EQ(error_of(volume->remove_directory("OUTDIR")), DosError::path_not_found);

  // The outside folder still holds one file with its old contents, so neither NEW.TXT nor
  // missing.txt was made through a link.
  EXPECT_EQ(host_contents(outside_ / "secret.txt"), "secret");
  EXPECT_THAT(host_names(outside_), ElementsAre("secret.txt"));
  EXPECT_TRUE(fs::is_symlink(root_ / "LINK.TXT") && fs::is_symlink(root_ / "OUTDIR") &&
              fs::is_symlink(root_ / "DANGLE.TXT"));
  EXPECT_EQ(read_file(*volume, "X.TXT"), "x");
}

TEST_F(FolderVolume, HidesPipesAndFilesOfTwoGigabytesAndLeavesThemAlone) {
  // Opening a pipe for reading normally blocks until someone opens it for writing, and here nobody
  // does. The volume has to find out what the file is without waiting on it.
  ASSERT_EQ(::mkfifo((root_ / "PIPE.TXT").c_str(), 0644), 0);
  put("HUGE.DAT", "");
  put("LARGEST.DAT", "");
  // Resizing sets the length without writing the data. 1 << 31 is 2,147,483,648 bytes, the first
  // size that is hidden; one byte less, 0x7FFFFFFF, is the largest that is shown.
  fs::resize_file(root_ / "HUGE.DAT", std::uintmax_t{1} << 31);
  fs::resize_file(root_ / "LARGEST.DAT", (std::uintmax_t{1} << 31) - 1);
  auto volume = open();
  EXPECT_THAT(names_in(*volume, ""), ElementsAre("LARGEST.DAT"));
  EXPECT_EQ(volume->stat("LARGEST.DAT")->size, 0x7FFF'FFFFu);
  EXPECT_EQ(error_of(volume->open("PIPE.TXT", false)), DosError::file_not_found) << "and does not hang";
  // The hidden file still owns its name. Were create to go ahead, it would empty a file that DOS
  // cannot even see.
  EXPECT_EQ(error_of(volume->create("HUGE.DAT", 0)), DosError::access_denied);
  EXPECT_EQ(fs::file_size(root_ / "HUGE.DAT"), std::uintmax_t{1} << 31);
  auto largest = volume->open("LARGEST.DAT", true);
  ASSERT_TRUE(largest);
  // The last byte of the file is at 0x7FFFFFFE, so the "a" replaces it. The "b" would land at
  // 0x7FFFFFFF and make the file 2 GiB long, so just one byte is taken.
  EXPECT_EQ((*largest)->write(0x7FFF'FFFE, bytes("ab")), 1u) << "no file grows to 2 GiB";
}

TEST_F(FolderVolume, AFileWithSeveralNamesIsReadOnlySoThatNoneIsEmptied) {
  put("ONE.TXT", "shared");
  // Both names now lead to one file on the host, so emptying or writing it under one name would
  // change it under the other. The volume reports it read-only although its mode was not touched.
  fs::create_hard_link(root_ / "ONE.TXT", root_ / "TWO.TXT");
  auto volume = open();
  EXPECT_EQ(volume->stat("ONE.TXT")->attributes, ATTR_READ_ONLY | ATTR_ARCHIVE);
  EXPECT_EQ(error_of(volume->create("ONE.TXT", 0)), DosError::access_denied);
  EXPECT_EQ(error_of(volume->open("TWO.TXT", true)), DosError::access_denied);
  EXPECT_EQ(host_contents(root_ / "TWO.TXT"), "shared");
}

TEST_F(FolderVolume, ReadOnlyIsTheOwnersWriteBit) {
  put("FIXED.TXT", "fixed");
  fs::permissions(root_ / "FIXED.TXT", fs::perms(0444));
  put("GROUP.TXT", "group");
  fs::permissions(root_ / "GROUP.TXT", fs::perms(0664));
  auto volume = open();
  EXPECT_EQ(volume->stat("FIXED.TXT")->attributes, ATTR_READ_ONLY | ATTR_ARCHIVE);
  // Leaving ATTR_READ_ONLY out gives the owner's write bit back and touches no other: 0444 becomes
  // 0644.
  ASSERT_TRUE(volume->set_attributes("FIXED.TXT", ATTR_ARCHIVE));
  EXPECT_EQ(host_stat("FIXED.TXT").st_mode & 07777, 0644u);
  // The other way round, only the owner's bit goes: 0664 becomes 0464, and the group may still
  // write.
  ASSERT_TRUE(volume->set_attributes("GROUP.TXT", ATTR_READ_ONLY));
  EXPECT_EQ(host_stat("GROUP.TXT").st_mode & 07777, 0464u);
}

TEST_F(FolderVolume, ReplacingAFileKeepsItsNameCaseOwnerAndMode) {
  put("Budget.Xls", "old figures");
  ASSERT_EQ(::chmod((root_ / "Budget.Xls").c_str(), 0640), 0);
  // Giving a file to another user needs privileges that a test run often lacks. The result is kept
  // so that the owner is checked only where the change worked.
  const bool can_chown = ::chown((root_ / "Budget.Xls").c_str(), 1234, 5678) == 0;
  auto volume = open();
  // The DOS name is in upper case, but the file replaced is Budget.Xls. Deleting it and making a
  // new one would lose the spelling, the mode and the owner checked below.
  write_file(*volume, "BUDGET.XLS", "new");
  EXPECT_THAT(host_names(root_), ElementsAre("Budget.Xls"));
  EXPECT_EQ(host_contents(root_ / "Budget.Xls"), "new");
  const struct stat status = host_stat("Budget.Xls");
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (can_chown) {
    EXPECT_EQ(status.st_uid, 1234u);
  }
}

TEST_F(FolderVolume, KeepsHiddenSystemAndArchiveInAnExtendedAttribute) {
  put("BOOT.SYS", "");
  put("PLAIN.TXT", "");
  auto volume = open();
  ASSERT_TRUE(volume->set_attributes("BOOT.SYS", ATTR_HIDDEN | ATTR_SYSTEM));
  // getxattr adds no terminator. The buffer starts as zeros, so the two letters it gets form a
  // proper string for the comparison below. The scratch folder must lie on a file system that
  // takes user extended attributes.
  char letters[8] = {};
  EXPECT_EQ(::getxattr((root_ / "BOOT.SYS").c_str(), "user.zolve.attributes", letters, sizeof letters), 2);
  EXPECT_STREQ(letters, "HS");
  // A second volume has to read the state from the host. ATTR_ARCHIVE is absent from the answer,
  // so a cleared archive bit is remembered too.
  EXPECT_EQ(open()->stat("BOOT.SYS")->attributes, ATTR_HIDDEN | ATTR_SYSTEM);
  // Archive alone is what a file without the extended attribute shows, so this state needs nothing
  // stored and the attribute must go.
  ASSERT_TRUE(volume->set_attributes("BOOT.SYS", ATTR_ARCHIVE));
  EXPECT_LT(::getxattr((root_ / "BOOT.SYS").c_str(), "user.zolve.attributes", letters, sizeof letters), 0)
      << "the plain state leaves no attribute behind";
  EXPECT_LT(::getxattr((root_ / "PLAIN.TXT").c_str(), "user.zolve.attributes", letters, sizeof letters), 0);
}

TEST_F(FolderVolume, DateTimeZeroIsModificationTimeZero) {
  auto volume = open();
  auto stub = volume->create("STUB.DAT", 0);
  ASSERT_TRUE(stub);
  ASSERT_TRUE((*stub)->set_datetime(DosDateTime{0}));
  // The handle is closed before the host is asked, so the time checked is the one that stays on
  // the file.
  ASSERT_TRUE((*stub)->close());
  EXPECT_EQ(host_stat("STUB.DAT").st_mtim.tv_sec, 0);

  put("EPOCH.DAT", "");
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
  // modification time to 0. This tests the way back, from a host time to a DOS one.
  const timespec epoch[2] = {{0, UTIME_OMIT}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "EPOCH.DAT").c_str(), epoch, 0), 0);
  EXPECT_EQ(volume->stat("EPOCH.DAT")->datetime, DosDateTime{0});
}

// One rule, whoever converts: time 0 is date-time 0, and a time DOS cannot hold is the nearest it can.
TEST(DosDates, ATimeDosCannotHoldIsTheNearestItCanAndNeverZero) {
  // DOS dates run from 1980 to 2107 and count seconds in steps of two, so 58 is the last second
  // there is and the ordinary time uses an even one.
  const DosDateTime first = DosDateTime::from_parts(1980, 1, 1, 0, 0, 0);
  const DosDateTime last = DosDateTime::from_parts(2107, 12, 31, 23, 59, 58);
  const DosDateTime ordinary = DosDateTime::from_parts(2026, 12, 30, 10, 11, 12);
  // Only exactly 0 gives date-time zero. One second later is still 1970, before DOS dates begin,
  // and becomes the first date, as do negative times. The last case takes its seconds from the
  // inverse function, so it checks that the two undo each other.
  const struct {
    std::int64_t seconds;
    DosDateTime datetime;
  } cases[] = {
      {0, DosDateTime{0}},
      {1, first},
      {170'000'000, first},  // May 1975
      {-86'400 * 400, first},
      {7'258'118'400, last},  // 2200
      {unix_from_dos_datetime(ordinary), ordinary},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_datetime_from_unix(c.seconds), c.datetime) << c.seconds;
  EXPECT_EQ(unix_from_dos_datetime(DosDateTime{0}), 0);
}

TEST_F(FolderVolume, SeesWhatLinuxProgramsChangeAtOnce) {
  put("STAYS.TXT", "stays");
  put("GOES.TXT", "goes");
  fs::create_directory(root_ / "SUB");
  auto volume = open();
  EXPECT_THAT(names_in(*volume, ""), ElementsAre("GOES.TXT", "STAYS.TXT", "SUB"));
  write_file(*volume, "OURS.TXT", "ours");
  // Straight after the volume's own change and its own look at the directory.
  put("NEW.TXT", "new");
  fs::remove(root_ / "GOES.TXT");
  // The new host name is in lower case and shows as MOVED. Later paths have to go through it under
  // that name.
  fs::rename(root_ / "SUB", root_ / "moved");
  EXPECT_THAT(names_in(*volume, ""), ElementsAre("MOVED", "NEW.TXT", "OURS.TXT", "STAYS.TXT"));
  EXPECT_EQ(read_file(*volume, "NEW.TXT"), "new");
  // GOES.TXT was in the listing the volume gave earlier, so an answer from a remembered listing
  // would be wrong here.
  EXPECT_EQ(error_of(volume->open("GOES.TXT", false)), DosError::file_not_found);
  write_file(*volume, "MOVED\\IN.TXT", "in");
  EXPECT_EQ(host_contents(root_ / "moved" / "IN.TXT"), "in");
}

// The volume keeps the directories of a path open between calls; a directory moved or made anew since,
// at any depth and by either side, is followed afresh.
TEST_F(FolderVolume, FollowsAPathAfreshWhenADirectoryOnItWasMovedOrMadeAnew) {
  fs::create_directories(root_ / "A" / "B");
  put("A/B/F.TXT", "first");
  // Back-dated, so that a change made in the same tick of the host's clock still moves the time.
  for (const fs::path& directory : {root_, root_ / "A", root_ / "A" / "B"}) {
    // This has to come after the files are made, because a new entry stamps its directory with the
    // present time again.
    fs::last_write_time(directory, fs::last_write_time(directory) - std::chrono::hours(1));
  }
  auto volume = open();
  EXPECT_EQ(read_file(*volume, "A\\B\\F.TXT"), "first");

  // The old A and B live on under OLD, so a directory still held open from the first read would
  // quietly give "first" instead of "second".
  fs::rename(root_ / "A", root_ / "OLD");
  fs::create_directories(root_ / "A" / "B");
  put("A/B/F.TXT", "second");
  EXPECT_EQ(read_file(*volume, "A\\B\\F.TXT"), "second");

  // Now the volume itself does the moving. F.TXT goes along to C and the new B is empty, so the
  // answer below is file_not_found and not path_not_found: the directory is there, the file is
  // not.
  ASSERT_TRUE(volume->rename("A\\B", "A\\C"));
  ASSERT_TRUE(volume->make_directory("A\\B"));
  EXPECT_EQ(error_of(volume->open("A\\B\\F.TXT", false)), DosError::file_not_found);
  EXPECT_EQ(read_file(*volume, "A\\C\\F.TXT"), "second");
  EXPECT_EQ(read_file(*volume, "OLD\\B\\F.TXT"), "first");
}

TEST_F(FolderVolume, AGivenSizeCountsWhatLinuxProgramsWrote) {
  // 64 * 512 bytes make 64 clusters of 512. The file that Linux writes next is 5,120 bytes, or 10
  // clusters, and leaves 54.
  auto volume = open(64 * 512);
  EXPECT_EQ(volume->geometry().total_clusters, 64u);
  EXPECT_EQ(volume->geometry().free_clusters, 64u);
  put("LINUX.DAT", text_of_size(10 * 512));
  EXPECT_EQ(volume->geometry().free_clusters, 54u);
}

TEST_F(FolderVolume, WithoutASizeReportsTheHostsSpaceUpToTwoGigabytes) {
  const VolumeGeometry geometry = open()->geometry();
  EXPECT_EQ(geometry.bytes_per_cluster, 512u);
  EXPECT_GT(geometry.free_clusters, 0u);
  EXPECT_LE(geometry.free_clusters, geometry.total_clusters);
  // One factor is widened to 64 bits first, so a product that is too large shows up and does not
  // wrap round to a small one.
  EXPECT_LE(std::uint64_t{geometry.total_clusters} * geometry.bytes_per_cluster, 0x7FFF'FFFFu);
  EXPECT_EQ(geometry.media_descriptor, 0xF8);
}

TEST_F(FolderVolume, KeepsItsMediaIdAndLabelOnTheRootFolder) {
  auto volume = open();
  const MediaId fresh = *volume->media_id();
  EXPECT_EQ(fresh.serial, 0xC0FFEEu);
  EXPECT_EQ(fresh.label.view(), "           ");
  EXPECT_EQ(fresh.file_system.view(), "FAT16   ");
  Chars<11> label;
  label.assign("~ZOLVE    3");
  // The label in the media ID and the volume label are set by separate calls, and both are read
  // back below.
  ASSERT_TRUE(volume->set_media_id(0xFEEDBEEF, label));
  ASSERT_TRUE(volume->set_volume_label(label));
  // This volume is opened with 0xC0FFEE again, yet must report the serial that was set: the option
  // counts only while the folder has none of its own.
  auto again = open();
  EXPECT_EQ(again->media_id()->serial, 0xFEEDBEEFu);
  EXPECT_EQ(again->media_id()->label, label);
  EXPECT_EQ(again->volume_label(), label);
  EXPECT_THAT(host_names(root_), IsEmpty()) << "nothing is written into the folder as a file";
}

TEST_F(FolderVolume, RefusesAFolderThatIsNotThere) {
  put("FILE.TXT", "");
  EXPECT_EQ(error_of(open_folder_volume(FolderOptions{scratch_ / "none", 512, std::nullopt, 0})),
            DosError::path_not_found);
  EXPECT_EQ(error_of(open_folder_volume(FolderOptions{root_ / "FILE.TXT", 512, std::nullopt, 0})),
            DosError::path_not_found);
  // The folder is one that opens with 512 in the other tests, so it is the 1000 that is refused.
  EXPECT_EQ(error_of(open_folder_volume(FolderOptions{root_, 1000, std::nullopt, 0})),
            DosError::invalid_data);
}

// The number is not padded: FILE, 7 and .DAT give FILE7.DAT. The longest used here, FILE4999.DAT,
// just fits the 8 characters before the dot.
std::string numbered(std::string_view prefix, int number, std::string_view suffix) {
  std::string name(prefix);
  name += std::to_string(number);
  name += suffix;
  return name;
}

// A measurement, not a check: the figures go into the notes. After the first look at a directory,
// opening one of its files should cost the same with 5,000 entries as with 50.
TEST_F(FolderVolume, OpeningAFileCostsNoMoreInABigDirectory) {
  for (const int count : {50, 5000}) {
    const fs::path directory = root_ / numbered("D", count, "");
    fs::create_directory(directory);
    for (int i = 0; i < count; ++i) std::ofstream(directory / numbered("file", i, ".dat")) << i;
  }
  auto volume = open();
  for (const int count : {50, 5000}) {
    const std::string directory = numbered("D", count, "\\");
    using Clock = std::chrono::steady_clock;
    const auto first_start = Clock::now();
    // The first open is timed alone because it includes the volume's first look at the directory,
    // which may well grow with the number of entries.
    ASSERT_TRUE(volume->open(directory + "FILE1.DAT", false));
    const auto first = std::chrono::duration<double, std::micro>(Clock::now() - first_start).count();
    constexpr int OPENS = 5000;
    const auto start = Clock::now();
    for (int i = 0; i < OPENS; ++i) {
      // 7 has no factor in common with 50 or 5,000, so the steps reach every file before any comes
      // round again: 5,000 opens take each file once in the big directory and 100 times in the
      // small one.
      auto file = volume->open(directory + numbered("FILE", i * 7 % count, ".DAT"), false);
      ASSERT_TRUE(file);
    }
    const auto each = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / OPENS;
    // The times are printed and not compared with a limit, so a slow machine cannot fail the test;
    // only an open that fails can.
    std::printf("open in a directory of %5d entries: first %8.1f us, then %6.2f us each\n", count, first,
                each);
  }
}

}  // namespace
}  // namespace platform
