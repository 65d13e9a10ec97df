// The file list: which entries each record kind lists, their order, the ".." entry, the counts, the
// columns and their hints, what each column draws, the DOS values, Enter, the first-letter search and the
// File Details' texts.

#include <gmock/gmock.h>

#include "browser_fixture.h"

namespace browser_testing {
namespace {

using browser::ChildWindow;
using browser::FileOptions;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A packed DOS date and time: 15 years after 1980, month 6, day 1, hour 12, shown as "06-01-1995
// 12:00:00 PM".
constexpr std::uint32_t JUNE_1995 = (15u << 25) | (6u << 21) | (1u << 16) | (12u << 11);

// A ZLVDT other than 0 is what makes a file count as Zolved-Out. The flags are left alone, so a
// file marked ZLVNOZLV can be Zolved-Out too.
TCatRec zolved_out(TCatRec record) {
  record.ZLVDT = JUNE_1995;
  return record;
}

// Sets the size and date held in the record. They are what the list shows for a Zolved-Out file;
// for other files the values found on the disk take their place.
TCatRec sized(TCatRec record, std::int32_t size, std::uint32_t date = JUNE_1995) {
  record.DOSSIZE = static_cast<std::uint32_t>(size);
  record.DOSDT = date;
  return record;
}

TCatRec with_accwho(TCatRec record, std::string_view accwho) {
  record.ACCWHO.assign(accwho);
  return record;
}

// Fixture for the list's tests. Directory numbers are given by hand, so an entry belongs to a
// directory when its parent argument equals that directory's number.
class FileList : public BrowserMachine {
 protected:
  // One directory of every kind of entry.
  void start_mixed() {
    start({directory(0, "DIR", 1), file(1, "IN.TXT"), zolved_out(file(1, "OUT.TXT")),
           file(1, "NOZ.TXT", formats::ZLVNOZLV), zolved_out(file(1, "NOZOUT.TXT", formats::ZLVNOZLV)),
           file(1, "DEL.TXT", formats::CAT_DELETED), directory(1, "SUBD", 2),
           directory(1, "DELD", 3, formats::CAT_DELETED)});
  }
  // The defaults turn on all seven field bits and sort by name, ascending. The mask of record
  // kinds has no default, so each call states it.
  static void show(ChildWindow& window, std::uint16_t records, std::uint16_t fields = 127,
                   std::uint8_t order = 0, std::uint8_t sequence = 0) {
    window.apply_file_options(FileOptions{records, fields, order, sequence});
  }
};

TEST_F(FileList, EachRecordKindListsItsEntriesAndAnyOneKindSuffices) {
  start_mixed();
  struct Case {
    std::uint16_t records;
    std::vector<std::string> names;
  };
  // A live file is listed when at least one of its kinds is on. IN.TXT is in and Zolveable, so 01h
  // or 04h lists it; NOZOUT.TXT is out and not Zolveable, so 02h or 08h does. Being deleted
  // outranks these: DEL.TXT appears only with 20h, while DELD appears with 10h as well because it
  // is also a directory. 63 turns on all six.
  const std::vector<Case> cases = {
      {63, {"..", "DEL.TXT", "DELD", "IN.TXT", "NOZ.TXT", "NOZOUT.TXT", "OUT.TXT", "SUBD"}},
      {0x20, {"..", "DEL.TXT", "DELD"}},  // only the deleted ones; a deleted directory without "Directories"
      {0x10, {"..", "DELD", "SUBD"}},
      {0x01, {"..", "IN.TXT", "NOZ.TXT"}},
      {0x02, {"..", "NOZOUT.TXT", "OUT.TXT"}},
      {0x04, {"..", "IN.TXT", "OUT.TXT"}},  // Zolved-Out but Zolveable: listed although 02h is off
      {0x08, {"..", "NOZ.TXT", "NOZOUT.TXT"}},
      {0x00, {".."}},
  };
  with_window("C:\\DIR\\*.*", [&](ChildWindow& window) {
    for (const Case& c : cases) {
      show(window, c.records);
      EXPECT_THAT(file_names(window), ElementsAreArray(c.names)) << c.records;
      EXPECT_EQ(window.FileCount, c.names.size() - 1) << "the \"..\" entry is not counted";
    }
  });
}

TEST_F(FileList, TheRootHasNoParentEntryAndEqualKeysKeepTheSortTreesOrder) {
  start({file(0, "B.TXT"), file(0, "A.TXT"), file(0, "C.DOC"), sized(zolved_out(file(0, "D.BIG")), 900),
         sized(zolved_out(file(0, "E.BIG")), 900)});
  struct Case {
    std::uint8_t order, sequence;
    std::vector<std::string> names;
  };
  // In each pair, sequence 1 is the exact reverse of sequence 0, ties included. By size (order 5)
  // A, B and C tie at 0 and D and E at 900. Ascending, each tie runs backwards by name: C, B, A,
  // then E, D.
  const std::vector<Case> cases = {
      {0, 0, {"A.TXT", "B.TXT", "C.DOC", "D.BIG", "E.BIG"}},
      {0, 1, {"E.BIG", "D.BIG", "C.DOC", "B.TXT", "A.TXT"}},
      {1, 0, {"E.BIG", "D.BIG", "C.DOC", "B.TXT", "A.TXT"}},  // equal extensions: descending names
      {1, 1, {"A.TXT", "B.TXT", "C.DOC", "D.BIG", "E.BIG"}},
      {5, 0, {"C.DOC", "B.TXT", "A.TXT", "E.BIG", "D.BIG"}},
      {5, 1, {"D.BIG", "E.BIG", "A.TXT", "B.TXT", "C.DOC"}},
  };
  with_window("C:\\*.*", [&](ChildWindow& window) {
    // A, B and C are on the disk's list but not on the disk: their DOS size was fetched as 0.
    for (const Case& c : cases) {
      show(window, 63, 0x1F, c.order, c.sequence);
      EXPECT_THAT(file_names(window), ElementsAreArray(c.names)) << int(c.order) << "/" << int(c.sequence);
    }
  });
}

TEST_F(FileList, ColumnsFollowTheFieldsAndHintsNameTheColumnUnderTheMouse) {
  start({file(0, "LONGNAME.TXT")});
  with_window("C:\\*.*", [&](ChildWindow& window) {
    // A reference, so the checks after each later show() read the new layout.
    const browser::TColumnLayout& l = window.Layout;
    // 8 pixels a character: widest name "LONGNAMETXT", a blank ACCWHO, "12-31-2999 11:59:59 PM".
    EXPECT_EQ(l.BlankW, 16);
    // "LONGNAMETXT" is 11 characters or 88 pixels, with 8 more for one further character and 16
    // for BlankW: 112. The name starts at 16, so the next column starts at 128.
    EXPECT_EQ(l.NameW, 8 + 88 + 16);
    EXPECT_EQ(l.DateW, 22 * 8 + 16);
    EXPECT_EQ(l.SizeW, 80 + 16);
    EXPECT_EQ(l.CellW, 16);
    // Each column starts where the one before it ends. After AccWhoW come two dates of 192, a size
    // of 96 and a last date of 192, which gives the offsets 192, 384, 480 and 672.
    EXPECT_THAT((std::vector<int>{l.NameX, l.AccWhoX, l.AccDateX, l.ZlvDateX, l.SizeX, l.DateX, l.EndX}),
                ElementsAre(16, 128, 128 + l.AccWhoW, 128 + l.AccWhoW + 192, 128 + l.AccWhoW + 384,
                            128 + l.AccWhoW + 480, 128 + l.AccWhoW + 672));
    struct Hint {
      int x;
      std::optional<std::string> text;
    };
    // A column's first pixel already belongs to it, and EndX is the first position past the last
    // column, so it has no hint.
    for (const Hint& h : std::vector<Hint>{{0, "File Attribute"},
                                           {l.NameX, "File Name"},
                                           {l.AccDateX, "Last Access Date"},
                                           {l.ZlvDateX, "Zolved Out Date"},
                                           {l.SizeX, "Dos Size, or Size if ZolvedIn"},
                                           {l.DateX, "Dos Date, or Date if ZolvedIn"},
                                           {l.EndX, std::nullopt}})
      EXPECT_EQ(window.file_hint(h.x, 2000), h.text) << h.x;
    EXPECT_EQ(window.file_hint(l.NameX, l.NameX - 1), std::nullopt) << "beyond the list's width";

    // A column whose fields are all off takes no width, so its start falls together with that of
    // the next one. The hint names only the fields that are on.
    show(window, 63, browser::FIELD_DOS_SIZE);
    EXPECT_EQ(l.AccDateX, l.AccWhoX);
    EXPECT_EQ(l.DateX, l.SizeX + l.SizeW);
    EXPECT_EQ(l.EndX, l.DateX);
    EXPECT_EQ(window.file_hint(l.SizeX, 2000), "Dos Size");
    show(window, 63, browser::FIELD_SIZE_IF_IN | browser::FIELD_DATE_IF_IN);
    EXPECT_EQ(window.file_hint(l.SizeX, 2000), "Size if ZolvedIn");
    EXPECT_EQ(window.file_hint(l.DateX, 2000), "Date if ZolvedIn");
    window.Hints = false;
    EXPECT_EQ(window.file_hint(l.NameX, 2000), std::nullopt);
  });
}

// Names sort BAD.TXT before OUT.TXT, so entry 1 is the Zolved-Out file in both drawings.
TEST_F(FileList, AZolvedOutFileWithOnlyTheDosSizeShownLeavesTheSizeEmptyAndItsDateAtDateX) {
  start({sized(zolved_out(file(0, "OUT.TXT")), 1234),
         sized(file(0, "BAD.TXT", formats::ZLVNOZLV), 5, 0x00001000)});
  with_window("C:\\*.*", [&](ChildWindow& window) {
    // The DOS size applies to files on the disk and the "if ZolvedIn" fields to Zolved-Out ones.
    // OUT.TXT therefore has no size text here, yet its date keeps its own column instead of moving
    // left.
    show(window, 63, browser::FIELD_DOS_SIZE | browser::FIELD_DATE_IF_IN);
    FakeCanvas canvas;
    window.drawent(canvas, {0, 0, 900, 16}, browser::NORMAL_PICTURE, 1, window.Layout);
    ASSERT_THAT(canvas.bitmaps(), ElementsAre("infout"));
    ASSERT_THAT(canvas.texts(), ElementsAre("OUT.TXT", "06-01-1995 12:00:00 PM"));
    // Each column is drawn 2 pixels into its place, past the gap after the bitmap.
    EXPECT_EQ(canvas.drawn.back().x, window.Layout.DateX + 2);

    show(window, 63, browser::FIELD_SIZE_IF_IN | browser::FIELD_DATE_IF_IN);
    canvas.drawn.clear();
    window.drawent(canvas, {0, 0, 900, 16}, browser::NORMAL_PICTURE, 1, window.Layout);
    ASSERT_THAT(canvas.texts(), ElementsAre("OUT.TXT", "1,234", "06-01-1995 12:00:00 PM"));
    // drawn[2] is the size, after the bitmap and the name. "1,234" is 5 characters of 8 pixels, so
    // adding 40 to its start gives its right edge.
    EXPECT_EQ(canvas.drawn[2].x + 5 * 8, window.Layout.DateX + 2 - window.Layout.BlankW)
        << "sizes end BlankW before the column's end";
  });
}

// The record says 99 bytes but the file holds 12, and the disk's value wins. GONE.TXT has a record
// but no file, so its size and date are both 0.
TEST_F(FileList, FilesOnTheDiskShowTheirDosSizeAndDateAndAnInvalidDateSaysSo) {
  machine.write("C:\\HERE.TXT", "twelve bytes");
  start({sized(file(0, "HERE.TXT"), 99), file(0, "GONE.TXT")});
  frame.LowerCase = true;
  with_window("C:\\*.*", [&](ChildWindow& window) {
    ASSERT_THAT(file_names(window), ElementsAre("GONE.TXT", "HERE.TXT"));
    const browser::TFileNode& gone = *window.file_items[0];
    const browser::TFileNode& here = *window.file_items[1];
    EXPECT_EQ(here.DOSSIZE, 12);
    EXPECT_NE(here.DOSDT, 0u);
    EXPECT_TRUE(here.FLAGS & browser::FILE_DOS_FETCHED);
    EXPECT_EQ(gone.DOSSIZE, 0);
    EXPECT_EQ(gone.DOSDT, 0u);

    // Changed in the node after the DOS values were fetched, so that drawing meets a date other
    // than 0 that is no real date. A date of 0 is left out altogether, as the drawing of GONE.TXT
    // shows.
    window.file_items[1]->DOSDT = 0x00001000;  // month 0
    FakeCanvas canvas;
    window.drawent(canvas, {0, 0, 900, 16}, browser::NORMAL_PICTURE, 1, window.Layout);
    // The eight blanks are the empty ACCWHO field. The access and Zolved-Out dates are 0 and draw
    // no text.
    EXPECT_THAT(canvas.texts(), ElementsAre("here.txt", "        ", "12", "(invalid)"));
    canvas.drawn.clear();
    window.drawent(canvas, {0, 0, 900, 16}, browser::NORMAL_PICTURE, 0, window.Layout);
    EXPECT_THAT(canvas.texts(), ElementsAre("gone.txt", "        ", "0"));
  });
}

TEST_F(FileList, EnterOpensADirectoryAndTheParentEntryLeadsBack) {
  start({directory(0, "DIR", 1), directory(1, "SUB", 2), file(2, "DEEP.TXT"), file(1, "A.TXT")});
  with_window("C:\\DIR\\*.*", [&](ChildWindow& window) {
    ASSERT_THAT(file_names(window), ElementsAre("..", "A.TXT", "SUB"));
    // Entry 2 is SUB. The window enters a directory by itself and returns none, whereas for a file
    // it returns file_details and leaves the showing to its caller.
    window.select_file_item(2);
    EXPECT_EQ(window.key_down(browser::ListBox::files, browser::ListKey::enter, false),
              browser::WindowAction::none);
    EXPECT_EQ(window.getpath(), "C:\\DIR\\SUB\\");
    EXPECT_EQ(window.caption, "C:\\DIR\\SUB\\*.*");
    EXPECT_THAT(file_names(window), ElementsAre("..", "DEEP.TXT"));
    window.select_file_item(1);
    EXPECT_EQ(window.activate_entry(), browser::WindowAction::file_details);
    // Entry 0 is "..", which leads from SUB back to DIR and rebuilds the same list.
    window.select_file_item(0);
    window.activate_entry();
    EXPECT_EQ(window.getpath(), "C:\\DIR\\");
    EXPECT_THAT(file_names(window), ElementsAre("..", "A.TXT", "SUB"));
  });
}

// The search starts after the selected entry, ignores case and wraps. With APPLE, AXE and BOX
// listed, pressing 'a' three times selects 0, 1 and 0 again.
TEST_F(FileList, ALetterSelectsTheNextEntryWithThatKeyCharacter) {
  start(
      {with_accwho(file(0, "APPLE.TXT"), "ZED"), with_accwho(file(0, "AXE.DOC"), "BOB"), file(0, "BOX.TXT")});
  with_window("C:\\*.*", [&](ChildWindow& window) {
    window.key_press(browser::ListBox::files, 'q');
    EXPECT_EQ(window.file_selected, -1) << "no match changes nothing";
    window.key_press(browser::ListBox::files, 'a');
    EXPECT_EQ(window.file_selected, 0);
    window.key_press(browser::ListBox::files, 'a');
    EXPECT_EQ(window.file_selected, 1);
    window.key_press(browser::ListBox::files, 'a');
    EXPECT_EQ(window.file_selected, 0) << "the search wraps to the top";
    show(window, 63, 127, 2, 0);  // by access date: the names' first letters still count
    window.key_press(browser::ListBox::files, 'b');
    EXPECT_EQ(
        browser::display_name(window.file_items[static_cast<std::size_t>(window.file_selected)]->DATKEY),
        "BOX.TXT");
    // The character compared follows the sort order: APPLE.TXT is found under 'z' because its
    // ACCWHO is "ZED".
    show(window, 63, 127, 3, 0);  // by who accessed: ACCWHO's first letter
    window.key_press(browser::ListBox::files, 'z');
    EXPECT_EQ(
        browser::display_name(window.file_items[static_cast<std::size_t>(window.file_selected)]->DATKEY),
        "APPLE.TXT");
  });
}

// Three records cover a file on the disk, one Zolved-Out and one deleted. Sorted by name they are
// entries 1, 2 and 0.
TEST_F(FileList, FileDetailsDescribeTheBackupsAndWhereTheFileIs) {
  machine.write("C:\\HERE.TXT", "1234567");
  TCatRec here = file(0, "HERE.TXT", formats::CAT_DUPLEX);
  // 255 and 0 are special values of BACKMAX, shown as "No limit" and "Don't backup"; 254 is the
  // largest that shows as a plain number. COMPRAT counts hundredths, so 4550 shows as 45.50.
  here.BACKMAX = 255;
  here.BACKCUR = 2;
  here.COMPRAT = 4550;
  TCatRec out = sized(zolved_out(file(0, "OUT.TXT")), 1234567);
  out.BACKMAX = 254;
  out.BACKCUR = 1;
  TCatRec gone = file(0, "GONE.TXT", formats::CAT_DELETED);
  gone.BACKMAX = 0;
  start({here, out, gone});
  with_window("C:\\*.*", [&](ChildWindow& window) {
    ASSERT_THAT(file_names(window), ElementsAre("GONE.TXT", "HERE.TXT", "OUT.TXT"));
    const browser::FileDetails on_disk = window.file_details(*window.file_items[1]);
    EXPECT_EQ(on_disk.caption, "HERE.TXT");
    EXPECT_EQ(on_disk.dos_size, "7");
    EXPECT_EQ(on_disk.dos_status, "Exists");
    EXPECT_EQ(on_disk.zolve_state, "Zolved In");
    EXPECT_EQ(on_disk.backups_current, "2");
    EXPECT_EQ(on_disk.backups_maximum, "No limit");
    EXPECT_EQ(on_disk.backups_compression, "45.50");
    EXPECT_EQ(on_disk.backups_type, "Duplex");

    const browser::FileDetails zolved = window.file_details(*window.file_items[2]);
    // The file is not on the disk, so size and date come from the record and the DOS status is
    // "N/A".
    EXPECT_EQ(zolved.dos_size, "1,234,567");
    EXPECT_EQ(zolved.dos_date, "06-01-1995 12:00:00 PM");
    EXPECT_EQ(zolved.dos_status, "N/A");
    EXPECT_EQ(zolved.zolve_state, "ZolvedOut");
    EXPECT_EQ(zolved.zolve_second_label, "On:");
    EXPECT_EQ(zolved.zolve_second_value, "06-01-1995 12:00:00 PM");
    EXPECT_EQ(zolved.backups_maximum, "254");
    EXPECT_EQ(zolved.backups_type, "Simplex");

    const browser::FileDetails deleted = window.file_details(*window.file_items[0]);
    EXPECT_EQ(deleted.dos_status, "Deleted");
    EXPECT_EQ(deleted.dos_size, "N/A");
    EXPECT_EQ(deleted.zolve_state, "No Backup available");
    EXPECT_EQ(deleted.backups_maximum, "Don't backup");
    EXPECT_EQ(deleted.backups_current, "N/A");
    EXPECT_EQ(deleted.backups_compression, "N/A");

    // File Details writes "(Invalid)" with a capital, unlike the "(invalid)" in the list's
    // columns.
    window.file_items[2]->DOSDT = 0x00001000;
    EXPECT_EQ(window.file_details(*window.file_items[2]).dos_date, "(Invalid)");
  });
}

}  // namespace
}  // namespace browser_testing
