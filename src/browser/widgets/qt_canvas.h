#pragma once
// The browser's logic measures and draws through a Canvas; this is that canvas on Qt: a list's
// viewport, the hidden measuring list or a printer's page. Without a painter it only measures, which is
// all the measuring list is for.

#include <optional>

#include <QBrush>
#include <QColor>
#include <QFont>

#include "browser/canvas.h"

class QPainter;
class QPaintDevice;

namespace browser::widgets {

class BrowserBitmaps;

// A font of the settings file as Qt's, for a device of `dpi` dots per inch, and back. An empty name or
// a size of 0 keeps the application's default family or size.
QFont to_qfont(const FontSpec& wanted, int dpi);
FontSpec to_font_spec(const QFont& font, const QColor& color, int dpi);
QColor to_qcolor(std::int32_t color);
std::int32_t from_qcolor(const QColor& color);

class QtCanvas : public Canvas {
 public:
  // `device` is what the text is measured for; nullptr measures for the screen.
  QtCanvas(const BrowserBitmaps& bitmaps, QPaintDevice* device = nullptr);

  // Draws with `painter` from now on, filling with `brush`; the text takes `text_color` when given (a
  // selected line's), else the font's colour. nullptr goes back to measuring only.
  void attach(QPainter* painter, const QBrush& brush = {}, std::optional<QColor> text_color = {});

  int text_width(std::string_view text) override;
  void draw_text(int x, int y, std::string_view text) override;
  void fill(Rect rect) override;
  void draw_bitmap(std::string_view name, Rect source, Rect cell) override;
  FontSpec font() const override { return spec_; }
  void set_font(const FontSpec& font) override;

  const QFont& qfont() const { return font_; }
  // The height of a line of text in the canvas's font, which is a standard list's item height.
  int line_height() const;

 private:
  int dpi() const;

  const BrowserBitmaps& bitmaps_;
  QPaintDevice* device_;
  QPainter* painter_ = nullptr;
  QBrush brush_;
  std::optional<QColor> text_color_;
  FontSpec spec_;
  QFont font_;
};

// The text of a catalogue name or of a date for the screen or the page: DOS texts of the browser are
// single bytes of the machine's code page, 437.
QString qtext(std::string_view text);

}  // namespace browser::widgets
