// CellImages: the picture of one terminal cell for each character and
// attribute, drawn once with the terminal font and kept (a wide character
// as two pictures, its left and its right half). The view builds its
// screen by copying these pictures, so the text engine runs once per
// character and colour pair instead of once per run of every frame. Every
// picture is exactly one cell: nothing a glyph draws reaches a neighbour, so
// a cell's pixels depend on that cell alone.
#pragma once

#include <QFont>
#include <QImage>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/charset.h"

class CellImages {
 public:
  // Forgets every picture: the next ones are drawn with `font` (letter
  // spacing already set so its advance is the cell width) in cells of
  // `cell_width` x `cell_height` pels at the device pixel ratio `dpr`.
  void SetFont(const QFont& font, int cell_width, int cell_height, qreal dpr);

  // How cell characters are read: under PC-8 a cell holds a code page 437
  // byte, otherwise a code point (see Cell). A change forgets the pictures.
  void SetCharset(Charset charset);
  Charset charset() const { return charset_; }

  // The cell showing character `ch` (as a grid cell holds it) with
  // attribute `attr` (blink bit ignored); `hidden` draws only the
  // background (a blinking character in its off phase). Format_RGB32,
  // cell_width * dpr by cell_height * dpr.
  const QImage& Get(uint32_t ch, uint8_t attr, bool hidden);

  int cell_width() const { return cell_width_; }
  int cell_height() const { return cell_height_; }
  qreal dpr() const { return dpr_; }
  // Pictures drawn since SetFont.
  int drawn() const { return drawn_; }

 private:
  QImage Draw(uint32_t ch, uint8_t attr) const;

  // How each byte is drawn: as text on the font's baseline, stretched to the
  // cell height (box drawing, so lines join the rows above and below),
  // filled (blocks), or by the font engine's own choice of font (a glyph the
  // terminal font lacks).
  enum GlyphClass : uint8_t { GlyphText, GlyphBox, GlyphBlock, GlyphAlone };
  GlyphClass glyph_class_[256] = {};

  QFont font_;
  int cell_width_ = 1;
  int cell_height_ = 1;
  qreal dpr_ = 1;
  int ascent_ = 0;
  double ascent_f_ = 0;
  double font_height_ = 1;
  int drawn_ = 0;
  Charset charset_ = Charset::kPc8;
  // Characters below 256 indexed by (attr & 0x7F) * 256 + ch (null images
  // are not drawn yet); the others by ch << 8 | attr & 0x7F.
  std::vector<QImage> pictures_;
  std::unordered_map<uint64_t, QImage> others_;
};
