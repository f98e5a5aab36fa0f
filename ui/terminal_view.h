// TerminalView: the window onto the cell grid. It interprets received chunks
// (WM_RX_DATA) with the selected emulation on the UI thread, paints only what
// changed with a fixed-pitch font (code page 437 glyphs, the sixteen
// attribute colours, blink, the underline cursor), keeps both scroll bars,
// owns the mouse selection with Copy and Paste, takes dropped files for an
// upload, and hands keys to the key translators.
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
#include "ui/key_adapter.h"
#include "ui/paste_thread.h"
#include "ui/view_cell_images.h"
#include "ui/view_geometry.h"
#include "ui/view_screen_image.h"

class QComboBox;
class QMimeData;

// The view's own user messages.
constexpr uint32_t WM_SEL_EXTEND = WM_VIEW_USER20;  // mp1: pointer position (x low, y from the bottom high word)
constexpr uint32_t WM_SEL_CLEAR = WM_VIEW_USER21;

// "%ld X %ld": how the Screen Setup dialog lists a cell size.
std::string FontSizeText(const CellSize& size);

// The protocol name that the drop help names for a phone entry's `protocol`
// value (with its trailing space, "unknown " for any other value).
const char* DropProtocolName(uint16_t protocol);
std::string DropHelpText(uint16_t protocol);

// Copy's clipboard text for the rectangle: each row's characters from
// `left` to `right`, rows separated by carriage return and line feed, no
// line end after the last row.
// The cells as text in the grid's character set (Print selected);
// SelectionClipboardText as the Unicode characters shown, for the clipboard.
std::string SelectionText(const CellGrid& grid, const CellRect& rect);
std::u16string SelectionClipboardText(const CellGrid& grid, const CellRect& rect);

// Pasted text with its lines ended as the program's own clipboard text ends
// them: a line feed without a carriage return before it gets one, so text
// copied from other Linux programs reaches the host as typed lines.
std::string ClipboardLineEnds(std::string_view text);

class QMenu;

// A system command acting on the frame window `frame` (the view's top-level
// window): close, minimize, maximize, restore; move and size hand the
// window to the window manager's keyboard move and resize; the application
// menu opens the menu bar's first menu; the system menu pops up the window
// menu (ShowWindowMenu), whose items run these commands.
void RunFrameCommand(QWidget* frame, uint16_t command);
QMenu* ShowWindowMenu(QWidget* frame);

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
  // The script generator while it records.
  std::function<bool()> generator_active;
  std::function<void(std::string_view piece)> generator_record;
  // Files dropped on the view, already expanded into the transfer request
  // (with the protocol of connected_entry_protocol()).
  // Empty: post command 21 (Upload) to the main window.
  std::function<void()> upload_dropped;
  // Selection made or cleared (the main window enables Copy and Print
  // selected by it).
  std::function<void(bool exists)> selection_changed;
};

class TerminalView : public QAbstractScrollArea, private KeyHost {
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
  bool selecting() const { return selecting_; }
  bool selection_exists() const { return selection_exists_; }
  // The normalised rectangle from anchor and end (Copy and Print selected).
  CellRect SelectionRect();
  bool paste_running() const { return paste_.running(); }
  void WaitForPaste() { paste_.Join(); }

  // The font sizes offered (also in grid_viewport().font_sizes) and the font drawn.
  const std::vector<CellSize>& font_sizes() const { return grid_viewport_.font_sizes; }
  const QFont& cell_font() const { return font_; }
  int client_width() const { return client_width_; }
  int client_height() const { return client_height_; }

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

  // The picture of the cells (without the cursor) the window is painted
  // from, and what drawing it cost.
  const ScreenImage& screen() const { return screen_; }
  ScreenImage& screen() { return screen_; }

  // The pixel rectangle of a grid cell in the viewport.
  QRect CellRectPixels(int row, int col) const;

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
  ScreenLayout CurrentLayout() const;
  void SyncScrollBars();
  void KeepLiveScreenInView();
  // The cursor's box in window pels; empty when it is hidden or out of view.
  QRect CursorPixels() const;
  void OnScrollAction(Qt::Orientation orientation, int action);
  void SizeView(int width, int height);
  void SelectFont();
  void BlinkTick();

  // Mouse: positions are the viewport's pels from its top-left corner.
  ViewPlacement Placement() const;
  void ExtendSelection(QPoint view_point);
  void ClearSelection();
  void DragScrollTimeout();
  void SetSelectionExists(bool exists);

  bool FrameKey(QKeyEvent* event);
  bool AcceptsDrop(const QMimeData* mime) const;
  void DropFiles(const std::vector<std::string>& paths);

  CellGrid& grid_;
  SetupRecord& settings_;
  GridViewport grid_viewport_;
  TerminalViewHooks hooks_;
  KeyAdapter key_adapter_;
  VtKeyModes default_modes_;
  PasteThread paste_;

  int client_width_ = 0;
  int client_height_ = 0;
  QFont font_;
  std::vector<int> font_points_;  // point size for each entry of font_sizes
  CellImages cell_images_;
  ScreenImage screen_{cell_images_};

  QTimer blink_timer_;
  QTimer drag_timer_;
  QTimer repaint_timer_;
  QElapsedTimer frame_clock_;
  qint64 last_frame_ms_ = -1000;
  bool blink_phase_on_ = true;
  QRect painted_cursor_;   // where the cursor was last drawn (window pels)
  int scroll_last_row_ = kLastScrollRow;  // the live last row the bars were set for

  bool selecting_ = false;
  bool selection_exists_ = false;
  GridCell anchor_{0, 0};
  GridCell end_{0, 0};
  QPoint drag_position_;

  PaintStats paint_stats_;
  unsigned charset_generation_ = 0;
};
