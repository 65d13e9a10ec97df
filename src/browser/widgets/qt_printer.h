#pragma once
// The printer that a print run draws on: the frame's QPrinter, as Print Setup left it, with a painter
// over it for the length of one document. When the printer is a file, the document is a PDF.

#include <QPainter>
#include <QString>

#include "browser/print_run.h"
#include "browser/widgets/qt_canvas.h"

class QPrinter;

namespace browser::widgets {

class QtPrinter : public Printer {
 public:
  // The canvas starts in `font`, the frame's printer font.
  QtPrinter(QPrinter& printer, const BrowserBitmaps& bitmaps, const FontSpec& font);

  Canvas& canvas() override { return canvas_; }
  std::string name() const override;
  int page_width() const override;
  int page_height() const override;
  void begin_document(std::string_view title) override;
  void new_page() override;
  int page_number() const override { return page_; }
  void end_document() override;
  void abort() override;

 private:
  QPrinter& printer_;
  QPainter painter_;
  QtCanvas canvas_;
  int page_ = 0;
};

// The name Print shows after "To: ": the printer's, or the full path of the file it prints to.
QString printer_name_text(const QPrinter& printer);
std::string printer_name(const QPrinter& printer);

}  // namespace browser::widgets
