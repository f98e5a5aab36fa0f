#include "ui/dialing/dialer_scroll_bar.h"

#include <QScrollBar>

#include <algorithm>

int DialerHorizontalBarMaximum(int visible_cols, int last_col) { return std::max(0, last_col - visible_cols - 1); }

void SetDialerHorizontalBar(QScrollBar& bar, int origin_col, int visible_cols, int last_col) {
  // Qt draws the thumb from the page step against range + page step; the
  // page step is the thumb size, the visible columns.
  bar.setRange(0, DialerHorizontalBarMaximum(visible_cols, last_col));
  bar.setPageStep(std::max(1, visible_cols));
  bar.setValue(origin_col);
}
