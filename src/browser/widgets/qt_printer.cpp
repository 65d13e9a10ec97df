/*
 * Runs a print document over a borrowed QPrinter. begin_document starts the painter and lends it
 * to the canvas, new_page counts on from page 1, and end_document or abort detaches the canvas
 * before the painter ends. The canvas can measure before that, since it is built on the printer
 * itself.
 */
#include "browser/widgets/qt_printer.h"

#include <QFile>
#include <QFileInfo>
#include <QPrinter>

namespace browser::widgets {

QString printer_name_text(const QPrinter& printer) {
  if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty())
    return QFileInfo(printer.outputFileName()).absoluteFilePath();
  return printer.printerName();
}

std::string printer_name(const QPrinter& printer) {
  return printer_name_text(printer).toStdString();
}

QtPrinter::QtPrinter(QPrinter& printer, const BrowserBitmaps& bitmaps, const FontSpec& font)
    : printer_(printer), canvas_(bitmaps, &printer) {
  canvas_.set_font(font);
}

std::string QtPrinter::name() const {
  return printer_name(printer_);
}

int QtPrinter::page_width() const {
  return printer_.width();
}

int QtPrinter::page_height() const {
  return printer_.height();
}

void QtPrinter::begin_document(std::string_view title) {
  // The name has to be set before the painter begins, which is when the job starts.
  printer_.setDocName(qtext(title));
  painter_.begin(&printer_);
  canvas_.attach(&painter_, QBrush(Qt::white));
  page_ = 1;
}

void QtPrinter::new_page() {
  printer_.newPage();
  ++page_;
}

void QtPrinter::end_document() {
  canvas_.attach(nullptr);
  if (painter_.isActive()) painter_.end();
}

// The pages printed so far are discarded: a printer's job is cancelled, and a file is taken away.
void QtPrinter::abort() {
  canvas_.attach(nullptr);
  printer_.abort();
  if (painter_.isActive()) painter_.end();
  // Only a run that prints to a file has a file name here.
  if (const QString file = printer_.outputFileName(); !file.isEmpty()) QFile::remove(file);
}

}  // namespace browser::widgets
