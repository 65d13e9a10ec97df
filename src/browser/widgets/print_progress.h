#pragma once
// The small window that stays on top while a file list prints: how far the run is, which page, and a
// Cancel that the run looks at once per entry, while the application goes on answering the user.

#include <QDialog>

#include "browser/print_run.h"

class QLabel;
class QProgressBar;

namespace browser::widgets {

class PrintProgressDialog : public QDialog, public PrintProgress {
 public:
  explicit PrintProgressDialog(QWidget* parent);

  void set_caption(std::string_view text) override;
  void set_first_label(std::string_view text) override;
  void set_second_label(std::string_view text) override;
  void set_gauge(int percent) override;
  void show() override;
  void hide() override;
  bool process_messages_and_cancelled() override;

  bool cancelled() const { return cancelled_; }
  // Esc counts as Cancel and, like it, leaves the window up until the run stops.
  void reject() override { cancelled_ = true; }

 private:
  QProgressBar* gauge_;
  QLabel* first_label_;
  QLabel* second_label_;
  bool cancelled_ = false;
};

}  // namespace browser::widgets
