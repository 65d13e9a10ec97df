// The browser's windows driven as a user drives them, offscreen: keys and clicks on the real widgets,
// the real dialogs, a settings file that a second run reads back, and a print to a PDF file.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gmock/gmock.h>

#include "browser/frame.h"
#include "browser/widgets/child_view.h"
#include "browser/widgets/frame_view.h"
#include "browser/widgets/help_text.h"
#include "browser/widgets/help_viewer.h"
#include "browser/widgets/owner_drawn_list.h"
#include "browser/widgets/print_progress.h"
#include "browser/widgets/status_panel.h"
#include "browser/widgets/zbrowse.h"
#include "browser_fixture.h"
#include "help_application.h"

namespace {

using browser::widgets::ChildView;
using browser::widgets::FrameView;
using browser_testing::directory;
using browser_testing::file;
using formats::TCatRec;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The task as the desktop gives it, with the message boxes that the tests do not look at.
class TestTask : public browser_testing::TestTask {
 public:
  using browser_testing::TestTask::TestTask;
  // Answers ok at once and shows nothing, so code that asks through the task does not block. Boxes
  // that are real QMessageBox widgets do not come this way; the tests meet those with
  // on_next_dialog().
  platform::windows::Answer message_box(std::string_view, std::string_view,
                                        platform::windows::Buttons) override {
    return platform::windows::Answer::ok;
  }
};

// Acts on the next modal dialog as soon as it is up: the test's hand on a dialog that exec() runs.
void on_next_dialog(std::function<void(QWidget*)> act) {
  // The timer has to be armed before the call that opens the dialog, because that call does not
  // return until the dialog closes; the timer then fires inside the dialog's own event loop. It
  // goes on polling every 10 ms until a modal window appears, so arm it only where one is sure to
  // follow, and keep whatever the action captures by reference alive until then.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    // Stopped before the action runs, because an action may turn the event loop itself and a live
    // timer would then call it a second time on the same dialog. deleteLater() keeps the timer,
    // and with it this closure, alive until the action is done.
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

// Compares the whole text, mnemonic ampersand included, so "File&Ext" is found and "FileExt" is
// not. A missing button throws instead of giving null, which lets callers click the result
// straight away.
template <class Button>
Button* button_named(QWidget* dialog, const QString& text) {
  for (Button* button : dialog->findChildren<Button*>()) {
    if (button->text() == text) return button;
  }
  throw std::runtime_error("no button " + text.toStdString());
}

// A missing label gives a text that names it, so a comparison of many labels at once shows which
// one was absent.
QString label_text(QWidget* dialog, const char* name) {
  auto* label = dialog->findChild<QLabel*>(name);
  return label != nullptr ? label->text() : QString("(no label %1)").arg(name);
}

// The text of a printed PDF, as a reader extracts it.
std::string pdf_text(const std::filesystem::path& pdf) {
  // Needs the pdftotext tool on the path. The final "-" sends the text to standard output, and
  // -layout keeps the words of one printed row on one line. Without the tool the result is an
  // empty text, and it is the caller's check of the text that fails.
  const std::string command = "pdftotext -layout '" + pdf.string() + "' -";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// Hidden titles are left out, so a menu that exists but is not offered to the user counts as
// absent.
std::vector<std::string> menu_titles(QMenuBar* bar) {
  std::vector<std::string> titles;
  for (QAction* action : bar->actions()) {
    if (action->isVisible()) titles.push_back(action->text().toStdString());
  }
  return titles;
}

// A test first puts files and catalogue entries on the machine with start_drive() or start(), then
// calls run_browser() once or more. The machine outlives each run, which is how a second run finds
// the settings that the first one saved.
class BrowserWindows : public browser_testing::BrowserMachine {
 protected:
  BrowserWindows() { browser::widgets::test_application(); }

  // A drive with a directory tree and files that DOS also has: DOCS holds LETTERS and a Zolved-Out file.
  void start_drive() {
    // The settings file is kept in this folder.
    std::filesystem::create_directories(machine.folder('C') / "WINDOWS");
    // The size matters: the print test looks for these 1500 bytes as "1,500" on the page.
    std::ofstream(machine.folder('C') / "BUDGET.XLS") << std::string(1500, 'b');
    std::ofstream(machine.folder('C') / "AUTOEXEC.BAT") << "@ECHO OFF\r\n";
    std::ofstream(machine.folder('C') / "NOTES.TXT") << "notes\r\n";
    // REPORT.DOC is a catalogue record with no file on the disk, while BUDGET.XLS has both. The
    // tests depend on the difference: the details of the first show its DOS status as "N/A".
    TCatRec report = file(1, "REPORT.DOC");
    // The high word packs the date as DOS does: 0x1F8C is year 15 counted from 1980, month 12, day
    // 12.
    report.ZLVDT = 0x1F8C0000;  // 12 December 1995
    report.DOSSIZE = 40000;
    report.DOSDT = 0x1F8B0000;
    report.BACKCUR = 1;
    // Held in hundredths: the details dialog shows 4250 as "42.50".
    report.COMPRAT = 4250;
    report.ACCWHO.assign("BOB");
    report.ACCDT = 0x1F8753C0;
    TCatRec budget = file(0, "BUDGET.XLS");
    budget.ACCWHO.assign("ALICE");
    budget.ACCDT = 0x1F9D53C0;
    // The first argument is the number of the parent directory, with 0 for the root, and the last
    // one of directory() is its own number. So DOCS is 1 in the root, LETTERS is 2 inside DOCS,
    // REPORT.DOC lies in DOCS and MAY.TXT in LETTERS.
    start({directory(0, "DOCS", 1), directory(1, "LETTERS", 2), report, file(2, "MAY.TXT"), budget,
           file(0, "AUTOEXEC.BAT"), file(0, "NOTES.TXT")});
  }

  // One run of the browser: the frame shown, the body, and the frame closed as Exit does.
  void run_browser(const std::function<void(FrameView&)>& body) {
    machine.run_as("ZBROWSE", [&](platform::Process& process) {
      TestTask task(process, dpmi);
      task.print_to = print_folder();
      auto frame = browser::Frame::create(task);
      // An ASSERT would not compile here, since it returns nothing and this function returns an
      // exit code. The check is therefore an EXPECT followed by a plain return.
      EXPECT_TRUE(frame.has_value());
      if (!frame) return 1;
      FrameView view(task, std::move(*frame));
      view.resize(800, 600);
      view.show();
      // Turns the event loop, so that the showing of the frame and the work it queued are done
      // before the body looks at it.
      QTest::qWait(20);
      // A failed ASSERT in the body leaves only the body, so the frame is still closed below.
      // Checks of the settings file belong after run_browser() has returned, when the run is over.
      body(view);
      view.close();
      return 0;
    });
  }

  // What the lists show of the test's own entries: the installation's files and folders left out.
  // Drive C's window, with DOCS selected as Down from the root selects it.
  static ChildView& open_at_docs(FrameView& view) {
    // Number 1 is drive C on this machine. Row 0 of the tree is the root, so one Down selects row
    // 1, the first directory: DOCS here, ALPHA or CAFÉ in the tests that build their own tree.
    ChildView& child = view.open_drive(1);
    child.tree_list().setFocus();
    QTest::keyClick(&child.tree_list(), Qt::Key_Down);
    return child;
  }

  // Both lists are read from the window's own data, not from the painted rows, with the
  // installation's entries taken out. Row numbers of the widgets do not fit the shortened lists.
  static std::vector<std::string> files_shown(ChildView& child) { return ours(file_names(child.window())); }
  static std::vector<std::string> tree_shown(ChildView& child) { return ours(tree_names(child.window())); }
  static std::vector<std::string> ours(std::vector<std::string> names) {
    // Drops every name that contains ZOLVE, so a test must not give such a name to an entry it
    // wants to see.
    std::erase_if(names, [](const std::string& name) { return name.find("ZOLVE") != std::string::npos; });
    return names;
  }

  std::string settings_file() { return machine.read("C:\\WINDOWS\\~ZBROWSE.INI"); }
  // Lies beside the folder that holds drive C, so printed files are not files of that drive.
  std::filesystem::path print_folder() const { return machine.folder('C').parent_path() / "print"; }
};

// Follows one window through the root, DOCS opened and closed in the tree, and LETTERS entered
// from the file list. After each step the tree, the file list or the caption must agree with what
// was selected.
TEST_F(BrowserWindows, TheDriveMenuOpensAWindowWhoseTreeExpandsAndWhoseFileListFollowsTheTree) {
  start_drive();
  run_browser([&](FrameView& view) {
    ASSERT_EQ(view.windowTitle(), "~Zbrowse");
    EXPECT_THAT(menu_titles(view.menuBar()), ElementsAre("&File", "&Drive", "&Window", "&Help"));
    view.drive_menu()->findChild<QAction*>("d1");
    ChildView& child = view.open_drive(1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass goes once the tree is read";

    EXPECT_EQ(child.windowTitle(), "C:\\*.*");
    // Tree, View and Options are there only while a drive window is open; the frame alone has four
    // menus.
    EXPECT_THAT(menu_titles(view.menuBar()),
                ElementsAre("&File", "&Drive", "&Tree", "&View", "&Options", "&Window", "&Help"));
    EXPECT_EQ(child.file_menu()->menuAction()->isVisible(), true);
    EXPECT_EQ(child.file_menu()->actions().back()->text(), "Exit &All");
    EXPECT_THAT(tree_shown(child), ElementsAre("C:\\", " DOCS"));
    // The widget's model must have as many rows as the window has items. It is checked again after
    // the expansion, when a model that was not told of the new rows would fall behind.
    EXPECT_EQ(child.tree_list().model()->rowCount(), static_cast<int>(child.window().tree_items.size()));
    EXPECT_THAT(files_shown(child), ElementsAre("AUTOEXEC.BAT", "BUDGET.XLS", "DOCS", "NOTES.TXT"));

    child.tree_list().setFocus();
    // Moving the selection is enough to change the file list and the caption; Return is needed
    // only to expand.
    QTest::keyClick(&child.tree_list(), Qt::Key_Down);
    EXPECT_EQ(child.windowTitle(), "C:\\DOCS\\*.*");
    EXPECT_THAT(files_shown(child), ElementsAre("..", "LETTERS", "REPORT.DOC"));

    QTest::keyClick(&child.tree_list(), Qt::Key_Return);
    EXPECT_THAT(tree_shown(child), ElementsAre("C:\\", " DOCS", "  LETTERS"));
    EXPECT_EQ(child.tree_list().model()->rowCount(), static_cast<int>(child.window().tree_items.size()));
    QTest::keyClick(&child.tree_list(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_THAT(tree_shown(child), ElementsAre("C:\\", " DOCS"));

    // Enter on a directory entry of the file list opens it in the tree.
    child.file_list().setFocus();
    // The list begins with "..", and this key lands on the row after it, LETTERS.
    QTest::keyClick(&child.file_list(), Qt::Key_Down);
    QTest::keyClick(&child.file_list(), Qt::Key_Return);
    EXPECT_EQ(child.windowTitle(), "C:\\DOCS\\LETTERS\\*.*");
    EXPECT_THAT(files_shown(child), ElementsAre("..", "MAY.TXT"));
    // MAY.TXT is the one file counted; the ".." entry is not.
    EXPECT_THAT(view.status_panel().text(2).toStdString(), HasSubstr("of 1 Files accessed since"));
  });
}

TEST_F(BrowserWindows, TheWindowMenuListsTheWindowsAndExitClosesOneOfThem) {
  start_drive();
  run_browser([&](FrameView& view) {
    std::vector<std::string> drives;
    for (QAction* item : view.drive_menu()->actions()) {
      if (item->isVisible()) drives.push_back(item->text().toStdString());
    }
    EXPECT_THAT(drives, ElementsAre("&C"));

    view.open_drive(1);
    ChildView& second = open_at_docs(view);
    // A menu sends this signal when it is about to pop up. The test never pops it up, so it sends
    // the signal itself before it reads the window lines and the check mark.
    emit view.window_menu()->aboutToShow();
    std::vector<std::string> items;
    for (QAction* item : view.window_menu()->actions()) {
      if (!item->isSeparator())
        items.push_back(item->text().toStdString() + (item->isChecked() ? " (checked)" : ""));
    }
    EXPECT_THAT(items, ElementsAre("&Tile", "&Cascade", "&Arrange Icons", "&1 C:\\*.*",
                                   "&2 C:\\DOCS\\*.* (checked)"));

    // The first line of a window's File menu closes that window alone, unlike "Exit &All" at the
    // end of the same menu. The wait after it lets the closing finish before the windows are
    // counted.
    second.file_menu()->actions().front()->trigger();
    QTest::qWait(20);
    ASSERT_EQ(view.children().size(), 1u);
    EXPECT_EQ(view.children().front()->windowTitle(), "C:\\*.*");
    view.children().front()->file_menu()->actions().front()->trigger();
    QTest::qWait(20);
    EXPECT_TRUE(view.children().empty());
    // With the last window gone, the three menus that belong to a drive window must leave the bar
    // too.
    EXPECT_THAT(menu_titles(view.menuBar()), ElementsAre("&File", "&Drive", "&Window", "&Help"));
  });
}

// Sends aboutToShow before it searches, so the lines are those a user would find on opening the
// menu. The text is compared with its ampersand.
QAction* window_menu_item(FrameView& view, const QString& text) {
  emit view.window_menu()->aboutToShow();
  for (QAction* item : view.window_menu()->actions()) {
    if (item->text() == text) return item;
  }
  throw std::runtime_error("no Window menu item " + text.toStdString());
}

// Cascade leaves each window a title bar lower and to the right of the one below it, as large as the
// area allows with those offsets, and the active one on top; that is the size the settings keep.
TEST_F(BrowserWindows, CascadeOverlapsTheWindowsAsLargeAsTheFrameAllows) {
  start_drive();
  run_browser([&](FrameView& view) {
    view.resize(1270, 1000);
    for (int k = 0; k < 3; ++k) view.open_drive(1);
    QMdiSubWindow* active = view.mdi_area().activeSubWindow();
    // One window is maximized so that Cascade has to bring it back to normal size, which the
    // settings checks at the end look for as well. Maximizing can also move the activation, so the
    // window that was active is made active again before the command.
    view.mdi_area().subWindowList().front()->showMaximized();
    view.mdi_area().setActiveSubWindow(active);
    window_menu_item(view, "&Cascade")->trigger();

    // This order runs from the bottom window to the top one, so the first entry is the one
    // expected in the corner of the area and the last is the active one.
    const QList<QMdiSubWindow*> stacked = view.mdi_area().subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(stacked.size(), 3);
    // The offset is measured from the result, since the height of a title bar depends on the style
    // and font. The check after it only sets a lower bound.
    const int step = stacked[1]->y() - stacked[0]->y();
    EXPECT_GE(step, stacked[0]->widget()->y()) << "at least a title bar";
    const QSize area = view.mdi_area().viewport()->size();
    for (int k = 0; k < 3; ++k) {
      // With a step of 30 and an area of 1260 by 900, each window is 1200 by 840, placed at 0, 30
      // and 60. The top one then ends exactly at the edge of the area, as 60 + 1200 = 1260.
      EXPECT_EQ(stacked[k]->geometry(),
                QRect(k * step, k * step, area.width() - 2 * step, area.height() - 2 * step))
          << "window " << k;
    }
    EXPECT_EQ(stacked.back(), active);
    EXPECT_EQ(view.mdi_area().activeSubWindow(), active);
  });
  EXPECT_THAT(settings_file(), HasSubstr("Maximized=0"));
  EXPECT_THAT(settings_file(), Not(HasSubstr("Maximized=1")));
}

TEST_F(BrowserWindows, FileOptionsSortTheListAndTakeAwayTheDirectories) {
  start_drive();
  run_browser([&](FrameView& view) {
    ChildView& child = view.open_drive(1);
    // Set up before F11 is pressed, because the key press does not return until the dialog has
    // closed.
    on_next_dialog([](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "File Options");
      button_named<QRadioButton>(dialog, "File&Ext")->click();
      button_named<QRadioButton>(dialog, "Descendin&g")->click();
      button_named<QCheckBox>(dialog, "Directories")->click();
      button_named<QPushButton>(dialog, "OK")->click();
    });
    child.file_list().setFocus();
    QTest::keyClick(&child.file_list(), Qt::Key_F11);
    // The extensions run XLS, TXT, BAT, and DOCS is gone with the other directories.
    EXPECT_THAT(files_shown(child), ElementsAre("BUDGET.XLS", "NOTES.TXT", "AUTOEXEC.BAT"));
    EXPECT_EQ(child.window().FileSortOrder, 1);
    EXPECT_EQ(child.window().FileSortSequence, 1);

    // Typing a letter goes to the next entry whose key starts with it: the extension, sorted so.
    QTest::keyClick(&child.file_list(), Qt::Key_B);
    // With no current entry the row is -1, which the cast below would turn into a huge index.
    ASSERT_GE(child.file_list().currentIndex().row(), 0);
    // BUDGET.XLS starts with B and stands higher in the list, so reaching AUTOEXEC.BAT shows that
    // the letter was matched with BAT. The full list of names is used here because the row counts
    // the installation's entries too.
    EXPECT_EQ(file_names(child.window())[static_cast<std::size_t>(child.file_list().currentIndex().row())],
              "AUTOEXEC.BAT");
  });
}

TEST_F(BrowserWindows, EnterOnAFileShowsItsDetails) {
  start_drive();
  run_browser([&](FrameView& view) {
    ChildView& child = open_at_docs(view);
    child.file_list().setFocus();
    // REPORT.DOC is last in the list, so End reaches it without counting rows.
    QTest::keyClick(&child.file_list(), Qt::Key_End);
    ASSERT_EQ(files_shown(child).back(), "REPORT.DOC");

    // The keys are the object names of labels, except "caption", which stands for the window
    // title. The values come from the record made in start_drive(): 40000 is shown as "40,000" and
    // 4250 as "42.50".
    const std::map<std::string, QString> expected = {
        {"caption", "REPORT.DOC"},      {"ZolveState", "ZolvedOut"}, {"ZolveSecondLabel", "On:"},
        {"DosStatus", "N/A"},           {"DosSize", "40,000"},       {"BackupsType", "Simplex"},
        {"BackupsCompression", "42.50"}};
    std::map<std::string, QString> shown;
    on_next_dialog([&](QWidget* dialog) {
      for (const auto& [name, text] : expected) {
        shown[name] = name == "caption" ? dialog->windowTitle() : label_text(dialog, name.c_str());
      }
      // The dialog has to be closed here, or the key press below would never return.
      static_cast<QDialog*>(dialog)->accept();
    });
    QTest::keyClick(&child.file_list(), Qt::Key_Return);
    // Comparing whole maps reports every wrong field at once. If no dialog came up the map is
    // empty and the check fails.
    EXPECT_EQ(shown, expected);
  });
}

TEST_F(BrowserWindows, SettingsComeBackInTheNextRun) {
  start_drive();
  run_browser([&](FrameView& view) {
    ChildView& child = open_at_docs(view);
    // Of these values the second and third are looked for in the next run, as the displayed fields
    // (0x03) and the sort order (3).
    child.window().apply_file_options({63, 0x03, 3, 1});
    child.toggle_lower_case();
    // The normal rectangle is set before the window is maximized, because the settings must keep
    // both: the file has to hold Window=10,20,400,300 together with Maximized=1.
    child.sub_window()->setGeometry(10, 20, 400, 300);
    child.sub_window()->showMaximized();
  });
  const std::string ini = settings_file();
  for (const char* line : {"NumWindows=1", "LowerCase=1", "Path=C:\\DOCS\\*.*", "Window=10,20,400,300",
                           "Maximized=1", "StatusDays=-3"}) {
    EXPECT_THAT(ini, HasSubstr(line));
  }

  run_browser([&](FrameView& view) {
    QTest::qWait(20);
    ASSERT_EQ(view.children().size(), 1u);
    ChildView& child = *view.children().front();
    EXPECT_EQ(child.windowTitle(), "C:\\DOCS\\*.*");
    EXPECT_TRUE(child.sub_window()->isMaximized());
    EXPECT_EQ(child.window().FileFieldDisplay, 0x03);
    EXPECT_EQ(child.window().FileSortOrder, 3);
    EXPECT_TRUE(view.frame().common.LowerCase);
    // A maximized window reports the size it fills, so it is put back to normal before its saved
    // rectangle can be compared.
    child.sub_window()->showNormal();
    EXPECT_EQ(child.sub_window()->geometry(), QRect(10, 20, 400, 300));
  });
}

// A title that is hidden is passed over, so the item found belongs to a menu the user could open
// at this moment. Both texts are compared with their ampersands.
QAction* menu_bar_item(FrameView& view, const QString& menu, const QString& item) {
  for (QAction* title : view.menuBar()->actions()) {
    if (title->text() != menu || !title->isVisible() || title->menu() == nullptr) continue;
    for (QAction* action : title->menu()->actions()) {
      if (action->text() == item) return action;
    }
  }
  throw std::runtime_error("no menu item " + menu.toStdString() + " > " + item.toStdString());
}

// Two saved windows that overlap come back as they were stacked once the frame has the focus: the
// second on top and active, the one the menus act on; the next run saves them in the same order.
TEST_F(BrowserWindows, SavedWindowsComeBackInTheirOrderAndTheMenusActOnTheActiveOne) {
  start_drive();
  machine.write("C:\\WINDOWS\\~ZBROWSE.INI",
                "[Settings]\r\nNumWindows=2\r\nWindow=10,10,800,600\r\n"
                "[Window 1]\r\nWindow=0,0,420,300\r\nPath=C:\\*.*\r\n"
                "[Window 2]\r\nWindow=60,50,420,300\r\nPath=C:\\DOCS\\*.*\r\n");
  // The first run reads the file written above and the second reads what the first one saved, so
  // an order that changed in saving would show in the second run.
  for (int run = 1; run <= 2; ++run) {
    run_browser([&](FrameView& view) {
      view.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
      QTest::qWait(50);
      // Bottom window first: front() should be the root's window and back() the one on DOCS.
      const QList<QMdiSubWindow*> stacked = view.mdi_area().subWindowList(QMdiArea::StackingOrder);
      ASSERT_EQ(stacked.size(), 2);
      EXPECT_EQ(stacked.back()->windowTitle().toStdString(), "C:\\DOCS\\*.*") << "run " << run;
      ASSERT_NE(view.mdi_area().activeSubWindow(), nullptr);
      EXPECT_EQ(view.mdi_area().activeSubWindow(), stacked.back()) << "run " << run;

      // The focus goes to another program's window and comes back: the windows stay as they are.
      QWidget elsewhere;
      elsewhere.show();
      elsewhere.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
      view.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
      QTest::qWait(50);
      EXPECT_EQ(view.mdi_area().subWindowList(QMdiArea::StackingOrder), stacked) << "run " << run;
      EXPECT_EQ(view.mdi_area().activeSubWindow(), stacked.back()) << "run " << run;

      // A window picked as the frame takes the focus, as by a click on it or from the Window menu, stays
      // active; the frame gives the one it had back only in place of the area's own choice.
      elsewhere.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
      view.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
      // Eight pixels from the top is meant for the title bar, so the click picks the window
      // without selecting anything in its lists.
      QTest::mouseClick(stacked.front(), Qt::LeftButton, {}, QPoint(stacked.front()->width() / 2, 8));
      QTest::qWait(50);
      EXPECT_EQ(view.mdi_area().activeSubWindow(), stacked.front()) << "run " << run;
      // So does one picked from the Window menu while the frame has not the focus yet.
      elsewhere.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
      // Chosen while the other window still has the focus, so the frame must keep this choice when
      // it becomes active. It also puts DOCS back on top, which the checks below need.
      view.mdi_area().setActiveSubWindow(stacked.back());
      view.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
      QTest::qWait(50);
      EXPECT_EQ(view.mdi_area().activeSubWindow(), stacked.back()) << "run " << run;
      // An ASSERT, because the next lines take the top window for DOCS and the bottom one for the
      // root.
      ASSERT_EQ(view.mdi_area().subWindowList(QMdiArea::StackingOrder), stacked) << "run " << run;

      ChildView& docs = *static_cast<ChildView*>(stacked.back()->widget());
      ChildView& root = *static_cast<ChildView*>(stacked.front()->widget());
      // Hints starts on in both windows. This turns it off in DOCS only, and the root's own menu
      // item, triggered further down, has to turn it on again in DOCS and leave the root as it
      // was.
      menu_bar_item(view, "&Options", "&Hints")->trigger();
      EXPECT_FALSE(docs.window().Hints) << "run " << run;
      EXPECT_TRUE(root.window().Hints) << "run " << run;
      // Even the window below's own menus act on the active one.
      for (QAction* item : root.middle_menus().back()->actions()) {
        if (item->text() == "&Hints") item->trigger();
      }
      EXPECT_TRUE(docs.window().Hints) << "run " << run;
      EXPECT_TRUE(root.window().Hints) << "run " << run;
    });
    const std::string ini = settings_file();
    // Cutting the text where the second section starts keeps a path from being found under the
    // wrong window. Section 1 is the bottom window and section 2 the top one.
    const std::size_t first = ini.find("[Window 1]"), second = ini.find("[Window 2]");
    ASSERT_NE(second, std::string::npos);
    EXPECT_THAT(ini.substr(first, second - first), HasSubstr("Path=C:\\*.*\r\n")) << "run " << run;
    EXPECT_THAT(ini.substr(second), HasSubstr("Path=C:\\DOCS\\*.*\r\n")) << "run " << run;
  }
}

// A window that was never given a font is saved with the one it shows, and comes back in it.
TEST_F(BrowserWindows, AWindowInTheFormsFontComesBackInIt) {
  start_drive();
  // Kept outside the run, because the widgets it is read from are gone when the second run
  // compares with it.
  QFont shown;
  int rows = 0;
  run_browser([&](FrameView& view) {
    ChildView& child = view.open_drive(1);
    shown = child.tree_list().font();
    rows = child.tree_list().sizeHintForRow(0);
  });
  const std::string ini = settings_file();
  EXPECT_THAT(ini, HasSubstr("Font=" + shown.family().toStdString() + "\r\n"));
  EXPECT_THAT(ini, HasSubstr("Size=" + std::to_string(shown.pointSize()) + "\r\n"));

  run_browser([&](FrameView& view) {
    QTest::qWait(20);
    ASSERT_EQ(view.children().size(), 1u);
    ChildView& child = *view.children().front();
    EXPECT_EQ(child.tree_list().font().family(), shown.family());
    EXPECT_EQ(child.file_list().font().pointSize(), shown.pointSize());
    // Equal names and sizes could still give rows of another height, so the height is compared as
    // well, in both lists.
    EXPECT_EQ(child.tree_list().sizeHintForRow(0), rows);
    EXPECT_EQ(child.file_list().sizeHintForRow(0), rows);
  });

  // A window saved so before comes back in the form's font, and is saved with it from then on.
  machine.write("C:\\WINDOWS\\~ZBROWSE.INI",
                "[Settings]\r\nNumWindows=1\r\n[Window 1]\r\nPath=C:\\*.*\r\nFont=\r\nSize=0\r\n");
  run_browser([&](FrameView& view) {
    QTest::qWait(20);
    ASSERT_EQ(view.children().size(), 1u);
    EXPECT_EQ(view.children().front()->tree_list().font().family(), shown.family());
  });
  EXPECT_THAT(settings_file(), HasSubstr("Font=" + shown.family().toStdString() + "\r\n"));
}

// Both font dialogs choose the colour too; the settings keep it as the lists and the printer use it.
TEST_F(BrowserWindows, TheFontDialogsChooseTheColour) {
  start_drive();
  // The colour is copied into the action, since the action runs only after choose() has returned.
  const auto choose = [](const QString& colour) {
    on_next_dialog([colour](QWidget* dialog) {
      auto* colours = dialog->findChild<QComboBox*>("Color");
      ASSERT_NE(colours, nullptr);
      colours->setCurrentIndex(colours->findText(colour));
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  run_browser([&](FrameView& view) {
    ChildView& child = view.open_drive(1);
    choose("Red");
    child.choose_font();
    // The low byte is red and the third byte blue: Red is 0x0000FF and Navy, half blue, is
    // 0x800000.
    EXPECT_EQ(child.window().ListFont.color, 0x0000FF);
    choose("Navy");
    child.choose_printer_font();
    EXPECT_EQ(view.frame().PrinterFont.color, 0x800000);
  });
  // The file holds the same values in decimal, 0xFF as 255 and 0x800000 as 8388608. The line
  // breaks in the searched text keep "Color=" from matching the end of "PrinterColor=".
  EXPECT_THAT(settings_file(), HasSubstr("\r\nColor=255\r\n"));
  EXPECT_THAT(settings_file(), HasSubstr("\r\nPrinterColor=8388608\r\n"));

  // The dialog starts at the colour kept.
  run_browser([&](FrameView& view) {
    QTest::qWait(20);
    ASSERT_EQ(view.children().size(), 1u);
    QString shown;
    on_next_dialog([&](QWidget* dialog) {
      // Only reads the colour the dialog opens with, then cancels, so nothing is chosen anew.
      shown = dialog->findChild<QComboBox*>("Color")->currentText();
      static_cast<QDialog*>(dialog)->reject();
    });
    view.children().front()->choose_font();
    EXPECT_EQ(shown, "Red");
  });
}

TEST_F(BrowserWindows, TheMouseExpandsByDoubleClickOpensOptionsByTheRightButtonAndDragsTheSplitter) {
  start_drive();
  run_browser([&](FrameView& view) {
    ChildView& child = open_at_docs(view);
    // A list takes its mouse events on its viewport, so clicks are sent there and not to the list
    // itself.
    QWidget* tree = child.tree_list().viewport();
    // Row 0 is the root and row 1 is DOCS.
    const QPoint docs = child.tree_list().visualRect(child.tree_list().model()->index(1, 0)).center();
    QTest::mouseDClick(tree, Qt::LeftButton, {}, docs);
    EXPECT_THAT(tree_shown(child), ElementsAre("C:\\", " DOCS", "  LETTERS"));

    QString opened;
    on_next_dialog([&](QWidget* dialog) {
      opened = dialog->windowTitle();
      static_cast<QDialog*>(dialog)->reject();
    });
    QTest::mouseClick(tree, Qt::RightButton, {}, docs);
    EXPECT_EQ(opened, "Directory Options");
    on_next_dialog([&](QWidget* dialog) {
      opened = dialog->windowTitle();
      static_cast<QDialog*>(dialog)->reject();
    });
    QTest::mouseClick(child.file_list().viewport(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened, "File Options");

    QTest::mousePress(&child.splitter(), Qt::LeftButton, {}, QPoint(1, 10));
    // Drags far beyond the left edge. The pane must stop at a width of 1 and not reach zero or a
    // negative number.
    QTest::mouseMove(&child.splitter(), QPoint(-2000, 10));
    QTest::mouseRelease(&child.splitter(), Qt::LeftButton, {}, QPoint(-2000, 10));
    EXPECT_EQ(child.window().TreePaneWidth, 1);
    EXPECT_EQ(child.tree_list().width(), 1);
  });
}

TEST_F(BrowserWindows, DaysTypedInStatsOptionsMakeTheStatusDateRelative) {
  start_drive();
  run_browser([&](FrameView& view) {
    ChildView& child = view.open_drive(1);
    // A new window counts from three days back, so adding 3 gives today without asking a clock.
    const browser::DateTime today = child.window().StatusDate + 3;
    on_next_dialog([&](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "Files Accesed");
      auto* days = dialog->findChild<QLineEdit*>("DaysField");
      // Selected first, so that the typed digits replace the old number and are not added to it.
      days->selectAll();
      QTest::keyClicks(days, "10");
      // The date must follow the typing at once, before OK is pressed.
      EXPECT_EQ(dialog->findChild<QLineEdit*>("DateField")->text(),
                browser::widgets::qtext(browser::short_date_text(today - 10, machine.dos->country())));
      button_named<QPushButton>(dialog, "&OK")->click();
    });
    child.run_stats_options();
    EXPECT_EQ(child.window().StatusDate, today - 10);
    // A number of days is kept as a distance from today, so the date is not fixed.
    EXPECT_FALSE(child.window().StatusFixed);
    EXPECT_THAT(view.status_panel().text(2).toStdString(),
                HasSubstr("since " + browser::short_date_text(today - 10, machine.dos->country())));

    on_next_dialog([&](QWidget* dialog) {
      // One step up moves the date a day later, from today - 10 to today - 9. A date reached this
      // way is fixed, unlike one given in days.
      QTest::mouseClick(dialog->findChild<QWidget*>("SpinUp"), Qt::LeftButton);
      button_named<QPushButton>(dialog, "&OK")->click();
    });
    child.run_stats_options();
    EXPECT_EQ(child.window().StatusDate, today - 9);
    EXPECT_TRUE(child.window().StatusFixed);
  });
}

TEST_F(BrowserWindows, ColumnHintsNameTheColumnUnderTheMouseAfterTheDelay) {
  start_drive();
  run_browser([&](FrameView& view) {
    ChildView& child = view.open_drive(1);
    const browser::TColumnLayout& layout = child.window().Layout;
    QWidget* viewport = child.file_list().viewport();
    // Three pixels into the column, so the point is inside it and not on its border.
    QTest::mouseMove(viewport, QPoint(layout.NameX + 3, 5));
    QTest::qWait(300);
    EXPECT_FALSE(QToolTip::isVisible());
    // A busy machine may run the timer late, never early.
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), "File Name");

    // The hint must change its text when the mouse enters another column.
    QTest::mouseMove(viewport, QPoint(layout.AccWhoX + 3, 5));
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::text() == "Last Accessed By"; }, 5000));

    child.toggle_hints();
    // The hint still showing has to be put away first, or the last check would find it and not a
    // new one.
    QToolTip::hideText();
    QTest::mouseMove(viewport, QPoint(1, 5));
    QTest::qWait(1000);
    EXPECT_FALSE(QToolTip::isVisible());
  });
}

TEST_F(BrowserWindows, PrintingToAFileMakesPagesThatAPdfReaderReads) {
  start_drive();
  const std::filesystem::path pdf = std::filesystem::temp_directory_path() / "zbrowse_print_test.pdf";
  // Removes what an earlier run left, so the file found later was made by this one.
  std::filesystem::remove(pdf);
  run_browser([&](FrameView& view) {
    ChildView& child = view.open_drive(1);
    // A PDF file as the output means that the test needs no printer.
    view.printer().setOutputFormat(QPrinter::PdfFormat);
    view.printer().setOutputFileName(QString::fromStdString(pdf.string()));
    QString said;
    on_next_dialog([&](QWidget* box) {
      said = static_cast<QMessageBox*>(box)->text();
      static_cast<QMessageBox*>(box)->accept();
    });
    EXPECT_TRUE(child.print());
    EXPECT_EQ(said.toStdString(), "Printed to " + pdf.string());
  });
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text = pdf_text(pdf);
  // The page joins both sources: "ALICE" comes from the catalogue record of BUDGET.XLS and "1,500"
  // from the size of the file on the disk.
  for (const char* printed : {"~ZOLVE Directory of C:\\*.* Page 1", "Filename", "AccWho", "BUDGET.XLS",
                              "ALICE", "1,500", "NOTES.TXT"}) {
    EXPECT_THAT(text, HasSubstr(printed));
  }
}

// Names are the machine's code page: 90h is "É" on the screen and on paper.
TEST_F(BrowserWindows, NamesBeyondAsciiShowAndPrintInTheMachinesCodePage) {
  std::filesystem::create_directories(machine.folder('C') / "WINDOWS");
  // A hexadecimal escape takes in every hexadecimal digit that follows it. Here the quote or the
  // dot ends it after 90, but a name going on with a letter from A to F would need to be split
  // into two strings.
  start({directory(0, "CAF\x90", 1), file(1, "CAF\x90.DAT")});
  const std::filesystem::path pdf = std::filesystem::temp_directory_path() / "zbrowse_code_page_test.pdf";
  std::filesystem::remove(pdf);
  run_browser([&](FrameView& view) {
    ChildView& child = open_at_docs(view);
    EXPECT_EQ(child.windowTitle().toStdString(), "C:\\CAFÉ\\*.*");
    view.printer().setOutputFormat(QPrinter::PdfFormat);
    view.printer().setOutputFileName(QString::fromStdString(pdf.string()));
    on_next_dialog([](QWidget* box) { static_cast<QMessageBox*>(box)->accept(); });
    child.print();
  });
  EXPECT_THAT(pdf_text(pdf), HasSubstr("CAFÉ.DAT"));
}

// The Tree menu's keys: "+" Expand One Level, "-" Collapse Branch, "*" Expand Branch, Ctrl+* Expand All,
// each once, whichever keyboard it comes from.
TEST_F(BrowserWindows, EachTreeKeyDoesWhatItsMenuLineSaysOnce) {
  // This test builds its own tree, so it also has to make the folder for the settings file.
  std::filesystem::create_directories(machine.folder('C') / "WINDOWS");
  // ALPHA holds SUB, which holds DEEP, and BETA holds INNER. One branch is three levels deep and
  // the other stays closed unless everything is expanded.
  start({directory(0, "ALPHA", 1), directory(1, "SUB", 2), directory(2, "DEEP", 3), directory(0, "BETA", 4),
         directory(4, "INNER", 5)});
  run_browser([&](FrameView& view) {
    ChildView& child = open_at_docs(view);
    QWidget* tree = &child.tree_list();
    // The leading spaces show the depth, one for each level below the root.
    const std::vector<std::string> alpha_open = {"C:\\", " ALPHA", "  SUB", " BETA"};
    const std::vector<std::string> closed = {"C:\\", " ALPHA", " BETA"};
    struct Press {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      std::vector<std::string> shown;
    };
    // The presses build on one another: each expansion is followed by a "-" that closes ALPHA
    // again before the next. One level stops at SUB, the whole branch goes on to DEEP, and only
    // with Ctrl does INNER appear under BETA.
    const std::vector<Press> presses = {
        {Qt::Key_Plus, Qt::KeypadModifier, alpha_open},
        {Qt::Key_Minus, Qt::KeypadModifier, closed},
        {Qt::Key_Plus, Qt::ShiftModifier, alpha_open},
        {Qt::Key_Minus, Qt::NoModifier, closed},
        {Qt::Key_Asterisk, Qt::KeypadModifier, {"C:\\", " ALPHA", "  SUB", "   DEEP", " BETA"}},
        {Qt::Key_Minus, Qt::KeypadModifier, closed},
        {Qt::Key_Asterisk,
         Qt::ControlModifier | Qt::ShiftModifier,
         {"C:\\", " ALPHA", "  SUB", "   DEEP", " BETA", "  INNER"}},
    };
    for (const Press& press : presses) {
      const char text = press.key == Qt::Key_Plus ? '+' : press.key == Qt::Key_Minus ? '-' : '*';
      QTest::keyClick(tree, press.key, press.modifiers);
      EXPECT_EQ(tree_shown(child), press.shown) << text << " with modifiers " << press.modifiers.toInt();
    }
    // None of the keys may move the selection away from ALPHA.
    EXPECT_EQ(child.windowTitle(), "C:\\ALPHA\\*.*");
  });
}

// Without a printer on the host each print is a new numbered PDF in the machine's print folder, whose
// full path the printing window and the end of the print show.
TEST_F(BrowserWindows, WithoutAPrinterEachPrintIsANewFileInTheMachinesPrintFolder) {
  // With a default printer the output would not go to the numbered files this test counts.
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this host has a printer";
  start_drive();
  const std::filesystem::path first = print_folder() / "zbrowse-1.pdf",
                              second = print_folder() / "zbrowse-2.pdf";
  std::vector<std::string> to, said;
  const auto print = [&](ChildView& child, bool cancel) {
    // Fires when print() first lets events run, while the printing window is up. That window is
    // looked up by its object name, as on_next_dialog() is needed for the message box at the end.
    QTimer::singleShot(0, [&, cancel] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != "PrintProgress" || !window->isVisible()) continue;
        to.push_back(window->findChild<QLabel*>("FirstLabel")->text().toStdString());
        if (cancel) window->findChild<QPushButton*>("Cancel")->click();
      }
    });
    // A cancelled print ends without a message box, so no action is set up for one; it would wait
    // for some later dialog.
    if (!cancel) {
      on_next_dialog([&](QWidget* box) {
        said.push_back(static_cast<QMessageBox*>(box)->text().toStdString());
        static_cast<QMessageBox*>(box)->accept();
      });
    }
    return child.print();
  };
  run_browser([&](FrameView& view) {
    ChildView& child = view.open_drive(1);
    EXPECT_TRUE(print(child, false));
    EXPECT_TRUE(print(child, false));
    EXPECT_FALSE(print(child, true));
  });
  // The third print is offered the number 3 because 1 and 2 exist by then, even though it is
  // cancelled.
  EXPECT_THAT(to, ElementsAre("To: " + first.string(), "To: " + second.string(),
                              "To: " + (print_folder() / "zbrowse-3.pdf").string()));
  EXPECT_THAT(said, ElementsAre("Printed to " + first.string(), "Printed to " + second.string()));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(print_folder()))
    files.push_back(entry.path().filename().string());
  // A directory is read in no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  EXPECT_THAT(files, ElementsAre("zbrowse-1.pdf", "zbrowse-2.pdf")) << "the cancelled print leaves no file";
  EXPECT_THAT(pdf_text(second), HasSubstr("~ZOLVE Directory of C:\\*.* Page 1"));
  // Nothing may be written to the current folder either.
  EXPECT_FALSE(std::filesystem::exists("zbrowse.pdf"));
}

TEST_F(BrowserWindows, CancelInThePrintingWindowStopsTheRun) {
  start_drive();
  const std::filesystem::path pdf = std::filesystem::temp_directory_path() / "zbrowse_cancel_test.pdf";
  run_browser([&](FrameView& view) {
    ChildView& child = view.open_drive(1);
    view.printer().setOutputFormat(QPrinter::PdfFormat);
    view.printer().setOutputFileName(QString::fromStdString(pdf.string()));
    QString caption, printer_line;
    // Presses Cancel from inside the run: print() is busy until it ends, so the click has to come
    // from an event that it handles itself.
    QTimer::singleShot(0, [&] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != "PrintProgress" || !window->isVisible()) continue;
        caption = window->windowTitle();
        printer_line = window->findChild<QLabel*>("FirstLabel")->text();
        window->findChild<QPushButton*>("Cancel")->click();
      }
    });
    // A cancelled print reports false.
    EXPECT_FALSE(child.print());
    EXPECT_EQ(caption, "Printing C:\\*.*");
    EXPECT_THAT(printer_line.toStdString(), HasSubstr("To: "));
    EXPECT_THAT(printer_line.toStdString(), HasSubstr("zbrowse_cancel_test.pdf"));
  });
  EXPECT_FALSE(std::filesystem::exists(pdf)) << "the pages printed before Cancel are discarded";
}

TEST_F(BrowserWindows, F1OpensTheHelpAtThePartOfTheWindowThatHasTheFocus) {
  start_drive();
  // The browser finds its help file beside itself.
  machine.write("C:\\~ZBROWSE.HLP", browser::widgets::help_file_text());
  run_browser([&](FrameView& view) {
    // F1 where the user is: in the active window, with the focus on `target`. The help window that
    // the last F1 opened is put away first, or it would be the active window.
    const auto f1_on = [&](QWidget* target) {
      view.help().hide();
      target->window()->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(target->window()));
      target->setFocus();
      // Focus can change a little after it is asked for, and F1 depends on it, so the key waits
      // until the target has it.
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == target; }));
      QTest::keyClick(target, Qt::Key_F1);
      return view.help().shown_context();
    };
    ChildView& child = view.open_drive(1);
    EXPECT_EQ(f1_on(&child.file_list()), 10);
    EXPECT_EQ(f1_on(&child.tree_list()), 9);

    // Optional, so that a dialog that never opened leaves them without a value and both checks
    // fail.
    std::optional<int> in_group, from_button;
    on_next_dialog([&](QWidget* dialog) {
      // The same dialog leads to two places in the help: F1 on this check box to 6, the part about
      // its group, and the Help button to 4.
      in_group = f1_on(button_named<QCheckBox>(dialog, "Deleted Files/Dirs"));
      button_named<QPushButton>(dialog, "Help")->click();
      from_button = view.help().shown_context();
      static_cast<QDialog*>(dialog)->reject();
    });
    child.run_file_options();
    EXPECT_EQ(in_group, 6);
    EXPECT_EQ(from_button, 4);
  });
}

// The text of the error box that ends the program, and the exit code it ends with.
std::pair<QString, int> stop_of(testing_support::TestMachine& machine, platform::windows::Dpmi& dpmi,
                                bool second_copy) {
  std::pair<QString, int> stop;
  machine.run_as("ZBROWSE", [&](platform::Process& process) {
    TestTask task(process, dpmi);
    task.previous = second_copy;
    // The box is answered from here because zbrowse_main() does not return while it is open. Its
    // text and the exit code leave through `stop`; the value returned to the machine is always 0.
    on_next_dialog([&](QWidget* box) {
      stop.first = static_cast<QMessageBox*>(box)->text();
      static_cast<QMessageBox*>(box)->accept();
    });
    stop.second = browser::widgets::zbrowse_main(task);
    return 0;
  });
  return stop;
}

TEST_F(BrowserWindows, ASecondCopyIsRefusedInAnErrorBox) {
  start_drive();
  // Being refused as a second copy still ends with exit code 0.
  EXPECT_EQ(stop_of(machine, dpmi, true),
            std::make_pair(QString("Only one copy of this Program can run at once"), 0));
}

TEST_F(BrowserWindows, WithoutTheMonitorTheBrowserEndsAfterAnErrorBox) {
  // Nothing is started on the machine beforehand, unlike in the other tests, and the browser must
  // end with 8.
  EXPECT_EQ(stop_of(machine, dpmi, false), std::make_pair(QString("~ZOLVE is Not Active"), 8));
}

// Every window and dialog drawn offscreen. With ZBROWSE_SCREENSHOTS naming a folder, each is saved there
// as a PNG to look at; the browser with a drive open is also the picture the README shows.
TEST_F(BrowserWindows, EveryWindowAndDialogDraws) {
  start_drive();
  machine.write("C:\\~ZBROWSE.HLP", browser::widgets::help_file_text());
  const QString folder = qEnvironmentVariable("ZBROWSE_SCREENSHOTS");
  int drawn = 0;
  // Draws the widget into a pixmap and counts it if that worked. A file is written only when the
  // folder is set, so without the variable the test still checks every window.
  const auto keep = [&](QWidget* widget, const QString& name) {
    QApplication::processEvents();
    const QPixmap picture = widget->grab();
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    if (!picture.isNull()) ++drawn;
    if (!folder.isEmpty()) picture.save(folder + "/" + name + ".png");
  };
  // Sets up the picture first and then calls open(), which returns once the action has closed the
  // dialog.
  const auto dialog_of = [&](const QString& name, const std::function<void()>& open) {
    on_next_dialog([&, name](QWidget* dialog) {
      keep(dialog, name);
      dialog->close();
    });
    open();
  };
  run_browser([&](FrameView& view) {
    view.resize(900, 420);
    ChildView& child = view.open_drive(1);
    child.sub_window()->showMaximized();
    child.tree_list().setFocus();
    QTest::keyClick(&child.tree_list(), Qt::Key_Asterisk, Qt::ShiftModifier);
    QTest::keyClick(&child.tree_list(), Qt::Key_Down);
    child.file_list().setFocus();
    // Goes to the last entry, REPORT.DOC, so that Return below shows a file's details. On a
    // directory entry it would move into that directory and no dialog would come.
    QTest::keyClick(&child.file_list(), Qt::Key_End);
    QTest::qWait(50);
    keep(&view, "zbrowse");

    dialog_of("file_details", [&] { QTest::keyClick(&child.file_list(), Qt::Key_Return); });
    dialog_of("file_options", [&] { child.run_file_options(); });
    dialog_of("directory_options", [&] { child.run_directory_options(); });
    dialog_of("stats_options", [&] { child.run_stats_options(); });
    dialog_of("font", [&] { child.choose_font(); });
    dialog_of("print_setup", [&] { child.print_setup(); });
    dialog_of("about", [&] { view.help_menu()->actions().back()->trigger(); });

    // Built directly with sample texts, so the picture does not depend on catching a real print
    // while it runs.
    browser::widgets::PrintProgressDialog progress(&view);
    progress.set_caption("Printing C:\\DOCS\\*.*");
    progress.set_first_label("To: zbrowse.pdf");
    progress.set_second_label("Page: 1");
    progress.set_gauge(60);
    progress.show();
    keep(&progress, "print_progress");
    progress.hide();

    view.open_help(4);
    keep(&view.help(), "help");
  });
  // The frame, seven dialogs, the printing window and the help make 10. A dialog that never came
  // up would leave the count short.
  EXPECT_EQ(drawn, 10);
}

}  // namespace
