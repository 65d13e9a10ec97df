#pragma once
// What the browser draws on: a list box's canvas on the screen, or the printer's page. The tree lines,
// the file entries and the printed pages are laid out here in plain C++, so that screen and paper show
// the same columns; the windows only hand over a canvas that can measure and draw text and bitmaps.

#include <cstdint>
#include <string>
#include <string_view>

namespace browser {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A font as the settings file keeps it. Height is the font's own (negative when given in points); a
// canvas that is handed a font whose size and height disagree takes the height.
struct FontSpec {
  std::string name;
  int size = 0;
  int height = 0;
  std::int32_t color = 0;  // 00BBGGRRh
  bool bold = false, italic = false, strikeout = false, underline = false;
};

inline constexpr std::int32_t COLOR_BLUE = 0xFF0000;
inline constexpr std::int32_t COLOR_PURPLE = 0x800080;  // the bitmaps' transparent colour

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual int text_width(std::string_view text) = 0;
  virtual void draw_text(int x, int y, std::string_view text) = 0;
  // Fills with the canvas's brush (the list's background, or the selection's colour).
  virtual void fill(Rect rect) = 0;
  // The bitmap of that name, its part `source` (one 16 x 16 cell of its strip) stretched into `cell`,
  // purple being transparent. Names: arrow1u directry Dirdel inf infout notinf infdel (file entries),
  // imagei Imagel Imaget directm directp dirdelm dirdelp (tree lines and folders).
  virtual void draw_bitmap(std::string_view name, Rect source, Rect cell) = 0;
  virtual FontSpec font() const = 0;
  virtual void set_font(const FontSpec& font) = 0;
};

// The two halves of every bitmap strip.
inline constexpr Rect NORMAL_PICTURE{0, 0, 15, 15};
inline constexpr Rect SELECTED_PICTURE{16, 0, 31, 15};

}  // namespace browser
