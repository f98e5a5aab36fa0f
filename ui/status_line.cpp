/*
 * Draws the status line and answers clicks and tool tips on it. The `state` callback supplies a
 * snapshot for each paint or tool tip, and the free functions turn it into texts, colours and lamp
 * states. Picture fields fill equal slots from the left, and the text field takes the rest, with
 * the modem lamps at its right end. paintEvent() records where the time and the lamps were drawn;
 * the invalidate functions and the tool tips depend on those rectangles. Some rectangles count
 * from the bottom up and pass through TopDown() before use.
 */
#include "ui/status_line.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

#include "core/line_tap.h"

QString LineSettingsText(const QString& device, const LineSettings& line) {
  // A stop_bits value of 3 means one and a half, and values other than 2 and 3 show as 1. A line
  // at 9600 with 8 data bits, parity N and one stop bit on ttyS0 reads "ttyS0:9600,8,N,1".
  const char* stop = line.stop_bits == 3 ? "1.5" : line.stop_bits == 2 ? "2" : "1";
  return QStringLiteral("%1:%2,%3,%4,%5")
      .arg(device)
      .arg(static_cast<unsigned long>(line.baud))
      .arg(line.data_bits)
      .arg(QChar::fromLatin1(line.parity))
      .arg(QLatin1String(stop));
}

QString TimeText(const StatusState& state, time_t clock) {
  if (state.show_connect_time) {
    int64_t diff = state.connect_now - state.connect_start;
    // A start later than now counts as no time at all. Seconds are dropped, so 3725 seconds show
    // as 01:02.
    if (diff < 0) diff = 0;
    unsigned hours = static_cast<unsigned>(diff / 3600);
    unsigned minutes = static_cast<unsigned>((diff % 3600) / 60);
    return QString::asprintf("Connect time %.2u:%.2u ", hours, minutes);
  }
  struct tm local;
  // localtime_r fills the caller's own struct, so no shared buffer is involved.
  localtime_r(&clock, &local);
  return QString::asprintf("Current time %.2d:%.2d  ", local.tm_hour, local.tm_min);
}

TimeColour TimeTextColour(const StatusState& state) {
  if (!state.show_connect_time) return TimeColour::Cyan;
  int64_t minutes = (state.connect_now - state.connect_start) / 60;
  // The second warning is tested first, so it wins once both are reached. Whole minutes count:
  // with a warning at 90, 5399 seconds give 89 and stay below it, while 5400 reach it. A warning
  // of 0 holds from the start of the connection.
  if (minutes >= state.second_warning) return TimeColour::Red;
  if (minutes >= state.first_warning) return TimeColour::Yellow;
  return TimeColour::Cyan;
}

QString StatusToolTip(StatusField field, const StatusState& state) {
  const bool on = state.picture(field) != 0;
  switch (field) {
    case StatusField::Line:
      // The line has more than two states, so its tip depends on the value itself and not on `on`.
      // A value that is neither online nor offline takes the default text.
      switch (state.picture(field)) {
        case kLineOnline: return QStringLiteral("Online (carrier present): click to hang up");
        case kLineOffline: return QStringLiteral("Offline: click to dial");
        default: return QStringLiteral("Line: click to dial");
      }
    case StatusField::Capture:
      return on ? QStringLiteral("Capturing to a file: click to stop")
                : QStringLiteral("No capture: click to start capturing");
    case StatusField::Log:
      return on ? QStringLiteral("Session log open: click to close it")
                : QStringLiteral("Session log closed: click to open it");
    case StatusField::Printing:
      return on ? QStringLiteral("Printing: click to stop continuous printing")
                : QStringLiteral("Not printing: click to print the selection, or to print continuously");
    case StatusField::Generator:
      return on ? QStringLiteral("Script generator recording: click to stop")
                : QStringLiteral("Script generator off: click to start recording");
    case StatusField::Script:
      return on ? QStringLiteral("A script runs: click to cancel it") : QStringLiteral("No script: click to start one");
    case StatusField::Text:
      return QStringLiteral("Line settings (click for the Port settings) and ") +
             (state.show_connect_time ? QStringLiteral("connect time") : QStringLiteral("clock")) +
             QStringLiteral(" (click to switch between them)");
  }
  return QString();
}

LampState ModemLamp(const ModemLines& lines, unsigned line) {
  // Asked first, so that a line the device does not report is not taken for one that is off.
  if (!lines.Known(line)) return LampState::Unknown;
  return lines.On(line) ? LampState::On : LampState::Off;
}

QString ModemLinesToolTip(const ModemLines& lines) {
  QString text = QStringLiteral("Modem lines:");
  bool first = true;
  for (const ModemLineName& l : kModemLineNames) {
    const LampState lamp = ModemLamp(lines, l.line);
    // `first` puts a space after the colon and a comma before each later name.
    text += (first ? QStringLiteral(" ") : QStringLiteral(", ")) + QLatin1String(l.name) +
            (lamp == LampState::On    ? QStringLiteral(" on")
             : lamp == LampState::Off ? QStringLiteral(" off")
                                      : QStringLiteral(" not reported"));
    first = false;
  }
  return text + QStringLiteral(" (DTR, RTS and Pulse DTR are on the Connect menu)");
}

QString ByteCountersText(uint64_t received, uint64_t sent) {
  return QStringLiteral("Received %1 bytes, sent %2 bytes since the connection (View > Reset Byte Counters)")
      .arg(received)
      .arg(sent);
}

StatusField StatusFieldAt(int x, int slot_width) {
  // A slot width of 0 would divide by zero, so it is mapped past the pictures and gives Text. With
  // slots of 40, x = 95 falls in slot 2, the third picture.
  const int k = slot_width > 0 ? x / slot_width : kPictureFields;
  return k >= 0 && k < kPictureFields ? static_cast<StatusField>(k) : StatusField::Text;
}

bool FieldHolds(StatusField field, int x, int slot_width) {
  int k = FieldIndex(field);
  // Both edges count, so neighbouring fields share a column: with slots of 40, x = 40 holds for
  // fields 0 and 1. StatusFieldAt() gives that column to field 1 alone.
  return x >= k * slot_width && x <= (k + 1) * slot_width;
}

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statusline"));
  QFontMetrics fm(font());
  // The pictures are square, at two and a half text heights with the fraction dropped: a font
  // height of 15 gives 37. That is also the fixed height of the line, leaving room for two rows of
  // text.
  icon_cx_ = icon_cy_ = static_cast<int>(std::trunc(2.5 * fm.height()));
  setFixedHeight(icon_cy_);
  // Tells Qt not to clear the background first. paintEvent() must therefore cover the whole
  // widget, which its opening fillRect does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize StatusLine::sizeHint() const { return QSize(FieldIndex(StatusField::Text) * slot_width() + 200, icon_cy_); }

QRect StatusLine::TopDown(const QRect& r) const {
  // Flips a rectangle between bottom-up and top-down coordinates, and applying it twice gives the
  // original back. In a height of 37, a rectangle 15 high that starts 1 from the bottom lands at y
  // = 21.
  return QRect(r.left(), height() - r.top() - r.height(), r.width(), r.height());
}

void StatusLine::InvalidateField(StatusField field) {
  int k = FieldIndex(field);
  if (field == StatusField::Text) {
    // The width reaches past the right edge, and Qt clips the update to the widget.
    update(QRect(k * slot_width(), 0, width(), height()));
  } else {
    // The extra pixel takes in the shared edge column that FieldHolds() counts as part of the
    // field.
    update(QRect(k * slot_width(), 0, slot_width() + 1, height()));
  }
}

void StatusLine::InvalidateModemLines() {
  QRect all;
  for (const QRect& r : lamp_rects_) all |= r;
  // The rectangles are empty until the first paint, so the whole line is redrawn then. Afterwards
  // the one-pixel margin takes in the edges of the outlines.
  if (all.isEmpty()) update();
  else update(all.adjusted(-1, -1, 1, 1));
}

void StatusLine::InvalidateTime() {
  // Before the first paint there is no recorded rectangle, so the lower half to the right of the
  // pictures is redrawn instead.
  if (time_rect_.isEmpty())
    update(QRect(FieldIndex(StatusField::Text) * slot_width(), height() / 2, width(), height() - height() / 2));
  else
    update(TopDown(time_rect_));
}

bool StatusLine::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const StatusState s = state ? state() : StatusState{};
    // The lamps are tested before the fields because they lie inside the text field, which would
    // otherwise claim the position.
    for (const QRect& lamp : lamp_rects_) {
      if (lamp.contains(help->pos())) {
        QToolTip::showText(help->globalPos(), ModemLinesToolTip(s.modem_lines), this);
        return true;
      }
    }
    const StatusField field = StatusFieldAt(help->pos().x(), slot_width());
    QString tip = StatusToolTip(field, s);
    // The byte counts come straight from the line tap, not from the state snapshot.
    if (field == StatusField::Text) tip += QLatin1Char('\n') + ByteCountersText(ProgramLineTap().received(), ProgramLineTap().sent());
    QToolTip::showText(help->globalPos(), tip, this);
    return true;
  }
  return QWidget::event(event);
}

void StatusLine::paintEvent(QPaintEvent*) {
  // Taken once, so that the pictures, texts and lamps of one paint agree with each other.
  StatusState s = state ? state() : StatusState{};
  QPainter p(this);
  const QColor blue(0, 0, 0xAA), cyan(0, 0xAA, 0xAA), yellow(0xFF, 0xFF, 0x55), red(0xFF, 0x55, 0x55);
  p.fillRect(rect(), blue);
  int slot = slot_width();
  for (int k = 0; k < kPictureFields; ++k)
    DrawStatusPicture(p, QRect(k * slot, 0, icon_cx_, icon_cy_), static_cast<StatusField>(k), s.pictures[k]);

  // The text field: the time in the lower half, the line settings above it.
  int left = FieldIndex(StatusField::Text) * slot;
  // When the height is odd, the upper row gets the extra pixel: 37 splits into 18 below and 19
  // above.
  int half = icon_cy_ / 2;
  QFontMetrics fm(font());
  QString time_text = TimeText(s, time(nullptr));
  QColor time_colour = cyan;
  switch (TimeTextColour(s)) {
    case TimeColour::Red: time_colour = red; break;
    case TimeColour::Yellow: time_colour = yellow; break;
    case TimeColour::Cyan: break;
  }
  int tw = fm.horizontalAdvance(time_text);
  int th = fm.height();
  // Kept as wide as the text drawn, so that InvalidateTime() can redraw the time without touching
  // the line settings above it.
  time_rect_ = QRect(left, (half - th) / 2, tw, th);  // bottom-up
  QRect lower = TopDown(QRect(left, 0, width() - left, half));
  p.setPen(time_colour);
  p.drawText(lower, Qt::AlignLeft | Qt::AlignVCenter, time_text);
  QRect upper = TopDown(QRect(left, half, width() - left, icon_cy_ - half));
  p.setPen(cyan);
  QString line_text = LineSettingsText(s.device, s.line);
  // The notice follows the line settings in the same row and shares their colour.
  if (!s.notice.isEmpty()) line_text += QStringLiteral("  ") + s.notice;
  p.drawText(upper, Qt::AlignLeft | Qt::AlignVCenter, line_text);

  // The modem lines at the right end: a lamp each, green when raised, dark
  // when dropped, grey and hollow when the device does not report it.
  QFont small = font();
  // Four fifths of the line's font, but at least 6 points: 10 gives 8, and 7 gives 6. The lower
  // bound also covers a font sized in pixels, for which Qt reports a point size of -1.
  small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.8));
  p.setFont(small);
  const QFontMetrics sm(small);
  // One width serves each lamp, measured from "DCD" with half a text height added as margin.
  const int lamp_w = sm.horizontalAdvance(QStringLiteral("DCD")) + sm.height() / 2;
  const int lamp_h = sm.height() + 2;
  const int gap = std::max(2, lamp_w / 8);
  const int count = static_cast<int>(std::size(kModemLineNames));
  // The row is placed from the right edge. With a width of 800, four lamps of 30 and gaps of 3, it
  // starts at 665 and the last lamp ends at 794, two gaps from the edge. The lamps are drawn after
  // the text and so lie over a long line.
  int x = width() - gap - count * (lamp_w + gap);
  const int y = (height() - lamp_h) / 2;
  p.setRenderHint(QPainter::Antialiasing);
  for (int k = 0; k < count; ++k, x += lamp_w + gap) {
    const QRect box(x, y, lamp_w, lamp_h);
    // Remembered for the tool tip and for InvalidateModemLines(). lamp_rects_ needs a place for
    // each entry of kModemLineNames.
    lamp_rects_[k] = box;
    const LampState lamp = ModemLamp(s.modem_lines, kModemLineNames[k].line);
    QColor fill = lamp == LampState::On ? QColor(0x55, 0xFF, 0x55) : QColor(0, 0, 0x55);
    QColor ink = lamp == LampState::On ? QColor(0, 0, 0) : cyan;
    // An unknown line gets a dotted outline without a fill, which keeps it apart from a dark lamp
    // that is really off.
    if (lamp == LampState::Unknown) {
      p.setPen(QPen(QColor(0x88, 0x88, 0x88), 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      ink = QColor(0x88, 0x88, 0x88);
    } else {
      p.setPen(QPen(fill.darker(130), 1));
      p.setBrush(fill);
    }
    // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing does not
    // smear it over two.
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, QString::fromLatin1(kModemLineNames[k].name));
  }
}

void StatusLine::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  QPoint pos = event->position().toPoint();
  // The signal carries y counted from the bottom: in a height of 37, the top row is 36 and the
  // bottom row 0. Receivers must not treat it as a widget coordinate. x is passed on unchanged.
  emit pressed(pos.x(), height() - 1 - pos.y());
}

// ---------------------------------------------------------------------------
// The pictures: simple line drawings, bright when on, dim when off.

void DrawStatusPicture(QPainter& p, const QRect& box, StatusField field, int state) {
  // paintEvent() goes on using the same painter, so pen, brush and render hints are put back at
  // the end. A new case must leave by `break`, not `return`, to reach restore().
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // A margin of 15 percent on each side leaves 70 percent for the drawing: a box of 40 gives 28.
  // The shapes below are fractions of this area, so they scale with the font.
  QRectF r = QRectF(box).adjusted(box.width() * 0.15, box.height() * 0.15, -box.width() * 0.15,
                                  -box.height() * 0.15);
  bool on = state != 0;
  QColor ink = on ? QColor(0xFF, 0xFF, 0x55) : QColor(0x55, 0x77, 0xAA);
  // The pen grows with the box, 2.5 wide for a box of 40, and does not go below 1, so small
  // pictures keep visible lines.
  QPen pen(ink, std::max(1.0, box.width() / 16.0));
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  double w = r.width(), h = r.height();
  switch (field) {
    case StatusField::Line: {  // the line: a plug; green when online, red when offline, grey at start-up
      QColor c = state == kLineOnline ? QColor(0x55, 0xFF, 0x55) : state == kLineOffline ? QColor(0xFF, 0x55, 0x55)
                                                                    : QColor(0xAA, 0xAA, 0xAA);
      p.setPen(QPen(c, pen.widthF()));
      p.setBrush(c);
      QRectF body(r.left() + w * 0.25, r.top() + h * 0.3, w * 0.5, h * 0.35);
      p.drawRoundedRect(body, 2, 2);
      p.drawLine(QPointF(r.left() + w * 0.38, r.top()), QPointF(r.left() + w * 0.38, body.top()));
      p.drawLine(QPointF(r.left() + w * 0.62, r.top()), QPointF(r.left() + w * 0.62, body.top()));
      p.setBrush(Qt::NoBrush);
      // The cable is drawn in two pieces, with a break between 78 and 88 percent of the height, so
      // offline can be told without relying on colour.
      if (state == kLineOffline) {  // a gap in the cable
        p.drawLine(QPointF(r.center().x(), body.bottom()), QPointF(r.center().x(), r.top() + h * 0.78));
        p.drawLine(QPointF(r.center().x(), r.top() + h * 0.88), QPointF(r.center().x(), r.bottom()));
      } else {
        p.drawLine(QPointF(r.center().x(), body.bottom()), QPointF(r.center().x(), r.bottom()));
      }
      break;
    }
    case StatusField::Capture: {  // capture: a disk
      p.drawRect(r);
      p.drawRect(QRectF(r.left() + w * 0.25, r.top(), w * 0.5, h * 0.35));
      p.drawRect(QRectF(r.left() + w * 0.15, r.top() + h * 0.55, w * 0.7, h * 0.45));
      break;
    }
    case StatusField::Log: {  // log: a page with lines
      p.drawRect(QRectF(r.left() + w * 0.15, r.top(), w * 0.7, h));
      for (int i = 1; i <= 4; ++i) {
        // Dividing by five keeps the four lines off the page's edges: a height of 30 puts them at
        // 6, 12, 18 and 24.
        double y = r.top() + h * i / 5.0;
        p.drawLine(QPointF(r.left() + w * 0.28, y), QPointF(r.left() + w * 0.72, y));
      }
      break;
    }
    case StatusField::Printing: {  // printing: a printer
      p.drawRect(QRectF(r.left() + w * 0.25, r.top(), w * 0.5, h * 0.35));
      p.drawRect(QRectF(r.left(), r.top() + h * 0.35, w, h * 0.35));
      p.drawRect(QRectF(r.left() + w * 0.25, r.top() + h * 0.6, w * 0.5, h * 0.4));
      break;
    }
    case StatusField::Generator: {  // script generator: a recording dot
      // The brush is set only while recording, so the same ellipse is a filled dot when on and a
      // hollow ring when off.
      if (on) p.setBrush(QColor(0xFF, 0x55, 0x55));
      p.drawEllipse(r.adjusted(w * 0.1, h * 0.1, -w * 0.1, -h * 0.1));
      break;
    }
    case StatusField::Script: {  // script: a scroll
      QPainterPath path;
      // The top edge starts 20 percent in and the bottom edge stops 20 percent short, which gives
      // the sheet its slant. The lines below are inset far enough to stay within both slanted
      // sides.
      path.moveTo(r.left() + w * 0.2, r.top());
      path.lineTo(r.right(), r.top());
      path.lineTo(r.right() - w * 0.2, r.bottom());
      path.lineTo(r.left(), r.bottom());
      path.closeSubpath();
      p.drawPath(path);
      for (int i = 1; i <= 3; ++i) {
        double y = r.top() + h * i / 4.0;
        p.drawLine(QPointF(r.left() + w * 0.3, y), QPointF(r.right() - w * 0.25, y));
      }
      break;
    }
    // The text field has no picture. The loop in paintEvent() stops before it, and the case
    // completes the switch.
    case StatusField::Text: break;
  }
  p.restore();
}
