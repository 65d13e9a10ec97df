#pragma once
// The small window that stays on top while a file list prints: how far the run is, which page, and a
// Cancel that the run looks at once per entry.

#include <QDialog>

class QLabel;
class QProgressBar;

namespace browser::widgets {

class PrintProgress : public QDialog {
 public:
  explicit PrintProgress(QWidget* parent);

  void start(const QString& caption, const QString& printer_line);
  void set_percent(int percent);
  void set_page_line(const QString& page_line);
  bool cancelled() const { return cancelled_; }
  // Esc counts as Cancel and, like it, leaves the window up until the run stops.
  void reject() override { cancelled_ = true; }

 private:
  QProgressBar* gauge_;
  QLabel* printer_line_;
  QLabel* page_line_;
  bool cancelled_ = false;
};

}  // namespace browser::widgets
