#pragma once
// A person at the desktop: clicks the given buttons of the message boxes, one box after another, and
// notes each box's text. It lives on the desktop's thread.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class Clicker {
 public:
  explicit Clicker(std::deque<QMessageBox::StandardButton> clicks) : clicks_(std::move(clicks)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start();
  }
  std::vector<std::string> seen() const {
    std::lock_guard guard(mutex_);
    return texts_;
  }

 private:
  // With ZOLVE_SHOTS set, each box and the start-up window are saved as pictures there, to be looked at.
  void shoot(QWidget* widget, const char* what) {
    const char* folder = std::getenv("ZOLVE_SHOTS");
    if (!folder) return;
    widget->grab().save(QString("%1/%2_%3.png").arg(folder, what).arg(++shots_));
  }

  void look() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "~Zolve" && widget->isVisible() && !startup_shot_) {
        startup_shot_ = true;
        shoot(widget, "startup");
      }
      auto* box = qobject_cast<QMessageBox*>(widget);
      // A box that follows may lie where the last one lay: the mark is on the box itself.
      if (!box || !box->isVisible() || box->property("answered").toBool()) continue;
      box->setProperty("answered", true);
      {
        std::lock_guard guard(mutex_);
        texts_.push_back(box->text().toStdString());
      }
      shoot(box, "box");
      EXPECT_EQ(box->windowTitle().toStdString(), "~Zolve");
      const QMessageBox::StandardButton click = clicks_.empty() ? QMessageBox::Ok : clicks_.front();
      if (!clicks_.empty()) clicks_.pop_front();
      QAbstractButton* button = box->button(click);
      ASSERT_NE(button, nullptr) << box->text().toStdString();
      button->click();
    }
  }
  std::deque<QMessageBox::StandardButton> clicks_;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  int shots_ = 0;
  bool startup_shot_ = false;
  QTimer timer_;
};
