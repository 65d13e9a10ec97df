#include "browser/widgets/bitmaps_drawn.h"

#include <QBitmap>
#include <QPainter>
#include <QPolygon>
#include <QRect>
#include <functional>

namespace browser::widgets {

namespace {

constexpr int CELL = 16;

const QColor BLACK(0x00, 0x00, 0x00);
const QColor WHITE(0xFF, 0xFF, 0xFF);
const QColor GREY(0x80, 0x80, 0x80);
const QColor LIGHT_GREY(0xC0, 0xC0, 0xC0);
const QColor FOLDER_YELLOW(0xFF, 0xD8, 0x40);
const QColor RED(0xE0, 0x00, 0x00);
const QColor DISKETTE_BLUE(0x20, 0x40, 0xC0);
const QColor ARROW_GREEN(0x00, 0x90, 0x00);
const QColor LOCK_GOLD(0xC0, 0x90, 0x00);

// One half of a strip: pixels are addressed 0-15 within it, and outlines take the half's ink, black
// on the list's background and white on the highlight colour.
class Half {
 public:
  Half(QPainter& painter, int left, QColor ink) : painter_(painter), left_(left), ink_(ink) {}

  QColor ink() const { return ink_; }
  void fill(int x, int y, int width, int height, QColor colour) const {
    painter_.fillRect(left_ + x, y, width, height, colour);
  }
  // A box with a one-pixel outline from (x, y) to (right, bottom), both included.
  void box(int x, int y, int right, int bottom, QColor inside, QColor outline) const {
    fill(x, y, right - x + 1, bottom - y + 1, outline);
    fill(x + 1, y + 1, right - x - 1, bottom - y - 1, inside);
  }
  void line(int x1, int y1, int x2, int y2, QColor colour, int width = 1) const {
    painter_.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap));
    painter_.drawLine(left_ + x1, y1, left_ + x2, y2);
  }
  void polygon(std::initializer_list<QPoint> points, QColor colour) const {
    QPolygon shape;
    for (const QPoint& point : points) shape << QPoint(left_ + point.x(), point.y());
    painter_.setPen(colour);
    painter_.setBrush(colour);
    painter_.drawPolygon(shape);
    painter_.setBrush(Qt::NoBrush);
  }

 private:
  QPainter& painter_;
  int left_;
  QColor ink_;
};

using Picture = std::function<void(const Half&)>;

// Tree lines run through the middle of the cell, so that the lines of a column join up.
void vertical_line(const Half& h) {
  h.line(7, 0, 7, 15, h.ink() == WHITE ? WHITE : GREY);
}
void corner(const Half& h) {
  const QColor colour = h.ink() == WHITE ? WHITE : GREY;
  h.line(7, 0, 7, 7, colour);
  h.line(7, 7, 15, 7, colour);
}
void tee(const Half& h) {
  vertical_line(h);
  h.line(7, 7, 15, 7, h.ink() == WHITE ? WHITE : GREY);
}

void folder(const Half& h, bool deleted) {
  const QColor body = deleted ? LIGHT_GREY : FOLDER_YELLOW;
  h.box(1, 3, 6, 5, body, h.ink());  // the tab
  h.box(1, 5, 14, 13, body, h.ink());
  h.line(2, 6, 13, 6, WHITE);
}

void red_cross(const Half& h, int x, int y, int size) {
  h.line(x, y, x + size, y + size, RED, 2);
  h.line(x, y + size, x + size, y, RED, 2);
}

// A small box with a minus, or a plus, over the folder's lower right corner.
void sign_box(const Half& h, bool plus) {
  h.box(8, 8, 15, 15, WHITE, BLACK);
  h.line(10, 11, 13, 11, BLACK);
  h.line(10, 12, 13, 12, BLACK);
  if (plus) {
    h.line(11, 10, 11, 13, BLACK);
    h.line(12, 10, 12, 13, BLACK);
  }
}

void plain_folder(const Half& h) {
  folder(h, false);
}
void deleted_folder(const Half& h) {
  folder(h, true);
  red_cross(h, 3, 5, 9);
}
void expanded_folder(const Half& h) {
  folder(h, false);
  sign_box(h, false);
}
void deleted_expanded_folder(const Half& h) {
  deleted_folder(h);
  sign_box(h, false);
}
void collapsed_folder(const Half& h) {
  folder(h, false);
  sign_box(h, true);
}
void deleted_collapsed_folder(const Half& h) {
  deleted_folder(h);
  sign_box(h, true);
}

void arrow_up(const Half& h) {
  h.polygon({{7, 1}, {13, 7}, {9, 7}, {9, 14}, {5, 14}, {5, 7}, {1, 7}}, ARROW_GREEN);
  h.line(7, 1, 13, 7, h.ink());
  h.line(7, 1, 1, 7, h.ink());
}

// A page with a folded corner and lines of text; an inside of purple leaves only the outline.
void page(const Half& h, QColor inside, QColor outline, bool text) {
  h.fill(3, 1, 8, 14, outline);
  h.fill(11, 4, 2, 11, outline);
  h.line(10, 1, 12, 3, outline);
  h.fill(4, 2, 6, 12, inside);
  h.fill(10, 5, 2, 9, inside);
  h.fill(10, 2, 1, 3, inside);
  h.fill(11, 3, 1, 1, inside);
  h.line(10, 1, 10, 4, outline);
  h.line(10, 4, 12, 4, outline);
  if (text)
    for (int y = 6; y <= 12; y += 2) h.line(5, y, 10, y, GREY);
}

void file_on_disk(const Half& h) {
  page(h, WHITE, h.ink(), true);
}

// Only the outline of the page stays; its data went along the arrow onto a diskette.
void file_zolved_out(const Half& h) {
  page(h, QColor(BITMAP_TRANSPARENT), h.ink() == WHITE ? WHITE : GREY, false);
  h.box(9, 8, 15, 15, DISKETTE_BLUE, h.ink() == WHITE ? WHITE : BLACK);
  h.fill(11, 9, 3, 2, WHITE);        // the shutter
  h.fill(11, 13, 3, 2, LIGHT_GREY);  // the label
  h.fill(5, 4, 2, 8, RED);
  h.fill(5, 10, 3, 2, RED);
  h.polygon({{8, 8}, {10, 11}, {8, 13}}, RED);
}

// A padlock over the page: the file is never moved out.
void file_never_moved(const Half& h) {
  page(h, WHITE, h.ink(), true);
  h.line(9, 7, 9, 10, BLACK);
  h.line(14, 7, 14, 10, BLACK);
  h.line(10, 6, 13, 6, BLACK);
  h.box(8, 10, 15, 15, LOCK_GOLD, BLACK);
  h.fill(11, 12, 2, 2, BLACK);
}

void deleted_file(const Half& h) {
  page(h, LIGHT_GREY, h.ink() == WHITE ? WHITE : GREY, false);
  red_cross(h, 3, 3, 9);
}

const std::map<std::string_view, Picture>& pictures() {
  static const std::map<std::string_view, Picture> table = {
      {"imagei", vertical_line},
      {"Imagel", corner},
      {"Imaget", tee},
      {"directry", plain_folder},
      {"Dirdel", deleted_folder},
      {"directm", expanded_folder},
      {"dirdelm", deleted_expanded_folder},
      {"directp", collapsed_folder},
      {"dirdelp", deleted_collapsed_folder},
      {"arrow1u", arrow_up},
      {"inf", file_on_disk},
      {"infout", file_zolved_out},
      {"notinf", file_never_moved},
      {"infdel", deleted_file},
  };
  return table;
}

}  // namespace

QPixmap draw_bitmap_strip(std::string_view name) {
  const auto found = pictures().find(name);
  if (found == pictures().end()) return {};
  QPixmap strip(2 * CELL, CELL);
  strip.fill(QColor(BITMAP_TRANSPARENT));
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing, false);
  found->second(Half(painter, 0, BLACK));
  found->second(Half(painter, CELL, WHITE));
  return strip;
}

BrowserBitmaps::BrowserBitmaps() {
  for (const std::string_view name : BITMAP_NAMES) {
    QPixmap strip = draw_bitmap_strip(name);
    QPixmap masked = strip;
    masked.setMask(strip.createMaskFromColor(QColor(BITMAP_TRANSPARENT), Qt::MaskInColor));
    strips_.emplace(std::string(name), strip);
    masked_.emplace(std::string(name), masked);
  }
}

QPixmap BrowserBitmaps::strip(std::string_view name) const {
  const auto found = strips_.find(name);
  return found == strips_.end() ? QPixmap() : found->second;
}

void BrowserBitmaps::draw(QPainter& painter, std::string_view name, bool selected, const QRect& cell) const {
  const auto found = masked_.find(name);
  if (found == masked_.end()) return;
  painter.drawPixmap(cell, found->second, QRect(selected ? CELL : 0, 0, CELL, CELL));
}

}  // namespace browser::widgets
