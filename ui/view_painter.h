// ViewPainter: how the terminal view puts the grid on the window. It picks
// the terminal font and its cell sizes (the Screen Setup dialog lists them),
// keeps the picture of the visible cells (ScreenImage over CellImages) in
// step with the grid, paints exposed parts from it and draws the underline
// cursor over it, and counts what painting cost.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRect>
#include <QRegion>

#include <string>
#include <vector>

#include "core/setup_record.h"
#include "terminal/grid.h"
#include "terminal/viewport.h"
#include "ui/view_cell_images.h"
#include "ui/view_screen_image.h"

class QComboBox;

// "%ld X %ld": how the Screen Setup dialog lists a cell size.
std::string FontSizeText(const CellSize& size);

class ViewPainter {
 public:
  ViewPainter(const CellGrid& grid, GridViewport& viewport, SetupRecord& settings)
      : grid_(grid), viewport_(viewport), settings_(settings) {}
  ViewPainter(const ViewPainter&) = delete;
  ViewPainter& operator=(const ViewPainter&) = delete;

  // Measures the terminal font's sizes into the viewport's font_sizes,
  // takes the stored one (settings font, cell_width, cell_height; the
  // first when it no longer fits this display) and selects it; with a list
  // box the sizes are listed there and the current one selected.
  void BuildFontList(QComboBox* list, qreal dpr);
  // Takes the font of the viewport's cell size at the device pixel ratio;
  // the picture is drawn anew.
  void SelectFont(qreal dpr);

  // Brings the picture in step with the grid shown in a window of
  // `client` pels (new device pixel ratio and character set first); the
  // changed part of the window.
  QRegion Sync(QSize client, qreal dpr);
  // Paints the `exposed` part of the window: the picture, then the cursor.
  void Paint(QPainter& p, const QRect& exposed);
  // The 500 ms blink of blinking characters.
  void ToggleBlink() { blink_on_ = !blink_on_; }
  // The cursor's box in window pels; empty when it is hidden or out of view.
  QRect CursorPixels() const;
  // Where the cursor was and is, when it moved since the last call (both
  // are painted anew); empty when it stayed.
  QRegion TakeCursorMove();
  // The pixel rectangle of a grid cell in the window.
  QRect CellRectPixels(int row, int col) const;

  const QFont& font() const { return font_; }
  const ScreenImage& screen() const { return screen_; }
  ScreenImage& screen() { return screen_; }

  // Rows and cells put on the window by paint events since the last reset,
  // and the last exposed rectangle (for checks that painting stays local).
  struct PaintStats {
    int events = 0;
    int rows = 0;
    long cells = 0;
    QRect last_exposed;
  };
  const PaintStats& paint_stats() const { return paint_stats_; }
  void ResetPaintStats() { paint_stats_ = {}; }

 private:
  const CellGrid& grid_;
  GridViewport& viewport_;
  SetupRecord& settings_;
  QFont font_;
  std::vector<int> font_points_;  // point size for each entry of font_sizes
  CellImages cell_images_;
  ScreenImage screen_{cell_images_};
  bool blink_on_ = true;
  QRect painted_cursor_;  // where the cursor was last drawn (window pels)
  PaintStats paint_stats_;
};
