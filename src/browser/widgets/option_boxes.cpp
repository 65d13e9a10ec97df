/*
 * Ties check boxes to bits and radio buttons to values, so that a dialog can show a stored setting
 * and read it back. The widgets belong to the group box, and the pointers kept here are good only
 * while it lives.
 */
#include "browser/widgets/option_boxes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace browser::widgets {

BitBoxes::BitBoxes(QGroupBox* group, std::initializer_list<BitBox> boxes) {
  auto* layout = new QVBoxLayout(group);
  for (const BitBox& box : boxes) {
    auto* check = new QCheckBox(box.caption, group);
    layout->addWidget(check);
    boxes_.emplace_back(check, box.bit);
  }
}

void BitBoxes::show_bits(std::uint16_t bits) {
  for (auto& [check, bit] : boxes_) check->setChecked((bits & bit) != 0);
}

std::uint16_t BitBoxes::apply(std::uint16_t bits) const {
  for (const auto& [check, bit] : boxes_) {
    // Bits without a box pass through. With boxes for 1 (clear) and 4 (checked), 0x13 becomes
    // 0x12, then 0x16.
    bits = static_cast<std::uint16_t>(check->isChecked() ? bits | bit : bits & ~bit);
  }
  return bits;
}

Choices::Choices(QGroupBox* group, std::initializer_list<Choice> choices) {
  auto* layout = new QVBoxLayout(group);
  auto* exclusive = new QButtonGroup(group);
  for (const Choice& choice : choices) {
    auto* radio = new QRadioButton(choice.caption, group);
    exclusive->addButton(radio);
    layout->addWidget(radio);
    buttons_.emplace_back(radio, choice.value);
  }
}

// A value without a button leaves the present choice as it was.
void Choices::select(int value) {
  for (auto& [radio, choice] : buttons_) {
    if (choice == value) radio->setChecked(true);
  }
}

int Choices::selected(std::initializer_list<int> order, int otherwise) const {
  // The first checked value in the caller's order wins; values without a button are skipped.
  for (int value : order) {
    const QRadioButton* radio = button(value);
    if (radio != nullptr && radio->isChecked()) return value;
  }
  return otherwise;
}

QRadioButton* Choices::button(int value) const {
  for (const auto& [radio, choice] : buttons_) {
    if (choice == value) return radio;
  }
  return nullptr;
}

}  // namespace browser::widgets
