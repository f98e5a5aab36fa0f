// The terminal view as a real widget under the offscreen platform: the feed
// protocol, scroll bars, sizing, selection and Copy, painting of damage,
// Paste through the paste thread to a pty, mouse and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "core/event.h"
#include "core/tty_port.h"
#include "core/messages.h"
#include "terminal/ansi.h"
#include "terminal/emulation.h"
#include "terminal/grid.h"
#include "terminal/vt.h"
#include "tests/testkit/pty_pair.h"
#include "transfer/protocols.h"
#include "transfer/request.h"
#include "tests/ui_app/ui_test_support.h"
#include "tests/ui_view/view_test_settings.h"
#include "ui/message_sink.h"
#include "ui/primary_selection.h"
#include "ui/terminal_view.h"
#include "ui/transfer_ui.h"
#include "ui/view_glyphs.h"

namespace {

bool SpinUntil(const std::function<bool()>& cond, int ms = 3000) { return uitest::ProcessUntil(cond, ms); }

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    ViewTestSettings(settings, 162);
    grid = std::make_unique<CellGrid>(settings);
  }

  void Make(TerminalViewHooks hooks = {}) {
    hooks.rx_buffer = rx_buffer;
    hooks.receive_gate = &gate;
    hooks.port_write = [this](const uint8_t* b, int n) {
      written.append(reinterpret_cast<const char*>(b), n);
      return n;
    };
    hooks.menu_item_enabled = [](int) { return true; };
    view = std::make_unique<TerminalView>(*grid, settings, std::move(hooks));
    view->show();
    SizeTo(25, 80);
  }

  // Makes the client area exactly rows x cols whole cells.
  void SizeTo(int rows, int cols) {
    const int w = view->grid_viewport().cell_width * cols;
    const int h = view->grid_viewport().cell_height * rows;
    for (int i = 0; i < 3; ++i) {
      QSize vp = view->viewport()->size();
      view->resize(view->width() + (w - vp.width()), view->height() + (h - vp.height()));
      QCoreApplication::processEvents();
    }
    ASSERT_EQ(view->viewport()->size(), QSize(w, h));
    ASSERT_EQ(view->grid_viewport().visible_rows, rows);
    ASSERT_EQ(view->grid_viewport().visible_cols, cols);
  }

  void Feed(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 50) {
      size_t n = std::min<size_t>(50, bytes.size() - at);
      std::memcpy(rx_buffer, bytes.data() + at, n);
      gate.Reset();
      view->userMessage(WM_RX_DATA, n, 0);
      ASSERT_TRUE(gate.IsPosted());
    }
  }

  std::string RowText(int row, int col, int n) {
    std::string s(n, ' ');
    grid->ReadCells(row, col, n, s.data());
    return s;
  }

  // A mouse event at the middle-top of a grid cell as it is shown now.
  QPoint CellPoint(int row, int col) {
    QRect r = view->CellRectPixels(row, col);
    return QPoint(r.left() + 1, r.top() + 1);
  }
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent ev(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &ev);
  }

  // A drag entering the view and dropped on it.
  void Drop(QMimeData* mime) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &drop);
  }

  SetupRecord settings;
  std::unique_ptr<CellGrid> grid;
  uint8_t rx_buffer[51] = {};
  Event gate;
  std::string written;
  std::unique_ptr<TerminalView> view;
};

}  // namespace

TEST_F(ViewTest, CreationPostsTheGateAndRecordsTheCellSize) {
  Make();
  EXPECT_TRUE(gate.IsPosted());
  ASSERT_FALSE(view->font_sizes().empty());
  ASSERT_GE(settings.font, 0);
  const CellSize& size = view->font_sizes()[settings.font];
  EXPECT_EQ(settings.cell_width, size.width);
  EXPECT_EQ(settings.cell_height, size.height);
  EXPECT_EQ(view->grid_viewport().cell_width, size.width);
  // The Screen Setup list shows the same sizes with the current one selected.
  QComboBox list;
  view->BuildFontList(&list);
  EXPECT_EQ(list.count(), static_cast<int>(view->font_sizes().size()));
  EXPECT_EQ(list.currentIndex(), settings.font);
  EXPECT_EQ(list.itemText(settings.font).toStdString(), FontSizeText(size));
  EXPECT_EQ(FontSizeText({8, 16}), "8 X 16");
}

TEST_F(ViewTest, RxDataThroughTheSinkInterpretsAndPostsTheGate) {
  QtMessageSink sink;
  Make();
  // A producer thread that follows the feed protocol twice.
  std::thread producer([this] {
    for (const char* chunk : {"Hello, ", "world\r\n"}) {
      std::memcpy(rx_buffer, chunk, std::strlen(chunk));
      gate.Reset();
      Post(Target::TerminalView, WM_RX_DATA, std::strlen(chunk), 0);
      gate.Wait();
    }
  });
  bool done = SpinUntil([&] { return grid->cursor_row == 1; });
  if (!done) gate.Post();  // release the producer so the test can end
  producer.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(RowText(0, 0, 12), "Hello, world");
  // A count of 0 (Clear Screen) runs the end-of-chunk steps without
  // releasing a producer.
  gate.Reset();
  view->userMessage(WM_RX_DATA, 0, 0);
  EXPECT_FALSE(gate.IsPosted());
}

TEST_F(ViewTest, ClearScreenRepaintsThroughTheHostOnceTheEventIsDone) {
  // The program's host hands the grid's repaint request to the view.
  struct ViewRepaints : TerminalHost {
    TerminalView* view = nullptr;
    void RepaintRequested() override { view->RequestRepaint(); }
  } host;
  Make();
  host.view = view.get();
  grid->set_host(&host);
  Feed(std::string(100, '\n'));
  // The scroll bars follow received text with its paint.
  ASSERT_TRUE(SpinUntil([&] { return view->verticalScrollBar()->value() == 76; }));
  gate.Reset();
  grid->ClearGrid();
  // The view's window is home at once; the scroll bar follows when the
  // queued repaint runs, and no receive gate is posted for it.
  EXPECT_EQ(view->grid_viewport().origin_row, 0);
  EXPECT_EQ(view->verticalScrollBar()->value(), 76);
  EXPECT_TRUE(SpinUntil([&] { return view->verticalScrollBar()->value() == 0; }));
  EXPECT_FALSE(gate.IsPosted());
  grid->set_host(nullptr);
}

TEST_F(ViewTest, PageDownStopsAt216AndPageRightAtTheLineEnd) {
  grid->last_col = 131;
  Make();
  SizeTo(25, 60);
  // The view scrolls as far as the live screen goes: here to row 240.
  Feed(std::string(240, '\n'));
  QScrollBar* v = view->verticalScrollBar();
  ASSERT_TRUE(SpinUntil([&] { return v->maximum() == 216; }));
  view->Scroll(Qt::Vertical, ScrollCommand::SliderPosition, 0);
  EXPECT_EQ(v->maximum(), 216);
  for (int i = 0; i < 12; ++i) v->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view->grid_viewport().origin_row, 216);
  EXPECT_EQ(v->value(), 216);
  v->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(view->grid_viewport().origin_row, 191);
  v->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(view->grid_viewport().origin_row, 190);
  // Dragging the slider and the wheel arrive as slider moves.
  v->setSliderPosition(40);
  EXPECT_EQ(view->grid_viewport().origin_row, 40);
  QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_GT(view->grid_viewport().origin_row, 40);
  EXPECT_EQ(v->value(), view->grid_viewport().origin_row);

  QScrollBar* h = view->horizontalScrollBar();
  EXPECT_EQ(h->maximum(), 72);  // 131 + 1 - 60
  h->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view->grid_viewport().origin_col, 8);
  for (int i = 0; i < 12; ++i) h->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view->grid_viewport().origin_col, 72);
  EXPECT_EQ(h->value(), 72);
  view->Scroll(Qt::Horizontal, ScrollCommand::SliderPosition, -5);
  EXPECT_EQ(view->grid_viewport().origin_col, 0);
}

// The wheel turned towards the end stops with the live screen's last row
// (the cursor's) on the view's last row; new output then keeps it there
// instead of putting the cursor's row at the top over empty rows.
TEST_F(ViewTest, TheWheelStopsAtTheLiveScreensLastRow) {
  Make();
  std::string text;
  for (int r = 0; r < 40; ++r) text += "line " + std::to_string(r) + "\r\n";
  Feed(text);
  ASSERT_EQ(grid->cursor_row, 40);
  auto wheel = [&](int delta) {
    QWheelEvent ev(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &ev);
  };
  view->Scroll(Qt::Vertical, ScrollCommand::SliderPosition, 0);
  for (int i = 0; i < 30; ++i) wheel(-120);
  EXPECT_EQ(view->grid_viewport().origin_row, 40 - 24);
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 40 - 24);
  EXPECT_EQ(view->verticalScrollBar()->value(), 40 - 24);
  // Page down and the slider stop there too.
  view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  view->Scroll(Qt::Vertical, ScrollCommand::SliderPosition, 200);
  EXPECT_EQ(view->grid_viewport().origin_row, 40 - 24);
  // Output is followed with the cursor's row at the bottom; without the
  // automatic vertical scroll the view stays where it is.
  settings.auto_vertical = 1;
  Feed("more\r\n");
  SpinUntil([] { return false; }, 60);
  EXPECT_EQ(view->grid_viewport().origin_row, grid->cursor_row - 24);
  settings.auto_vertical = 0;
  const int before = view->grid_viewport().origin_row;
  Feed("more\r\n");
  SpinUntil([] { return false; }, 60);
  EXPECT_EQ(view->grid_viewport().origin_row, before);
  for (int i = 0; i < 30; ++i) wheel(-120);
  EXPECT_EQ(view->grid_viewport().origin_row, grid->cursor_row - 24);
}

// In a VT mode the live screen is the 24-row screen: a taller view does not
// scroll at all, a shorter one stops with row 23 at its bottom.
TEST_F(ViewTest, InVtModeTheWheelStopsAtTheScreensLastRow) {
  settings.terminal = 172;  // VT100
  VtInterpreter vt(*grid);
  TerminalViewHooks hooks;
  hooks.interpret = [&](const uint8_t* b, size_t n) { vt.VtFeed(b, n); };
  Make(std::move(hooks));
  vt.VtReset();
  Feed("\x1b[24;1Hbottom\x1b[1;1Htop");
  auto wheel = [&](int delta) {
    QWheelEvent ev(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &ev);
  };
  for (int i = 0; i < 10; ++i) wheel(-120);
  EXPECT_EQ(view->grid_viewport().origin_row, 0);
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
  SizeTo(10, 80);
  for (int i = 0; i < 10; ++i) wheel(-120);
  EXPECT_EQ(view->grid_viewport().origin_row, 14);
  Feed("x");
  EXPECT_EQ(view->grid_viewport().origin_row, 0);  // the cursor is followed up
}

// The cursor is drawn where it is and nowhere else: after the view scrolls
// over rows that look alike (blank ones), the window no longer shows the
// cursor's underline at its old place.
TEST_F(ViewTest, TheCursorIsNotLeftBehindWhenTheViewScrolls) {
  Make();
  Feed(std::string(40, '\n'));
  ASSERT_EQ(grid->cursor_row, 40);
  ASSERT_EQ(view->grid_viewport().origin_row, 16);
  QWidget* top = view->window();
  auto shot = [&] {
    QCoreApplication::processEvents();
    return top->screen()->grabWindow(top->winId()).toImage();
  };
  const QRect old_box = view->CellRectPixels(40, 0);
  const QPoint underline = view->viewport()->mapTo(top, QPoint(old_box.left() + 1, old_box.bottom()));
  const QRgb fill = ColourRgb(settings.background <= 15 ? settings.background : 0) | 0xFF000000u;
  const int dpr = static_cast<int>(top->devicePixelRatioF());
  ASSERT_TRUE(SpinUntil([&] { return shot().pixel(underline * dpr) != fill; }));  // the cursor is there
  view->Scroll(Qt::Vertical, ScrollCommand::SliderPosition, 10);
  ASSERT_EQ(view->grid_viewport().origin_row, 10);
  EXPECT_TRUE(SpinUntil([&] { return shot().pixel(underline * dpr) == fill; }));
  // Where the cursor is now (its row is out of view): nothing anywhere.
  const QImage now = shot();
  const QImage picture = view->screen().Picture();
  const QPoint origin = view->viewport()->mapTo(top, QPoint(0, 0)) * dpr;
  EXPECT_EQ(now.copy(QRect(origin, picture.size())).convertToFormat(QImage::Format_RGB32),
            picture.convertToFormat(QImage::Format_RGB32));
}

TEST_F(ViewTest, ResizeFollowsTheCursorAsTheSettingsAsk) {
  for (bool follow : {true, false}) {
    SetUp();
    settings.auto_vertical = follow ? 1 : 0;
    Make();
    Feed(std::string(100, '\n'));
    ASSERT_EQ(grid->cursor_row, 100);
    SizeTo(10, 80);
    EXPECT_EQ(view->grid_viewport().origin_row, follow ? 91 : 90) << follow;
    EXPECT_EQ(view->verticalScrollBar()->value(), view->grid_viewport().origin_row);
    view.reset();
  }
}

TEST_F(ViewTest, ThreeByFiveSelectionCopiesNineteenCharacters) {
  Make();
  Feed("0123456789\r\nabcdefghij\r\nABCDEFGHIJ\r\nKLMNOPQRST\r\n");
  bool exists = false;
  view->hooks().selection_changed = [&](bool e) { exists = e; };
  Mouse(QEvent::MouseButtonPress, CellPoint(0, 2), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(view->selecting());
  Mouse(QEvent::MouseMove, CellPoint(1, 4), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, CellPoint(2, 6), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(view->selecting());
  EXPECT_TRUE(view->selection_exists());
  EXPECT_TRUE(exists);
  EXPECT_EQ(grid->selection, (CellRect{0, 2, 2, 6}));
  EXPECT_EQ(grid->At(1, 3).attr, kReverseAttr);

  view->Copy();
  const QString text = QGuiApplication::clipboard()->text();
  EXPECT_EQ(text.size(), 19);
  EXPECT_EQ(text.toStdString(), "23456\r\ncdefg\r\nCDEFG");
  // Copy clears the selection and puts the attributes back.
  EXPECT_FALSE(view->selection_exists());
  EXPECT_TRUE(grid->selection.empty());
  EXPECT_EQ(grid->At(1, 3).attr, 0x07);
}

TEST_F(ViewTest, SingleClickSelectsOneCellAndMessagesExtendAndClear) {
  Make();
  Feed("box \xC9\xCD\xBB");
  Mouse(QEvent::MouseButtonPress, CellPoint(0, 4), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, CellPoint(0, 4), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(grid->selection, (CellRect{0, 0, 4, 4}));
  // WM_SEL_EXTEND with a position in the view's convention (from the bottom).
  QRect cell = view->CellRectPixels(0, 6);
  int x = cell.left() + 1, y = view->client_height() - 1 - (cell.top() + 1);
  view->userMessage(WM_SEL_EXTEND, static_cast<quintptr>((y << 16) | x), 0);
  EXPECT_EQ(grid->selection, (CellRect{0, 0, 4, 6}));
  view->Copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\u2554\u2550\u2557"));
  Mouse(QEvent::MouseButtonPress, CellPoint(0, 1), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, CellPoint(0, 1), Qt::LeftButton, Qt::NoButton);
  view->userMessage(WM_SEL_CLEAR, 0, 0);
  EXPECT_TRUE(grid->selection.empty());
  EXPECT_FALSE(view->selection_exists());
}

TEST_F(ViewTest, DraggingAboveTheWindowScrollsUpToRowZero) {
  Make();
  Feed(std::string(60, '\n'));
  ASSERT_EQ(view->grid_viewport().origin_row, 36);
  Mouse(QEvent::MouseButtonPress, CellPoint(40, 3), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPoint(20, -10), Qt::NoButton, Qt::LeftButton);
  // One row every 50 ms while the pointer stays outside.
  ASSERT_TRUE(SpinUntil([&] { return view->grid_viewport().origin_row == 0; }, 8000));
  EXPECT_EQ(grid->selection.top, 0);
  EXPECT_EQ(grid->selection.bottom, 40);
  Mouse(QEvent::MouseButtonRelease, QPoint(20, -10), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(view->selection_exists());
  // Releasing ends the drag scrolling.
  view->Scroll(Qt::Vertical, ScrollCommand::SliderPosition, 5);
  QTest::qWait(200);
  EXPECT_EQ(view->grid_viewport().origin_row, 5);
}

TEST_F(ViewTest, DoubleClicksTypeTheCharacterAndCarriageReturn) {
  Make();
  Feed("dial 7");
  Mouse(QEvent::MouseButtonPress, CellPoint(0, 5), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, CellPoint(0, 5), Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonDblClick, CellPoint(0, 5), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(written, "7");
  EXPECT_TRUE(grid->selection.empty());
  Mouse(QEvent::MouseButtonDblClick, CellPoint(3, 3), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(written, "7\r");
}

TEST_F(ViewTest, PaintsOnlyTheDamagedRows) {
  Make();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  view->ResetPaintStats();
  Feed("\n\n\n\n\n");
  // Received text is painted with the next frame: wait for the cursor's new cell.
  ASSERT_TRUE(SpinUntil([&] { return view->paint_stats().last_exposed.contains(view->CellRectPixels(5, 0)); }));
  QCoreApplication::processEvents();
  view->ResetPaintStats();
  Feed("changed");
  ASSERT_TRUE(SpinUntil([&] { return view->paint_stats().events > 0; }));
  QCoreApplication::processEvents();
  const auto& stats = view->paint_stats();
  EXPECT_EQ(stats.rows, 1);
  EXPECT_LE(stats.cells, 8);  // "changed" and the cursor cell after it
  EXPECT_EQ(stats.last_exposed.top(), 5 * view->grid_viewport().cell_height);
  EXPECT_EQ(stats.last_exposed.height(), view->grid_viewport().cell_height);

  // The cursor's blink repaints only the cursor's cell.
  view->ResetPaintStats();
  ASSERT_TRUE(SpinUntil([&] { return view->paint_stats().events > 0; }, 2000));
  EXPECT_EQ(view->paint_stats().last_exposed, view->CellRectPixels(5, 7));
  EXPECT_EQ(view->paint_stats().cells, 1);

  // Scrolling the view repaints the whole client area, once (the view
  // scrolls only as far as the live screen goes: give it rows to go back to).
  for (int i = 0; i < 40; ++i) Feed("line " + std::to_string(i) + "\r\n");
  ASSERT_TRUE(SpinUntil([&] { return view->verticalScrollBar()->value() == 45 - 24; }));
  QCoreApplication::processEvents();
  view->ResetPaintStats();
  view->Scroll(Qt::Vertical, ScrollCommand::LineBack);
  ASSERT_TRUE(SpinUntil([&] { return view->paint_stats().events > 0; }));
  EXPECT_EQ(view->paint_stats().rows, 25);
}

// Records the viewport's paint events with what the grid held as each one
// was drawn.
class PaintRecorder : public QObject {
 public:
  struct Paint {
    QRect rect;
    std::string last_text;
    int cursor_row;
    int cursor_col;
  };
  PaintRecorder(TerminalView& view, std::function<std::string()> last_text)
      : view_(view), last_text_(std::move(last_text)) {
    view_.viewport()->installEventFilter(this);
  }
  ~PaintRecorder() override { view_.viewport()->removeEventFilter(this); }
  std::vector<Paint> paints;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      paints.push_back({static_cast<QPaintEvent*>(event)->rect(), last_text_(), view_.grid().display_row,
                        view_.grid().display_col});
    }
    return false;
  }

 private:
  TerminalView& view_;
  std::function<std::string()> last_text_;
};

TEST_F(ViewTest, ChunksBetweenTwoFramesArePaintedOnceAsTheUnionOfTheirDamage) {
  settings.terminal = 174;
  AnsiEmulation ansi(*grid);
  TerminalEmulation emulation(*grid, ansi);
  TerminalViewHooks hooks;
  hooks.interpret = [&](const uint8_t* b, size_t n) { emulation.Feed(b, n); };
  Make(std::move(hooks));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  Feed("\x1b[6;30H");
  // The cursor is painted at its starting place before recording.
  PaintRecorder settle(*view, [] { return std::string(); });
  ASSERT_TRUE(SpinUntil([&] {
    return std::any_of(settle.paints.begin(), settle.paints.end(),
                       [&](const auto& p) { return p.rect.contains(view->CellRectPixels(5, 29)); });
  }));

  struct Piece {
    int row, col;           // 0-based cell of the first character
    std::string attribute;  // an SGR sequence before the text, or nothing
    std::string text;
  };
  const std::vector<Piece> pieces = {
      {2, 4, "\x1b[1;31m", "red"},         {11, 39, "\x1b[44m", "blue back"}, {6, 60, "\x1b[0m", "right side"},
      {8, 21, "\x1b[32m", "green text"},   {3, 9, "", "four"},                {10, 32, "\x1b[0m", "last chunk"},
  };
  const Piece& last = pieces.back();
  const int last_len = static_cast<int>(last.text.size());
  int top = 5, bottom = 5, left = 29, right = 29;  // the cursor's starting cell
  for (const Piece& piece : pieces) {
    top = std::min(top, piece.row);
    bottom = std::max(bottom, piece.row);
    left = std::min(left, piece.col);
    right = std::max(right, piece.col + static_cast<int>(piece.text.size()) - 1);
  }
  right = std::max(right, last.col + last_len);  // the cursor after the last text

  PaintRecorder recorder(*view, [&] { return RowText(last.row, last.col, last_len); });
  for (const Piece& piece : pieces) {
    // Each chunk arrives through the event loop as the sink delivers it,
    // with the posted events (a pending paint among them) handled between.
    Feed("\x1b[" + std::to_string(piece.row + 1) + ";" + std::to_string(piece.col + 1) + "H" + piece.attribute +
         piece.text);
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_TRUE(recorder.paints.empty()) << "painted before the frame was due";
  // The cursor blink paints only the cursor's cell; the frame paints the rest.
  const QRect cursor_cell = view->CellRectPixels(last.row, last.col + last_len);
  auto frames = [&] {
    std::vector<PaintRecorder::Paint> out;
    for (const auto& p : recorder.paints) {
      if (p.rect != cursor_cell) out.push_back(p);
    }
    return out;
  };
  ASSERT_TRUE(SpinUntil([&] { return !frames().empty(); }));
  QCoreApplication::processEvents();
  const auto painted = frames();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].rect, view->CellRectPixels(top, left).united(view->CellRectPixels(bottom, right)));
  EXPECT_EQ(painted[0].last_text, last.text);
  EXPECT_EQ(painted[0].cursor_row, last.row);
  EXPECT_EQ(painted[0].cursor_col, last.col + last_len);
}

TEST_F(ViewTest, PasteSendsTheClipboardToAPtyAndReportsDone) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  RecordingSink sink;
  InstallMessageSink(&sink);
  TtyPort port(pty.slave());
  std::vector<std::pair<int, bool>> menu;
  TerminalViewHooks hooks;
  hooks.enable_menu_item = [&](int item, bool on) { menu.push_back({item, on}); };
  Make(std::move(hooks));
  view->hooks().port_write = [&](const uint8_t* b, int n) { return port.Write(b, n); };
  settings.import_delay = 1;
  std::string line = "The quick brown fox \u2554\u2550\u2557 jumps over the lazy dog. ";
  QString text;
  for (int i = 0; i < 4; ++i) text += QString::fromUtf8(line.c_str()) + (i % 2 ? "\r\n" : "\n");
  QGuiApplication::clipboard()->setText(text);
  view->Paste();
  std::string expect;
  for (int i = 0; i < 4; ++i) expect += "The quick brown fox \xC9\xCD\xBB jumps over the lazy dog. \r\n";
  EXPECT_EQ(pty.ReadMaster(expect.size(), std::chrono::seconds(5)), expect);
  EXPECT_TRUE(sink.WaitFor(Target::MainWindow, WM_PASTE_DONE, 1, std::chrono::seconds(5)));
  view->WaitForPaste();
  EXPECT_EQ(menu, (std::vector<std::pair<int, bool>>{{47, false}, {49, false}}));
  // No text on the clipboard: nothing is sent.
  QGuiApplication::clipboard()->clear();
  view->Paste();
  view->WaitForPaste();
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_PASTE_DONE), 1);
  InstallMessageSink(nullptr);
}

TEST_F(ViewTest, SelectingSetsThePrimarySelectionWhichTheMiddleButtonPastes) {
  Make();
  Feed("hello world\r\nsecond line");
  QGuiApplication::clipboard()->setText(QStringLiteral("clipboard text"));
  // Select "world" on the first row with the left button.
  const int row = view->grid_viewport().origin_row;
  Mouse(QEvent::MouseButtonPress, CellPoint(row, 6), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, CellPoint(row, 10), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, CellPoint(row, 10), Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(view->selection_exists());
  EXPECT_EQ(PrimarySelection().toStdString(), "world");
  // The clipboard is untouched by selecting.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "clipboard text");
  // The middle button sends the primary selection, not the clipboard.
  written.clear();
  Mouse(QEvent::MouseButtonPress, CellPoint(row + 1, 0), Qt::MiddleButton, Qt::MiddleButton);
  view->WaitForPaste();
  EXPECT_EQ(written, "world");
  // Nothing selected anywhere: the middle button sends nothing.
  SetPrimarySelection(QString());
  written.clear();
  Mouse(QEvent::MouseButtonPress, CellPoint(row + 1, 0), Qt::MiddleButton, Qt::MiddleButton);
  view->WaitForPaste();
  EXPECT_EQ(written, "");
}

// On a window whose height is not a whole number of rows, a drag along the
// upper pels of one row's cells selects that row, and the middle button
// pastes exactly it; so does a drag along the lowest pels of the cells.
TEST_F(ViewTest, ADragSelectsTheRowUnderThePointerOnAnyWindowHeight) {
  Make();
  std::string text;
  for (int r = 0; r < 60; ++r) text += "ROW" + std::to_string(10 + r) + " abc\r\n";
  Feed(text);
  const int h = view->grid_viewport().cell_height;
  const int w = view->grid_viewport().cell_width;
  for (int extra : {1, h / 2, h - 1}) {
    const QSize want(80 * w, 25 * h + extra);
    for (int i = 0; i < 3 && view->viewport()->size() != want; ++i) {
      const QSize vp = view->viewport()->size();
      view->resize(view->width() + want.width() - vp.width(), view->height() + want.height() - vp.height());
      QCoreApplication::processEvents();
    }
    ASSERT_EQ(view->viewport()->size(), want);
    const int origin = view->grid_viewport().origin_row;
    for (int shown : {3, 12, 23}) {
      const int row = origin + shown;
      const QRect cell0 = view->CellRectPixels(row, 0);
      const QRect cell7 = view->CellRectPixels(row, 7);
      for (int dy : {0, 1, h / 3, h - 1}) {
        Mouse(QEvent::MouseButtonPress, QPoint(cell0.left(), cell0.top() + dy), Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, QPoint(cell7.left() + 2, cell7.top() + dy), Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, QPoint(cell7.right(), cell7.top() + dy), Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(grid->selection, (CellRect{row, row, 0, 7})) << extra << " " << shown << " " << dy;
        written.clear();
        Mouse(QEvent::MouseButtonPress, QPoint(5, 5), Qt::MiddleButton, Qt::MiddleButton);
        view->WaitForPaste();
        EXPECT_EQ(written, RowText(row, 0, 8)) << extra << " " << shown << " " << dy;
        EXPECT_EQ(written, "ROW" + std::to_string(10 + row) + " ab");
      }
    }
  }
}

// A view created in VT220 mode on an 8-bit line starts the emulation from
// its reset: the first DA request is answered with the 8-bit CSI and F7
// sends 0x9B "18~" before the host ever sends ESC c.
TEST_F(ViewTest, CreatedInVt220ModeWithEightDataBitsUsesEightBitControlsAtOnce) {
  struct ReplyToPort : TerminalHost {
    std::string* port;
    explicit ReplyToPort(std::string* p) : port(p) {}
    void Reply(const uint8_t* b, size_t n) override { port->append(reinterpret_cast<const char*>(b), n); }
    int DataBits() override { return 8; }
  } host(&written);
  settings.terminal = 145;
  settings.data_bits = 8;
  AnsiEmulation ansi(*grid);
  TerminalEmulation emulation(*grid, ansi, &host);
  TerminalViewHooks hooks;
  hooks.interpret = [&](const uint8_t* b, size_t n) { emulation.Feed(b, n); };
  hooks.key_modes = [&]() -> const VtKeyModes& { return emulation.key_modes(); };
  hooks.reset_vt = [&] { emulation.vt().VtReset(); };
  Make(std::move(hooks));
  EXPECT_TRUE(emulation.key_modes().eight_bit_controls);
  Feed("\x1b[c");
  EXPECT_EQ(written, "\x9b?62;1;2;6c");
  written.clear();
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_F7);
  EXPECT_EQ(written, "\x9b" "18~");
}

// In a main window: F10 opens the menu bar (its first menu), Alt+Space the
// window menu whose items act on the frame; in VT220 mode F10 is the host's.
TEST_F(ViewTest, FrameKeysActOnTheMainWindow) {
  QMainWindow frame;
  QMenu* file = frame.menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("E&xit"));
  frame.menuBar()->addMenu(QStringLiteral("&Edit"))->addAction(QStringLiteral("&Copy"));
  Make();
  frame.setCentralWidget(view.get());
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  view->setFocus();

  QTest::keyClick(view.get(), Qt::Key_F10);
  EXPECT_EQ(frame.menuBar()->activeAction(), file->menuAction());
  EXPECT_TRUE(SpinUntil([&] { return file->isVisible(); }));
  EXPECT_EQ(written, "");
  file->close();
  frame.menuBar()->setActiveAction(nullptr);
  QCoreApplication::processEvents();

  QTest::keyClick(view.get(), Qt::Key_Space, Qt::AltModifier);
  QMenu* window_menu = nullptr;
  ASSERT_TRUE(SpinUntil([&] {
    window_menu = frame.findChild<QMenu*>(QStringLiteral("window_menu"));
    return window_menu && window_menu->isVisible();
  }));
  EXPECT_EQ(written, "");
  QAction* maximize = nullptr;
  for (QAction* a : window_menu->actions())
    if (a->text() == QStringLiteral("Ma&ximize")) maximize = a;
  ASSERT_NE(maximize, nullptr);
  maximize->trigger();
  EXPECT_TRUE(frame.isMaximized());
  window_menu->close();
  RunFrameCommand(&frame, SC_RESTORE);
  EXPECT_FALSE(frame.isMaximized());

  // VT220: F10 goes to the host, the menu bar stays as it is.
  settings.terminal = 145;
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_F10);
  EXPECT_EQ(written, "\x1b[21~");
  EXPECT_EQ(frame.menuBar()->activeAction(), nullptr);
  frame.takeCentralWidget();  // the fixture owns the view
}

TEST_F(ViewTest, KeysGoThroughTheTranslatorsAndFrameKeysToTheMainFrame) {
  std::vector<uint16_t> frame;
  TerminalViewHooks hooks;
  hooks.post_to_main_frame = [&](uint16_t sc) { frame.push_back(sc); };
  settings.echo = 1;
  Make(std::move(hooks));
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_A);
  EXPECT_EQ(written, "a");
  EXPECT_EQ(RowText(0, 0, 1), "a");  // local echo
  QTest::keyClick(view.get(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_EQ(frame, std::vector<uint16_t>{SC_CLOSE});
  EXPECT_EQ(written, "a");

  // VT220: Alt+F4 is F14 for the host.
  settings.terminal = 145;
  QTest::keyClick(view.get(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_EQ(written, "a\x1b[26~");
  EXPECT_EQ(frame.size(), 1u);

  // VT100: F1 is PF1 and goes out when the key is released.
  settings.terminal = 161;
  written.clear();
  QTest::keyPress(view.get(), Qt::Key_F1);
  EXPECT_EQ(written, "");
  QTest::keyRelease(view.get(), Qt::Key_F1);
  EXPECT_EQ(written, "\x1bOP");
  // Gaining the focus in a VT mode takes the keypad mode from Num Lock (on:
  // numeric).
  settings.keypad_application = 1;
  QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(view.get(), &focus);
  EXPECT_EQ(settings.keypad_application, 0);
}

TEST_F(ViewTest, DroppedFilesBecomeAnUploadRequest) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::WriteFile(dir.File("one.txt"), "1"));
  ASSERT_TRUE(testkit::WriteFile(dir.File("two.txt"), "2"));
  RecordingSink sink;
  InstallMessageSink(&sink);
  TerminalViewHooks hooks;
  connected_entry_protocol().query = [] { return uint16_t{232}; };  // Ymodem Batch button
  int uploads = 0;
  hooks.upload_dropped = [&] { ++uploads; };
  Make(std::move(hooks));

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.path()))});
  Drop(&mime);
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(transfer_request.presetProtocol, YmodemBatch);
  EXPECT_EQ(transfer_request.file_list.size(), 2u);
  EXPECT_EQ(transfer_request.file_count, 2);

  // Every dropped item is used, even with a single-file protocol.
  connected_entry_protocol().query = [] { return uint16_t{233}; };  // Xmodem CRC button
  QMimeData two;
  two.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.File("one.txt"))),
               QUrl::fromLocalFile(QString::fromStdString(dir.File("two.txt")))});
  Drop(&two);
  EXPECT_EQ(uploads, 2);
  EXPECT_EQ(transfer_request.presetProtocol, XmodemCrc);
  EXPECT_EQ(transfer_request.file_list.size(), 2u);
  EXPECT_STREQ(transfer_request.file_name, dir.File("one.txt").c_str());

  QMimeData nothing;
  nothing.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.File("missing")))});
  Drop(&nothing);
  EXPECT_EQ(uploads, 2);
  EXPECT_EQ(transfer_request.presetProtocol, 0);
  ASSERT_EQ(sink.boxes().size(), 1u);
  EXPECT_EQ(sink.boxes()[0].text, "No Valid File Names were passed.");
  EXPECT_EQ(sink.boxes()[0].title, "File Open Error!");
  InstallMessageSink(nullptr);
  connected_entry_protocol().query = [] { return uint16_t{0}; };
}

TEST(PasteText, LineFeedsGetCarriageReturns) {
  EXPECT_EQ(ClipboardLineEnds("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(ClipboardLineEnds("\n\n"), "\r\n\r\n");
  EXPECT_EQ(ClipboardLineEnds("no end"), "no end");
}

TEST(DropHelp, NamesTheEntryProtocol) {
  EXPECT_EQ(DropHelpText(231),
            "Dropping here would perform a file transfer using the Zmodem file transfer protocol.");
  EXPECT_STREQ(DropProtocolName(221), "unknown ");
  EXPECT_STREQ(DropProtocolName(228), "1K-Xmodem ");
}
