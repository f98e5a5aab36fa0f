// The terminal view's horizontal scroll bar as the dialer leaves it after a
// connection switched the terminal type: one column narrower than the
// view's own setting, range 0 to last_col - visible_cols - 1 (never below
// 0). The view's next resize or recompute sets its usual range again.
#pragma once

class QScrollBar;

int DialerHorizontalBarMaximum(int visible_cols, int last_col);
// Sets that range on `bar`, the thumb to `visible_cols` and the position to
// `origin_col` (kept inside the range).
void SetDialerHorizontalBar(QScrollBar& bar, int origin_col, int visible_cols, int last_col);
