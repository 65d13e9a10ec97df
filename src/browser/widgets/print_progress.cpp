/*
 * Shows how far a print run is and gathers a cancel request without stopping the run itself.
 * Cancel and Esc only set a flag, show clears it, and process_messages_and_cancelled lets Qt
 * deliver the waiting events and then returns it. The run has to keep calling that method, because
 * clicks and repaints wait while it works.
 */
#include "browser/widgets/print_progress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "browser/widgets/context_help.h"
#include "browser/widgets/qt_canvas.h"

namespace browser::widgets {

namespace {
constexpr int HELP_PRINTING = 12;
}

PrintProgressDialog::PrintProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint),
      gauge_(new QProgressBar(this)),
      first_label_(new QLabel(this)),
      second_label_(new QLabel(this)) {
  setObjectName("PrintProgress");
  setWindowTitle("Printing");
  set_help_context(this, HELP_PRINTING);
  gauge_->setRange(0, 100);
  gauge_->setValue(0);
  gauge_->setStyleSheet(
      "QProgressBar { border: 1px solid gray; text-align: center; }"
      "QProgressBar::chunk { background-color: #00a000; }");
  first_label_->setAlignment(Qt::AlignCenter);
  first_label_->setObjectName("FirstLabel");
  second_label_->setAlignment(Qt::AlignCenter);
  second_label_->setObjectName("SecondLabel");
  auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
  cancel->setObjectName("Cancel");
  connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gauge_);
  layout->addWidget(first_label_);
  layout->addWidget(second_label_);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
  setMinimumWidth(360);
}

void PrintProgressDialog::set_caption(std::string_view text) {
  setWindowTitle(qtext(text));
}

// The printer's name or the file's path, as the host names them.
void PrintProgressDialog::set_first_label(std::string_view text) {
  // This text is UTF-8, unlike the other two: qtext would read each byte as a character of code
  // page 437 and garble a path with accents.
  first_label_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void PrintProgressDialog::set_second_label(std::string_view text) {
  second_label_->setText(qtext(text));
}

void PrintProgressDialog::set_gauge(int percent) {
  gauge_->setValue(percent);
}

void PrintProgressDialog::show() {
  // A cancel left over from an earlier run would otherwise stop the next one at its first check.
  cancelled_ = false;
  QDialog::show();
}

void PrintProgressDialog::hide() {
  QDialog::hide();
}

bool PrintProgressDialog::process_messages_and_cancelled() {
  QApplication::processEvents();
  return cancelled_;
}

}  // namespace browser::widgets
