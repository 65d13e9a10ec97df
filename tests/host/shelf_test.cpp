/*
 * Checks how diskettes are found, put into drives, listed and ejected. A drive is a symbolic link
 * in the machine's folder that points to an image, and an empty drive has no link. insert_diskette
 * looks an image up by path, file name or label and sets the link; eject_diskette removes it and
 * leaves the image alone. The tests start with install.img in A: and B: empty, and read the links
 * back to see what happened.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/host_fault.h"
#include "host/shelf.h"
#include "machine_fixture.h"
#include "platform/disk/fat_volume.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class Shelf : public MachineFolder {
 protected:
  void SetUp() override {
    MachineFolder::SetUp();
    config = make();
    // This image's name and label agree, while pool3.img can be found as ~ZOLVE only through its
    // label, which has a run of blanks inside.
    ASSERT_TRUE(platform::make_blank_image(root / "shelf" / "payroll.img", platform::DisketteSize::k720, 7,
                                           "PAYROLL"));
    ASSERT_TRUE(platform::make_blank_image(root / "shelf" / "pool3.img", platform::DisketteSize::k720, 7,
                                           "~ZOLVE    3"));
  }
  // Both helpers resolve links, so a drive and a shelf path compare equal when they reach the same
  // file. The drive must hold a diskette, as the optional is dereferenced.
  fs::path in_drive(char drive) { return fs::weakly_canonical(*diskette_in(config, drive)); }
  fs::path on_shelf(const std::string& name) { return fs::weakly_canonical(root / "shelf" / name); }

  MachineConfig config;
};

TEST_F(Shelf, InsertTakesAPathANameOrALabel) {
  const fs::path outside = folder("elsewhere") / "old.img";
  fs::copy_file(root / "shelf" / "blank02.img", outside);
  // Case does not matter, and neither do blanks around a label or the length of a run inside it:
  // "~zolve 3" with one blank finds the label that has four.
  const struct {
    std::string image;
    fs::path lands;
  } cases[] = {
      {"blank03", on_shelf("blank03.img")},     {"BLANK04.IMG", on_shelf("blank04.img")},
      {"payroll", on_shelf("payroll.img")},  // the name, before the label
      {"Payroll.img", on_shelf("payroll.img")}, {"INSTALL", on_shelf("install.img")},  // the label
      {"~ZOLVE    3", on_shelf("pool3.img")},   {"~zolve 3", on_shelf("pool3.img")},   // blanks as typed
      {" ~Zolve  3 ", on_shelf("pool3.img")},   {outside.string(), fs::canonical(outside)},
  };
  // An image can be in one drive at a time, so with install.img left in A: the INSTALL case would
  // be refused for B:.
  eject_diskette(config, 'A');
  for (const auto& insert : cases) {
    insert_diskette(config, 'B', insert.image);
    EXPECT_EQ(in_drive('B'), insert.lands) << insert.image;
    EXPECT_FALSE(diskette_in(config, 'A')) << "A: changed by " << insert.image;
    eject_diskette(config, 'B');
  }
}

TEST_F(Shelf, InsertSaysWhatWentIntoWhichDrive) {
  EXPECT_EQ(insert_diskette(config, 'B', "~zolve 3"), "pool3.img (~ZOLVE    3) is in B:");
  EXPECT_EQ(insert_diskette(config, 'B', "blank01"), "blank01.img is in B:");
}

TEST_F(Shelf, FindsADisketteByItsLabel) {
  // With the file renamed, "payroll" matches no file name and can be found only as a label.
  fs::rename(root / "shelf" / "payroll.img", root / "shelf" / "disk7.img");
  insert_diskette(config, 'B', "payroll");
  EXPECT_EQ(in_drive('B'), on_shelf("disk7.img"));
  // The link is relative to the machine's folder, so it still holds when the whole folder is
  // moved.
  EXPECT_EQ(fs::read_symlink(root / "B"), fs::path("shelf/disk7.img"));
}

TEST_F(Shelf, EjectEmptiesTheDriveAndInsertReplacesItsDiskette) {
  insert_diskette(config, 'A', "blank05");
  EXPECT_EQ(in_drive('A'), on_shelf("blank05.img"));
  eject_diskette(config, 'A');
  EXPECT_FALSE(diskette_in(config, 'A'));
  // symlink_status looks at the link itself; a plain exists would follow it and also say false for
  // a link whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "A")));
  // Ejecting from an empty drive is no error.
  eject_diskette(config, 'A');
  EXPECT_TRUE(fs::exists(root / "shelf" / "blank05.img"));
}

TEST_F(Shelf, ListsEveryDisketteWithItsLabelAndDrive) {
  insert_diskette(config, 'B', "blank10");
  const std::string listing = shelf_listing(config);
  EXPECT_THAT(listing, HasSubstr("install.img   INSTALL      in A:\n"));
  EXPECT_THAT(listing, HasSubstr("payroll.img   PAYROLL\n"));
  EXPECT_THAT(listing, HasSubstr("blank01.img\n"));
  EXPECT_THAT(listing, HasSubstr("blank10.img                in B:\n"));
  // One line for each image and no heading: install, payroll, pool3 and blank01 to blank10 make
  // 13.
  EXPECT_EQ(std::ranges::count(listing, '\n'), 13);
}

TEST_F(Shelf, RefusesWhatCannotGoInADrive) {
  // A valid image, so that the place where it lies is the one reason to refuse it.
  fs::copy_file(root / "shelf" / "blank01.img", root / "C" / "INSIDE.IMG");
  write(scratch / "notes.txt", "not a diskette");
  for (const char* twin : {"twin1.img", "twin2.img"}) {
    // Two images share this label, so it names neither, and the insert is refused instead of
    // picking one.
    ASSERT_TRUE(platform::make_blank_image(root / "shelf" / twin, platform::DisketteSize::k360, 9, "TWINS"));
  }
  const struct {
    char drive;
    std::string image;
    std::string said;
  } cases[] = {
      {'B', (root / "C" / "INSIDE.IMG").string(), "lies in the folder of C:"},
      {'B', "install", "is in A: already"},
      {'B', "blank99", "no diskette blank99 on the shelf"},
      {'B', (scratch / "notes.txt").string(), "is not a FAT diskette image"},
      {'B', "twins", "several diskettes on the shelf have the label TWINS"},
  };
  for (const auto& refused : cases) {
    try {
      insert_diskette(config, refused.drive, refused.image);
      ADD_FAILURE() << "inserted " << refused.image;
    } catch (const HostFault& fault) {
      EXPECT_THAT(fault.what(), HasSubstr(refused.said)) << refused.image;
    }
    // A refused insert must leave the drive as it was, here empty.
    EXPECT_FALSE(diskette_in(config, 'B')) << refused.image;
  }
  EXPECT_THROW(drive_letter("C"), HostFault);
  EXPECT_EQ(drive_letter("a:"), 'A');
}

}  // namespace
}  // namespace host
