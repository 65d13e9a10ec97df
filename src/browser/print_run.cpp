/*
 * Prints a window's file list page by page and reports progress. Columns are measured once on the
 * printer's canvas, then a single loop draws the entries, with y as the position on the page and 0
 * as the sign that the page still needs its headings. A cancel aborts the document and returns
 * false.
 */
#include "browser/print_run.h"

#include <cstdlib>

namespace browser {

namespace {

// The column titles on line y, each over its column when that column is shown.
void print_titles(Canvas& canvas, const TColumnLayout& l, int y) {
  // Leaves out the blank gap at the column's end: from 100 to 200, with a title 40 wide and a gap
  // of 10, the title starts at 125.
  const auto centred = [&](std::string_view title, int a, int b) {
    canvas.draw_text(a + (b - a - canvas.text_width(title) - l.BlankW) / 2, y, title);
  };
  centred("Filename", l.NameX, l.AccWhoX);
  // A hidden column starts where the next one does, so equal positions mean no title.
  if (l.AccWhoX != l.AccDateX) centred("AccWho", l.AccWhoX, l.AccDateX);
  if (l.AccDateX != l.ZlvDateX) centred("AccDate", l.AccDateX, l.ZlvDateX);
  if (l.ZlvDateX != l.SizeX) centred("ZolveDate", l.ZlvDateX, l.SizeX);
  if (l.SizeX != l.DateX) canvas.draw_text(l.DateX - canvas.text_width("Size") - l.BlankW, y, "Size");
  if (l.DateX != l.EndX) centred("Date", l.DateX, l.EndX);
}

}  // namespace

bool print_file_list(ChildWindow& window, Printer& printer, PrintProgress& progress) {
  Canvas& canvas = printer.canvas();
  const FontSpec font = canvas.font();
  const int h = font.height;
  // A font height may be negative, so the line step takes its absolute value.
  const int line = std::abs(h);
  TColumnLayout layout;
  window.calc_widths(layout, canvas, line);

  const std::string path = window.getpath() + "*.*";
  int y = 0;
  printer.begin_document("~ZOLVE Directory of " + path);
  progress.set_caption("Printing " + path);
  progress.set_first_label("To: " + printer.name());
  progress.show();

  const std::size_t count = window.file_items.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Three items give 33, 66 and 100. An empty list never gets here, so count is not 0.
    progress.set_gauge(static_cast<int>((static_cast<std::uint64_t>(i) + 1) * 100 / count));
    if (progress.process_messages_and_cancelled()) {
      progress.hide();
      printer.abort();
      return false;
    }
    if (y == 0) {
      FontSpec header = font;
      header.color = COLOR_BLUE;
      header.height = 2 * h;
      header.size = 2 * font.size;
      canvas.set_font(header);
      const std::string page = std::to_string(printer.page_number());
      canvas.draw_text(0, 0, "~ZOLVE Directory of " + path + " Page " + page);
      progress.set_second_label("Page: " + page);
      y += std::abs(2 * h);
      FontSpec titles = font;
      titles.color = COLOR_BLUE;
      canvas.set_font(titles);
      print_titles(canvas, layout, y);
      // The entries need the font with which the columns were measured.
      canvas.set_font(font);
      y += line;
    }
    // The ".." entry takes no line but still counts in the gauge.
    if (!window.file_items[i]->is_parent_entry()) {
      window.drawent(canvas, Rect{0, y, printer.page_width(), y + 15}, NORMAL_PICTURE, static_cast<int>(i),
                     layout);
      y += line;
    }
    // With lines of 40 on a page 3000 high, y of 2960 already starts a new page.
    if (y + line >= printer.page_height()) {
      printer.new_page();
      y = 0;
    }
  }
  printer.end_document();
  progress.hide();
  return true;
}

}  // namespace browser
