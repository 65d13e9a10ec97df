#pragma once
// The frame's status bar: three sunken boxes side by side, each as wide as its text, for the active
// window's Zolved-Out totals, its drive's size and the files accessed since the status date.

#include <array>
#include <string>

#include <QWidget>

class QFrame;
class QLabel;

namespace browser::widgets {

class StatusPanel : public QWidget {
 public:
  explicit StatusPanel(QWidget* parent);
  void show_texts(const std::string& box1, const std::string& box2, const std::string& box3);
  QString text(int box) const;

 private:
  std::array<QFrame*, 3> boxes_{};
  std::array<QLabel*, 3> labels_{};
};

}  // namespace browser::widgets
