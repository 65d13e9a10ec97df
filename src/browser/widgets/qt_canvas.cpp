/*
 * Turns the logic's rectangles, colours, fonts and code page 437 texts into Qt's, and draws or
 * measures with them. Measuring needs only the font and the device, so it works at any time;
 * drawing does nothing until attach supplies a painter. The font is held in two forms, the Qt one
 * for use and the FontSpec that is reported back, and set_font changes them together.
 */
#include "browser/widgets/qt_canvas.h"

#include <cmath>

#include <QApplication>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>

#include "browser/widgets/bitmaps_drawn.h"
#include "platform/pc/cp437.h"

namespace browser::widgets {

namespace {

// right and bottom lie just outside the rectangle: left 2 and right 10 make a width of 8.
QRect to_qrect(Rect rect) {
  return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace

QString qtext(std::string_view text) {
  return QString::fromStdString(platform::utf8_from_cp437(text));
}

// Red is the lowest byte: 0x102030 gives red 48, green 32 and blue 16. The top byte is ignored.
QColor to_qcolor(std::int32_t color) {
  const auto value = static_cast<std::uint32_t>(color);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

std::int32_t from_qcolor(const QColor& color) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(color.red()) |
                                   static_cast<std::uint32_t>(color.green()) << 8 |
                                   static_cast<std::uint32_t>(color.blue()) << 16);
}

namespace {

// A point is 1/72 inch: 10 points at 96 dpi are 13.33 pixels, rounded to 13. The result is at
// least 1, since Qt takes no pixel size of 0.
int points_to_pixels(double points, int dpi) {
  return std::max(1, static_cast<int>(std::lround(points * dpi / 72.0)));
}

}  // namespace

QFont to_qfont(const FontSpec& wanted, int dpi) {
  QFont font = QApplication::font();
  if (!wanted.name.empty()) font.setFamily(QString::fromStdString(wanted.name));
  // A size in points suits every device; a height that says otherwise wins, in the device's pixels.
  if (wanted.size > 0 && (wanted.height == 0 || wanted.height == -points_to_pixels(wanted.size, dpi))) {
    // At 96 dpi, size 10 with height 0 or -13 comes here; size 10 with height -20 becomes a font
    // of 20 pixels below.
    font.setPointSize(wanted.size);
  } else if (wanted.height != 0) {
    font.setPixelSize(std::abs(wanted.height));
  }
  font.setBold(wanted.bold);
  font.setItalic(wanted.italic);
  font.setStrikeOut(wanted.strikeout);
  font.setUnderline(wanted.underline);
  return font;
}

FontSpec to_font_spec(const QFont& font, const QColor& color, int dpi) {
  FontSpec wanted;
  wanted.name = font.family().toStdString();
  // Qt reports a point size of -1 for a font set in pixels; 13 pixels at 96 dpi are then 9.75
  // points, rounded to 10.
  if (font.pointSizeF() > 0) {
    wanted.size = static_cast<int>(std::lround(font.pointSizeF()));
    wanted.height = -points_to_pixels(font.pointSizeF(), dpi);
  } else {
    wanted.height = -font.pixelSize();
    wanted.size = static_cast<int>(std::lround(font.pixelSize() * 72.0 / dpi));
  }
  wanted.color = from_qcolor(color);
  wanted.bold = font.bold();
  wanted.italic = font.italic();
  wanted.strikeout = font.strikeOut();
  wanted.underline = font.underline();
  return wanted;
}

QtCanvas::QtCanvas(const BrowserBitmaps& bitmaps, QPaintDevice* device) : bitmaps_(bitmaps), device_(device) {
  set_font(to_font_spec(QApplication::font(), Qt::black, dpi()));
}

int QtCanvas::dpi() const {
  if (device_ != nullptr) return device_->logicalDpiY();
  const QScreen* screen = QApplication::primaryScreen();
  return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
}

// The painter is borrowed and has to stay alive until the next attach.
void QtCanvas::attach(QPainter* painter, const QBrush& brush, std::optional<QColor> text_color) {
  painter_ = painter;
  brush_ = brush;
  text_color_ = text_color;
  if (painter_ != nullptr) painter_->setFont(font_);
}

int QtCanvas::text_width(std::string_view text) {
  return QFontMetrics(font_, device_).horizontalAdvance(qtext(text));
}

void QtCanvas::draw_text(int x, int y, std::string_view text) {
  if (painter_ == nullptr) return;
  painter_->setFont(font_);
  painter_->setPen(text_color_.value_or(to_qcolor(spec_.color)));
  // Qt places text by its baseline, while y is the top of the line, hence the ascent.
  painter_->drawText(x, y + QFontMetrics(font_, device_).ascent(), qtext(text));
}

void QtCanvas::fill(Rect rect) {
  if (painter_ != nullptr) painter_->fillRect(to_qrect(rect), brush_);
}

void QtCanvas::draw_bitmap(std::string_view name, Rect source, Rect cell) {
  if (painter_ == nullptr) return;
  // Of source only the left edge counts: it tells whether the selected picture is wanted.
  bitmaps_.draw(*painter_, name, source.left >= SELECTED_PICTURE.left, to_qrect(cell));
}

void QtCanvas::set_font(const FontSpec& font) {
  spec_ = font;
  font_ = to_qfont(font, dpi());
  // The canvas tells its font's height as the device has it, as a printer's canvas does.
  if (font.height == 0) spec_.height = to_font_spec(font_, Qt::black, dpi()).height;
  if (font.size == 0) spec_.size = to_font_spec(font_, Qt::black, dpi()).size;
  if (painter_ != nullptr) painter_->setFont(font_);
}

int QtCanvas::line_height() const {
  return QFontMetrics(font_, device_).height();
}

}  // namespace browser::widgets
