#pragma once
// A print run of a window's file list: the same columns, order and lower-case choice as the screen,
// under a page header and column titles, with a progress dialog whose Cancel is polled between entries.
// The widgets give the printer and the dialog; the page layout is decided here.

#include <string>
#include <string_view>

#include "browser/canvas.h"
#include "browser/child_window.h"

namespace browser {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual Canvas& canvas() = 0;
  virtual std::string name() const = 0;
  virtual int page_width() const = 0;
  virtual int page_height() const = 0;
  virtual void begin_document(std::string_view title) = 0;
  virtual void new_page() = 0;
  virtual int page_number() const = 0;
  virtual void end_document() = 0;
  virtual void abort() = 0;
};

class PrintProgress {
 public:
  virtual ~PrintProgress() = default;
  virtual void set_caption(std::string_view text) = 0;
  virtual void set_first_label(std::string_view text) = 0;
  virtual void set_second_label(std::string_view text) = 0;
  virtual void set_gauge(int percent) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Lets the application process its pending messages; true once Cancel was pressed.
  virtual bool process_messages_and_cancelled() = 0;
};

// Print1Click: false when the run was cancelled.
bool print_file_list(ChildWindow& window, Printer& printer, PrintProgress& progress);

}  // namespace browser
