/*
 * Shows a character grid as a scrolling terminal and turns keys, mouse, clipboard and dropped
 * files into bytes or requests for the rest of the program. Received chunks arrive as messages,
 * pass through the interpreter into the grid and are shown at a limited rate: an off-screen
 * picture is compared with the grid, and painting copies from it. Scrolling, selection and
 * painting share the viewport's origin and cell size. Outside actions go through optional hooks,
 * several of which fall back to the program's own port or messages. A paste runs on its own
 * thread, which the destructor waits for.
 */
#include "ui/terminal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/commands.h"
#include "core/port.h"
#include "core/receive_loop.h"
#include "terminal/terminal_type.h"
#include "transfer/file_list.h"
#include "transfer/protocols.h"
#include "transfer/request.h"
#include "ui/message_sink.h"
#include "ui/primary_selection.h"
#include "ui/transfer_ui.h"
#include "ui/view_glyphs.h"

namespace {

// Half a blink: the phase flips at each tick, so a full on-and-off cycle takes 1000 ms.
constexpr int kBlinkMs = 500;
// A pointer held outside the view scrolls again after this pause, at most about 20 steps a second.
constexpr int kDragScrollMs = 50;
// Received text is shown at most this often while bytes keep arriving; the
// first chunk after a quiet spell is shown at once.
constexpr int kFrameMs = 33;
constexpr int kMaxDropFiles = MAX_TRANSFER_FILES;

// Point sizes of the terminal font offered as cell sizes.
constexpr int kFontPoints[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 28};

QColor Colour(int index) { return QColor::fromRgb(ColourRgb(index)); }

// A cell box together with the point size that gave it; BuildFontList() later splits the pairs
// into two lists that share their index.
struct SizeMetrics {
  CellSize size;
  int points;
};

// The cell is the advance of 'M' by the line height, rounded up so that a glyph is not cut short.
// The 0.01 keeps measuring noise from costing a whole pel: 8.005 becomes 8, while 8.4 becomes 9.
// Neither side goes below 1, since painting divides by both.
SizeMetrics MeasureFont(const QFont& base, int points) {
  QFont f(base);
  f.setPointSize(points);
  QFontMetricsF fm(f);
  int w = static_cast<int>(std::ceil(fm.horizontalAdvance(QLatin1Char('M')) - 0.01));
  int h = static_cast<int>(std::ceil(fm.height() - 0.01));
  return {{std::max(w, 1), std::max(h, 1)}, points};
}

// Kerning is off because a pair of letters drawn closer together would slip out of the cell
// columns.
QFont BaseFixedFont() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  f.setKerning(false);
  return f;
}

}  // namespace

// ---------------------------------------------------------------- pure helpers

std::string FontSizeText(const CellSize& size) {
  char text[48];
  std::snprintf(text, sizeof text, "%ld X %ld", static_cast<long>(size.width), static_cast<long>(size.height));
  return text;
}

// The fallback serves both an unknown protocol and one without a name. It ends in a blank because
// DropHelpText() puts its next word straight after the name.
const char* DropProtocolName(uint16_t protocol) {
  const ProtocolInfo* row = ProtocolByButton(protocol);
  return row && row->drop_help_name ? row->drop_help_name : "unknown ";
}

std::string DropHelpText(uint16_t protocol) {
  return std::string("Dropping here would perform a file transfer using the ") + DropProtocolName(protocol) +
         "file transfer protocol.";
}

// Reads the block row by row, with CR LF between rows but not after the last. ReadText() reports
// how many cells it covered and the rest is filled with blanks: 10 columns asked for and 7 covered
// add 3 blanks, so each row keeps the full width of the block.
std::string SelectionText(const CellGrid& grid, const CellRect& rect) {
  std::string text;
  if (rect.empty()) return text;
  const int width = rect.right - rect.left + 1;
  for (int r = rect.top; r <= rect.bottom; ++r) {
    int cells = 0;
    text += grid.ReadText(r, rect.left, width, &cells);
    text.append(static_cast<size_t>(std::max(width - cells, 0)), ' ');
    if (r < rect.bottom) text += "\r\n";
  }
  return text;
}

// Walks the cells itself instead of calling ReadText(), because the desktop wants UTF-16 and not
// bytes in the terminal's character set. A cell outside the grid counts as a blank, which keeps
// the columns of the remaining text aligned.
std::u16string SelectionClipboardText(const CellGrid& grid, const CellRect& rect) {
  // The cells become the characters they show; only the line ends stay
  // control characters.
  std::u16string text;
  if (rect.empty()) return text;
  for (int r = rect.top; r <= rect.bottom; ++r) {
    for (int c = rect.left; c <= rect.right; ++c) {
      if (c < 0 || c >= kGridCols || r < 0 || r >= kGridRows) {
        text += u' ';
        continue;
      }
      char32_t ch = grid.CellChar(grid.At(r, c));
      // The second cell of a wide character carries kWideTail; skipping it yields the character
      // once.
      if (ch & kWideTail) continue;
      // Code page 437 has pictures for these codes: 0x01 becomes U+263A, a smiling face, rather
      // than a control character that the receiving program might act on.
      if (ch < 0x20 || ch == 0x7F) ch = Cp437ToUnicode(static_cast<uint8_t>(ch));
      // Characters above 0xFFFF need a surrogate pair. For U+1F600 the offset is 0xF600; its upper
      // bits give 0xD83D and its lower ten bits 0xDE00.
      if (ch > 0xFFFF) {
        text += static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
      } else {
        text += static_cast<char16_t>(ch);
      }
    }
    if (r < rect.bottom) text += u"\r\n";
  }
  return text;
}

// Puts a CR before each LF that lacks one: "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is
// and a CR on its own passes unchanged. The reserve allows for one added CR per 16 bytes; text
// with more just grows the string.
std::string ClipboardLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// ---------------------------------------------------------------- creation

TerminalView::TerminalView(CellGrid& grid, SetupRecord& settings, TerminalViewHooks hooks, QWidget* parent)
    : QAbstractScrollArea(parent),
      grid_(grid),
      settings_(settings),
      grid_viewport_(settings),
      hooks_(std::move(hooks)) {
  // The grid is given a pointer to a member of this view, so the destructor has to detach it
  // again.
  grid_.AttachViewport(&grid_viewport_);
  setObjectName("id3");
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  // Bars that do not come and go keep the viewport's size, and with it the number of rows and
  // columns, independent of the scroll ranges.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tells Qt that paintEvent() covers the exposed area itself, so the background is not erased
  // first, which would flicker.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(false);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);

  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnScrollAction(Qt::Vertical, action); });
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnScrollAction(Qt::Horizontal, action); });

  // The cell size has to be known before SizeView() below divides the window into rows and
  // columns. There is no combo box to fill here, so just the lists and the settings are set up.
  BuildFontList(nullptr);

  // Every cell starts blank with the default attribute.
  grid_.current_attr = grid_.blank_attr = settings_.default_attribute;
  grid_.FillRows(0, kGridRows - 1, ' ', grid_.blank_attr);
  ApplyProgramCharset();
  if (IsVtTerminal(settings_.terminal)) {
    // A stored value of 131 selects 132 columns; anything else falls back to 80, with 79 as the
    // last column.
    grid_.last_col = settings_.last_column == 131 ? 131 : 79;
    if (hooks_.reset_vt) hooks_.reset_vt();
  }

  blink_timer_.setInterval(kBlinkMs);
  connect(&blink_timer_, &QTimer::timeout, this, &TerminalView::BlinkTick);
  blink_timer_.start();
  drag_timer_.setSingleShot(true);
  drag_timer_.setInterval(kDragScrollMs);
  connect(&drag_timer_, &QTimer::timeout, this, &TerminalView::DragScrollTimeout);
  repaint_timer_.setSingleShot(true);
  connect(&repaint_timer_, &QTimer::timeout, this, &TerminalView::RepaintDamage);
  frame_clock_.start();

  SizeView(viewport()->width(), viewport()->height());

  // Registered before the gate below is posted, so that the message for the first chunk finds the
  // view.
  if (QtMessageSink* sink = ProgramSink()) sink->Register(Target::TerminalView, this);
  // The receive thread starts reading only once the view exists.
  if (hooks_.receive_gate) hooks_.receive_gate->Post();
}

// The timers stop first, so that no tick reaches a view being taken down, then the message target
// goes, then a paste still under way is waited for. The grid is held by reference and lives on; it
// is detached only if this view's viewport is still the one attached, as another may have taken
// its place.
TerminalView::~TerminalView() {
  repaint_timer_.stop();
  drag_timer_.stop();
  blink_timer_.stop();
  if (QtMessageSink* sink = ProgramSink()) sink->Unregister(Target::TerminalView, this);
  paste_.Join();
  if (grid_.viewport() == &grid_viewport_) grid_.AttachViewport(nullptr);
}

// ---------------------------------------------------------------- fonts

void TerminalView::BuildFontList(QComboBox* list) {
  const QFont base = BaseFixedFont();
  std::vector<SizeMetrics> sizes;
  for (int points : kFontPoints) {
    SizeMetrics m = MeasureFont(base, points);
    // Neighbouring point sizes can round to the same cell box. The list keeps one entry for each
    // box, with the smallest point size that gives it.
    bool seen = std::any_of(sizes.begin(), sizes.end(), [&](const SizeMetrics& s) {
      return s.size.width == m.size.width && s.size.height == m.size.height;
    });
    if (!seen) sizes.push_back(m);
  }
  const int default_points = base.pointSize() > 0 ? base.pointSize() : 10;
  const CellSize default_box = MeasureFont(base, default_points).size;
  if (sizes.empty()) {
    // No sizes measured: the normal and the small character box.
    sizes.push_back(MeasureFont(base, default_points));
    sizes.push_back(MeasureFont(base, std::max(default_points - 2, 4)));
  }

  grid_viewport_.font_sizes.clear();
  font_points_.clear();
  for (const SizeMetrics& s : sizes) {
    grid_viewport_.font_sizes.push_back(s.size);
    font_points_.push_back(s.points);
  }

  // With -1 the system font's own size becomes the wanted cell box, which the loop below then
  // looks up in the list.
  if (settings_.font == -1) {
    settings_.cell_width = static_cast<uint16_t>(default_box.width);
    settings_.cell_height = static_cast<uint16_t>(default_box.height);
  }
  // The choice is found by its cell box, because an index depends on the fonts measured on this
  // display. A match replaces the stored index; without one the stored index stays as long as it
  // is in range.
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (list) list->addItem(QString::fromStdString(FontSizeText(sizes[i].size)));
    if (sizes[i].size.width == settings_.cell_width && sizes[i].size.height == settings_.cell_height) {
      settings_.font = static_cast<int16_t>(i);  // the last match wins
    }
  }
  // A stored index that no longer fits this display, or a default box that
  // is not in the list: the first listed size.
  if (settings_.font < 0 || settings_.font >= static_cast<int>(sizes.size())) settings_.font = 0;
  grid_viewport_.SetCellSize(settings_.font);
  if (list) list->setCurrentIndex(settings_.font);
  SelectFont();
}

// Turns the current cell box back into a point size through the two parallel lists, or takes the
// first entry if no box matches, and hands the font to the glyph cache. The picture is invalidated
// because it was drawn with the old glyphs. SyncScreen() also calls this when the display's pixel
// ratio has changed.
void TerminalView::SelectFont() {
  int points = font_points_.empty() ? 10 : font_points_.front();
  const GridViewport& view = grid_viewport_;
  for (size_t i = 0; i < view.font_sizes.size(); ++i) {
    if (view.font_sizes[i].width == view.cell_width && view.font_sizes[i].height == view.cell_height) {
      points = font_points_[i];
      break;
    }
  }
  font_ = BaseFixedFont();
  font_.setPointSize(points);
  QFontMetricsF fm(font_);
  // Pad each glyph's advance to the cell width, so the font's own idea of
  // where the next character goes is the next cell.
  font_.setLetterSpacing(QFont::AbsoluteSpacing, grid_viewport_.cell_width - fm.horizontalAdvance(QLatin1Char('M')));
  cell_images_.SetFont(font_, grid_viewport_.cell_width, grid_viewport_.cell_height, devicePixelRatioF());
  screen_.Invalidate();
}

// ---------------------------------------------------------------- sizing and scrolling

void TerminalView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SizeView(viewport()->width(), viewport()->height());
}

// Fits the view to a client area given in pels. The visible counts are set first, because the
// origin and the cursor following are worked out for them. The row origin is derived anew from the
// cursor, the column origin from the old one. The bars come last, when the origin is final.
void TerminalView::SizeView(int width, int height) {
  client_width_ = width;
  client_height_ = height;
  const int rows = VisibleRows(height, grid_viewport_.cell_height);
  const int cols = VisibleCols(width, grid_viewport_.cell_width);
  grid_viewport_.SetVisible(rows, cols);
  grid_viewport_.SetOrigin(OriginRowAfterResize(grid_.cursor_row, rows),
                           OriginColAfterResize(grid_viewport_.origin_col, cols, grid_.last_col));
  FollowAutomatic();
  SyncScrollBars();
  viewport()->update();
}

// Rebuilds the font, the geometry and the bars for the current settings and the last known client
// size. The damage and moved marks are taken and dropped because the whole viewport is repainted
// anyway; left standing, they would only make the next RepaintDamage() sync the bars once more.
void TerminalView::ViewRecompute() {
  SelectFont();
  SizeView(client_width_, client_height_);
  grid_.TakeDamage();
  grid_viewport_.TakeMoved();
  viewport()->update();
}

void TerminalView::SyncScrollBars() {
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  // Remembered so that RepaintDamage() can tell when the live screen has grown or shrunk and the
  // bars need new ranges.
  scroll_last_row_ = grid_.LiveLastRow();
  ScrollBarRange vr = VerticalBarRange(grid_viewport_.visible_rows, scroll_last_row_);
  ScrollBarRange hr = HorizontalBarRange(grid_viewport_.visible_cols, grid_.last_col);
  v->setRange(vr.minimum, vr.maximum);
  v->setPageStep(vr.page);
  // setValue() does not raise actionTriggered, so syncing the bars does not come back through
  // OnScrollAction().
  v->setValue(grid_viewport_.origin_row);
  h->setRange(hr.minimum, hr.maximum);
  h->setPageStep(hr.page);
  h->setValue(grid_viewport_.origin_col);
}

void TerminalView::scrollContentsBy(int, int) {
  // The origin is moved by Scroll(); the bars only report commands.
}

// Qt raises actionTriggered when the slider position has moved but the bar's value has not
// followed yet, so sliderPosition() is where the user dragged to. Actions without a counterpart
// here, such as a jump to either end, are passed on as Other.
void TerminalView::OnScrollAction(Qt::Orientation orientation, int action) {
  ScrollCommand command = ScrollCommand::Other;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: command = ScrollCommand::LineBack; break;
    case QAbstractSlider::SliderSingleStepAdd: command = ScrollCommand::LineForward; break;
    case QAbstractSlider::SliderPageStepSub: command = ScrollCommand::PageBack; break;
    case QAbstractSlider::SliderPageStepAdd: command = ScrollCommand::PageForward; break;
    case QAbstractSlider::SliderMove: command = ScrollCommand::SliderPosition; break;
    default: break;
  }
  QScrollBar* bar = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
  Scroll(orientation, command, bar->sliderPosition());
  // Qt moves the slider by its own steps after this signal; put it where
  // the origin went instead.
  bar->setSliderPosition(orientation == Qt::Vertical ? grid_viewport_.origin_row : grid_viewport_.origin_col);
}

void TerminalView::Scroll(Qt::Orientation orientation, ScrollCommand command, int slider) {
  int row = grid_viewport_.origin_row;
  int col = grid_viewport_.origin_col;
  if (orientation == Qt::Vertical) {
    row = ScrollOriginRow(row, command, slider, grid_viewport_.visible_rows, grid_.LiveLastRow());
  } else {
    col = ScrollOriginCol(col, command, slider, grid_viewport_.visible_cols, grid_.last_col);
  }
  // A view that is already at its limit gets the same origin back, and then nothing is repainted.
  if (row == grid_viewport_.origin_row && col == grid_viewport_.origin_col) return;
  grid_viewport_.SetOrigin(row, col);
  RepaintDamage();
}

// In `how`, 1 asks for following the cursor vertically and 2 horizontally, so 3 is both. The limit
// at the live screen's end is applied afterwards and also with both off, because the grid may have
// shrunk without any following.
void TerminalView::FollowAutomatic() {
  int how = (settings_.auto_vertical ? 1 : 0) | (settings_.auto_horizontal ? 2 : 0);
  if (how != 0) FollowCursor(grid_, grid_viewport_, how);
  KeepLiveScreenInView();
}

void TerminalView::KeepLiveScreenInView() {
  // Nothing below the live screen is shown: a view scrolled past its end
  // (the screen shrank, or the cursor was followed up to the top) comes
  // back to show the live screen's last row as its own last row.
  const int highest = ClampOriginRow(grid_viewport_.origin_row, grid_viewport_.visible_rows, grid_.LiveLastRow());
  // This moves the view up and not down, so a view the user has scrolled back to earlier rows
  // stays there.
  if (highest < grid_viewport_.origin_row) grid_viewport_.SetOrigin(highest, grid_viewport_.origin_col);
}

// ---------------------------------------------------------------- received bytes

void TerminalView::userMessage(quint32 msg, quintptr mp1, quintptr mp2) {
  switch (msg) {
    case WM_RX_DATA:
      ReceivedChunk(static_cast<int>(mp1));
      break;
    // mp1 packs x in its low and y in its high 16 bits, both signed, so that a pointer outside the
    // window keeps its position. With a client height of 400, y = 0 becomes 399, and y = -5
    // becomes 404, below the view, where ExtendSelection() may scroll.
    case WM_SEL_EXTEND:
      // The message counts y from the bottom of the client area.
      ExtendSelection(QPoint(static_cast<int16_t>(mp1 & 0xFFFF),
                             client_height_ - 1 - static_cast<int16_t>((mp1 >> 16) & 0xFFFF)));
      break;
    case WM_SEL_CLEAR:
      ClearSelection();
      break;
    default:
      break;
  }
}

// The generation number makes this a single comparison while nothing has changed, cheap enough to
// call before each chunk and each sync of the picture.
void TerminalView::ApplyProgramCharset() {
  const unsigned generation = ProgramCharsetGeneration();
  if (generation == charset_generation_) return;
  charset_generation_ = generation;
  grid_.SetCharset(ProgramCharset());
}

// Received and echoed bytes both enter the grid here. The character set is brought up to date
// first, so that the bytes are read in the current one; without an interpreter hook they are
// written to the grid directly.
void TerminalView::Interpret(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  ApplyProgramCharset();
  if (hooks_.interpret) {
    hooks_.interpret(bytes, n);
  } else {
    grid_.WriteText(bytes, n);
  }
}

// The chunk lies in a buffer shared with the receive thread, so it has to be interpreted
// completely before the gate lets that thread write the next one. The count comes out of a message
// and is clamped to the size of the buffer. Painting is merely scheduled, so a slow window does
// not hold up the feed.
void TerminalView::ReceivedChunk(int n) {
  n = std::clamp(n, 0, kRxBufferSize);
  if (n > 0 && hooks_.rx_buffer) Interpret(hooks_.rx_buffer, static_cast<size_t>(n));
  FollowAutomatic();
  ScheduleRepaint();
  // Only a real chunk releases the producer. A count of 0 is not part of
  // the feed protocol; posting the gate for it could let the producer
  // refill the buffer under a chunk still queued.
  if (n > 0 && hooks_.receive_gate) hooks_.receive_gate->Post();
}

// The queued call makes this usable from another thread: the work runs in the view's own thread
// when its event loop comes round, and is dropped if the view is gone by then.
void TerminalView::RequestRepaint() {
  QMetaObject::invokeMethod(this, [this] { AfterGridChange(); }, Qt::QueuedConnection);
}

void TerminalView::AfterGridChange() {
  FollowAutomatic();
  RepaintDamage();
}

// Window position of a grid cell: with the origin at row 10 and cells 16 high, row 12 starts at y
// = 32. Cells above or left of the origin get negative positions, so callers have to check that
// the cell is in view.
QRect TerminalView::CellRectPixels(int row, int col) const {
  const int w = grid_viewport_.cell_width;
  const int h = grid_viewport_.cell_height;
  return QRect((col - grid_viewport_.origin_col) * w, (row - grid_viewport_.origin_row) * h, w, h);
}

void TerminalView::ScheduleRepaint() {
  // Not restarted by later chunks, so a steady stream is still shown every
  // frame interval; the changes of the chunks in between accumulate in the
  // grid.
  if (repaint_timer_.isActive()) return;
  // If the last frame was 10 ms ago, the timer waits the remaining 23 ms. After 200 ms of quiet
  // the difference is negative and clamps to 0, which paints on the next pass of the event loop.
  const qint64 since = frame_clock_.elapsed() - last_frame_ms_;
  repaint_timer_.start(static_cast<int>(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)));
}

ScreenLayout TerminalView::CurrentLayout() const {
  ScreenLayout layout;
  layout.pixels = QSize(client_width_, client_height_);
  layout.rows = grid_viewport_.visible_rows;
  // A wide window can reach past the last grid column, so the count is cut to the columns left
  // from the origin on.
  layout.cols = std::min(grid_viewport_.visible_cols, kGridCols - grid_viewport_.origin_col);
  layout.origin_col = grid_viewport_.origin_col;
  layout.fill = QColor::fromRgb(ColourRgb(settings_.background <= 15 ? settings_.background : 0));
  return layout;
}

// Brings the off-screen picture up to date and returns the window area that changed. The pixel
// ratio and the character set come first, since a change in either makes the cached glyphs wrong.
// Callers have to paint the returned area or pass it to update(): the picture matches the grid
// afterwards, so a second call would not report it again.
QRegion TerminalView::SyncScreen() {
  if (cell_images_.dpr() != devicePixelRatioF()) SelectFont();
  ApplyProgramCharset();
  if (cell_images_.charset() != grid_.charset()) {
    cell_images_.SetCharset(grid_.charset());
    screen_.Invalidate();
  }
  return screen_.Sync(grid_, grid_viewport_.origin_row, CurrentLayout(), blink_phase_on_);
}

// Shows the present state of the grid without waiting for the next frame. A pending frame timer is
// stopped, as this repaint covers what it was waiting for, and the time is noted for
// ScheduleRepaint().
void TerminalView::RepaintDamage() {
  repaint_timer_.stop();
  last_frame_ms_ = frame_clock_.elapsed();
  // What changed is found by comparing the grid with the picture; the
  // grid's own record of it is only cleared.
  KeepLiveScreenInView();
  // Taken after KeepLiveScreenInView(), so that an origin moved there is seen in view_moved and
  // the bars follow it.
  const GridDamage damage = grid_.TakeDamage();
  const bool view_moved = grid_viewport_.TakeMoved();
  if (damage.grid_moved || view_moved || grid_.LiveLastRow() != scroll_last_row_) SyncScrollBars();
  QRegion changed = SyncScreen();
  // The cursor is drawn over the picture in window pels: where it was and
  // where it is now are painted anew whenever either the cursor or the view
  // moved, so no cursor is left behind on a row that scrolled under it.
  const QRect cursor = CursorPixels();
  if (cursor != painted_cursor_) {
    changed += painted_cursor_;
    changed += cursor;
    painted_cursor_ = cursor;
  }
  if (!changed.isEmpty()) viewport()->update(changed);
}

// ---------------------------------------------------------------- painting

void TerminalView::paintEvent(QPaintEvent* event) {
  // Exposed parts are copied from the picture, brought up to date first;
  // parts it changed outside this event are painted with the next one.
  const QRegion changed = SyncScreen() - event->region();
  if (!changed.isEmpty()) viewport()->update(changed);
  QPainter p(viewport());
  const QRect exposed = event->rect();
  screen_.Draw(p, exposed);

  const int w = grid_viewport_.cell_width;
  const int h = grid_viewport_.cell_height;
  const int view_rows = std::min(grid_viewport_.visible_rows, kGridRows - grid_viewport_.origin_row);
  const int view_cols = std::min(grid_viewport_.visible_cols, kGridCols - grid_viewport_.origin_col);
  ++paint_stats_.events;
  paint_stats_.last_exposed = exposed;
  if (w <= 0 || h <= 0 || view_rows <= 0 || view_cols <= 0) return;
  // Turns the exposed pels into cell ranges: with cells 16 high, pels 20 to 47 touch view rows 1
  // and 2. The ranges feed the paint counters; the cells themselves have been drawn from the
  // picture above.
  const int first_vr = std::max(0, exposed.top() / h);
  const int last_vr = std::min(view_rows - 1, exposed.bottom() / h);
  const int first_vc = std::max(0, exposed.left() / w);
  const int last_vc = std::min(view_cols - 1, exposed.right() / w);
  if (first_vr > last_vr || first_vc > last_vc) return;
  paint_stats_.rows += last_vr - first_vr + 1;
  paint_stats_.cells += static_cast<long>(last_vr - first_vr + 1) * (last_vc - first_vc + 1);

  // The cursor: an underline two pels high at the bottom of its box.
  const QRect box = CursorPixels();
  // The blink state is tested here and not in CursorPixels(), so the area to repaint is the same
  // whether the cursor is being drawn or wiped out.
  if (grid_viewport_.cursor_shown && !box.isEmpty()) {
    if (box.intersects(exposed)) {
      const uint8_t attr = grid_.At(grid_.display_row, grid_.display_col).attr;
      p.fillRect(QRect(box.left(), box.top() + grid_viewport_.cursor_start_line(), box.width(),
                       grid_viewport_.cursor_end_line() - grid_viewport_.cursor_start_line() + 1),
                 Colour(AttrForeground(attr)));
    }
  }
}

QRect TerminalView::CursorPixels() const {
  // A VT host may hide the cursor; otherwise it is wherever it was placed,
  // when that cell is in view.
  if (IsVtTerminal(settings_.terminal) && !settings_.cursor_visible) return QRect();
  const int cr = grid_.display_row - grid_viewport_.origin_row;
  const int cc = grid_.display_col - grid_viewport_.origin_col;
  // The window can be larger than what is left of the grid below and right of the origin, so the
  // smaller of the two sets the limit.
  const int view_rows = std::min(grid_viewport_.visible_rows, kGridRows - grid_viewport_.origin_row);
  const int view_cols = std::min(grid_viewport_.visible_cols, kGridCols - grid_viewport_.origin_col);
  if (cr < 0 || cr >= view_rows || cc < 0 || cc >= view_cols) return QRect();
  return CellRectPixels(grid_.display_row, grid_.display_col);
}

void TerminalView::BlinkTick() {
  grid_viewport_.BlinkCursor();
  blink_phase_on_ = !blink_phase_on_;
  // Blinking characters change in the picture; the cursor's cell is
  // painted anew either way.
  QRegion changed = SyncScreen();
  changed += CursorPixels();
  viewport()->update(changed);
}

// ---------------------------------------------------------------- activation and keys

void TerminalView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  FollowAutomatic();
  RepaintDamage();
  // Repaints asked for while the window was hidden (the dialer hides it)
  // were dropped, and the window's backing store still holds the old
  // picture: paint it all anew.
  viewport()->update();
}

void TerminalView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (IsVtTerminal(settings_.terminal)) ApplyNumLock(settings_, key_adapter_.num_lock_on());
  FollowAutomatic();
  RepaintDamage();
}

bool TerminalView::focusNextPrevChild(bool) {
  return false;  // Tab and Backtab are keys for the host
}

bool TerminalView::event(QEvent* event) {
  // Accepting ShortcutOverride makes Qt deliver the key here as an ordinary press instead of
  // firing a menu shortcut with it. The keypad modifier is masked out below, so Insert on the
  // keypad counts as an accelerator too.
  if (event->type() == QEvent::ShortcutOverride) {
    // The view takes every key except the main window's two accelerators
    // (Ctrl+Insert Copy, Shift+Insert Paste).
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool accelerator =
        key->key() == Qt::Key_Insert && (mods == Qt::ShiftModifier || mods == Qt::ControlModifier);
    if (!accelerator) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// Keys that the window system turns into frame commands before the client
// sees them (Alt+F4 close, F10 menu, ...).
bool TerminalView::FrameKey(QKeyEvent* event) {
  const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  uint16_t command = 0;
  if (mods == Qt::AltModifier) {
    switch (event->key()) {
      case Qt::Key_F4: command = SC_CLOSE; break;
      case Qt::Key_F5: command = SC_RESTORE; break;
      case Qt::Key_F7: command = SC_MOVE; break;
      case Qt::Key_F8: command = SC_SIZE; break;
      case Qt::Key_F9: command = SC_MINIMIZE; break;
      case Qt::Key_F10: command = SC_MAXIMIZE; break;
      default: break;
    }
  } else if (mods == Qt::NoModifier && event->key() == Qt::Key_F10) {
    command = SC_APPMENU;
  }
  if (mods == Qt::AltModifier && event->key() == Qt::Key_Space) command = SC_SYSMENU;
  if (command == 0) return false;
  // Releases and auto-repeats of a frame key run no command but still count as handled, so that no
  // stray half of the key goes on to TranslateKey().
  if (event->type() == QEvent::KeyPress && !event->isAutoRepeat()) {
    ViewFrameCommand(*this, settings_, hooks_.key_modes ? hooks_.key_modes() : default_modes_, command,
                     CMDSRC_ACCELERATOR);
  }
  return true;
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
  if (FrameKey(event)) return;
  KeyMessage key = key_adapter_.Translate(*event);
  TranslateKey(*this, settings_, hooks_.key_modes ? hooks_.key_modes() : default_modes_, key);
}

void TerminalView::keyReleaseEvent(QKeyEvent* event) {
  // While a key is held, Qt reports a release along with each repeated press. Those are dropped
  // here, and the real release at the end goes through.
  if (event->isAutoRepeat()) return;
  if (FrameKey(event)) return;
  KeyMessage key = key_adapter_.Translate(*event);
  TranslateKey(*this, settings_, hooks_.key_modes ? hooks_.key_modes() : default_modes_, key);
}

void TerminalView::Write(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  if (hooks_.port_write) {
    hooks_.port_write(bytes, static_cast<int>(n));
  } else {
    ProgramPort().Write(bytes, static_cast<int>(n));
  }
}

void TerminalView::SendString(std::string_view text) {
  if (hooks_.send_string) {
    hooks_.send_string(text);
  } else {
    PortSendString(text);
  }
}

// The break is sent from the view's own thread, so the window does not react until the call
// returns; the wait cursor shows this.
void TerminalView::Break() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (hooks_.send_break) {
    hooks_.send_break();
  } else {
    ProgramPort().Break(kBreakMs, SystemClock());
  }
  QGuiApplication::restoreOverrideCursor();
}

void TerminalView::Echo(const uint8_t* bytes, size_t n) {
  // An echo is a chunk of its own; it never touches the feed protocol.
  Interpret(bytes, n);
  // Painted at once and not through ScheduleRepaint(), so that an echoed character shows without
  // the frame delay.
  AfterGridChange();
}

Charset TerminalView::TextCharset() { return grid_.charset(); }

// Without a hook each item counts as disabled, so such a view refuses dropped files in
// AcceptsDrop().
bool TerminalView::MenuItemEnabled(int item) {
  return hooks_.menu_item_enabled ? hooks_.menu_item_enabled(item) : false;
}

void TerminalView::Command(int command) {
  if (hooks_.command) hooks_.command(command);
}

// Returns 1 if the key scrolled the view and 0 for releases and other keys. The direction comes
// from the key but the axis from `vertical`, so Up and Left both step back along whichever bar was
// asked for.
int TerminalView::HandToScrollBar(const KeyMessage& key, bool vertical) {
  if (key.flags & KC_KEYUP) return 0;
  ScrollCommand command = ScrollCommand::Other;
  switch (key.virtual_key) {
    case VK_UP:
    case VK_LEFT: command = ScrollCommand::LineBack; break;
    case VK_DOWN:
    case VK_RIGHT: command = ScrollCommand::LineForward; break;
    case VK_PAGEUP: command = ScrollCommand::PageBack; break;
    case VK_PAGEDOWN: command = ScrollCommand::PageForward; break;
    default: return 0;
  }
  Scroll(vertical ? Qt::Vertical : Qt::Horizontal, command);
  return 1;
}

void TerminalView::PostToMainFrame(uint16_t command) {
  if (hooks_.post_to_main_frame) {
    hooks_.post_to_main_frame(command);
  } else {
    RunFrameCommand(window(), command);
  }
}

void RunFrameCommand(QWidget* frame, uint16_t command) {
  if (!frame) return;
  // This is null until the frame has a native window; moving and sizing are then skipped.
  QWindow* handle = frame->windowHandle();
  switch (command) {
    case SC_CLOSE: frame->close(); break;
    case SC_MINIMIZE: frame->showMinimized(); break;
    case SC_MAXIMIZE: frame->showMaximized(); break;
    case SC_RESTORE: frame->showNormal(); break;
    // Moving and sizing with the keyboard are the window manager's; where
    // it offers no such mode the command does nothing.
    case SC_MOVE:
      if (handle) handle->startSystemMove();
      break;
    case SC_SIZE:
      if (handle) handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
      break;
    case SC_APPMENU: {
      // The menu bar takes the keyboard with its first menu open.
      auto* main = qobject_cast<QMainWindow*>(frame);
      QMenuBar* bar = main ? main->menuBar() : frame->findChild<QMenuBar*>();
      if (!bar) break;
      for (QAction* action : bar->actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
          bar->setActiveAction(action);
          break;
        }
      }
      break;
    }
    case SC_SYSMENU: ShowWindowMenu(frame); break;
    default: break;
  }
}

// The frame's window menu (what a system menu offers), at its top-left
// corner; each item runs the frame command of the same name.
QMenu* ShowWindowMenu(QWidget* frame) {
  // popup() returns at once and the menu deletes itself when it closes, so the returned pointer is
  // good only while the menu is open.
  auto* menu = new QMenu(frame);
  menu->setObjectName(QStringLiteral("window_menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool normal = !frame->isMaximized() && !frame->isMinimized();
  const struct { const char* text; uint16_t command; bool enabled; } items[] = {
      {"&Restore", SC_RESTORE, !normal},       {"&Move", SC_MOVE, normal},
      {"&Size", SC_SIZE, normal},              {"Mi&nimize", SC_MINIMIZE, !frame->isMinimized()},
      {"Ma&ximize", SC_MAXIMIZE, !frame->isMaximized()}, {"&Close", SC_CLOSE, true},
  };
  for (const auto& item : items) {
    if (item.command == SC_CLOSE) menu->addSeparator();
    QAction* action = menu->addAction(QString::fromLatin1(item.text));
    action->setEnabled(item.enabled);
    // The lambda runs after this function has returned and `items` is gone, so it takes its own
    // copy of the command. With the frame as context, the connection ends when the frame does.
    const uint16_t command = item.command;
    QObject::connect(action, &QAction::triggered, frame, [frame, command] { RunFrameCommand(frame, command); });
  }
  menu->popup(frame->mapToGlobal(QPoint(0, 0)));
  return menu;
}

void TerminalView::StartScriptMacro(std::string_view macro_text) {
  if (hooks_.start_script_macro) hooks_.start_script_macro(macro_text);
}

bool TerminalView::GeneratorActive() { return hooks_.generator_active ? hooks_.generator_active() : false; }

void TerminalView::GeneratorRecord(std::string_view piece) {
  if (hooks_.generator_record) hooks_.generator_record(piece);
}

// ---------------------------------------------------------------- mouse and selection

ViewPlacement TerminalView::Placement() const {
  const GridViewport& view = grid_viewport_;
  return {view.origin_row, view.origin_col, view.cell_width, view.cell_height};
}

// The anchor may lie on any side of the free end, so rows and columns are sorted separately: an
// anchor at row 5, column 10 and an end at row 2, column 3 give rows 2 to 5 and columns 3 to 10.
// The selection is thus a block, not a run of text from line to line.
CellRect TerminalView::SelectionRect() {
  return CellRect{std::min(anchor_.row, end_.row), std::max(anchor_.row, end_.row),
                  std::min(anchor_.col, end_.col), std::max(anchor_.col, end_.col)};
}

// The hook is told of changes only, so clearing when nothing is selected stays silent.
void TerminalView::SetSelectionExists(bool exists) {
  if (selection_exists_ == exists) return;
  selection_exists_ = exists;
  if (hooks_.selection_changed) hooks_.selection_changed(exists);
}

// anchor_ and end_ keep their last cells; the highlight and selection_exists_ are what is reset
// here.
void TerminalView::ClearSelection() {
  grid_.Highlight(CellRect{});
  SetSelectionExists(false);
  RepaintDamage();
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
  const QPoint vp = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    // Worked out before ClearSelection(), whose repaint may pull the origin back; the cell must be
    // the one the user saw under the pointer.
    GridCell cell = PointToCell(Placement(), vp.x(), vp.y());
    ClearSelection();
    selecting_ = true;
    SetSelectionExists(false);
    anchor_ = end_ = cell;
    ExtendSelection(vp);
  } else if (event->button() == Qt::RightButton) {
    setFocus(Qt::MouseFocusReason);
    ClearSelection();
  } else if (event->button() == Qt::MiddleButton) {
    setFocus(Qt::MouseFocusReason);
    PasteText(PrimarySelection());
  }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
  if (selecting_) ExtendSelection(event->position().toPoint());
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !selecting_) return;
  selecting_ = false;
  // Set on release and not during the drag, so the hook hears of a selection when it is complete.
  // A plain click comes through here too and leaves the cell under it selected.
  SetSelectionExists(true);
  ExtendSelection(event->position().toPoint());
  // Selected text becomes the primary selection, as on any Linux desktop.
  SetPrimarySelection(QString::fromStdU16String(SelectionClipboardText(grid_, SelectionRect())));
}

// Qt sends a press and a release before the double click, and with the left button these have
// already selected the cell; ClearSelection() undoes that. The release that follows is ignored,
// because selecting_ is not set here.
void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint vp = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    // Double-clicking a character on the screen types it.
    GridCell cell = PointToCell(Placement(), vp.x(), vp.y());
    // The right half of a wide character types the character.
    if (cell.col > 0 && cell.row >= 0 && cell.row < kGridRows && cell.col < kGridCols &&
        (grid_.At(cell.row, cell.col).ch & kWideTail) && grid_.charset() != Charset::kPc8) {
      --cell.col;
    }
    const std::string ch = grid_.ReadText(cell.row, cell.col, 1);
    if (!ch.empty()) Write(reinterpret_cast<const uint8_t*>(ch.data()), ch.size());
    ClearSelection();
  } else if (event->button() == Qt::RightButton) {
    const uint8_t cr = 13;
    Write(&cr, 1);
  }
}

// Moves the free end of the selection to the pointer. A pointer outside the view scrolls by one
// step, and the timer then repeats the call from the saved position, so scrolling goes on while
// the mouse is held still. Once a call does not scroll, the timer is stopped.
void TerminalView::ExtendSelection(QPoint vp) {
  bool scrolled = false;
  if (vp.x() > client_width_) {
    Scroll(Qt::Horizontal, ScrollCommand::LineForward);
    scrolled = true;
  } else if (vp.x() < 0 && grid_viewport_.origin_col > 0) {
    Scroll(Qt::Horizontal, ScrollCommand::LineBack);
    scrolled = true;
  }
  if (vp.y() < 0) {
    Scroll(Qt::Vertical, ScrollCommand::LineBack);
    scrolled = true;
  } else if (vp.y() >= client_height_ && grid_viewport_.origin_row + grid_viewport_.visible_rows < kCursorLastRow) {
    Scroll(Qt::Vertical, ScrollCommand::LineForward);
    scrolled = true;
  }
  if (scrolled) drag_position_ = vp;

  // The cell is worked out after the scroll, from the new origin, so the selection reaches into
  // the part that has just come into view.
  end_ = ClampSelectionCell(PointToCell(Placement(), vp.x(), vp.y()), grid_.last_col);
  grid_.Highlight(SelectionRect());
  RepaintDamage();

  if (scrolled) {
    drag_timer_.start();
  } else {
    drag_timer_.stop();
  }
}

void TerminalView::DragScrollTimeout() {
  drag_timer_.stop();
  // As a pointer move at the saved position: extends only while selecting.
  if (selecting_) ExtendSelection(drag_position_);
}

// ---------------------------------------------------------------- clipboard

void TerminalView::Copy() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const std::u16string text = SelectionClipboardText(grid_, SelectionRect());
  QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
  ClearSelection();
  QGuiApplication::restoreOverrideCursor();
}

void TerminalView::Paste() { PasteText(QGuiApplication::clipboard()->text()); }

// Serves both the clipboard and the primary selection. The text is encoded in the terminal's
// character set, given CR LF line ends and handed to the paste thread. A paste asked for while one
// is still running is dropped, not queued.
void TerminalView::PasteText(const QString& text) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (!text.isEmpty() && !paste_.running()) {
    std::string bytes = ClipboardLineEnds(EncodeText(grid_.charset(), text.toStdU16String()));
    if (hooks_.enable_menu_item) {
      hooks_.enable_menu_item(IDM_COPY, false);
      hooks_.enable_menu_item(IDM_PASTE, false);
    }
    // The thread gets its own copy of the hook, or the program's port if there is none, so it does
    // not read hooks_ while it runs.
    PasteThread::Writer writer = hooks_.port_write;
    if (!writer) writer = [](const uint8_t* b, int n) { return ProgramPort().Write(b, n); };
    paste_.Start(std::move(bytes), std::move(writer), settings_.import_delay);
  }
  QGuiApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- dropped files

bool TerminalView::AcceptsDrop(const QMimeData* mime) const {
  if (!mime || !mime->hasUrls()) return false;
  // MenuItemEnabled() is not a const method, hence the cast. The item's state is asked on entry
  // and at each move, so a drag under way is refused as soon as the item is disabled.
  return const_cast<TerminalView*>(this)->MenuItemEnabled(IDM_TRANSFER);
}

void TerminalView::dragEnterEvent(QDragEnterEvent* event) {
  if (AcceptsDrop(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TerminalView::dragMoveEvent(QDragMoveEvent* event) {
  if (AcceptsDrop(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TerminalView::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (!mime || !mime->hasUrls()) return;
  std::vector<std::string> paths;
  for (const QUrl& url : mime->urls()) {
    // URLs without a local path are skipped. If none is left, DropFiles() gets an empty list and
    // reports that.
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  event->acceptProposedAction();
  DropFiles(paths);
}

// Fills the shared transfer_request and then asks for an upload. The old list is cleared first, so
// that files of an earlier request are not sent again, and the request has to be complete before
// the last step, because neither the hook nor the message carries the file names.
void TerminalView::DropFiles(const std::vector<std::string>& paths) {
  PendingTransfer& request = transfer_request;
  const ConnectedEntryProtocol& entry = connected_entry_protocol();
  request.presetProtocol = ProtocolFromButton(entry.query ? entry.query() : 0);
  request.ClearFileList();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Every dropped item is used, whatever the protocol.
  for (const std::string& path : paths) {
    if (static_cast<int>(request.file_list.size()) >= kMaxDropFiles) break;
    ExpandFileSpec(path, request.file_list);
  }
  request.file_count = static_cast<uint16_t>(request.file_list.size());
  QGuiApplication::restoreOverrideCursor();

  if (request.file_list.empty()) {
    // Takes the preset back, so that a drop without usable files does not leave its protocol
    // behind in the shared request.
    request.presetProtocol = 0;
    PostMessageBox({"No Valid File Names were passed.", "File Open Error!", MbButtons::Ok, MbIcon::Error, 389});
    return;
  }
  if (static_cast<int>(request.file_list.size()) >= kMaxDropFiles) ShowMaximumFilesMessage();
  SetFieldText(request.file_name, request.file_list.front());
  if (hooks_.upload_dropped) {
    hooks_.upload_dropped();
  } else {
    Post(Target::MainWindow, WM_COMMAND, IDM_UPLOAD, 0);
  }
}
