// TerminalView: the window onto the cell grid. It interprets received chunks
// (WM_RX_DATA) with the selected emulation on the UI thread, shows what
// changed at most once a frame, keeps both scroll bars and hands keys to the
// key translators. Its parts live beside it: painting in ViewPainter
// (ui/view_painter.h), the mouse selection in ViewSelection
// (ui/view_selection.h), dropped files in ui/view_drop.h and the frame keys'
// window commands in ui/frame_commands.h.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event.h"
#include "core/messages.h"
#include "core/setup_record.h"
#include "terminal/grid.h"
#include "terminal/keys.h"
#include "terminal/viewport.h"
#include "terminal/vt_modes.h"
#include "ui/frame_commands.h"
#include "ui/key_adapter.h"
#include "ui/paste_thread.h"
#include "ui/view_drop.h"
#include "ui/view_geometry.h"
#include "ui/view_painter.h"
#include "ui/view_screen_image.h"
#include "ui/view_selection.h"

class QComboBox;
class QMimeData;

// The view's own user messages.
constexpr uint32_t WM_SEL_EXTEND = WM_VIEW_USER20;  // mp1: pointer position (x low, y from the bottom high word)
constexpr uint32_t WM_SEL_CLEAR = WM_VIEW_USER21;

// What the view needs from the rest of the program. The main window fills
// the menu and command hooks; everything left empty falls back as noted.
struct TerminalViewHooks {
  // Interprets received or echoed bytes with the emulation that `terminal`
  // selects. Empty: the grid's TTY writer.
  std::function<void(const uint8_t* bytes, size_t n)> interpret;
  // The VT interpreter's key modes (cursor-key character, prefixes).
  std::function<const VtKeyModes&()> key_modes;
  // Resets the VT emulation (RIS), run when the view is created in VT100 or
  // VT220 mode so the screen, tab stops and the 7-bit or 8-bit reply and
  // key prefixes start as the line's data bits ask. Empty: nothing.
  std::function<void()> reset_vt;
  // The feed protocol: the chunk buffer a WM_RX_DATA count refers to and
  // the receive gate posted after the chunk is interpreted.
  const uint8_t* rx_buffer = nullptr;
  Event* receive_gate = nullptr;
  // Writes to the port, unchecked. Empty: ProgramPort().Write.
  std::function<int(const uint8_t* bytes, int n)> port_write;
  // Caret-and-tilde strings (macros). Empty: ProgramPort().SendString.
  std::function<void(std::string_view text)> send_string;
  // A break of the line. Empty: ProgramPort().Break.
  std::function<void()> send_break;
  // Main menu: is the item enabled; switch an item; a command sent to the
  // main window (answered before returning). Empty: disabled / nothing.
  std::function<bool(int item)> menu_item_enabled;
  std::function<void(int item, bool enabled)> enable_menu_item;
  std::function<void(int command)> command;
  // A system command forwarded to the main frame (close, move, size, ...).
  // Empty: RunFrameCommand on the view's top-level window.
  std::function<void(uint16_t sc_command)> post_to_main_frame;
  // A keyboard macro that starts a script ("shell ...").
  std::function<void(std::string_view macro_text)> start_script_macro;
  // Files dropped on the view, already expanded into the transfer request
  // (with the protocol of connected_entry_protocol()).
  // Empty: post command 21 (Upload) to the main window.
  std::function<void()> upload_dropped;
  // Selection made or cleared (the main window enables Copy and Print
  // selected by it).
  std::function<void(bool exists)> selection_changed;
};

class TerminalView : public QAbstractScrollArea, private KeyHost, private SelectionView {
  Q_OBJECT
 public:
  // The grid must outlive the view. Creation builds the font list, blanks
  // the grid, starts the blink timer and, when a receive gate is given,
  // posts it so the receive thread begins.
  TerminalView(CellGrid& grid, SetupRecord& settings, TerminalViewHooks hooks = {},
               QWidget* parent = nullptr);
  ~TerminalView() override;

  CellGrid& grid() { return grid_; }
  // The view's window onto the grid (attached to the grid while the view
  // exists).
  GridViewport& grid_viewport() { return grid_viewport_; }
  TerminalViewHooks& hooks() { return hooks_; }

  // ---- Operations for the rest of the program ----
  // After a screen-settings change (WM_SCREEN_CHANGED): sizes, origin,
  // cursor following, scroll bars, full repaint.
  void ViewRecompute();
  // Builds the list of cell sizes and selects the font; with a list box
  // (the Screen Setup dialog's 2029) the sizes are listed there and the
  // current one selected.
  void BuildFontList(QComboBox* list = nullptr);
  // Edit menu: Copy (47) and Paste (49).
  void Copy();
  void Paste();
  // Sends text to the port through the paste thread as Paste does (nothing
  // while a paste runs or for empty text); the middle button sends the
  // primary selection this way.
  void PasteText(const QString& text);
  // One scroll-bar command (as from the bars themselves).
  void Scroll(Qt::Orientation orientation, ScrollCommand command, int slider = 0);
  // The end-of-chunk steps after the grid changed outside a chunk.
  void FollowAutomatic();
  // The grid changed outside a chunk (Clear Screen): the end-of-chunk
  // steps run once the current event is done.
  void RequestRepaint();

  // Selection state.
  bool selecting() const { return selection_.selecting(); }
  bool selection_exists() const { return selection_.exists(); }
  // The normalised rectangle from anchor and end (Copy and Print selected).
  CellRect SelectionRect() const { return selection_.Rect(); }
  bool paste_running() const { return paste_.running(); }
  void WaitForPaste() { paste_.Join(); }

  // The font sizes offered (also in grid_viewport().font_sizes) and the font drawn.
  const std::vector<CellSize>& font_sizes() const { return grid_viewport_.font_sizes; }
  const QFont& cell_font() const { return painter_.font(); }
  int client_width() const { return client_width_; }
  int client_height() const { return client_height_; }

  // Rows and cells put on the window by paint events since the last reset,
  // and the last exposed rectangle (for checks that painting stays local).
  using PaintStats = ViewPainter::PaintStats;
  const PaintStats& paint_stats() const { return painter_.paint_stats(); }
  void ResetPaintStats() { painter_.ResetPaintStats(); }

  // The picture of the cells (without the cursor) the window is painted
  // from, and what drawing it cost.
  const ScreenImage& screen() const { return painter_.screen(); }
  ScreenImage& screen() { return painter_.screen(); }

  // The pixel rectangle of a grid cell in the viewport.
  QRect CellRectPixels(int row, int col) const { return painter_.CellRectPixels(row, col); }

 public slots:
  // The message sink's entry: WM_RX_DATA, WM_SEL_EXTEND, WM_SEL_CLEAR.
  void userMessage(quint32 msg, quintptr mp1, quintptr mp2);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool event(QEvent* event) override;

 private:
  // KeyHost: where translated keys go.
  void Write(const uint8_t* bytes, size_t n) override;
  void SendString(std::string_view text) override;
  void Break() override;
  void Echo(const uint8_t* bytes, size_t n) override;
  Charset TextCharset() override;
  bool MenuItemEnabled(int item) override;
  void Command(int command) override;
  int HandToScrollBar(const KeyMessage& key, bool vertical) override;
  void PostToMainFrame(uint16_t command) override;
  void StartScriptMacro(std::string_view macro_text) override;
  bool GeneratorActive() override;
  void GeneratorRecord(std::string_view piece) override;

  // SelectionView: what the selection needs of the view.
  void ScrollLine(Qt::Orientation orientation, ScrollCommand command) override;
  void ShowChanges() override;
  void SelectionChanged(bool exists) override;
  QSize ClientSize() const override;

  void Interpret(const uint8_t* bytes, size_t n);
  // Takes the program's character set over into the grid when it changed
  // (SetProgramCharset) since the view last looked.
  void ApplyProgramCharset();
  void ReceivedChunk(int n);
  void AfterGridChange();
  // Received chunks leave their changes in the grid; the repaint timer
  // shows them all at once: at once after a quiet line, at most once per
  // frame interval while bytes keep arriving.
  void ScheduleRepaint();
  void RepaintDamage();
  // Brings the screen picture in step with the grid; the changed part of
  // the window.
  QRegion SyncScreen();
  void SyncScrollBars();
  void KeepLiveScreenInView();
  void OnScrollAction(Qt::Orientation orientation, int action);
  void SizeView(int width, int height);
  void BlinkTick();

  // Mouse: positions are the viewport's pels from its top-left corner.
  ViewPlacement Placement() const;

  bool FrameKey(QKeyEvent* event);
  bool AcceptsDrop(const QMimeData* mime);

  CellGrid& grid_;
  SetupRecord& settings_;
  GridViewport grid_viewport_;
  TerminalViewHooks hooks_;
  KeyAdapter key_adapter_;
  VtKeyModes default_modes_;
  PasteThread paste_;

  int client_width_ = 0;
  int client_height_ = 0;
  ViewPainter painter_;
  ViewSelection selection_;

  QTimer blink_timer_;
  QTimer repaint_timer_;
  QElapsedTimer frame_clock_;
  qint64 last_frame_ms_ = -1000;
  int scroll_last_row_ = kLastScrollRow;  // the live last row the bars were set for

  unsigned charset_generation_ = 0;
};
