// The print run's pages: header and titles on each page, one line per entry, the gauge, and Cancel.

#include <algorithm>

#include <gmock/gmock.h>

#include "browser/print_run.h"
#include "browser_fixture.h"

namespace browser_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records the calls of a print run in order, and keeps canvas_ public so that tests can read what
// was drawn.
class FakePrinter : public browser::Printer {
 public:
  // The unusual colour lets a test tell the printer font's own colour from the blue of the header.
  explicit FakePrinter(int height) : height_(height) { canvas_.set_font({"Courier", 10, -10, 0x123456}); }
  browser::Canvas& canvas() override { return canvas_; }
  std::string name() const override { return "PDF"; }
  int page_width() const override { return 2000; }
  int page_height() const override { return height_; }
  void begin_document(std::string_view) override { events.push_back("begin"); }
  // Page 1 exists from the start, so the first "page" event stands for page 2.
  void new_page() override {
    ++page_;
    events.push_back("page");
  }
  int page_number() const override { return page_; }
  void end_document() override { events.push_back("end"); }
  void abort() override { events.push_back("abort"); }

  FakeCanvas canvas_;
  std::vector<std::string> events;

 private:
  int height_;
  int page_ = 1;
};

class FakeProgress : public browser::PrintProgress {
 public:
  void set_caption(std::string_view text) override { caption = text; }
  void set_first_label(std::string_view text) override { first = text; }
  void set_second_label(std::string_view text) override { second = text; }
  void set_gauge(int percent) override { gauge.push_back(percent); }
  void show() override { shown = true; }
  void hide() override { shown = false; }
  // The answer depends on how many gauge values have arrived: with cancel_after at 3 it turns true
  // once the fourth is in. The default is far above what these short lists reach, so such runs are
  // never cancelled.
  bool process_messages_and_cancelled() override { return static_cast<int>(gauge.size()) > cancel_after; }

  std::string caption, first, second;
  std::vector<int> gauge;
  bool shown = false;
  int cancel_after = 1 << 30;
};

class Printing : public BrowserMachine {
 protected:
  void SetUp() override {
    // DIR gets number 1, which the files below name as their parent. With the ".." entry its list
    // has eight entries.
    std::vector<TCatRec> records = {directory(0, "DIR", 1)};
    for (int i = 0; i < 7; ++i) records.push_back(file(1, "F" + std::to_string(i) + ".TXT"));
    start(records);
  }
};

TEST_F(Printing, EachPageRepeatsTheHeaderAndTitlesAndHoldsTheEntriesThatFit) {
  with_window("C:\\DIR\\*.*", [&](browser::ChildWindow& window) {
    window.apply_file_options({63, 0, 0, 0});  // the name column alone
    // A page 80 high: the header (20), the titles (10), then entries of 10 until y + 10 reaches 80.
    FakePrinter printer(80);
    FakeProgress progress;
    EXPECT_TRUE(browser::print_file_list(window, printer, progress));
    EXPECT_EQ(progress.caption, "Printing C:\\DIR\\*.*");
    EXPECT_EQ(progress.first, "To: PDF");
    EXPECT_EQ(progress.second, "Page: 2");
    EXPECT_FALSE(progress.shown);
    // Each step is entries done * 100 / 8, rounded down: 12.5 gives 12 and 37.5 gives 37. The ".."
    // entry moves the gauge although no line is printed for it.
    EXPECT_THAT(progress.gauge, ElementsAre(12, 25, 37, 50, 62, 75, 87, 100)) << "the \"..\" entry counts";
    // Two pages give a single "page" event, since begin_document already opens the first.
    EXPECT_THAT(printer.events, ElementsAre("begin", "page", "end"));

    std::vector<std::string> lines;
    // The y position is put before each text, so the list shows both the line spacing and the
    // return to 0 on page 2.
    for (const Drawn& d : printer.canvas_.drawn)
      if (d.kind == "text") lines.push_back(std::to_string(d.y) + " " + d.text);
    EXPECT_THAT(
        lines, ElementsAre("0 ~ZOLVE Directory of C:\\DIR\\*.* Page 1", "20 Filename", "30 F0.TXT",
                           "40 F1.TXT", "50 F2.TXT", "60 F3.TXT", "0 ~ZOLVE Directory of C:\\DIR\\*.* Page 2",
                           "20 Filename", "30 F4.TXT", "40 F5.TXT", "50 F6.TXT"));
    const auto& drawn = printer.canvas_.drawn;
    const auto header =
        std::find_if(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.kind == "text"; });
    EXPECT_EQ(header->color, browser::COLOR_BLUE);
    // The entries are drawn last, so the font left on the canvas is theirs; the header's blue must
    // not stay behind.
    EXPECT_EQ(printer.canvas_.font().color, 0x123456) << "the entries in the printer font's own colour";
  });
}

TEST_F(Printing, TitlesStandOverTheirColumns) {
  with_window("C:\\DIR\\*.*", [&](browser::ChildWindow& window) {
    FakePrinter printer(1000);
    FakeProgress progress;
    browser::print_file_list(window, printer, progress);
    std::vector<std::string> titles;
    // With a height of 1000 everything fits on one page, so the row at y 20, just below the
    // header, holds the titles once.
    for (const Drawn& d : printer.canvas_.drawn)
      if (d.kind == "text" && d.y == 20) titles.push_back(d.text);
    EXPECT_THAT(titles, ElementsAre("Filename", "AccWho", "AccDate", "ZolveDate", "Size", "Date"));
  });
}

TEST_F(Printing, CancelAbortsTheJobAtTheNextEntry) {
  with_window("C:\\DIR\\*.*", [&](browser::ChildWindow& window) {
    FakePrinter printer(1000);
    FakeProgress progress;
    progress.cancel_after = 3;
    EXPECT_FALSE(browser::print_file_list(window, printer, progress));
    // A cancelled job ends with abort in place of end_document, and the progress window is hidden
    // on this path too.
    EXPECT_THAT(printer.events, ElementsAre("begin", "abort"));
    EXPECT_FALSE(progress.shown);
    // The gauge is set before the question about Cancel, so the entry at which the run stops has
    // already been counted: 4 values for a cancel_after of 3.
    EXPECT_EQ(progress.gauge.size(), 4u);
  });
}

}  // namespace
}  // namespace browser_testing
