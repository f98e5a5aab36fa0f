#include "ui/view_cell_images.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QString>

#include <cmath>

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
  drawn_ = 0;
}

const QImage& CellImages::Get(uint8_t ch, uint8_t attr, bool hidden) {
  if (pictures_.size() != kPictureCount) pictures_.assign(kPictureCount, QImage());
  // A hidden character shows its background alone, as a blank does.
  if (hidden) {
    ch = ' ';
    attr &= 0x70;
  }
  QImage& picture = pictures_[static_cast<size_t>(attr & 0x7F) * 256 + ch];
  if (picture.isNull()) {
    picture = Draw(ch, attr);
    ++drawn_;
  }
  return picture;
}

QImage CellImages::Draw(uint8_t ch, uint8_t attr) const {
  const int device_width = static_cast<int>(std::lround(cell_width_ * dpr_));
  const int device_height = static_cast<int>(std::lround(cell_height_ * dpr_));
  QImage picture(device_width, device_height, QImage::Format_RGB32);
  picture.setDevicePixelRatio(dpr_);
  picture.fill(Colour(AttrBackground(attr)));
  const GlyphClass kind = glyph_class_[ch];
  const QColor fg = Colour(AttrForeground(attr));
  const QRect box(0, 0, cell_width_, cell_height_);
  QPainter p(&picture);
  p.setClipRect(box);
  if (kind == GlyphBlock) {
    FillBlock(p, ch, box, fg);
    return picture;
  }
  if (ch == ' ') return picture;
  p.setFont(font_);
  p.setPen(fg);
  const QString text(QChar(Cp437Glyph(ch)));
  if (kind == GlyphBox) {
    // Stretched from the font's line height to the cell's, so vertical
    // lines join the rows above and below.
    p.scale(1.0, cell_height_ / font_height_);
    p.drawText(QPointF(0, ascent_f_), text);
  } else {
    p.drawText(QPoint(0, ascent_), text);
  }
  return picture;
}
