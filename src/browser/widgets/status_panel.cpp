/*
 * Shows three texts in frames that are sized and placed by hand, without a layout. The widths are
 * known only once the labels have their new texts, so show_texts resizes all the boxes before it
 * moves them.
 */
#include "browser/widgets/status_panel.h"

#include <QFrame>
#include <QLabel>

#include "browser/widgets/qt_canvas.h"

namespace browser::widgets {

namespace {
constexpr int FIRST_LEFT = 2;
constexpr int BOX_TOP = 2;
constexpr int LABEL_MARGIN = 3;
}  // namespace

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("StatusBar");
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    boxes_[i] = new QFrame(this);
    boxes_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    boxes_[i]->setLineWidth(1);
    labels_[i] = new QLabel(boxes_[i]);
    labels_[i]->setObjectName(QString("Box%1").arg(i + 1));
    labels_[i]->move(LABEL_MARGIN, LABEL_MARGIN - 1);
  }
  setFixedHeight(fontMetrics().height() + 2 * BOX_TOP + 2 * LABEL_MARGIN);
}

void StatusPanel::show_texts(const std::string& box1, const std::string& box2, const std::string& box3) {
  const std::array<const std::string*, 3> texts{&box1, &box2, &box3};
  const int height = fontMetrics().height() + 2 * LABEL_MARGIN;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    labels_[i]->setText(qtext(*texts[i]));
    labels_[i]->adjustSize();
    // The 6 is LABEL_MARGIN on either side of the text.
    boxes_[i]->resize(labels_[i]->width() + 6, height);
  }
  // Each box follows the one before it, the gaps as wide as the first box's distance from the edge.
  boxes_[0]->move(FIRST_LEFT, BOX_TOP);
  // With first widths of 100 and 80 the boxes stand at 2, 104 and 186.
  boxes_[1]->move(2 * boxes_[0]->x() + boxes_[0]->width(), BOX_TOP);
  boxes_[2]->move(boxes_[1]->x() + boxes_[1]->width() + boxes_[0]->x(), BOX_TOP);
}

// box counts from 0, although the labels' object names start at Box1, and must be below 3.
QString StatusPanel::text(int box) const {
  return labels_[static_cast<std::size_t>(box)]->text();
}

}  // namespace browser::widgets
