/*
 * Checks the drawn list bitmaps pixel by pixel. Each strip named in BITMAP_NAMES is rendered,
 * converted to RGB32 and read as two 16 by 16 pictures, the normal one on the left and the
 * selected one on the right. Two tests look at the strips themselves, and the third compares what
 * BrowserBitmaps paints with the strip it takes the picture from. The conversion comes first so
 * that pixels can be compared directly with BITMAP_TRANSPARENT.
 */
#include "browser/widgets/bitmaps_drawn.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <set>

#include "help_application.h"

namespace browser::widgets {
namespace {

QImage half(const QImage& strip, bool selected) {
  return strip.copy(selected ? 16 : 0, 0, 16, 16);
}

class Bitmaps : public ::testing::Test {
 protected:
  // Qt cannot make a pixmap before the application object exists.
  Bitmaps() { test_application(); }
};

TEST_F(Bitmaps, EveryStripHasAPurpleGroundAndANormalAndASelectedPictureThatDiffer) {
  for (const std::string_view name : BITMAP_NAMES) {
    const QImage strip = draw_bitmap_strip(name).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(strip.size(), QSize(32, 16)) << name;
    for (const bool selected : {false, true}) {
      const QImage picture = half(strip, selected);
      int purple = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) purple += picture.pixel(x, y) == BITMAP_TRANSPARENT;
      EXPECT_EQ(picture.pixel(15, 0), BITMAP_TRANSPARENT) << name;
      EXPECT_GT(purple, 60) << name << " has too little ground";
      // Of the 256 pixels at least 61 must be ground and at least 9 painted.
      EXPECT_LT(purple, 16 * 16 - 8) << name << " is nearly empty";
    }
    EXPECT_NE(half(strip, false), half(strip, true)) << name;
  }
  EXPECT_TRUE(draw_bitmap_strip("nosuch").isNull());
}

TEST_F(Bitmaps, NoTwoStatesLookAlike) {
  std::set<std::string> seen;
  for (const std::string_view name : BITMAP_NAMES) {
    const QImage picture =
        half(draw_bitmap_strip(name).toImage().convertToFormat(QImage::Format_RGB32), false);
    // An RGB32 row of 16 pixels is 64 bytes with no padding, so equal bytes mean equal pictures.
    const std::string bytes(reinterpret_cast<const char*>(picture.constBits()),
                            std::size_t(picture.sizeInBytes()));
    EXPECT_TRUE(seen.insert(bytes).second) << name << " looks like another bitmap";
  }
}

TEST_F(Bitmaps, DrawingStretchesTheChosenHalfAndLeavesTheGroundUnpainted) {
  const BrowserBitmaps bitmaps;
  const QImage strip = bitmaps.strip("infout").toImage().convertToFormat(QImage::Format_RGB32);
  for (const bool selected : {false, true}) {
    QImage cell(32, 32, QImage::Format_RGB32);
    cell.fill(Qt::white);
    {
      QPainter painter(&cell);
      bitmaps.draw(painter, "infout", selected, QRect(0, 0, 32, 32));
      // An unknown name must paint nothing; drawn last, it would spoil the picture if it did.
      bitmaps.draw(painter, "nosuch", selected, QRect(0, 0, 32, 32));
    }
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const QRgb source = strip.pixel(x + (selected ? 16 : 0), y);
        const QRgb expected = source == BITMAP_TRANSPARENT ? qRgb(255, 255, 255) : source;
        // Each source pixel fills a 2 by 2 block, and its top left corner is compared: (3, 5)
        // lands at (6, 10).
        ASSERT_EQ(cell.pixel(2 * x, 2 * y), expected) << x << "," << y << (selected ? " selected" : "");
      }
  }
}

}  // namespace
}  // namespace browser::widgets
