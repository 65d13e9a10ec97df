// One table of cases that every kind of volume must pass: what DOS sees must not depend on whether a
// drive is a Linux folder or a FAT image. Each case gets a fresh volume of about 1.44 MB.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/disk/fat_volume.h"
#include "platform/disk/folder_volume.h"
#include "volume_test_support.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace platform::testing;

// Both kinds of volume are made with this serial, and the media ID case expects to read it back.
constexpr std::uint32_t SERIAL = 0x1234ABCD;
// 2,880 sectors of 512 bytes. It limits the folder volume to the size of the diskette image, and
// the full-disk case uses it to stop a loop that never fills the disk.
constexpr std::uint64_t DISKETTE_BYTES = 1'474'560;

// One way to make an empty volume inside a scratch folder. The name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct VolumeKind {
  const char* name;
  std::function<std::unique_ptr<Volume>(const std::filesystem::path& scratch)> make;
};

const VolumeKind kinds[] = {
    {"Folder",
     [](const std::filesystem::path& scratch) {
       // The folder has to exist first, since opening a folder volume does not create it.
       std::filesystem::create_directory(scratch / "disk");
       FolderOptions options{scratch / "disk", 512, DISKETTE_BYTES, SERIAL};
       return std::move(open_folder_volume(options).value());
     }},
    {"FatImage",
     [](const std::filesystem::path& scratch) {
       const std::filesystem::path image = scratch / "diskette.img";
       // Likewise the blank image is written to disk before it is opened as a volume.
       EXPECT_TRUE(make_blank_image(image, DisketteSize::k1440, SERIAL));
       return std::move(open_fat_image(image).value());
     }},
};

// A case gets nothing but the volume, and its lambda captures nothing, so it can carry no state
// from one kind to the other. It returns void because the ASSERT macros leave with a bare return.
struct VolumeCase {
  const char* name;
  void (*run)(Volume& volume);
};

// An entry added here runs on both kinds without further work. Its name must be unique and fit for
// a test name, like those of the kinds.
const VolumeCase cases[] = {
    {"AFileReadsBackAsWritten",
     [](Volume& volume) {
       // 3,000 is no multiple of 512 (five sectors are 2,560), so a size rounded to whole sectors
       // would be caught.
       const std::string contents = text_of_size(3000);
       write_file(volume, "REPORT.TXT", contents);
       EXPECT_EQ(read_file(volume, "REPORT.TXT"), contents);
       const auto entry = volume.stat("REPORT.TXT");
       ASSERT_TRUE(entry);
       EXPECT_EQ(entry->size, 3000u);
       EXPECT_EQ(entry->attributes, ATTR_ARCHIVE);
       EXPECT_THAT(names_in(volume, ""), ElementsAre("REPORT.TXT"));
     }},

    {"CreatingOverAFileEmptiesIt",
     [](Volume& volume) {
       write_file(volume, "LEDGER.DAT", text_of_size(5000));
       // The second text is much shorter than the first, so any part of the old file left behind
       // would show up when it is read.
       write_file(volume, "LEDGER.DAT", "new");
       EXPECT_EQ(read_file(volume, "LEDGER.DAT"), "new");
       EXPECT_THAT(names_in(volume, ""), ElementsAre("LEDGER.DAT"));
     }},

    {"WritingPastTheEndFillsTheGapWithZeros",
     [](Volume& volume) {
       write_file(volume, "GAP.DAT", "ab");
       auto file = volume.open("GAP.DAT", true);
       ASSERT_TRUE(file);
       // The file is 2 bytes long and the write starts at 10, so bytes 2 to 9 become zeros and the
       // size becomes 11.
       EXPECT_EQ((*file)->write(10, bytes("z")), 1u);
       EXPECT_EQ((*file)->size(), 11u);
       // Cutting to 4 drops the "z", and growing to 6 must add zeros again. The result is "ab" and
       // four zeros; its length is given as 6 because the text would otherwise end at the first
       // zero.
       ASSERT_TRUE((*file)->resize(4));
       ASSERT_TRUE((*file)->resize(6));
       ASSERT_TRUE((*file)->close());
       EXPECT_EQ(read_file(volume, "GAP.DAT"), std::string("ab\0\0\0\0", 6));
     }},

    {"ReadingAtTheEndGivesNoBytes",
     [](Volume& volume) {
       write_file(volume, "SHORT.TXT", "abc");
       auto file = volume.open("SHORT.TXT", false);
       ASSERT_TRUE(file);
       std::uint8_t buffer[8];
       // A read at the end is a success with 0 bytes. From position 1 only 2 of the 3 bytes are
       // left, so 2 are read although the buffer holds 8.
       EXPECT_EQ((*file)->read(3, buffer), 0u);
       EXPECT_EQ((*file)->read(1, buffer), 2u);
       // The file was opened with false, that is, for reading only, so the handle refuses the
       // write even though the file itself is not read-only.
       EXPECT_EQ(error_of((*file)->write(0, bytes("x"))), DosError::access_denied);
     }},

    {"DateTimeZeroIsKeptThroughLaterWrites",
     [](Volume& volume) {
       auto file = volume.create("STUB.DAT", 0);
       ASSERT_TRUE(file);
       ASSERT_TRUE((*file)->set_datetime(DosDateTime{0}));
       EXPECT_EQ((*file)->datetime(), DosDateTime{0});
       // The write comes after the date is set; neither it nor the close may put the current time
       // in place of the zero.
       ASSERT_TRUE((*file)->write(0, bytes("later")));
       ASSERT_TRUE((*file)->close());
       EXPECT_EQ(volume.stat("STUB.DAT")->datetime, DosDateTime{0});
       EXPECT_EQ((*volume.open("STUB.DAT", false))->datetime(), DosDateTime{0});
     }},

    {"ADateTimeSetIsTheOneListed",
     [](Volume& volume) {
       // The seconds are even because DOS keeps them in steps of two; an odd number could not come
       // back unchanged.
       const DosDateTime when = DosDateTime::from_parts(2001, 2, 3, 4, 5, 6);
       auto file = volume.create("DATED.TXT", 0);
       ASSERT_TRUE(file);
       ASSERT_TRUE((*file)->set_datetime(when));
       ASSERT_TRUE((*file)->close());
       EXPECT_EQ(volume.stat("DATED.TXT")->datetime, when);
       // The volume starts empty, so the first entry of the listing is this file.
       EXPECT_EQ((*volume.list(""))[0].datetime, when);
     }},

    {"AttributesAreKeptAndReadOnlyRefusesChange",
     [](Volume& volume) {
       write_file(volume, "KEEP.SYS", "system");
       const std::uint8_t all = ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;
       ASSERT_TRUE(volume.set_attributes("KEEP.SYS", all));
       EXPECT_EQ(volume.stat("KEEP.SYS")->attributes, all);
       EXPECT_EQ((*volume.list(""))[0].attributes, all);
       // Opening for writing, creating over and removing are each refused, while reading still
       // works.
       EXPECT_EQ(error_of(volume.open("KEEP.SYS", true)), DosError::access_denied);
       EXPECT_EQ(error_of(volume.create("KEEP.SYS", 0)), DosError::access_denied);
       EXPECT_EQ(error_of(volume.remove("KEEP.SYS")), DosError::access_denied);
       EXPECT_EQ(read_file(volume, "KEEP.SYS"), "system");

       // Changing the attributes is still allowed on a read-only file; without that it could never
       // be made writable again.
       ASSERT_TRUE(volume.set_attributes("KEEP.SYS", 0));
       EXPECT_EQ(volume.stat("KEEP.SYS")->attributes, 0);
       auto file = volume.open("KEEP.SYS", true);
       ASSERT_TRUE(file);
       ASSERT_TRUE((*file)->write(0, bytes("S")));
       ASSERT_TRUE((*file)->close());
       EXPECT_EQ(volume.stat("KEEP.SYS")->attributes, ATTR_ARCHIVE) << "a write marks the file for backup";
     }},

    {"ACreatedFileTakesTheAttributesAskedFor",
     [](Volume& volume) {
       write_file(volume, "HIDDEN.DAT", "x", ATTR_HIDDEN | ATTR_READ_ONLY);
       // ATTR_ARCHIVE was not asked for but is added, as for any file just created.
       EXPECT_EQ(volume.stat("HIDDEN.DAT")->attributes, ATTR_HIDDEN | ATTR_READ_ONLY | ATTR_ARCHIVE);
       // The volume lists hidden files as well, so leaving them out is up to whoever asks for the
       // listing.
       EXPECT_THAT(names_in(volume, ""), ElementsAre("HIDDEN.DAT"));
     }},

    {"MissingNamesGiveFileOrPathNotFound",
     [](Volume& volume) {
       write_file(volume, "THERE.TXT", "x");
       EXPECT_EQ(error_of(volume.open("NONE.TXT", false)), DosError::file_not_found);
       EXPECT_EQ(error_of(volume.stat("NONE.TXT")), DosError::file_not_found);
       EXPECT_EQ(error_of(volume.remove("NONE.TXT")), DosError::file_not_found);
       EXPECT_EQ(error_of(volume.rename("NONE.TXT", "B.TXT")), DosError::file_not_found);
       EXPECT_EQ(error_of(volume.set_attributes("NONE.TXT", 0)), DosError::file_not_found);
       // From here on it is a directory on the way that is missing, or that turns out to be a
       // file, as with THERE.TXT\A.TXT. list and remove_directory take their whole path as a
       // directory, so they give path_not_found even for a single name.
       EXPECT_EQ(error_of(volume.open("NODIR\\A.TXT", false)), DosError::path_not_found);
       EXPECT_EQ(error_of(volume.create("NODIR\\A.TXT", 0)), DosError::path_not_found);
       EXPECT_EQ(error_of(volume.open("THERE.TXT\\A.TXT", false)), DosError::path_not_found);
       EXPECT_EQ(error_of(volume.list("NODIR")), DosError::path_not_found);
       EXPECT_EQ(error_of(volume.list("THERE.TXT")), DosError::path_not_found);
       EXPECT_EQ(error_of(volume.remove_directory("NODIR")), DosError::path_not_found);
       EXPECT_EQ(error_of(volume.remove_directory("THERE.TXT")), DosError::path_not_found);
       EXPECT_EQ(error_of(volume.make_directory("NODIR\\SUB")), DosError::path_not_found);
       // The source exists, so the error can come only from the missing directory in the new name.
       EXPECT_EQ(error_of(volume.rename("THERE.TXT", "NODIR\\THERE.TXT")), DosError::path_not_found);
       EXPECT_THAT(names_in(volume, ""), ElementsAre("THERE.TXT"));
     }},

    {"BadNamesAreRefusedAndChangeNothing",
     [](Volume& volume) {
       ASSERT_TRUE(volume.make_directory("SUB"));
       write_file(volume, "SUB\\INSIDE.TXT", "kept");
       // A name that no file could have is not found when looked up, and a bad path when it would be
       // made; a bad directory on the way is a bad path to both.
       const DosError file = DosError::file_not_found, path = DosError::path_not_found;
       // The second value is the answer to open and remove. A/B.TXT is one bad name, since only
       // the backslash separates, and gives file; in ..\OUT.TXT the last name is good but the
       // directory before it is not, which gives path. The name with a zero byte gets its length,
       // 7, or it would end after the A.
       const std::pair<std::string, DosError> bad[] = {
           {"..", file},
           {".", file},
           {"SUB\\.", file},
           {"SUB\\", file},
           {"A/B.TXT", file},
           {"*.TXT", file},
           {"A?.TXT", file},
           {"TOOLONGNAME.TXT", file},
           {"A.TXTX", file},
           {"A B.TXT", file},
           {"A.B.C", file},
           {std::string("A\0B.TXT", 7), file},
           {"..\\OUT.TXT", path},
           {"..\\/OUT.TXT", path},
           {"SUB\\..\\..\\OUT.TXT", path},
           {"SUB\\\\A.TXT", path},
       };
       for (const auto& [name, looked_up] : bad) {
         // Puts the name into each failure message, since the same checks run for every entry.
         SCOPED_TRACE(name);
         EXPECT_EQ(error_of(volume.create(name, 0)), path);
         EXPECT_EQ(error_of(volume.make_directory(name)), path);
         // The source is a real file, so the refusal is due to the new name, and the file must
         // still be in its place after the loop.
         EXPECT_EQ(error_of(volume.rename("SUB\\INSIDE.TXT", name)), path);
         EXPECT_EQ(error_of(volume.remove_directory(name)), path);
         EXPECT_EQ(error_of(volume.open(name, false)), looked_up);
         EXPECT_EQ(error_of(volume.remove(name)), looked_up);
       }
       EXPECT_THAT(names_in(volume, ""), ElementsAre("SUB"));
       EXPECT_EQ(read_file(volume, "SUB\\INSIDE.TXT"), "kept");
     }},

    {"ADirectoryMustBeEmptyToBeRemoved",
     [](Volume& volume) {
       ASSERT_TRUE(volume.make_directory("SUB"));
       // A name already taken by a directory gives access_denied, not a "not found" error, to each
       // of these calls.
       EXPECT_EQ(error_of(volume.make_directory("SUB")), DosError::access_denied);
       EXPECT_EQ(error_of(volume.create("SUB", 0)), DosError::access_denied);
       EXPECT_EQ(error_of(volume.open("SUB", false)), DosError::access_denied);
       EXPECT_EQ(error_of(volume.remove("SUB")), DosError::access_denied);
       EXPECT_EQ(volume.stat("SUB")->attributes, ATTR_DIRECTORY);
       // The same file name is used inside and outside the directory, so a call that loses the
       // directory part of its path would hit the wrong file and be caught at the end.
       write_file(volume, "SUB\\FILE.TXT", "inside");
       write_file(volume, "FILE.TXT", "outside");
       EXPECT_EQ(error_of(volume.make_directory("FILE.TXT")), DosError::access_denied);
       EXPECT_THAT(names_in(volume, "SUB"), ElementsAre("FILE.TXT"));
       EXPECT_EQ(error_of(volume.remove_directory("SUB")), DosError::access_denied);
       EXPECT_EQ(read_file(volume, "SUB\\FILE.TXT"), "inside");
       ASSERT_TRUE(volume.remove("SUB\\FILE.TXT"));
       // A FAT directory holds entries for itself and its parent. They must neither be listed nor
       // keep the directory from counting as empty.
       EXPECT_THAT(names_in(volume, "SUB"), IsEmpty());
       ASSERT_TRUE(volume.remove_directory("SUB"));
       EXPECT_EQ(error_of(volume.stat("SUB")), DosError::file_not_found);
       EXPECT_EQ(read_file(volume, "FILE.TXT"), "outside");
     }},

    {"RenameMovesButNeverReplaces",
     [](Volume& volume) {
       write_file(volume, "FIRST.TXT", "first");
       write_file(volume, "SECOND.TXT", "second");
       EXPECT_EQ(error_of(volume.rename("FIRST.TXT", "SECOND.TXT")), DosError::access_denied);
       // Even a rename to its own name is refused, because the new name already exists.
       EXPECT_EQ(error_of(volume.rename("FIRST.TXT", "FIRST.TXT")), DosError::access_denied);
       EXPECT_EQ(read_file(volume, "FIRST.TXT"), "first");
       EXPECT_EQ(read_file(volume, "SECOND.TXT"), "second");

       ASSERT_TRUE(volume.make_directory("SUB"));
       // A new name in another directory moves the file, and renaming the directory next takes the
       // file along.
       ASSERT_TRUE(volume.rename("FIRST.TXT", "SUB\\MOVED.TXT"));
       ASSERT_TRUE(volume.rename("SUB", "NEWSUB"));
       EXPECT_EQ(read_file(volume, "NEWSUB\\MOVED.TXT"), "first");
       ASSERT_TRUE(volume.make_directory("NEWSUB\\INNER"));
       // Were this allowed, NEWSUB would hang below its own subdirectory and no path from the root
       // would reach either.
       EXPECT_EQ(error_of(volume.rename("NEWSUB", "NEWSUB\\INNER\\LOOP")), DosError::access_denied)
           << "a directory cannot move into itself";
       // The names are sorted because the two kinds may list them in different orders.
       EXPECT_THAT(sorted(names_in(volume, "")), ElementsAre("NEWSUB", "SECOND.TXT"));
       EXPECT_THAT(sorted(names_in(volume, "NEWSUB")), ElementsAre("INNER", "MOVED.TXT"));
     }},

    {"AReadOnlyFileCanBeRenamed",
     [](Volume& volume) {
       write_file(volume, "OLD.TXT", "text", ATTR_READ_ONLY);
       // Read-only protects the contents and keeps the file from being removed, but not from
       // getting a new name.
       ASSERT_TRUE(volume.rename("OLD.TXT", "NEW.TXT"));
       EXPECT_EQ(read_file(volume, "NEW.TXT"), "text");
       EXPECT_EQ(volume.stat("NEW.TXT")->attributes, ATTR_READ_ONLY | ATTR_ARCHIVE);
     }},

    {"TheListingStaysRightThroughRenamesAndDeletes",
     [](Volume& volume) {
       std::vector<std::string> expected;
       for (int i = 0; i < 40; ++i) {
         // The names run from F100.DAT to F139.DAT. Each file holds its own first name, so its
         // contents tell later which file it was, whatever it is called by then.
         std::string name = std::to_string(100 + i);
         name.insert(0, 1, 'F').append(".DAT");
         write_file(volume, name, name);
       }
       // Walk the listing and change the directory under the walk, as a DEL *.* with renames would.
       const std::vector<DirEntry> walked = *volume.list("");
       // The walk goes over a copy of the listing taken before any change, so each of the 40 files
       // comes up once and a renamed one does not come up again.
       for (const DirEntry& entry : walked) {
         const std::string name = from_fcb_name(entry.name);
         const int number = std::stoi(name.substr(1, 3));
         // The number's remainder picks the fate: F102.DAT is removed, F100.DAT becomes G100.DAT
         // and F101.DAT stays. That makes 13 removed, 14 renamed and 13 kept.
         if (number % 3 == 0) {
           ASSERT_TRUE(volume.remove(name));
         } else if (number % 3 == 1) {
           std::string renamed = name;
           renamed[0] = 'G';
           ASSERT_TRUE(volume.rename(name, renamed));
           expected.push_back(renamed);
         } else {
           expected.push_back(name);
         }
       }
       // A file made after the deletions must appear beside the 27 that are left, without bringing
       // a removed name back.
       write_file(volume, "LAST.DAT", "x");
       expected.push_back("LAST.DAT");
       EXPECT_EQ(sorted(names_in(volume, "")), sorted(expected));
       const auto listing = *volume.list("");
       // Here the names are compared unsorted, because two listings with no change between them
       // must agree in order too.
       EXPECT_EQ(names_in(volume, ""), names_in(volume, "")) << "the order is stable";
       for (const DirEntry& entry : listing) {
         const std::string name = from_fcb_name(entry.name);
         if (name != "LAST.DAT") {
           std::string original = name;
           // Kept and renamed files differ only in the first letter, so putting the F back gives
           // the text the file was written with.
           original[0] = 'F';
           EXPECT_EQ(read_file(volume, name), original);
         }
       }
     }},

    {"FreeSpaceFallsByWholeClusters",
     [](Volume& volume) {
       const VolumeGeometry before = volume.geometry();
       ASSERT_GT(before.bytes_per_cluster, 0u);
       ASSERT_LE(before.free_clusters, before.total_clusters);
       EXPECT_EQ(before.bytes_per_cluster,
                 std::uint32_t{before.bytes_per_sector} * before.sectors_per_cluster);
       // A single byte takes a whole cluster. The next file is one byte longer than a cluster and
       // takes two, which makes three in all.
       write_file(volume, "ONE.DAT", "1");
       EXPECT_EQ(volume.geometry().free_clusters, before.free_clusters - 1);
       write_file(volume, "TWO.DAT", text_of_size(before.bytes_per_cluster + 1));
       EXPECT_EQ(volume.geometry().free_clusters, before.free_clusters - 3);
       ASSERT_TRUE(volume.remove("ONE.DAT"));
       ASSERT_TRUE(volume.remove("TWO.DAT"));
       // Removing both files must give back all three clusters, with none lost to the directory.
       EXPECT_EQ(volume.geometry().free_clusters, before.free_clusters);
     }},

    {"AFullDiskIsAShortWriteAndLosesNothing",
     [](Volume& volume) {
       write_file(volume, "EARLIER.TXT", "earlier");
       const VolumeGeometry before = volume.geometry();
       const std::uint64_t room = std::uint64_t{before.free_clusters} * before.bytes_per_cluster;
       const std::string chunk = text_of_size(65536);
       auto file = volume.create("BIG.DAT", 0);
       ASSERT_TRUE(file);
       std::uint64_t total = 0;
       for (;;) {
         // Each chunk goes in where the last one ended. When the disk fills up, the write succeeds
         // with fewer bytes than asked for, and that ends the loop.
         auto written = (*file)->write(static_cast<std::uint32_t>(total), bytes(chunk));
         ASSERT_TRUE(written) << "a full disk is not an error";
         total += *written;
         if (*written < chunk.size()) break;
         // Ends the case if the volume keeps taking data far beyond its size, which would
         // otherwise loop without end.
         ASSERT_LT(total, 4 * DISKETTE_BYTES);
       }
       // The last write must use the room down to the final byte, not give up because the whole
       // chunk does not fit.
       EXPECT_EQ(total, room);
       EXPECT_EQ((*file)->write(static_cast<std::uint32_t>(total), bytes("more")), 0u);
       ASSERT_TRUE((*file)->close());
       EXPECT_EQ(volume.geometry().free_clusters, 0u);
       EXPECT_EQ(volume.stat("BIG.DAT")->size, total);
       EXPECT_EQ(read_file(volume, "EARLIER.TXT"), "earlier");
       const std::string big = read_file(volume, "BIG.DAT");
       // The file is the same chunk over and over, so the byte at position p is the chunk's byte p
       // % 65,536. With a total of 1,024,000 the last 100 bytes start at 40,860 in the chunk. They
       // never run over its end, because the total is a whole number of clusters.
       EXPECT_EQ(big.substr(big.size() - 100), chunk.substr((total - 100) % chunk.size(), 100));
       ASSERT_TRUE(volume.remove("BIG.DAT"));
       EXPECT_EQ(volume.geometry().free_clusters, before.free_clusters);
     }},

    {"TheVolumeLabelEntryIsNotAFile",
     [](Volume& volume) {
       EXPECT_EQ(volume.volume_label(), std::nullopt);
       Chars<11> label;
       label.assign("~ZOLVE    1");
       ASSERT_TRUE(volume.set_volume_label(label));
       EXPECT_EQ(volume.volume_label(), label);
       // On a FAT disk the label is itself an entry in the root directory, and it must not turn up
       // as a file.
       EXPECT_THAT(names_in(volume, ""), IsEmpty());
       // Setting no value removes the label, which brings back the state of a new volume.
       ASSERT_TRUE(volume.set_volume_label(std::nullopt));
       EXPECT_EQ(volume.volume_label(), std::nullopt);
     }},

    {"TheMediaIdCarriesSerialAndLabel",
     [](Volume& volume) {
       EXPECT_EQ(volume.media_id()->serial, SERIAL);
       Chars<11> label;
       label.assign("~ZOLVE   12");
       ASSERT_TRUE(volume.set_media_id(0x0BADF00D, label));
       EXPECT_EQ(volume.media_id()->serial, 0x0BADF00Du);
       EXPECT_EQ(volume.media_id()->label, label);
       // Only the first three letters are compared, since the kinds of volume need not name the
       // same sort of FAT.
       EXPECT_EQ(volume.media_id()->file_system.view().substr(0, 3), "FAT");
     }},

    {"ADirectorysChangeNumberMovesWithEachChangeOfItsEntriesAndOnlyThen",
     [](Volume& volume) {
       ASSERT_TRUE(volume.make_directory("SUB"));
       write_file(volume, "SUB\\A.TXT", "a");
       // The starting number is taken after the directory has its file, so that listing, stat and
       // reading can be shown to leave it alone.
       std::uint64_t last = volume.changes("SUB").value();
       (void)volume.list("SUB");
       (void)volume.stat("SUB\\A.TXT");
       EXPECT_EQ(read_file(volume, "SUB\\A.TXT"), "a");
       EXPECT_EQ(volume.changes("SUB").value(), last) << "looking changes nothing";
       // The order matters: the rename needs the B.TXT that the first step made, and the removal
       // needs the C.TXT that the rename left. Each step gives true on success, and a handle from
       // create is dropped at once.
       const std::pair<const char*, std::function<bool()>> steps[] = {
           {"create", [&] { return bool(volume.create("SUB\\B.TXT", 0)); }},
           {"attributes", [&] { return bool(volume.set_attributes("SUB\\A.TXT", ATTR_HIDDEN)); }},
           {"empty by creating over", [&] { return bool(volume.create("SUB\\A.TXT", ATTR_HIDDEN)); }},
           {"rename", [&] { return bool(volume.rename("SUB\\B.TXT", "SUB\\C.TXT")); }},
           {"remove", [&] { return bool(volume.remove("SUB\\C.TXT")); }},
           {"directory", [&] { return bool(volume.make_directory("SUB\\INNER")); }},
       };
       for (const auto& [what, step] : steps) {
         ASSERT_TRUE(step()) << what;
         const std::uint64_t now = volume.changes("SUB").value();
         // The number has to differ from the one before; nothing here asks that it grow. It is
         // compared after each step, so one change cannot stand in for another.
         EXPECT_NE(now, last) << what;
         last = now;
       }
       EXPECT_EQ(error_of(volume.changes("NONE")), DosError::path_not_found);
     }},

    {"ACommittedFileIsComplete",
     [](Volume& volume) {
       auto file = volume.create("SAFE.DAT", 0);
       ASSERT_TRUE(file);
       ASSERT_TRUE((*file)->write(0, bytes("safe")));
       EXPECT_TRUE((*file)->commit());
       // The first handle is still open here, so both the data and the new size must have been
       // passed on by commit and not left for close.
       EXPECT_EQ(read_file(volume, "SAFE.DAT"), "safe") << "seen through a second handle";
       EXPECT_TRUE((*file)->close());
     }},
};

// GoogleTest finds this by the type of its argument, so it has to stay in the same namespace as
// VolumeKind. Without it a failure would print the raw bytes of the struct.
void PrintTo(const VolumeKind& kind, std::ostream* out) {
  *out << kind.name;
}
void PrintTo(const VolumeCase& volume_case, std::ostream* out) {
  *out << volume_case.name;
}

// GoogleTest makes a new object for every pair of kind and case, so each run has its own scratch
// folder. The order in the tuple must match that of Combine below.
class VolumeCases : public ::testing::TestWithParam<std::tuple<VolumeKind, VolumeCase>> {
 protected:
  // By now the volume, a local of the test body, is gone and its files are closed, so the folder
  // can be deleted.
  void TearDown() override { std::filesystem::remove_all(scratch_); }
  std::filesystem::path scratch_ = scratch_folder();
};

// The one body behind all the tests: the kind makes a volume in the scratch folder, and the case
// does its checks on it. A null volume stops the test before it is used.
TEST_P(VolumeCases, Behave) {
  const auto& [kind, volume_case] = GetParam();
  std::unique_ptr<Volume> volume = kind.make(scratch_);
  ASSERT_TRUE(volume);
  volume_case.run(*volume);
}

// Combine pairs each kind with each case. The last argument names the pair, as in
// Folder_AFileReadsBackAsWritten, so a failure tells which kind broke which rule and a filter can
// pick out one of them.
INSTANTIATE_TEST_SUITE_P(BothVolumes, VolumeCases,
                         ::testing::Combine(::testing::ValuesIn(kinds), ::testing::ValuesIn(cases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace platform
