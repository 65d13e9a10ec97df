#pragma once
// The little pictures of the tree and the file list, drawn here so that the program needs no image
// files. Each is a strip of 32 x 16 pixels: the picture as it stands on the list's background on the
// left half, the same picture for a selected line (on the highlight colour) on the right half, and
// purple (80h, 00h, 80h) wherever the line's own background should show through.

#include <QColor>
#include <QPixmap>
#include <array>
#include <map>
#include <string>
#include <string_view>

class QPainter;
class QRect;

namespace browser::widgets {

// The transparent colour of every strip.
inline constexpr QRgb BITMAP_TRANSPARENT = 0xFF800080;

// Tree lines (vertical, corner, tee), folders (plain, expanded with a minus, collapsed with a plus,
// each also deleted), then the file list's own: the way up, a file on the disk, one Zolved-Out, one
// that is never moved out, and a deleted one.
inline constexpr std::array<std::string_view, 14> BITMAP_NAMES = {
    "imagei",  "Imagel",  "Imaget",  "directry", "Dirdel", "directm", "dirdelm",
    "directp", "dirdelp", "arrow1u", "inf",      "infout", "notinf",  "infdel"};

// One strip by its name; a null pixmap for a name that is none of BITMAP_NAMES.
QPixmap draw_bitmap_strip(std::string_view name);

// The strips of one window, each made once, with their purple masked out for drawing.
class BrowserBitmaps {
 public:
  BrowserBitmaps();

  // The strip as drawn, purple and all; a null pixmap for an unknown name.
  QPixmap strip(std::string_view name) const;
  // The normal or selected half of a strip, stretched into a square cell; the purple stays unpainted.
  void draw(QPainter& painter, std::string_view name, bool selected, const QRect& cell) const;

 private:
  std::map<std::string, QPixmap, std::less<>> strips_;
  std::map<std::string, QPixmap, std::less<>> masked_;
};

}  // namespace browser::widgets
