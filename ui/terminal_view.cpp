#include "ui/terminal_view.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

#include "core/commands.h"
#include "core/modem_lines.h"
#include "core/port.h"
#include "core/receive_loop.h"
#include "script/generator.h"
#include "terminal/terminal_type.h"
#include "ui/message_sink.h"
#include "ui/primary_selection.h"

namespace {

constexpr int kBlinkMs = 500;
// Received text is shown at most this often while bytes keep arriving; the
// first chunk after a quiet spell is shown at once.
constexpr int kFrameMs = 33;

}  // namespace

// ---------------------------------------------------------------- creation

TerminalView::TerminalView(CellGrid& grid, SetupRecord& settings, TerminalViewHooks hooks, QWidget* parent)
    : QAbstractScrollArea(parent),
      grid_(grid),
      settings_(settings),
      grid_viewport_(settings),
      hooks_(std::move(hooks)),
      painter_(grid, grid_viewport_, settings),
      selection_(grid, grid_viewport_, *this) {
  grid_.SetListener(&grid_viewport_);
  setObjectName("id3");
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(false);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);

  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnScrollAction(Qt::Vertical, action); });
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnScrollAction(Qt::Horizontal, action); });

  BuildFontList(nullptr);

  // Every cell starts blank with the default attribute.
  grid_.current_attr = grid_.blank_attr = settings_.default_attribute;
  grid_.FillRows(0, kGridRows - 1, ' ', grid_.blank_attr);
  ApplyProgramCharset();
  if (IsVtTerminal(settings_.terminal)) {
    grid_.last_col = settings_.last_column == 131 ? 131 : 79;
    if (hooks_.reset_vt) hooks_.reset_vt();
  }

  blink_timer_.setInterval(kBlinkMs);
  connect(&blink_timer_, &QTimer::timeout, this, &TerminalView::BlinkTick);
  blink_timer_.start();
  repaint_timer_.setSingleShot(true);
  connect(&repaint_timer_, &QTimer::timeout, this, &TerminalView::RepaintDamage);
  frame_clock_.start();

  SizeView(viewport()->width(), viewport()->height());

  if (QtMessageSink* sink = ProgramSink()) sink->Register(Target::TerminalView, this);
  // The receive thread starts reading only once the view exists.
  if (hooks_.receive_gate) hooks_.receive_gate->Post();
}

TerminalView::~TerminalView() {
  repaint_timer_.stop();
  blink_timer_.stop();
  if (QtMessageSink* sink = ProgramSink()) sink->Unregister(Target::TerminalView, this);
  paste_.Join();
  if (grid_.listener() == &grid_viewport_) grid_.SetListener(nullptr);
}

// ---------------------------------------------------------------- fonts

void TerminalView::BuildFontList(QComboBox* list) { painter_.BuildFontList(list, devicePixelRatioF()); }

// ---------------------------------------------------------------- sizing and scrolling

void TerminalView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SizeView(viewport()->width(), viewport()->height());
}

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

void TerminalView::ViewRecompute() {
  painter_.SelectFont(devicePixelRatioF());
  SizeView(client_width_, client_height_);
  grid_.TakeDamage();
  grid_viewport_.TakeMoved();
  viewport()->update();
}

void TerminalView::SyncScrollBars() {
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  scroll_last_row_ = grid_.LiveLastRow();
  ScrollBarRange vr = VerticalBarRange(grid_viewport_.visible_rows, scroll_last_row_);
  ScrollBarRange hr = HorizontalBarRange(grid_viewport_.visible_cols, grid_.last_col);
  v->setRange(vr.minimum, vr.maximum);
  v->setPageStep(vr.page);
  v->setValue(grid_viewport_.origin_row);
  h->setRange(hr.minimum, hr.maximum);
  h->setPageStep(hr.page);
  h->setValue(grid_viewport_.origin_col);
}

void TerminalView::scrollContentsBy(int, int) {
  // The origin is moved by Scroll(); the bars only report commands.
}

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
  if (row == grid_viewport_.origin_row && col == grid_viewport_.origin_col) return;
  grid_viewport_.SetOrigin(row, col);
  RepaintDamage();
}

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
  if (highest < grid_viewport_.origin_row) grid_viewport_.SetOrigin(highest, grid_viewport_.origin_col);
}

// ---------------------------------------------------------------- received bytes

void TerminalView::userMessage(quint32 msg, quintptr mp1, quintptr mp2) {
  switch (msg) {
    case WM_RX_DATA:
      ReceivedChunk(static_cast<int>(mp1));
      break;
    case WM_SEL_EXTEND:
      // The message counts y from the bottom of the client area.
      selection_.Extend(QPoint(static_cast<int16_t>(mp1 & 0xFFFF),
                             client_height_ - 1 - static_cast<int16_t>((mp1 >> 16) & 0xFFFF)));
      break;
    case WM_SEL_CLEAR:
      selection_.Clear();
      break;
    default:
      break;
  }
}

void TerminalView::ApplyProgramCharset() {
  const unsigned generation = ProgramCharsetGeneration();
  if (generation == charset_generation_) return;
  charset_generation_ = generation;
  grid_.SetCharset(ProgramCharset());
}

void TerminalView::Interpret(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  ApplyProgramCharset();
  if (hooks_.interpret) {
    hooks_.interpret(bytes, n);
  } else {
    grid_.WriteText(bytes, n);
  }
}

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

void TerminalView::RequestRepaint() {
  QMetaObject::invokeMethod(this, [this] { AfterGridChange(); }, Qt::QueuedConnection);
}

void TerminalView::AfterGridChange() {
  FollowAutomatic();
  RepaintDamage();
}

void TerminalView::ScheduleRepaint() {
  // Not restarted by later chunks, so a steady stream is still shown every
  // frame interval; the changes of the chunks in between accumulate in the
  // grid.
  if (repaint_timer_.isActive()) return;
  const qint64 since = frame_clock_.elapsed() - last_frame_ms_;
  repaint_timer_.start(static_cast<int>(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)));
}

QRegion TerminalView::SyncScreen() {
  ApplyProgramCharset();
  return painter_.Sync(QSize(client_width_, client_height_), devicePixelRatioF());
}

void TerminalView::RepaintDamage() {
  repaint_timer_.stop();
  last_frame_ms_ = frame_clock_.elapsed();
  // What changed is found by comparing the grid with the picture; the
  // grid's own record of it is only cleared.
  KeepLiveScreenInView();
  const GridDamage damage = grid_.TakeDamage();
  const bool view_moved = grid_viewport_.TakeMoved();
  if (damage.grid_moved || view_moved || grid_.LiveLastRow() != scroll_last_row_) SyncScrollBars();
  QRegion changed = SyncScreen();
  // The cursor is drawn over the picture in window pels: where it was and
  // where it is now are painted anew whenever either the cursor or the view
  // moved, so no cursor is left behind on a row that scrolled under it.
  changed += painter_.TakeCursorMove();
  if (!changed.isEmpty()) viewport()->update(changed);
}

// ---------------------------------------------------------------- painting

void TerminalView::paintEvent(QPaintEvent* event) {
  // Exposed parts are copied from the picture, brought up to date first;
  // parts it changed outside this event are painted with the next one.
  const QRegion changed = SyncScreen() - event->region();
  if (!changed.isEmpty()) viewport()->update(changed);
  QPainter p(viewport());
  painter_.Paint(p, event->rect());
}

void TerminalView::BlinkTick() {
  grid_viewport_.BlinkCursor();
  painter_.ToggleBlink();
  // Blinking characters change in the picture; the cursor's cell is
  // painted anew either way.
  QRegion changed = SyncScreen();
  changed += painter_.CursorPixels();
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
  if (event->type() == QEvent::ShortcutOverride) {
    // The view takes every key except the main window's accelerators
    // (Ctrl+Insert Copy, Shift+Insert Paste, Ctrl+Shift+M Line Monitor,
    // Ctrl+Shift+B Send Bytes).
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool accelerator =
        (key->key() == Qt::Key_Insert && (mods == Qt::ShiftModifier || mods == Qt::ControlModifier)) ||
        ((key->key() == Qt::Key_M || key->key() == Qt::Key_B) && mods == (Qt::ShiftModifier | Qt::ControlModifier));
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
    ProgramPort().SendString(text);
  }
}

void TerminalView::Break() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (hooks_.send_break) {
    hooks_.send_break();
  } else {
    ProgramPort().Break(BreakLengthMs(), SystemClock());
  }
  QGuiApplication::restoreOverrideCursor();
}

void TerminalView::Echo(const uint8_t* bytes, size_t n) {
  // An echo is a chunk of its own; it never touches the feed protocol.
  Interpret(bytes, n);
  AfterGridChange();
}

Charset TerminalView::TextCharset() { return grid_.charset(); }

bool TerminalView::MenuItemEnabled(int item) {
  return hooks_.menu_item_enabled ? hooks_.menu_item_enabled(item) : false;
}

void TerminalView::Command(int command) {
  if (hooks_.command) hooks_.command(command);
}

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

void TerminalView::StartScriptMacro(std::string_view macro_text) {
  if (hooks_.start_script_macro) hooks_.start_script_macro(macro_text);
}

// Typed keys go to the program's script generator while it records.
bool TerminalView::GeneratorActive() { return script_generator().active(); }

void TerminalView::GeneratorRecord(std::string_view piece) {
  script_generator().Record(piece);
}

// ---------------------------------------------------------------- mouse and selection

ViewPlacement TerminalView::Placement() const {
  const GridViewport& view = grid_viewport_;
  return {view.origin_row, view.origin_col, view.cell_width, view.cell_height};
}

void TerminalView::ScrollLine(Qt::Orientation orientation, ScrollCommand command) { Scroll(orientation, command); }

void TerminalView::ShowChanges() { RepaintDamage(); }

void TerminalView::SelectionChanged(bool exists) {
  if (hooks_.selection_changed) hooks_.selection_changed(exists);
}

QSize TerminalView::ClientSize() const { return QSize(client_width_, client_height_); }

void TerminalView::mousePressEvent(QMouseEvent* event) {
  const QPoint vp = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    selection_.Begin(vp);
  } else if (event->button() == Qt::RightButton) {
    setFocus(Qt::MouseFocusReason);
    selection_.Clear();
  } else if (event->button() == Qt::MiddleButton) {
    setFocus(Qt::MouseFocusReason);
    PasteText(PrimarySelection());
  }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
  if (selection_.selecting()) selection_.Extend(event->position().toPoint());
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  selection_.Finish(event->position().toPoint());
}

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
    selection_.Clear();
  } else if (event->button() == Qt::RightButton) {
    const uint8_t cr = 13;
    Write(&cr, 1);
  }
}

// ---------------------------------------------------------------- clipboard

void TerminalView::Copy() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const std::u16string text = SelectionClipboardText(grid_, SelectionRect());
  QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
  selection_.Clear();
  QGuiApplication::restoreOverrideCursor();
}

void TerminalView::Paste() { PasteText(QGuiApplication::clipboard()->text()); }

void TerminalView::PasteText(const QString& text) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (!text.isEmpty() && !paste_.running()) {
    std::string bytes = ClipboardLineEnds(EncodeText(grid_.charset(), text.toStdU16String()));
    if (hooks_.enable_menu_item) {
      hooks_.enable_menu_item(IDM_COPY, false);
      hooks_.enable_menu_item(IDM_PASTE, false);
    }
    PasteThread::Writer writer = hooks_.port_write;
    if (!writer) writer = [](const uint8_t* b, int n) { return ProgramPort().Write(b, n); };
    paste_.Start(std::move(bytes), std::move(writer), settings_.import_delay);
  }
  QGuiApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- dropped files

bool TerminalView::AcceptsDrop(const QMimeData* mime) {
  return AcceptsDroppedFiles(mime, MenuItemEnabled(IDM_TRANSFER));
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
  const std::vector<std::string> paths = DroppedLocalFiles(*mime);
  event->acceptProposedAction();
  DropUpload(paths, hooks_.upload_dropped);
}
