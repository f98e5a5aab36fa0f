// The status line along the bottom of the main window: six picture fields
// (line, capture, log, printing, script generator, script) and a text field
// with the line settings over the clock or the connect time. The main
// window owns the state; this widget draws it and reports clicks.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <ctime>
#include <functional>
#include <iterator>

#include "core/modem_lines.h"
#include "core/serial_port.h"

// The status line's fields from the left: six pictures, then the text
// field with the line settings over the clock or the connect time.
enum class StatusField : int {
  Line = 0,       // offline, online or start-up
  Capture = 1,    // a capture file is open
  Log = 2,        // the session log is open
  Printing = 3,   // continuous printing or a print job
  Generator = 4,  // the script generator records
  Script = 5,     // a script runs
  Text = 6,
};
constexpr int kPictureFields = 6;
// The Line field's pictures; any other value shows the start-up picture.
enum LineState : int { kLineOffline = 1, kLineOnline = 2 };
constexpr int FieldIndex(StatusField field) { return static_cast<int>(field); }

// What the status line shows.
struct StatusState {
  // Per picture field: for Line 1 offline, 2 online, anything else the
  // start-up picture; for the others 0 off, 1 on.
  int pictures[kPictureFields] = {};
  bool show_connect_time = false;
  int64_t connect_start = 0;     // seconds
  int64_t connect_now = 0;
  uint16_t first_warning = 30;   // minutes
  uint16_t second_warning = 60;
  QString device;
  LineSettings line;
  // The modem lines as last read; lines not known are drawn as such.
  ModemLines modem_lines;
  // A word about the device after the line settings ("device gone,
  // waiting", how long it was away); empty: none.
  QString notice;

  int& picture(StatusField field) { return pictures[FieldIndex(field)]; }
  int picture(StatusField field) const { return pictures[FieldIndex(field)]; }
};

// "COM1:1200,8,N,1": device, bit rate, data bits, parity, then the stop
// bits as "1.5" (code 3), "2" (code 2) or "1".
QString LineSettingsText(const QString& device, const LineSettings& line);
// "Connect time hh:mm " or "Current time hh:mm  " (local clock at `clock`).
QString TimeText(const StatusState& state, time_t clock);
enum class TimeColour { Cyan, Yellow, Red };
// The connect time turns yellow at first_warning and red at second_warning
// minutes; the clock is always cyan.
TimeColour TimeTextColour(const StatusState& state);

// A modem line's lamp on the status line: raised, dropped, or not reported
// by the device (a pty, a pipe; the built-in modem tells only DCD).
enum class LampState { On, Off, Unknown };
LampState ModemLamp(const ModemLines& lines, unsigned line);
// The lamps' tooltip: "Modem lines: DTR on, RTS on, CTS off, ..." with
// "not reported" for lines the device does not tell.
QString ModemLinesToolTip(const ModemLines& lines);

// The tooltip of a field in state `state`: what the picture shows and what
// a click on it does.
QString StatusToolTip(StatusField field, const StatusState& state);
// The byte counters as the text field's tooltip adds them.
QString ByteCountersText(uint64_t received, uint64_t sent);
// The field under x (pictures by slot, everything right of them the text).
StatusField StatusFieldAt(int x, int slot_width);

// Whether picture field `field` holds x: both ends of a field belong to it,
// so an x on a shared edge lies in two fields.
bool FieldHolds(StatusField field, int x, int slot_width);

class StatusLine : public QWidget {
  Q_OBJECT
 public:
  // The pictures are square, 2.5 default character heights on a side.
  explicit StatusLine(QWidget* parent = nullptr);

  int icon_cx() const { return icon_cx_; }
  int icon_cy() const { return icon_cy_; }
  int slot_width() const { return icon_cx_ + icon_cx_ / 10; }
  // Where the time text was drawn last, in bottom-up coordinates (y = 0 at
  // the bottom edge of the status line).
  QRect time_rect() const { return time_rect_; }
  // Where the lamp of the k-th modem line (kModemLineNames order) was drawn
  // last, top-down; empty before the first paint.
  QRect lamp_rect(int k) const { return lamp_rects_[k]; }

  // The source of what to draw; asked at every paint.
  std::function<StatusState()> state;
  // Invalidates one field.
  void InvalidateField(StatusField field);
  void InvalidateTime();
  void InvalidateModemLines();

  QSize sizeHint() const override;

 signals:
  // A left-button press at x, y with y counted up from the bottom edge.
  void pressed(int x, int y);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect TopDown(const QRect& bottom_up) const;
  int icon_cx_;
  int icon_cy_;
  QRect time_rect_;
  QRect lamp_rects_[std::size(kModemLineNames)];
};

// Draws the picture of a field for a state: Line takes the line state (1
// offline, 2 online, else start-up); the others 0 off, 1 on.
void DrawStatusPicture(class QPainter& painter, const QRect& box, StatusField field, int state);
