// The horizontal scroll bar the dialer leaves after a connection: range 0
// to last_col - visible_cols - 1, thumb the visible columns, the position
// kept inside the narrower range.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "tests/ui_app/ui_test_support.h"
#include "ui/dialing/dialer_scroll_bar.h"

namespace {

struct BarCase {
  int origin_col, visible_cols, last_col;
  int maximum, page, value;
};

TEST(DialerScrollBar, RangeIsLastColumnLessVisibleLessOne) {
  uitest::App();
  const BarCase cases[] = {
      {0, 60, 131, 70, 60, 0},    // a 132-column VT line in a 60-column view
      {72, 60, 131, 70, 60, 70},  // the view's last origin lies past the dialer's range
      {5, 70, 79, 8, 70, 5},
      {0, 79, 79, 0, 79, 0},      // the whole line fits but one column
      {0, 100, 79, 0, 100, 0},    // wider than the line
      {0, 0, 79, 78, 1, 0},       // no cell visible yet: the thumb stays one step
  };
  for (const BarCase& c : cases) {
    QScrollBar bar(Qt::Horizontal);
    bar.setRange(0, 500);
    bar.setValue(400);
    SetDialerHorizontalBar(bar, c.origin_col, c.visible_cols, c.last_col);
    SCOPED_TRACE(testing::Message() << "visible " << c.visible_cols << " last_col " << c.last_col);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), c.maximum);
    EXPECT_EQ(bar.pageStep(), c.page);
    EXPECT_EQ(bar.value(), c.value);
    EXPECT_EQ(DialerHorizontalBarMaximum(c.visible_cols, c.last_col), c.maximum);
  }
}

}  // namespace
