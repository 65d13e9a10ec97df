/*
 * Drives the help window as a user would, with key strokes and mouse clicks, and checks the topic
 * shown, the lists and the error line. Each test writes a help file to the test machine's disk or
 * leaves it out, then opens a viewer inside a running process. After a failed read a later show
 * call tries again, which lets a test put the file in place while the window is open.
 */
#include "browser/widgets/help_viewer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include "browser/widgets/help_text.h"
#include "help_application.h"
#include "test_machine.h"

namespace browser::widgets {
namespace {

using ::testing::HasSubstr;

// The browser's process runs from C:\~ZOLVE, where the help file is installed.
class HelpWindow : public ::testing::Test {
 protected:
  // The QApplication has to exist before the first widget is built, which happens in
  // with_viewer().
  HelpWindow() {
    test_application();
    machine.run_as("MAKEDIR", [](platform::Process& process) {
      return process.calls().make_directory("C:\\~ZOLVE") ? 0 : 1;
    });
  }

  // The viewer lives only as long as the process it is given. A failed ASSERT in body leaves body
  // alone, so quit() still runs.
  void with_viewer(const std::function<void(HelpViewer&, platform::Process&)>& body) {
    machine.run_as("~ZOLVE\\ZBROWSE", [&](platform::Process& process) {
      HelpViewer viewer(process);
      body(viewer, process);
      viewer.quit();
      return 0;
    });
  }

  static QString topic_text(HelpViewer& viewer) { return viewer.findChild<QTextBrowser*>()->toPlainText(); }
  static QListWidget* list(HelpViewer& viewer, const char* name) {
    return viewer.findChild<QListWidget*>(name);
  }

  testing_support::TestMachine machine;
};

TEST_F(HelpWindow, OpensAtAContextAndGoesBack) {
  machine.write("C:\\~ZOLVE\\~ZBROWSE.HLP", help_file_text());
  with_viewer([](HelpViewer& viewer, platform::Process&) {
    viewer.show_context(12);
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.windowTitle(), "~Zbrowse Help");
    EXPECT_EQ(viewer.shown_context(), 12);
    EXPECT_THAT(topic_text(viewer).toStdString(), HasSubstr("~ZOLVE Directory of"));

    viewer.show_context(55);  // no topic of its own
    EXPECT_EQ(viewer.shown_context(), 100);
    // Found by type alone, with no name given. Two topics have been shown, 12 and then 100 in
    // place of 55, so there is one step to go back.
    auto* back = viewer.findChild<QPushButton*>();
    ASSERT_TRUE(back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(viewer.shown_context(), 12);
    // Back at 12 the history is used up; going back must not itself add a step, or the button
    // would stay enabled.
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(viewer.problem().isEmpty());
  });
}

TEST_F(HelpWindow, ContentsListEveryTopicAndAClickShowsIt) {
  machine.write("C:\\~ZOLVE\\~ZBROWSE.HLP", help_file_text());
  with_viewer([](HelpViewer& viewer, platform::Process&) {
    viewer.show_contents();
    QListWidget* contents = list(viewer, "contents");
    ASSERT_EQ(contents->count(), 20);
    EXPECT_EQ(contents->item(0)->text(), "~ZBROWSE, the ~ZOLVE Browser");
    EXPECT_EQ(viewer.shown_context(), 100);

    const QList<QListWidgetItem*> found = contents->findItems("File Details", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not to
    // the list itself.
    const QRect place = contents->visualItemRect(found[0]);
    QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, place.center());
    EXPECT_EQ(viewer.shown_context(), 11);
  });
}

TEST_F(HelpWindow, TopicSearchFindsATopicByKeywordWithEnterOrADoubleClick) {
  machine.write("C:\\~ZOLVE\\~ZBROWSE.HLP", help_file_text());
  with_viewer([](HelpViewer& viewer, platform::Process&) {
    viewer.show_search();
    QListWidget* matches = list(viewer, "matches");
    auto* field = viewer.findChild<QLineEdit*>();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_GT(matches->count(), 100);
    EXPECT_FALSE(viewer.shown_context());

    QTest::keyClicks(field, "cancel");
    ASSERT_GE(matches->count(), 1);
    EXPECT_EQ(matches->item(0)->text(), "Cancel printing");
    // Return in the field takes the first match without a choice in the list: "Cancel printing"
    // leads to topic 12.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(viewer.shown_context(), 12);

    field->clear();
    QTest::keyClicks(field, "stat");
    QList<QListWidgetItem*> found = matches->findItems("Status date", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const QRect place = matches->visualItemRect(found[0]);
    // A double-click is a click and then the second press, as the window system delivers it.
    QTest::mouseClick(matches->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(matches->viewport(), Qt::LeftButton, {}, place.center());
    EXPECT_EQ(viewer.shown_context(), 8);
  });
}

TEST_F(HelpWindow, AMissingOrDamagedFileIsOneLineInTheWindow) {
  with_viewer([](HelpViewer& viewer, platform::Process&) {
    // Each way of opening is tried without a file: together they must leave the window up with one
    // problem text, empty lists and no topic.
    viewer.show_context(9);
    viewer.show_contents();
    viewer.show_search("tree");
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_FALSE(viewer.shown_context());
    EXPECT_EQ(viewer.problem(), "The help file C:\\~ZOLVE\\~ZBROWSE.HLP cannot be opened.");
    EXPECT_EQ(list(viewer, "contents")->count(), 0);
    EXPECT_EQ(list(viewer, "matches")->count(), 0);
  });

  // Topic 9 is well formed, but a file without topic 100, the fallback, is refused whole, so even
  // context 9 shows nothing.
  machine.write("C:\\~ZOLVE\\~ZBROWSE.HLP", "#9 The tree\nkeywords: Tree\n");
  with_viewer([](HelpViewer& viewer, platform::Process&) {
    viewer.show_context(9);
    EXPECT_FALSE(viewer.shown_context());
    EXPECT_THAT(viewer.problem().toStdString(), HasSubstr("is damaged at its end: it has no topic 100"));
    const QList<QLabel*> labels = viewer.findChildren<QLabel*>();
    // problem() alone would not prove that the user sees it; a visible label must carry the same
    // text.
    EXPECT_TRUE(std::ranges::any_of(
        labels, [&](QLabel* label) { return label->isVisible() && label->text() == viewer.problem(); }));
  });
}

TEST_F(HelpWindow, AFileMendedMeanwhileIsReadAtTheNextCall) {
  with_viewer([](HelpViewer& viewer, platform::Process& process) {
    viewer.show_context(10);
    EXPECT_FALSE(viewer.problem().isEmpty());
    const auto handle = process.calls().create("C:\\~ZOLVE\\~ZBROWSE.HLP");
    ASSERT_TRUE(handle);
    (void)process.calls().write(*handle, help_file_text());
    (void)process.calls().close(*handle);
    // A failed read must not be remembered: this call reads again, shows topic 10 and clears the
    // problem.
    viewer.show_context(10);
    EXPECT_EQ(viewer.shown_context(), 10);
    EXPECT_TRUE(viewer.problem().isEmpty());
  });
}

}  // namespace
}  // namespace browser::widgets
