#include "ui/view_cell_images.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QString>

#include <cmath>

#include "terminal/grid.h"
#include "ui/view_glyphs.h"

namespace {

// Full and half blocks are filled as rectangles so they join seamlessly
// whatever the font's glyph box is.
bool IsBlockByte(uint8_t ch) { return ch >= 0xDB && ch <= 0xDF; }
// Single and double lines, whose glyphs must meet the next row's.
bool IsBoxByte(uint8_t ch) { return ch >= 0xB3 && ch <= 0xDA; }

void FillBlock(QPainter& p, uint8_t ch, const QRect& cell, const QColor& colour) {
  QRect r = cell;
  switch (ch) {
    case 0xDB: break;                                              // full block
    case 0xDC: r.setTop(cell.top() + cell.height() / 2); break;    // lower half
    case 0xDD: r.setWidth(cell.width() / 2); break;                // left half
    case 0xDE: r.setLeft(cell.left() + cell.width() / 2); break;   // right half
    case 0xDF: r.setHeight(cell.height() / 2); break;              // upper half
  }
  p.fillRect(r, colour);
}

QColor Colour(int index) { return QColor::fromRgb(ColourRgb(index)); }

constexpr size_t kPictureCount = 128 * 256;

}  // namespace

void CellImages::SetFont(const QFont& font, int cell_width, int cell_height, qreal dpr) {
  font_ = font;
  cell_width_ = std::max(cell_width, 1);
  cell_height_ = std::max(cell_height, 1);
  dpr_ = dpr > 0 ? dpr : 1;
  QFontMetricsF spaced(font_);
  ascent_ = static_cast<int>(std::lround(spaced.ascent()));
  ascent_f_ = spaced.ascent();
  font_height_ = std::max(1.0, spaced.ascent() + spaced.descent());
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    if (IsBlockByte(byte)) {
      glyph_class_[b] = GlyphBlock;
    } else if (!spaced.inFontUcs4(Cp437Glyph(byte))) {
      glyph_class_[b] = GlyphAlone;
    } else {
      glyph_class_[b] = IsBoxByte(byte) ? GlyphBox : GlyphText;
    }
  }
  glyph_class_[' '] = GlyphText;
  pictures_.assign(kPictureCount, QImage());
  others_.clear();
  drawn_ = 0;
}

void CellImages::SetCharset(Charset charset) {
  if (charset == charset_) return;
  charset_ = charset;
  pictures_.assign(kPictureCount, QImage());
  others_.clear();
}

const QImage& CellImages::Get(uint32_t ch, uint8_t attr, bool hidden) {
  if (pictures_.size() != kPictureCount) pictures_.assign(kPictureCount, QImage());
  // A hidden character shows its background alone, as a blank does.
  if (hidden) {
    ch = ' ';
    attr &= 0x70;
  }
  QImage& picture = ch < 256 ? pictures_[static_cast<size_t>(attr & 0x7F) * 256 + ch]
                             : others_[(static_cast<uint64_t>(ch) << 8) | (attr & 0x7F)];
  if (picture.isNull()) {
    picture = Draw(ch, attr);
    ++drawn_;
  }
  return picture;
}

QImage CellImages::Draw(uint32_t ch, uint8_t attr) const {
  const int device_width = static_cast<int>(std::lround(cell_width_ * dpr_));
  const int device_height = static_cast<int>(std::lround(cell_height_ * dpr_));
  QImage picture(device_width, device_height, QImage::Format_RGB32);
  picture.setDevicePixelRatio(dpr_);
  picture.fill(Colour(AttrBackground(attr)));
  // The code page 437 byte the character is drawn as (box drawing and
  // blocks get their own treatment), or -1 for other characters.
  const bool tail = charset_ != Charset::kPc8 && (ch & kWideTail);
  const char32_t code = tail ? (ch & ~kWideTail) : ch;
  int byte = -1;
  char32_t glyph = code;
  if (charset_ == Charset::kPc8 && code < 256) {
    byte = static_cast<int>(code);
    glyph = Cp437Glyph(static_cast<uint8_t>(code));
  } else if (code < 0x20 || code == 0x7F) {
    byte = static_cast<int>(code);  // controls show their PC symbols
    glyph = Cp437Glyph(static_cast<uint8_t>(code));
  } else if (code >= 0x2500 && code <= 0x25FF) {
    byte = Cp437FromUnicode(code);
  }
  GlyphClass kind = GlyphText;
  if (byte >= 0) {
    kind = glyph_class_[byte];
  } else if (!QFontMetricsF(font_).inFontUcs4(glyph)) {
    kind = GlyphAlone;
  }
  const QColor fg = Colour(AttrForeground(attr));
  const QRect box(0, 0, cell_width_, cell_height_);
  QPainter p(&picture);
  p.setClipRect(box);
  if (kind == GlyphBlock) {
    FillBlock(p, static_cast<uint8_t>(byte), box, fg);
    return picture;
  }
  if (glyph == ' ' || glyph == 0) return picture;
  p.setFont(font_);
  p.setPen(fg);
  const QString text = QString::fromUcs4(&glyph, 1);
  // The right half of a wide character is its glyph drawn a cell to the left.
  const int x = tail ? -cell_width_ : 0;
  if (kind == GlyphBox) {
    // Stretched from the font's line height to the cell's, so vertical
    // lines join the rows above and below.
    p.scale(1.0, cell_height_ / font_height_);
    p.drawText(QPointF(x, ascent_f_), text);
  } else {
    p.drawText(QPoint(x, ascent_), text);
  }
  return picture;
}
