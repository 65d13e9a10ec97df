#include "browser/widgets/print_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/widgets/context_help.h"

namespace browser::widgets {

namespace {
constexpr int HELP_PRINTING = 12;
}

PrintProgress::PrintProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint),
      gauge_(new QProgressBar(this)),
      printer_line_(new QLabel(this)),
      page_line_(new QLabel(this)) {
  setObjectName("PrintProgress");
  setWindowTitle("Printing ...");
  set_help_context(this, HELP_PRINTING);
  gauge_->setRange(0, 100);
  gauge_->setValue(0);
  gauge_->setStyleSheet("QProgressBar::chunk { background-color: #00a000; }");
  gauge_->setAlignment(Qt::AlignCenter);
  printer_line_->setAlignment(Qt::AlignCenter);
  printer_line_->setObjectName("PrinterLine");
  page_line_->setAlignment(Qt::AlignCenter);
  page_line_->setObjectName("PageLine");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Cancel");
  connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gauge_);
  layout->addWidget(printer_line_);
  layout->addWidget(page_line_);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
  setMinimumWidth(320);
}

void PrintProgress::start(const QString& caption, const QString& printer_line) {
  setWindowTitle(caption);
  printer_line_->setText(printer_line);
  page_line_->clear();
  gauge_->setValue(0);
  cancelled_ = false;
  show();
}

void PrintProgress::set_percent(int percent) {
  gauge_->setValue(percent);
}

void PrintProgress::set_page_line(const QString& page_line) {
  page_line_->setText(page_line);
}

}  // namespace browser::widgets
