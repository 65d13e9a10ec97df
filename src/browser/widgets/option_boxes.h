#pragma once
// The options dialogs are groups of check boxes that each stand for one bit of a window field, and
// groups of radio buttons that each stand for one value. These build such groups and read them back.

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include <QString>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QRadioButton;

namespace browser::widgets {

struct BitBox {
  QString caption;
  std::uint16_t bit;
};

class BitBoxes {
 public:
  // The boxes go into `group` one under the other.
  BitBoxes(QGroupBox* group, std::initializer_list<BitBox> boxes);
  void show_bits(std::uint16_t bits);
  // `bits` with the boxes' bits as ticked, the others as they were.
  std::uint16_t apply(std::uint16_t bits) const;

 private:
  std::vector<std::pair<QCheckBox*, std::uint16_t>> boxes_;
};

struct Choice {
  QString caption;
  int value;
};

// Radio buttons in one exclusive group, laid one under the other in `group`.
class Choices {
 public:
  Choices(QGroupBox* group, std::initializer_list<Choice> choices);
  void select(int value);
  // The value of the first of `order` whose button is selected; `otherwise` when none is.
  int selected(std::initializer_list<int> order, int otherwise) const;
  QRadioButton* button(int value) const;

 private:
  std::vector<std::pair<QRadioButton*, int>> buttons_;
};

}  // namespace browser::widgets
