// The FAT image as a diskette, against the tools that make and check real ones: images made by
// mkfs.fat are read and written, files pass both ways through mcopy, and fsck.fat finds the disk clean
// after we used it. Damaged images give DOS errors and never hang or crash.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "host_files.h"
#include "platform/disk/fat_volume.h"
#include "volume_test_support.h"

namespace platform {
namespace {

using testing::bytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::error_of;
using ::testing::HasSubstr;
using testing::names_in;
using ::testing::Not;
using testing::read_file;
using testing::text_of_size;
using testing::write_file;

// Asks the shell to look the tool up on the path: the exit status is 0 if it finds it, and the
// output is thrown away.
bool have_tool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would carry on.
#define REQUIRE_TOOLS()                                                                              \
  if (!have_tool("mkfs.fat") || !have_tool("fsck.fat") || !have_tool("mcopy")) {                     \
    GTEST_SKIP()                                                                                     \
        << "mkfs.fat, fsck.fat or mcopy is not installed: the image tests against them are skipped"; \
  }

// Runs a shell command and gives its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
  std::string output;
  // The variable is set for the one command that follows it, and stderr is joined to stdout so
  // that a failed check can show the tool's error text.
  FILE* pipe = ::popen(("MTOOLS_SKIP_CHECK=1 " + command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit status and gives -1, the same as a pipe that could not
  // be opened.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

using testing_support::read_file;
using testing_support::write_file;

// Gives each test a scratch folder of its own, deleted with all images in it when the test ends.
// The folder is set when the fixture is constructed, so members of derived fixtures can build
// their paths from it.
class FatImage : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path made_by_mkfs(std::string_view kilobytes, std::string_view options = "") {
    const std::filesystem::path image = folder / "disk.img";
    // mkfs.fat -C creates the image file itself and refuses one that exists, so a test that makes
    // several images in turn needs the old one removed first.
    std::filesystem::remove(image);
    const auto [status, output] =
        run("mkfs.fat -C " + std::string(options) + " " + image.string() + " " + std::string(kilobytes));
    EXPECT_EQ(status, 0) << output;
    return image;
  }
  // A failed mount is recorded as a test failure and gives a null pointer, so callers still have
  // to assert the result before they use it.
  std::unique_ptr<Volume> mounted(const std::filesystem::path& image) {
    auto volume = open_fat_image(image);
    EXPECT_TRUE(volume) << "error " << (volume ? 0 : code(volume.error()));
    return volume ? std::move(*volume) : nullptr;
  }
  // The -n option makes fsck.fat report without repairing, so the image stays as the volume left
  // it and a second run finds the same state.
  std::string fsck(const std::filesystem::path& image) { return run("fsck.fat -n " + image.string()).second; }
  int fsck_status(const std::filesystem::path& image) { return run("fsck.fat -n " + image.string()).first; }

  const std::filesystem::path folder = testing::scratch_folder();
};

// --- Blank images -----------------------------------------------------------------------------------

struct BlankCase {
  // The geometry expected of each size. For the 360 KB disk, 354 clusters of 1024 bytes are
  // 362,496 of the image's 368,640 bytes; the other 6144 hold the boot record, the tables and the
  // root directory.
  DisketteSize size;
  std::uint32_t bytes_per_cluster;
  std::uint32_t clusters;
  std::uint8_t media;
};

class BlankImage : public FatImage, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankImage, IsAnEmptyDisketteOfItsSizeThatFsckFindsClean) {
  const BlankCase& blank = GetParam();
  const auto image = folder / "blank.img";
  // The label is exactly 11 characters, the full width of the field, so the spaces inside it have
  // to come back unchanged.
  ASSERT_TRUE(make_blank_image(image, blank.size, 0x1234ABCD, "~ZOLVE    1"));
  auto volume = mounted(image);
  ASSERT_TRUE(volume);

  const VolumeGeometry geometry = volume->geometry();
  EXPECT_EQ(geometry.bytes_per_cluster, blank.bytes_per_cluster);
  EXPECT_EQ(geometry.total_clusters, blank.clusters);
  // All clusters are free although the disk has a label: the label's directory entry lies in the
  // root, which takes no clusters on FAT12.
  EXPECT_EQ(geometry.free_clusters, blank.clusters);
  EXPECT_EQ(geometry.media_descriptor, blank.media);
  const auto id = volume->media_id();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->serial, 0x1234ABCDu);
  EXPECT_EQ(id->label.view(), "~ZOLVE    1");
  EXPECT_EQ(id->file_system.view(), "FAT12   ");
  // The label is kept twice, in the boot record with the serial number and as an entry in the root
  // directory. Both copies are checked, and the entry must not show up among the file names.
  ASSERT_TRUE(volume->volume_label());
  EXPECT_EQ(volume->volume_label()->view(), "~ZOLVE    1");
  EXPECT_THAT(names_in(*volume, ""), ElementsAre());

  // The skip comes after the checks that need no tool, so those run on every machine.
  if (!have_tool("fsck.fat"))
    GTEST_SKIP() << "fsck.fat is not installed: the check of the blank image is skipped";
  EXPECT_EQ(fsck_status(image), 0) << fsck(image);
  EXPECT_THAT(run("mdir -i " + image.string() + " ::").second, HasSubstr("~ZOLVE    1"));
}

INSTANTIATE_TEST_SUITE_P(UsualSizes, BlankImage,
                         ::testing::Values(BlankCase{DisketteSize::k360, 1024, 354, 0xFD},
                                           BlankCase{DisketteSize::k720, 1024, 713, 0xF9},
                                           BlankCase{DisketteSize::k1200, 512, 2371, 0xF9},
                                           BlankCase{DisketteSize::k1440, 512, 2847, 0xF0},
                                           BlankCase{DisketteSize::k2880, 1024, 2863, 0xF0}));

TEST_F(FatImage, ABlankImageWithATooLongLabelIsRefusedAndNothingIsWritten) {
  // The text has 12 characters, one more than the label field holds. It must be refused before the
  // image file is created, or a failed call would leave a file behind.
  EXPECT_EQ(error_of(make_blank_image(folder / "x.img", DisketteSize::k1440, 1, "TWELVE CHARS")),
            DosError::invalid_data);
  EXPECT_FALSE(std::filesystem::exists(folder / "x.img"));
}

// --- Images made by mkfs.fat, files through mcopy --------------------------------------------------

struct MkfsCase {
  // The name becomes the end of the test's name, where googletest accepts letters, digits and
  // underscores. The size is in units of 1024 bytes, as mkfs.fat takes it, and the options go into
  // the shell command as they are.
  const char* name;
  const char* kilobytes;
  const char* options;
};

class MkfsImage : public FatImage, public ::testing::WithParamInterface<MkfsCase> {};

TEST_P(MkfsImage, FilesPassBothWaysThroughMcopyAndFsckStaysClean) {
  REQUIRE_TOOLS();
  const auto image = made_by_mkfs(GetParam().kilobytes, GetParam().options);
  const std::string theirs = text_of_size(70'000);
  write_file(folder / "theirs.txt", theirs);
  ASSERT_EQ(run("mmd -i " + image.string() + " ::DOCS").first, 0);
  ASSERT_EQ(
      run("mcopy -i " + image.string() + " " + (folder / "theirs.txt").string() + " ::DOCS/THEIRS.TXT").first,
      0);
  // The single quotes keep the shell from splitting the name at its spaces. The name does not fit
  // 8.3, so mcopy stores long-name entries beside a short one.
  ASSERT_EQ(
      run("mcopy -i " + image.string() + " " + (folder / "theirs.txt").string() + " '::Long Name Report.txt'")
          .first,
      0);

  {
    // The inner block ends the mount before the outside tools open the image again, so that they
    // see it with the volume gone.
    auto volume = mounted(image);
    ASSERT_TRUE(volume);
    EXPECT_EQ(read_file(*volume, "DOCS\\THEIRS.TXT"), theirs);
    // The volume lists short names: LONGNA~1 is the first six letters of the long name without its
    // space, then a number.
    EXPECT_THAT(names_in(*volume, ""), ElementsAre("DOCS", "LONGNA~1.TXT"));
    EXPECT_EQ(read_file(*volume, "LONGNA~1.TXT"), theirs);

    ASSERT_TRUE(volume->make_directory("~ZOLVE"));
    // 123,457 is odd and so no multiple of any cluster size: the last cluster is partly used, and
    // the file's length must come from its directory entry.
    write_file(*volume, "~ZOLVE\\1", text_of_size(123'457));
    write_file(*volume, "~ZOLVE\\2", "");
    write_file(*volume, "OURS.DAT", text_of_size(5000));
    ASSERT_TRUE(volume->remove("DOCS\\THEIRS.TXT"));
  }

  const auto [status, out] = run("mcopy -n -i " + image.string() + " ::~ZOLVE/1 " + (folder / "1").string());
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(read_file(folder / "1"), text_of_size(123'457));
  const std::string listing = run("mdir -i " + image.string() + " ::").second;
  EXPECT_THAT(listing, HasSubstr("Long Name Report.txt"));  // the long name that mcopy wrote survives
  EXPECT_THAT(run("mdir -i " + image.string() + " ::DOCS").second, Not(HasSubstr("THEIRS")));
  EXPECT_EQ(fsck_status(image), 0) << fsck(image);
}

// The 2 GB case is close to the most clusters FAT16 can have: 2,096,000 KB in clusters of 64
// sectors, or 32 KB, gives at most 65,500, and the limit is 65,524.
INSTANTIATE_TEST_SUITE_P(Sizes, MkfsImage,
                         ::testing::Values(MkfsCase{"k360", "360", ""}, MkfsCase{"k720", "720", ""},
                                           MkfsCase{"k1440", "1440", ""},
                                           MkfsCase{"fat16_64M", "65536", "-F 16"},
                                           MkfsCase{"fat16_2G", "2096000", "-F 16 -s 64"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatImage, RenamingOrDeletingALongNamedFileTakesItsLongNameAlongAndFsckStaysClean) {
  REQUIRE_TOOLS();
  const auto image = made_by_mkfs("1440");
  write_file(folder / "a.txt", "alpha");
  for (const char* name : {"'::First Long Name.txt'", "'::Second Long Name.txt'", "'::Third Long Name.txt'"})
    ASSERT_EQ(run("mcopy -i " + image.string() + " " + (folder / "a.txt").string() + " " + name).first, 0);
  ASSERT_EQ(run("mmd -i " + image.string() + " ::SUB").first, 0);
  {
    auto volume = mounted(image);
    ASSERT_TRUE(volume);
    EXPECT_THAT(names_in(*volume, ""), ElementsAre("FIRSTL~1.TXT", "SECOND~1.TXT", "THIRDL~1.TXT", "SUB"));
    // A long name sits in extra entries in front of the short one. Deleting, renaming in place and
    // moving to another directory must each remove them too, or they would be left belonging to no
    // file.
    ASSERT_TRUE(volume->remove("FIRSTL~1.TXT"));
    ASSERT_TRUE(volume->rename("SECOND~1.TXT", "SECOND.TXT"));
    ASSERT_TRUE(volume->rename("THIRDL~1.TXT", "SUB\\THIRD.TXT"));
    EXPECT_THAT(names_in(*volume, ""), ElementsAre("SECOND.TXT", "SUB"));
    EXPECT_EQ(read_file(*volume, "SUB\\THIRD.TXT"), "alpha");
  }
  // The listing below covers the root alone; fsck.fat also looks into SUB, where the third file
  // went.
  EXPECT_EQ(fsck_status(image), 0) << fsck(image);
  const std::string listing = run("mdir -i " + image.string() + " ::").second;
  EXPECT_THAT(listing, Not(HasSubstr("Long Name")));
}

TEST_F(FatImage, ADiskFilledEmptiedAndFilledAgainIsCleanAndHoldsWhatWasWritten) {
  REQUIRE_TOOLS();
  for (const char* size : {"360", "65536"}) {
    SCOPED_TRACE(size);
    const auto image = made_by_mkfs(size, std::string_view(size) == "65536" ? "-F 16" : "");
    auto volume = mounted(image);
    ASSERT_TRUE(volume);
    const VolumeGeometry empty = volume->geometry();
    // The sizes keep the number of files moderate on both disks. With 1024-byte clusters a piece
    // of 30,000 bytes takes 30 clusters and leaves 720 bytes of the last one unused.
    const std::size_t piece = std::string_view(size) == "360" ? 30'000 : 6'000'000;
    // The second round has to work with clusters the first one gave back. It stops with the disk
    // still full, so that fsck.fat checks a filled disk and not an empty one.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(volume->make_directory("~ZOLVE"));
      std::uint64_t stored = 0;
      for (int number = 1;; ++number) {
        const std::string path = "~ZOLVE\\" + std::to_string(number);
        // Creating an empty file can fail too: when the directory's own clusters have no free
        // entry, it needs another cluster, and the disk may have none left.
        auto file = volume->create(path, 0);
        if (!file) {
          EXPECT_EQ(file.error(), DosError::access_denied);  // no cluster left for the directory
          break;
        }
        auto written = (*file)->write(0, bytes(text_of_size(piece)));
        ASSERT_TRUE(written);
        ASSERT_TRUE((*file)->close());
        stored += *written;
        if (*written < piece) break;  // a full disk is a short write
      }
      EXPECT_EQ(volume->geometry().free_clusters, 0u);
      // A lower bound, since not every byte can hold file data: two clusters are allowed for the
      // directory, and less than one piece for the unused ends of the files' last clusters.
      EXPECT_GT(stored, std::uint64_t{empty.free_clusters - 2} * empty.bytes_per_cluster - piece);
      EXPECT_EQ(read_file(*volume, "~ZOLVE\\1"), text_of_size(piece));
      if (round == 1) break;
      auto listing = volume->list("~ZOLVE");
      ASSERT_TRUE(listing);
      // Goes through the list fetched beforehand, so deleting entries does not disturb the loop.
      // The directory has to be empty before it can be removed.
      for (const DirEntry& entry : *listing)
        ASSERT_TRUE(volume->remove("~ZOLVE\\" + from_fcb_name(entry.name)));
      ASSERT_TRUE(volume->remove_directory("~ZOLVE"));
      EXPECT_EQ(volume->geometry().free_clusters, empty.free_clusters);
    }
    // The volume is given up before fsck.fat reads the image.
    volume.reset();
    EXPECT_EQ(fsck_status(image), 0) << fsck(image);
  }
}

TEST_F(FatImage, LabelAndMediaIdAreSeenByMtools) {
  REQUIRE_TOOLS();
  const auto image = made_by_mkfs("720");
  {
    auto volume = mounted(image);
    ASSERT_TRUE(volume);
    Chars<11> label;
    label.assign("~ZOLVE   12");
    // Sets the label in the boot record, while the next call sets the entry in the root directory.
    // Neither does the other's work, so a program that wants both to agree has to make both calls.
    ASSERT_TRUE(volume->set_media_id(0xCAFE0001, label));
    ASSERT_TRUE(volume->set_volume_label(label));
    write_file(*volume, "AFTER.TXT", "x");  // a file after the label entry
  }
  const std::string listing = run("mdir -i " + image.string() + " ::").second;
  EXPECT_THAT(listing, HasSubstr("~ZOLVE   12"));
  EXPECT_THAT(listing, HasSubstr("CAFE-0001"));
  EXPECT_EQ(fsck_status(image), 0) << fsck(image);

  auto volume = mounted(image);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->media_id()->serial, 0xCAFE0001u);
  // No value means that the label entry is deleted. Doing it twice gives file_not_found, and
  // AFTER.TXT, which was written after the label, must still be found behind the place it left.
  ASSERT_TRUE(volume->set_volume_label(std::nullopt));
  EXPECT_FALSE(volume->volume_label());
  EXPECT_EQ(error_of(volume->set_volume_label(std::nullopt)), DosError::file_not_found);
  EXPECT_THAT(names_in(*volume, ""), ElementsAre("AFTER.TXT"));
}

// --- Behaviour of a mounted image -------------------------------------------------------------------

class Diskette : public FatImage {
 protected:
  // Puts a new 360 KB image with 1024-byte clusters behind every test of this fixture, which the
  // cluster counts in the tests rely on. If an assertion fails here, googletest does not run the
  // test body.
  void SetUp() override {
    ASSERT_TRUE(make_blank_image(image, DisketteSize::k360, 7));
    volume = mounted(image);
    ASSERT_TRUE(volume);
  }
  const std::filesystem::path image = folder / "a.img";
  std::unique_ptr<Volume> volume;
};

TEST_F(Diskette, AFullDiskIsAShortWriteAndTheNextWriteWritesNothing) {
  const VolumeGeometry geometry = volume->geometry();
  // 354 clusters of 1024 bytes give 362,496; the write below asks for 5000 more than that.
  const std::uint32_t capacity = geometry.free_clusters * geometry.bytes_per_cluster;
  auto file = volume->create("BIG.DAT", 0);
  ASSERT_TRUE(file);
  const std::string data = text_of_size(capacity + 5000);
  EXPECT_EQ((*file)->write(0, bytes(data)).value(), capacity);
  // On a full disk a write answers with a count of 0 and no error, even past the end, where it
  // must not leave the file longer. Resize has no count to answer with, so it reports
  // access_denied.
  EXPECT_EQ((*file)->write(capacity, bytes("more")).value(), 0u);
  EXPECT_EQ((*file)->write(capacity + 100, bytes("gap")).value(), 0u);
  EXPECT_EQ((*file)->size(), capacity);
  EXPECT_EQ(error_of((*file)->resize(capacity + 1)), DosError::access_denied);
  EXPECT_EQ(volume->geometry().free_clusters, 0u);
  ASSERT_TRUE((*file)->close());
  EXPECT_EQ(read_file(*volume, "BIG.DAT"), data.substr(0, capacity));
  // A new directory needs a cluster for its entries, so it fails although the root still has room
  // for its name.
  EXPECT_EQ(error_of(volume->make_directory("SUB")), DosError::access_denied);

  ASSERT_TRUE(volume->remove("BIG.DAT"));
  EXPECT_EQ(volume->geometry().free_clusters, geometry.free_clusters);
}

TEST_F(Diskette, WritingPastTheEndFillsTheGapWithZerosAndShrinkingGivesClustersBack) {
  const std::uint32_t free_before = volume->geometry().free_clusters;
  auto file = volume->create("GAP.DAT", 0);
  ASSERT_TRUE(file);
  ASSERT_EQ((*file)->write(3000, bytes("end")).value(), 3u);
  std::string contents(3003, '\0');
  ASSERT_EQ((*file)->read(0, {reinterpret_cast<std::uint8_t*>(contents.data()), contents.size()}).value(),
            3003u);
  EXPECT_EQ(contents, std::string(3000, '\0') + "end");
  // 3003 bytes need three clusters of 1024, the gap included: the zeros take up real clusters.
  // Cutting the file to 1024 bytes leaves exactly one, and cutting it to 0 leaves none.
  EXPECT_EQ(volume->geometry().free_clusters, free_before - 3);
  ASSERT_TRUE((*file)->resize(1024));
  EXPECT_EQ(volume->geometry().free_clusters, free_before - 1);
  ASSERT_TRUE((*file)->resize(0));
  EXPECT_EQ(volume->geometry().free_clusters, free_before);
  ASSERT_TRUE((*file)->close());
  // A closed file refuses even a read of no bytes, and a second close is an error as well.
  EXPECT_EQ(error_of((*file)->read(0, {})), DosError::invalid_handle);
  EXPECT_EQ(error_of((*file)->close()), DosError::invalid_handle);
}

TEST_F(Diskette, TwoHandlesOnOneFileSeeOneFileAndADeletedOpenFileKeepsItsClustersUntilClosed) {
  const std::uint32_t free_before = volume->geometry().free_clusters;
  write_file(*volume, "SHARED.DAT", "");
  auto first = volume->open("SHARED.DAT", true);
  auto second = volume->open("SHARED.DAT", true);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE((*first)->write(0, bytes(text_of_size(4000))));
  ASSERT_TRUE((*second)->write(4000, bytes(text_of_size(4000))));
  // The second handle made the file longer, and the first one sees it: the size belongs to the
  // shared file, not to the handle. The lookup by name agrees while both are still open.
  EXPECT_EQ((*first)->size(), 8000u);
  EXPECT_EQ(volume->stat("SHARED.DAT")->size, 8000u);

  ASSERT_TRUE(volume->remove("SHARED.DAT"));
  EXPECT_EQ(error_of(volume->stat("SHARED.DAT")), DosError::file_not_found);
  write_file(*volume, "OTHER.DAT", text_of_size(2000));  // may take the freed slot, never the clusters
  std::string back(4000, '\0');
  ASSERT_TRUE((*first)->read(4000, {reinterpret_cast<std::uint8_t*>(back.data()), back.size()}));
  EXPECT_EQ(back, text_of_size(4000));
  // The deleted file can still grow: from 8000 to 11,000 bytes it goes from 8 to 11 clusters.
  // These must come from free space and not from OTHER.DAT, and the write must not bring the old
  // name back into the directory.
  ASSERT_TRUE((*second)->write(8000, bytes(text_of_size(3000))));
  EXPECT_EQ(read_file(*volume, "OTHER.DAT"), text_of_size(2000));
  EXPECT_THAT(names_in(*volume, ""), ElementsAre("OTHER.DAT"));
  ASSERT_TRUE((*first)->close());
  ASSERT_TRUE((*second)->close());
  ASSERT_TRUE(volume->remove("OTHER.DAT"));
  // The clusters come back when the last of the two handles is closed; a count that differs here
  // would mean clusters lost or freed twice.
  EXPECT_EQ(volume->geometry().free_clusters, free_before);
}

TEST_F(Diskette, ADirectoryGrowsPastOneClusterAndCannotBeMovedIntoItself) {
  ASSERT_TRUE(volume->make_directory("A"));
  ASSERT_TRUE(volume->make_directory("A\\B"));
  // A 1024-byte cluster holds 32 entries of 32 bytes. The 70 files, B and the two dot entries make
  // 73, so the directory needs three clusters. The list counts 71, as it leaves the dot entries
  // out.
  for (int i = 0; i < 70; ++i) write_file(*volume, "A\\F" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(volume->list("A")->size(), 71u);
  EXPECT_EQ(read_file(*volume, "A\\F69"), "69");
  // Moving a directory below itself would cut it off from the root as a ring that no path reaches.
  // Once B has been moved out to the root, A may go into it.
  EXPECT_EQ(error_of(volume->rename("A", "A\\B\\A")), DosError::access_denied);
  EXPECT_EQ(error_of(volume->rename("A", "A\\A")), DosError::access_denied);
  ASSERT_TRUE(volume->rename("A\\B", "B"));
  ASSERT_TRUE(volume->rename("A", "B\\A"));
  EXPECT_EQ(read_file(*volume, "B\\A\\F7"), "7");
  EXPECT_EQ(error_of(volume->remove_directory("B")), DosError::access_denied);
  volume.reset();
  if (!have_tool("fsck.fat")) GTEST_SKIP() << "fsck.fat is not installed: the check is skipped";
  EXPECT_EQ(fsck_status(image), 0) << fsck(image);  // ".." of the moved directories points at the new parents
}

// The volume keeps the directories it read across the writes of files, and puts an open file's slot and
// a new entry into them as they are written: at every step it lists what a fresh mount of the image lists.
TEST_F(Diskette, ListsWhatAFreshMountListsAfterEveryKindOfChange) {
  // A directory that cannot be listed comes out as an empty list, so the comparison by itself does
  // not tell an error from a directory without entries.
  auto listing = [](Volume& on, std::string_view directory) {
    std::vector<std::string> lines;
    for (const DirEntry& entry : on.list(directory).value_or(std::vector<DirEntry>{}))
      lines.push_back(from_fcb_name(entry.name) + " " + std::to_string(entry.size) + " " +
                      std::to_string(entry.datetime.packed) + " " + std::to_string(entry.attributes));
    return lines;
  };
  // Mounts the image a second time while the first volume stays in use. The two agree only if each
  // change has reached the image file and the directories kept in memory alike.
  auto same_as_fresh = [&](const std::string& step) {
    auto fresh = mounted(image);
    ASSERT_TRUE(fresh);
    for (const std::string_view directory : {"", "SUB"})
      EXPECT_EQ(listing(*volume, directory), listing(*fresh, directory)) << step;
  };
  ASSERT_TRUE(volume->make_directory("SUB"));
  auto open = volume->create("SUB\\OPEN.DAT", 0);
  ASSERT_TRUE(open);
  ASSERT_TRUE((*open)->write(0, bytes(text_of_size(3000))));
  same_as_fresh("written through a handle still open");
  // With OPEN.DAT and the two dot entries these make 43, more than the 32 that fit in one cluster.
  for (int i = 0; i < 40; ++i) write_file(*volume, "SUB\\F" + std::to_string(i), text_of_size(100 + i));
  same_as_fresh("created until the directory took another cluster");
  // The date and the new size are set through a handle that is still open, and the comparison
  // comes before commit and close: neither may be needed for the entry to be right.
  ASSERT_TRUE((*open)->set_datetime(DosDateTime{0x3C215800}));
  ASSERT_TRUE((*open)->resize(700));
  same_as_fresh("dated and cut short");
  ASSERT_TRUE((*open)->commit());
  ASSERT_TRUE((*open)->close());
  write_file(*volume, "SUB\\F3", "again");
  ASSERT_TRUE(volume->remove("SUB\\F5"));
  ASSERT_TRUE(volume->rename("SUB\\F6", "MOVED.DAT"));
  ASSERT_TRUE(volume->set_attributes("SUB\\F7", ATTR_HIDDEN));
  same_as_fresh("written over, deleted, moved and hidden");
  EXPECT_EQ(read_file(*volume, "SUB\\F39"), text_of_size(139));
}

TEST_F(Diskette, AnImageWithoutWritePermissionIsWriteProtected) {
  write_file(*volume, "KEEP.TXT", "kept");
  volume.reset();
  ::chmod(image.c_str(), 0444);
  // Mounted again after the permission is taken away, so that the volume meets a read-only file
  // when it opens the image.
  volume = mounted(image);
  ASSERT_TRUE(volume);
  EXPECT_TRUE(volume->write_protected());
  EXPECT_EQ(read_file(*volume, "KEEP.TXT"), "kept");
  EXPECT_EQ(error_of(volume->create("NEW.TXT", 0)), DosError::write_protected);
  EXPECT_EQ(error_of(volume->remove("KEEP.TXT")), DosError::write_protected);
  EXPECT_EQ(error_of(volume->make_directory("D")), DosError::write_protected);
  EXPECT_EQ(error_of(volume->set_media_id(1, {})), DosError::write_protected);
  // Opening for writing succeeds on a protected disk; the error comes with the first write.
  auto file = volume->open("KEEP.TXT", true);
  ASSERT_TRUE(file);
  EXPECT_EQ(error_of((*file)->write(0, bytes("x"))), DosError::write_protected);
  EXPECT_EQ(read_file(image).size(), 368'640u);
}

// --- Damaged images ---------------------------------------------------------------------------------

// Writes bytes into an image at an offset.
void patch(const std::filesystem::path& image, std::uint64_t offset,
           std::initializer_list<std::uint8_t> values) {
  // Opening for both reading and writing keeps the existing contents; with output alone the stream
  // would empty the image first.
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  for (const std::uint8_t value : values) file.put(static_cast<char>(value));
}

TEST_F(FatImage, AnImageThatIsNoDisketteIsRefusedWithADosError) {
  // A fixed seed gives the same noise on every run, so the result does not depend on chance.
  std::mt19937 random(42);
  std::string noise(368'640, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  write_file(folder / "random.img", noise);
  write_file(folder / "zeros.img", std::string(368'640, '\0'));
  write_file(folder / "tiny.img", "FAT");
  ASSERT_TRUE(make_blank_image(folder / "short.img", DisketteSize::k1440, 1));
  // The boot record is valid here, but it describes 1,474,560 bytes and the file ends at 700,000.
  std::filesystem::resize_file(folder / "short.img", 700'000);

  for (const char* name : {"random.img", "zeros.img", "tiny.img", "short.img"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of(open_fat_image(folder / name)), DosError::unknown_media);
  }
  // A path that cannot be opened as an image file, missing or a directory, is told apart from a
  // file whose contents are no diskette.
  EXPECT_EQ(error_of(open_fat_image(folder / "missing.img")), DosError::drive_not_ready);
  EXPECT_EQ(error_of(open_fat_image(folder)), DosError::drive_not_ready);
}

TEST_F(FatImage, ABrokenChainIsAReadFaultNeverAHangAndTheRestOfTheDiskStaysUsable) {
  const auto image = folder / "a.img";
  ASSERT_TRUE(make_blank_image(image, DisketteSize::k1440, 1));
  {
    auto volume = mounted(image);
    ASSERT_TRUE(volume);
    write_file(*volume, "LOOP.DAT", text_of_size(3000));    // clusters 2, 3, 4, 5, 6, 7
    write_file(*volume, "AWAY.DAT", text_of_size(1500));    // clusters 8, 9, 10
    write_file(*volume, "GOOD.DAT", "good");                // cluster 11
    ASSERT_TRUE(volume->make_directory("DIR"));             // cluster 12
    write_file(*volume, "PAD.DAT", "pad");                  // cluster 13
    write_file(*volume, "LONG.DAT", text_of_size(51'200));  // clusters 14 to 113
  }
  // FAT12 packs two entries in three bytes, cluster c at byte c + c / 2. In both copies: 2 and 3 point at
  // each other, 9 points off the disk, the directory's only cluster 12 points at itself, and cluster 100,
  // the 87th of a long chain, points back to its 47th.
  for (const std::uint64_t fat : {512u, 512u + 9 * 512u}) {
    // Byte 3 is where entries 2 and 3 begin: 03 20 00 reads as 0x003 for cluster 2 and 0x002 for
    // cluster 3.
    patch(image, fat + 3, {0x03, 0x20, 0x00});
    // Byte 12 is where entry 8 begins. It keeps its link to 9, while entry 9 becomes 0xFEF, or
    // 4079, far above the disk's last cluster, 2848.
    patch(image, fat + 12, {0x09, 0xF0, 0xFE});
    // Entry 12 becomes 0x00C. The second byte also holds the low four bits of entry 13, so
    // PAD.DAT's entry changes too; the test does not read that file again.
    patch(image, fat + 18, {0x0C, 0x00});
    // Entry 100 becomes 0x03C, which is 60. The 6 in the second byte is the low digit of entry
    // 101, whose link to 102, or 0x066, stays as it was.
    patch(image, fat + 150, {0x3C, 0x60});
  }
  auto volume = mounted(image);
  ASSERT_TRUE(volume);
  // As large as LONG.DAT, so the read has to follow the whole chain. Stopping after the 100
  // clusters its size calls for would return wrong data instead of an error, so the loop itself
  // must be noticed.
  std::string buffer(51'200, '\0');
  const std::span<std::uint8_t> whole{reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()};
  for (const char* name : {"LOOP.DAT", "AWAY.DAT", "LONG.DAT"}) {
    SCOPED_TRACE(name);
    auto file = volume->open(name, true);
    ASSERT_TRUE(file);
    EXPECT_EQ(error_of((*file)->read(0, whole)), DosError::read_fault);
    // One byte at offset 0 touches just the first cluster, which is intact, yet the write is
    // refused. Cutting the file to nothing is refused too, as freeing a broken chain could release
    // clusters of other files.
    EXPECT_EQ(error_of((*file)->write(0, bytes("x"))), DosError::read_fault);
    EXPECT_EQ(error_of((*file)->resize(0)), DosError::read_fault);
  }
  // A directory entry records no size for a directory, so nothing but the chain says where it
  // ends.
  EXPECT_EQ(error_of(volume->list("DIR")), DosError::read_fault);
  EXPECT_EQ(error_of(volume->create("DIR\\X", 0)), DosError::read_fault);
  EXPECT_EQ(read_file(*volume, "GOOD.DAT"), "good");
  // Needs 40 new clusters of 512 bytes, which shows that allocation still works beside the broken
  // chains.
  write_file(*volume, "NEW.DAT", text_of_size(20'000));
  EXPECT_EQ(read_file(*volume, "NEW.DAT"), text_of_size(20'000));
}

// Visits everything a DOS program could reach on a volume, reading every file; depth-bounded, since a
// damaged directory may name one of its own ancestors.
void read_everything(Volume& volume, const std::string& directory, int depth) {
  // A directory that cannot be listed ends this branch. Errors are an accepted outcome everywhere
  // in this walk: what is tested is that each call returns.
  auto listing = volume.list(directory);
  if (!listing || depth > 8) return;
  for (const DirEntry& entry : *listing) {
    const std::string path = (directory.empty() ? "" : directory + "\\") + from_fcb_name(entry.name);
    if (entry.is_directory()) {
      read_everything(volume, path, depth + 1);
    } else if (auto file = volume.open(path, true)) {
      // The size comes from an entry that may be damaged and could claim almost 4 GB, so the
      // buffer is held to 1 MB.
      std::vector<std::uint8_t> buffer(std::min<std::uint32_t>((*file)->size(), 1 << 20));
      (void)(*file)->read(0, buffer);
      (void)(*file)->write((*file)->size(), bytes("tail"));
      (void)(*file)->close();
    }
  }
  (void)volume.create(directory.empty() ? "NEW.DAT" : directory + "\\NEW.DAT", 0);
  (void)volume.rename(directory.empty() ? "NEW.DAT" : directory + "\\NEW.DAT", "MOVED.DAT");
}

TEST_F(FatImage, RandomDamageToTheTablesAndDirectoriesGivesErrorsNeverACrashOrAHang) {
  const auto intact = folder / "intact.img";
  ASSERT_TRUE(make_blank_image(intact, DisketteSize::k360, 1, "DAMAGED"));
  {
    auto volume = mounted(intact);
    ASSERT_TRUE(volume);
    ASSERT_TRUE(volume->make_directory("SUB"));
    ASSERT_TRUE(volume->make_directory("SUB\\DEEP"));
    // The sizes run from 0 to 7700 bytes, so files without a cluster and chains of up to eight are
    // both there to be damaged.
    for (int i = 0; i < 12; ++i) write_file(*volume, "SUB\\F" + std::to_string(i), text_of_size(700 * i));
    write_file(*volume, "SUB\\DEEP\\LAST.TXT", text_of_size(5000));
    write_file(*volume, "ROOT.TXT", text_of_size(3000));
  }
  const std::string pristine = read_file(intact);
  // The boot record, both tables, the root and the first clusters, where the directories lie.
  constexpr std::size_t metadata = 6144 + 4 * 1024;
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    // Starts each round from the intact image, so neither the damage nor the writes of earlier
    // rounds add up.
    std::string damaged = pristine;
    // The seed is fixed and the new value is drawn before the position, an order the language
    // guarantees, so a failing round comes back the same on the next run.
    for (int i = 0; i < 12; ++i) damaged[random() % metadata] = static_cast<char>(random());
    const auto image = folder / "damaged.img";
    write_file(image, damaged);
    // Damage to the boot record may make the mount fail, which is a valid end to the round.
    // Otherwise the volume lives until this statement ends, before the next round writes the file
    // again.
    if (auto volume = open_fat_image(image)) read_everything(**volume, "", 0);
  }
}

}  // namespace
}  // namespace platform
