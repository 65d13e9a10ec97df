/*
 * Builds a small modal dialog on the stack and runs it until the user closes it. The widgets made
 * with new belong to the dialog, so they go away with it when the function returns.
 */
#include "browser/widgets/about_box.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace browser::widgets {

void show_about_box(QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName("About");
  dialog.setWindowTitle("About");

  auto* icon = new QLabel(&dialog);
  // With no parent there is no window to take an icon from, so the application's own stands in.
  icon->setPixmap(
      (parent != nullptr ? parent->window()->windowIcon() : QApplication::windowIcon()).pixmap(32, 32));
  auto* product = new QLabel("~ZOLVE", &dialog);
  QFont bold = product->font();
  bold.setBold(true);
  // Scales the label's default size, so a 10-point font gives a 15-point name.
  bold.setPointSizeF(bold.pointSizeF() * 1.5);
  product->setFont(bold);
  auto* version = new QLabel("Version: 1.0", &dialog);
  auto* purpose = new QLabel("Browses the catalogues of the monitored drives", &dialog);

  auto* texts = new QVBoxLayout;
  texts->addWidget(product);
  texts->addWidget(version);
  texts->addWidget(purpose);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  buttons->setCenterButtons(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(top);
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace browser::widgets
