// The directory tree: read from the catalogue, sorted with its ties, expanded and collapsed, its saved
// path selected, its Zolved-Out totals counted, and its lines drawn.

#include <gmock/gmock.h>

#include "browser_fixture.h"

namespace browser_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Takes the record by value and returns the changed copy, so calls can be nested inside the list
// given to start.
TCatRec with(TCatRec record, std::uint32_t accdt, std::string_view accwho) {
  record.ACCDT = accdt;
  record.ACCWHO.assign(accwho);
  return record;
}

// The ZLVDT stamp is what makes a file count as zolved out; HERE.DAT below has none and is not
// counted.
TCatRec zolved_out(TCatRec record, std::int32_t size) {
  record.ZLVDT = platform::DosDateTime::from_parts(1995, 6, 1, 12, 0, 0).packed;
  record.DOSSIZE = static_cast<std::uint32_t>(size);
  return record;
}

class Tree : public BrowserMachine {};

TEST_F(Tree, EachSortOrderListsTiesAsTheSortTreePlacesThem) {
  // The records are chosen to tie: ALPHA.X and GAMMA.X share an extension, BETA.Y and DELTA have
  // no access date, and BETA.Y and GAMMA.X have the same ACCWHO.
  start({with(directory(0, "ALPHA.X", 1), 300, "ZED"), with(directory(0, "BETA.Y", 2), 0, "AMY"),
         with(directory(0, "GAMMA.X", 3), 100, "AMY"), directory(0, "DELTA", 4)});
  struct Case {
    std::uint8_t order, sequence;
    std::vector<std::string> names;
  };
  // Order 0 sorts by name, 1 by extension, 2 by access date and 3 by ACCWHO. Sequence 1 is the
  // exact reverse of sequence 0, ties included: BETA.Y and DELTA tie on access date, so DELTA
  // comes first going up and last going down.
  const std::vector<Case> cases = {
      {0, 0, {"ALPHA.X", "BETA.Y", "DELTA", "GAMMA.X"}},  // the catalogue's order
      {0, 1, {"GAMMA.X", "DELTA", "BETA.Y", "ALPHA.X"}},
      {1, 0, {"DELTA", "GAMMA.X", "ALPHA.X", "BETA.Y"}},  // equal extensions: later in the catalogue first
      {1, 1, {"BETA.Y", "ALPHA.X", "GAMMA.X", "DELTA"}},
      {2, 0, {"DELTA", "BETA.Y", "GAMMA.X", "ALPHA.X"}},  // never accessed first
      {2, 1, {"ALPHA.X", "GAMMA.X", "BETA.Y", "DELTA"}},
      {3, 0, {"DELTA", "GAMMA.X", "BETA.Y", "ALPHA.X"}},
      {3, 1, {"ALPHA.X", "BETA.Y", "GAMMA.X", "DELTA"}},
  };
  with_window("C:\\*.*", [&](browser::ChildWindow& window) {
    // One window goes through all the cases, so each sort starts from the arrangement the last one
    // left, and the result must not depend on it.
    for (const Case& c : cases) {
      window.apply_directory_options({0, c.order, c.sequence});
      std::vector<std::string> expected = {"C:\\"};
      // tree_names puts one space per level before a name, so the root's children get one.
      for (const std::string& name : c.names) expected.push_back(" " + name);
      EXPECT_THAT(tree_names(window), ElementsAreArray(expected)) << int(c.order) << "/" << int(c.sequence);
      // Only the last sibling in display order carries the last-sibling mark that ends the tree lines.
      for (std::size_t i = 1; i < window.tree_items.size(); ++i)
        EXPECT_EQ(window.tree_items[i]->last(), i + 1 == window.tree_items.size());
      EXPECT_EQ(window.tree_selected, 0);
    }
  });
}

TEST_F(Tree, CollapsingABranchAndExpandingItOneLevelShowsOnlyItsChildren) {
  start({directory(0, "ALPHA", 1), directory(1, "SUB", 5), directory(5, "DEEP", 6), directory(0, "BETA", 2)});
  with_window("C:\\*.*", [&](browser::ChildWindow& window) {
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", " BETA"));
    window.tree_selected = 1;
    window.expand_branch();
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", "  SUB", "   DEEP", " BETA"));
    window.collapse_branch();
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", " BETA"));
    // DEEP was visible before the collapse but does not come back here: closing ALPHA also closed
    // SUB below it.
    window.expand_one_level();
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", "  SUB", " BETA"));
    window.tree_selected = 4;  // BETA has no children: nothing to expand
    window.expand_one_level();
    window.collapse_branch();
    EXPECT_EQ(window.tree_items.size(), 4u);
    window.expand_all();
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", "  SUB", "   DEEP", " BETA"));
    EXPECT_EQ(window.tree_selected, 4);
  });
}

TEST_F(Tree, KeysExpandCollapseAndOpenTheOptions) {
  using browser::ListBox;
  using browser::ListKey;
  using browser::WindowAction;
  start({directory(0, "ALPHA", 1), directory(1, "SUB", 5), directory(5, "DEEP", 6)});
  with_window("C:\\*.*", [&](browser::ChildWindow& window) {
    window.tree_selected = 1;
    // Enter on the tree is a toggle: it opens a closed directory by one level and closes an open
    // one.
    EXPECT_EQ(window.key_down(ListBox::tree, ListKey::enter, false), WindowAction::none);
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", "  SUB"));
    window.key_down(ListBox::tree, ListKey::enter, false);
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA"));
    // The keypad keys act on the tree even when the file list has the focus.
    window.key_down(ListBox::files, ListKey::keypad_plus, false);
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", "  SUB"));
    window.key_down(ListBox::files, ListKey::keypad_minus, false);
    // With its last argument true, the eight key opens the whole branch, not just one level.
    window.key_down(ListBox::tree, ListKey::eight, true);
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", "  SUB", "   DEEP"));
    window.key_press(ListBox::tree, '-');
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA"));
    window.key_press(ListBox::tree, '+');
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", "  SUB"));
    window.key_down(ListBox::tree, ListKey::expand_all, false);
    EXPECT_EQ(window.tree_items.size(), 4u);
    // A letter selects a directory whose name begins with it, in either case, and the window's
    // path follows the selection.
    window.key_press(ListBox::tree, 'd');
    EXPECT_EQ(window.getpath(), "C:\\ALPHA\\SUB\\DEEP\\");
    EXPECT_EQ(window.key_down(ListBox::tree, ListKey::f11, false), WindowAction::directory_options);
    EXPECT_EQ(window.key_down(ListBox::files, ListKey::f11, false), WindowAction::file_options);
  });
}

// Sorting and expanding must cope with a root that has no children. A.TXT lies in the root but is
// a file, so the tree does not list it.
TEST_F(Tree, ADriveWithoutDirectoriesShowsTheRootAlone) {
  start({file(0, "A.TXT")});
  with_window("C:\\*.*", [&](browser::ChildWindow& window) {
    window.apply_directory_options({0, 1, 1});
    window.expand_branch();
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\"));
    EXPECT_EQ(window.getpath(), "C:\\");
    EXPECT_EQ(window.caption, "C:\\*.*");
  });
}

TEST_F(Tree, TheSavedPathIsSelectedOrItsDeepestDirectoryThatStillExists) {
  start(
      {directory(0, "ALPHA.X", 1), directory(1, "SUB", 5), directory(0, "BETA", 2), directory(2, "LAST", 7)});
  struct Case {
    std::string path, selected;
  };
  // The path is followed from the root and stops at the first name that is missing. In the third
  // case SUB does exist under ALPHA.X, but it must not be taken for the SUB below GONE.
  for (const Case& c : std::vector<Case>{{"C:\\ALPHA.X\\SUB\\*.*", "C:\\ALPHA.X\\SUB\\"},
                                         {"C:\\ALPHA.X\\GONE\\*.*", "C:\\ALPHA.X\\"},
                                         {"C:\\ALPHA.X\\GONE\\SUB\\*.*", "C:\\ALPHA.X\\"},
                                         {"C:\\NOWHERE\\*.*", "C:\\"},
                                         {"C:\\*.*", "C:\\"}}) {
    with_window(c.path, [&](browser::ChildWindow& window) {
      EXPECT_EQ(window.getpath(), c.selected) << c.path;
      // Path is rewritten to the directory really selected, so a name that is gone does not stay
      // in it.
      EXPECT_EQ(window.Path, c.selected + "*.*");
    });
  }
}

TEST_F(Tree, ZolvedOutFilesOfEveryDirectoryCountWithTheirSizesRoundedToClusters) {
  start({zolved_out(file(0, "ONE.DAT"), 1), directory(0, "SUB", 1), zolved_out(file(1, "TWO.DAT"), 8193),
         zolved_out(file(1, "GONE.DAT", formats::CAT_DELETED), 8192), file(1, "HERE.DAT")});
  with_window("C:\\*.*", [&](browser::ChildWindow& window) {
    // The sums below rest on this cluster size, so the test stops if it differs.
    ASSERT_EQ(window.ClusterBytes, 8192u);
    EXPECT_EQ(window.ZolvedOutCount, 3u);
    // Sizes are rounded up per file: 1 byte takes one cluster, 8193 bytes take two, and exactly
    // 8192 take one. The deleted GONE.DAT counts as well. Together that is 32768 bytes, shown as
    // 32KB.
    EXPECT_EQ(window.SavedBytes, 8192u + 16384u + 8192u);
    EXPECT_EQ(window.fill_box1(), "3 Files ZolvedOut, 32KB Saved");
  });
}

TEST_F(Tree, DirectoryRecordsThatLoopAreReadOnce) {
  // SUB names its own parent's number, and LOOP the root's: a catalogue that went wrong.
  start({directory(0, "TOP", 1), directory(1, "SUB", 1), directory(1, "LOOP", 0), file(1, "A.TXT")});
  with_window("C:\\*.*", [&](browser::ChildWindow& window) {
    // Going into SUB would list directory 1 again, with SUB in it once more, and so on without
    // end. Since a number is read only once, SUB and LOOP appear as entries with nothing below
    // them.
    window.expand_all();
    EXPECT_THAT(tree_names(window), ElementsAre("C:\\", " TOP", "  LOOP", "  SUB"));
  });
}

TEST_F(Tree, LinesShowTeesCornersAndTheFoldersStateAtAGlance) {
  start({directory(0, "ALPHA", 1), directory(1, "SUB", 5), directory(5, "DEEP", 6),
         directory(1, "OLD", 8, formats::CAT_DELETED), directory(8, "KEPT", 9), directory(0, "BETA", 2)});
  // Selecting SUB opens ALPHA above it but leaves SUB itself closed, so DEEP is not in the list.
  with_window("C:\\ALPHA\\SUB\\*.*", [&](browser::ChildWindow& window) {
    ASSERT_THAT(tree_names(window), ElementsAre("C:\\", " ALPHA", "  OLD", "  SUB", " BETA"));
    // Each line gets a fresh canvas, and the result lists its bitmaps first and its texts after
    // them.
    const auto line = [&](int index, bool selected) {
      FakeCanvas canvas;
      window.draw_tree_line(canvas, {0, 0, 200, 16}, index, selected, false);
      std::vector<std::string> parts = canvas.bitmaps();
      for (const std::string& text : canvas.texts()) parts.push_back(text);
      return parts;
    };
    EXPECT_THAT(line(0, false), ElementsAre("directm", "C:\\"));
    EXPECT_THAT(line(1, false), ElementsAre("Imaget", "directm", "ALPHA"));
    // The first bitmap carries on the line of ALPHA, which still has BETA to come; the tee then
    // says that OLD has a sibling below it. OLD is deleted but hides KEPT, so it has a folder
    // picture of its own.
    EXPECT_THAT(line(2, false), ElementsAre("imagei", "Imaget", "dirdelp", "OLD"));
    // SUB is the last child and gets a corner instead of a tee. Its picture differs from that of
    // BETA because it has a directory hidden inside.
    EXPECT_THAT(line(3, true), ElementsAre("imagei", "Imagel", "directp", "SUB"));
    EXPECT_THAT(line(4, false), ElementsAre("Imagel", "directry", "BETA"));
    FakeCanvas focus;
    // With the last argument true nothing is drawn through the canvas, even for a selected line.
    window.draw_tree_line(focus, {0, 0, 200, 16}, 1, true, true);
    EXPECT_TRUE(focus.drawn.empty());
  });
}

TEST_F(Tree, AccessColumnsGoBeforeTheTreeAndInLowerCaseWhenAsked) {
  start({with(directory(0, "ALPHA", 1), platform::DosDateTime::from_parts(1995, 12, 24, 18, 30, 10).packed,
              "EDIT")});
  // Set before the window is made. It lowers the name, the ACCWHO text and the "pm" of the time
  // alike.
  frame.LowerCase = true;
  with_window("C:\\*.*", [&](browser::ChildWindow& window) {
    window.apply_directory_options({browser::DIR_FIELD_ACCWHO | browser::DIR_FIELD_ACCDATE, 0, 0});
    FakeCanvas canvas;
    window.draw_tree_line(canvas, {0, 0, 400, 16}, 1, false, false);
    EXPECT_THAT(canvas.texts(), ElementsAre("edit    ", "12-24-1995 06:30:10 pm", "alpha"));
    // Each column starts where the one before it ends: ACCWHO at 0, the date after AccWhoW and the
    // name after both widths.
    EXPECT_EQ(window.DirColAccDate, window.Layout.AccWhoW);
    EXPECT_EQ(window.DirColName, window.Layout.AccWhoW + window.Layout.DateW);
    EXPECT_EQ(window.TreePaneWidth, window.TreeWidth);
    EXPECT_EQ(window.tree_hint(1, 400), "Last Accessed By");
    EXPECT_EQ(window.tree_hint(window.DirColAccDate, 400), "Last Access Date");
    EXPECT_EQ(window.tree_hint(window.DirColName, 400), "Directory Name");
    // The right end is exclusive: the point at TreeWidth is already past the name column and has
    // no hint.
    EXPECT_EQ(window.tree_hint(window.TreeWidth, 400), std::nullopt);
  });
}

}  // namespace
}  // namespace browser_testing
