/*
 * Shows the recorded traffic of a line as scrolling rows and lets the user search and save it.
 * While the window is shown a timer calls Tick, and Refresh adds up how many rows the new records
 * take and lets go of those the tap has dropped; the view keeps these running row counts, not the
 * bytes. Painting turns a row into a record number with Locate and fetches the bytes from the tap
 * through Visit, as do searching and saving over ranges of records. The window switches the tap's
 * listening on when shown and off when hidden or destroyed, and starts each listening spell with
 * an empty view.
 */
#include "ui/line_monitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

#include "core/byte_text.h"

namespace {

// 20 takeovers a second: each one that brings rows repaints the whole
// view, and at line speed every one does.
constexpr int kTickMs = 50;
// The counters at the foot twice a second.
constexpr int kTicksPerNote = 10;

const QColor kReceivedColour(0, 90, 160);
const QColor kSentColour(170, 50, 0);
const QColor kEventColour(120, 0, 120);
const QColor kEventBackground(255, 246, 210);
const QColor kMatchBackground(255, 230, 90);

// Format subtracts an origin taken here from a record's mono_ns, so this has to stay on the same
// clock as those stamps; a wall clock could jump in between.
int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---------------------------------------------------------------------------
// MonitorView

MonitorView::MonitorView(LineTap& tap, QWidget* parent) : QAbstractScrollArea(parent), tap_(tap) {
  setObjectName(QStringLiteral("monitor_view"));
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Hex digits and ASCII in a fixed font need no shaping; leaving it out
  // makes a row much cheaper to draw at line speed.
  font.setStyleStrategy(QFont::PreferNoShaping);
  viewport()->setFont(font);
  setFont(font);
  QFontMetrics fm(font);
  // At least 1, because VisibleRows divides by the row height.
  row_height_ = std::max(1, fm.height());
  char_width_ = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
  viewport()->setAutoFillBackground(true);
  horizontalScrollBar()->setSingleStep(char_width_);
  // The bar reports changes made by code as well as by the user. Refresh, resizeEvent and FindNext
  // set adjusting_ around theirs, so that just the user's scrolling decides: leaving the bottom
  // stops following, coming back to it resumes.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!adjusting_) follow_ = value >= verticalScrollBar()->maximum();
  });
  origin_ns_ = SteadyNowNs();
}

// Rounds up to whole rows: 16 bytes give (16 + 15) / 16 = 1 and 17 bytes give 32 / 16 = 2. An
// empty record still takes one row, so row_end_ rises strictly and Locate can find every record.
int64_t MonitorView::RowsOf(const TapRecord& r) const {
  if (r.kind == TapKind::kEvent || r.data.empty()) return 1;
  return (static_cast<int64_t>(r.data.size()) + kBytesPerRow - 1) / kBytesPerRow;
}

// Starts after the newest record in the tap, so what is already recorded there is not taken over
// again. Setting match_seq_ to 0 makes MatchRow answer -1.
void MonitorView::Reset() {
  row_end_.clear();
  rows_before_ = 0;
  first_seq_ = tap_.last_seq() + 1;
  taken_seq_ = tap_.last_seq();
  match_seq_ = 0;
  follow_ = true;
  UpdateRange();
  viewport()->update();
}

// Brings the row counts in line with the tap: dropped records leave at the front, new ones are
// added at the back, and then the scroll range and position follow. While paused nothing moves,
// and the next call after the pause catches up in one go.
void MonitorView::Refresh() {
  if (paused_) return;
  // Both ends are read once up front, so a record arriving during this call waits for the next
  // one.
  const uint64_t held_first = tap_.first_seq();
  const uint64_t last = tap_.last_seq();
  bool changed = false;
  // Records the tap dropped: their rows go from the top.
  int64_t dropped = 0;
  while (!row_end_.empty() && first_seq_ < held_first) {
    // The record's end becomes the new rows_before_. Absolute row numbers therefore stay as they
    // are, and the ends left in row_end_ need no rewriting.
    dropped += row_end_.front() - rows_before_;
    rows_before_ = row_end_.front();
    row_end_.pop_front();
    ++first_seq_;
    changed = true;
  }
  // Also reached when the tap dropped everything held here. Records lost before they were taken
  // are skipped by moving up to held_first, while taken_seq_ + 1 keeps records already taken from
  // coming back.
  if (row_end_.empty()) {
    // Nothing held here: start at what the tap holds now.
    first_seq_ = std::max(taken_seq_ + 1, held_first);
    taken_seq_ = first_seq_ - 1;
  }
  if (last > taken_seq_) {
    // With no rows held, counting goes on from rows_before_, so absolute numbers keep rising.
    int64_t end = row_end_.empty() ? rows_before_ : row_end_.back();
    tap_.Visit(taken_seq_ + 1, last, [&](const TapRecord& r) {
      // The tap may have dropped more since held_first was read, so the first record that really
      // arrives sets the base for index arithmetic.
      if (row_end_.empty()) first_seq_ = r.seq;
      end += RowsOf(r);
      row_end_.push_back(end);
      taken_seq_ = r.seq;
      return true;
    });
    // Moves past the whole range asked for, even if the visit delivered less, so the same range is
    // not asked for again.
    taken_seq_ = std::max(taken_seq_, last);
    changed = true;
  }
  if (!changed) return;
  // Changing the range can clamp the value and fire valueChanged, which would otherwise alter
  // follow_ before it is used below.
  adjusting_ = true;
  QScrollBar* bar = verticalScrollBar();
  // Read before UpdateRange may clamp it. A reader who scrolled back keeps the same rows in sight:
  // at row 40 with 5 rows dropped from the top, the position becomes 35, and it stops at 0 once
  // the rows being read are gone.
  const int before = bar->value();
  UpdateRange();
  if (follow_) bar->setValue(bar->maximum());
  else bar->setValue(static_cast<int>(std::max<int64_t>(0, before - dropped)));
  adjusting_ = false;
  viewport()->update();
}

void MonitorView::SetPaused(bool paused) {
  paused_ = paused;
  if (!paused) Refresh();
}

void MonitorView::SetWallClock(bool wall) {
  wall_ = wall;
  viewport()->update();
}

// Absolute end minus absolute start: with rows_before_ 10 and a last end of 14, 4 rows are held.
int64_t MonitorView::RowCount() const { return row_end_.empty() ? 0 : row_end_.back() - rows_before_; }

int MonitorView::VisibleRows() const { return std::max(1, viewport()->height() / row_height_); }

int64_t MonitorView::TopRow() const { return verticalScrollBar()->value(); }

// The vertical bar counts rows and the horizontal one pixels. The maximum is the top row that
// still fills the page, so 100 rows with 30 visible scroll from 0 to 70. Callers set adjusting_
// first, since setRange can change the value.
void MonitorView::UpdateRange() {
  const int64_t rows = RowCount();
  const int visible = VisibleRows();
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setRange(0, static_cast<int>(std::max<int64_t>(0, rows - visible)));
  // time, direction, hex and the printable column
  const int width_chars = 13 + 4 + kBytesPerRow * 3 + 2 + kBytesPerRow + 2;
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, width_chars * char_width_ - viewport()->width()));
}

void MonitorView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A taller viewport lowers the maximum, and the clamped value must not be taken for the user
  // scrolling to the bottom.
  adjusting_ = true;
  UpdateRange();
  if (follow_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  adjusting_ = false;
}

// The two bars use different units, so dx and dy are no common pixel distance to shift by; the
// viewport is repainted instead.
void MonitorView::scrollContentsBy(int, int) { viewport()->update(); }

// Finds the first record whose end lies beyond the row. With rows_before_ 10 and ends 11 and 14,
// row 2 is absolute row 12: the second record ends at 14 and starts at 11, so the row within it is
// 1. On false the outputs are left alone.
bool MonitorView::Locate(int64_t row, uint64_t* seq, int64_t* row_in_record) const {
  const int64_t absolute = row + rows_before_;
  auto it = std::upper_bound(row_end_.begin(), row_end_.end(), absolute);
  if (row < 0 || it == row_end_.end()) return false;
  const size_t index = static_cast<size_t>(it - row_end_.begin());
  const int64_t start = index == 0 ? rows_before_ : row_end_[index - 1];
  *seq = first_seq_ + index;
  *row_in_record = absolute - start;
  return true;
}

// The reverse of Locate for a record's first row: with rows_before_ 10 and ends 11 and 14, the
// second record starts at 11 - 10 = row 1. Gives -1 for a record that is not held.
int64_t MonitorView::FirstRowOf(uint64_t seq) const {
  if (seq < first_seq_ || seq >= first_seq_ + row_end_.size()) return -1;
  const size_t index = static_cast<size_t>(seq - first_seq_);
  return (index == 0 ? rows_before_ : row_end_[index - 1]) - rows_before_;
}

QString MonitorView::Format(const TapRecord& r, int64_t row_in_record) const {
  char time[32] = "";
  // Later rows of a long record leave the time blank; the padding below keeps their columns in
  // line.
  if (row_in_record == 0) {
    if (wall_) {
      const time_t seconds = static_cast<time_t>(r.wall_ns / 1000000000);
      struct tm tm {};
      localtime_r(&seconds, &tm);
      std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                    static_cast<int>(r.wall_ns / 1000000 % 1000));
    } else {
      // Whole milliseconds since the origin, so 12345 reads as "+12.345".
      const int64_t ms = (r.mono_ns - origin_ns_) / 1000000;
      std::snprintf(time, sizeof time, "%+lld.%03lld", static_cast<long long>(ms / 1000),
                    static_cast<long long>((ms < 0 ? -ms : ms) % 1000));
    }
  }
  std::string line;
  char head[48];
  const char* who = r.kind == TapKind::kReceived ? "RX" : r.kind == TapKind::kSent ? "TX" : "**";
  std::snprintf(head, sizeof head, "%12s %s  ", time, who);
  line = head;
  // Event text is UTF-8 and is shown as it is, without a hex column.
  if (r.kind == TapKind::kEvent) {
    line += r.data;
    return QString::fromUtf8(line.data(), static_cast<int>(line.size()));
  }
  const size_t from = static_cast<size_t>(row_in_record) * kBytesPerRow;
  // The last row of a record may be short: 20 bytes leave 4 for row 1. The comparison keeps the
  // unsigned subtraction from wrapping.
  const size_t n = std::min<size_t>(kBytesPerRow, r.data.size() > from ? r.data.size() - from : 0);
  static const char kDigits[] = "0123456789abcdef";
  std::string printable;
  for (size_t i = 0; i < static_cast<size_t>(kBytesPerRow); ++i) {
    if (i < n) {
      const unsigned char c = static_cast<unsigned char>(r.data[from + i]);
      line += kDigits[c >> 4];
      line += kDigits[c & 15];
      printable += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
    } else {
      // Blanks in place of missing bytes keep the printable column at the same place in a short
      // row.
      line += "  ";
    }
    line += ' ';
  }
  line += ' ';
  line += printable;
  // Hex digits and the printable column are plain ASCII, so Latin-1 is enough here.
  return QString::fromLatin1(line.data(), static_cast<int>(line.size()));
}

// Gives an empty string when the row is not held or the visit delivers no record.
QString MonitorView::RowText(int64_t row) const {
  uint64_t seq = 0;
  int64_t in_record = 0;
  if (!Locate(row, &seq, &in_record)) return QString();
  QString text;
  tap_.Visit(seq, seq, [&](const TapRecord& r) {
    text = Format(r, in_record);
    return false;
  });
  return text;
}

int64_t MonitorView::MatchRow() const {
  if (match_seq_ == 0) return -1;
  const int64_t first = FirstRowOf(match_seq_);
  // Received and sent data go 16 bytes to a row, so a match at offset 20 lies 20 / 16 = 1 row
  // below the record's first.
  return first < 0 ? -1 : first + static_cast<int64_t>(match_offset_ / kBytesPerRow);
}

// Searches record by record, so a match has to lie within a single one. An unsuccessful search
// leaves the last match and the scroll position as they were.
bool MonitorView::FindNext(const std::string& bytes, bool from_start) {
  if (bytes.empty() || row_end_.empty()) return false;
  uint64_t seq = first_seq_;
  size_t offset = 0;
  if (!from_start && match_seq_ >= first_seq_) {
    seq = match_seq_;
    // One byte past the last match, so overlapping matches count: "aa" in "aaaa" is found at 0, 1
    // and 2. If the matched record has been dropped, the search starts at the oldest record held.
    offset = match_offset_ + 1;
  }
  const uint64_t last = first_seq_ + row_end_.size() - 1;
  bool found = false;
  // In batches, so the receive thread never waits long for the tap.
  while (!found && seq <= last) {
    // At most 256 records a batch, both ends included.
    const uint64_t to = std::min(last, seq + 255);
    tap_.Visit(seq, to, [&](const TapRecord& r) {
      // The start offset belongs to the record of the last match; later ones are searched from
      // their first byte.
      if (r.seq > seq) offset = 0;
      size_t at = r.data.find(bytes, r.seq == seq ? offset : 0);
      if (at != std::string::npos) {
        match_seq_ = r.seq;
        match_offset_ = at;
        match_length_ = bytes.size();
        found = true;
        return false;
      }
      return true;
    });
    seq = to + 1;
    offset = 0;
  }
  if (!found) return false;
  const int64_t row = MatchRow();
  adjusting_ = true;
  // Without this the next Refresh would jump back to the bottom. adjusting_ keeps the scrolling
  // below from switching it on again when it lands there.
  follow_ = false;
  QScrollBar* bar = verticalScrollBar();
  // Scrolls just when the match is out of sight, and then puts it about halfway down.
  if (row < bar->value() || row >= bar->value() + VisibleRows())
    bar->setValue(static_cast<int>(std::max<int64_t>(0, row - VisibleRows() / 2)));
  adjusting_ = false;
  viewport()->update();
  return true;
}

bool MonitorView::SaveText(const QString& path) const {
  // The e closes the file in any child program started meanwhile.
  FILE* f = std::fopen(path.toLocal8Bit().constData(), "wbe");
  if (!f) return false;
  bool ok = true;
  uint64_t seq = first_seq_;
  // Fixed before the first batch, so traffic arriving during the save is not included.
  const uint64_t last = row_end_.empty() ? 0 : first_seq_ + row_end_.size() - 1;
  while (ok && !row_end_.empty() && seq <= last) {
    const uint64_t to = std::min(last, seq + 255);
    std::string text;
    tap_.Visit(seq, to, [&](const TapRecord& r) {
      const int64_t rows = RowsOf(r);
      for (int64_t k = 0; k < rows; ++k) {
        text += Format(r, k).toUtf8().toStdString();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        text += '\n';
      }
      return true;
    });
    // Written after the visit has ended, so a slow disk does not hold up the tap.
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    seq = to + 1;
  }
  // Buffered text may reach the disk only now, so a failed close counts as a failed save.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

void MonitorView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QRect area = viewport()->rect();
  painter.fillRect(area, palette().base());
  const int64_t top = verticalScrollBar()->value();
  // One more for the row cut off at the bottom edge.
  const int rows = VisibleRows() + 1;
  uint64_t seq = 0;
  int64_t in_record = 0;
  if (!Locate(top, &seq, &in_record)) return;
  const int x0 = 4 - horizontalScrollBar()->value();
  const int ascent = QFontMetrics(viewport()->font()).ascent();
  const int64_t match_row = MatchRow();
  // Only the records in sight are visited; the rows are drawn after the
  // tap is free again.
  struct Row {
    TapKind kind;
    QString text;
  };
  std::vector<Row> lines;
  lines.reserve(static_cast<size_t>(rows));
  // The upper end is open; returning false ends the visit once the screen is full.
  tap_.Visit(seq, std::numeric_limits<uint64_t>::max(), [&](const TapRecord& r) {
    const int64_t total = RowsOf(r);
    for (int64_t k = r.seq == seq ? in_record : 0; k < total && static_cast<int>(lines.size()) < rows; ++k)
      lines.push_back(Row{r.kind, Format(r, k)});
    return static_cast<int>(lines.size()) < rows;
  });
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const int y = i * row_height_;
    const Row& row = lines[static_cast<size_t>(i)];
    if (row.kind == TapKind::kEvent) painter.fillRect(QRect(0, y, area.width(), row_height_), kEventBackground);
    // Painted after the event background, so the match colour wins on an event row.
    if (top + i == match_row) painter.fillRect(QRect(0, y, area.width(), row_height_), kMatchBackground);
    painter.setPen(row.kind == TapKind::kReceived ? kReceivedColour
                   : row.kind == TapKind::kSent   ? kSentColour
                                                  : kEventColour);
    painter.drawText(x0, y + ascent, row.text);
  }
}

// ---------------------------------------------------------------------------
// LineMonitorWindow

LineMonitorWindow::LineMonitorWindow(LineTap& tap, QWidget* parent)
    : QWidget(parent, Qt::Window), tap_(tap) {
  setObjectName(QStringLiteral("line_monitor"));
  setWindowTitle(QStringLiteral("Line Monitor"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  pause_ = new QCheckBox(QStringLiteral("&Pause"), this);
  pause_->setObjectName(QLatin1String(kPauseName));
  wall_clock_ = new QCheckBox(QStringLiteral("&Wall clock"), this);
  wall_clock_->setObjectName(QLatin1String(kWallClockName));
  wall_clock_->setToolTip(QStringLiteral("Times of day instead of seconds since the monitor opened"));
  auto* clear = new QPushButton(QStringLiteral("&Clear"), this);
  clear->setObjectName(QLatin1String(kClearName));
  auto* save = new QPushButton(QStringLiteral("&Save as text..."), this);
  save->setObjectName(QLatin1String(kSaveName));
  search_mode_ = new QComboBox(this);
  search_mode_->setObjectName(QLatin1String(kSearchModeName));
  // FindNext goes by position in this list: 1 means hex, anything else text.
  search_mode_->addItem(QStringLiteral("Text"));
  search_mode_->addItem(QStringLiteral("Hex"));
  search_ = new QLineEdit(this);
  search_->setObjectName(QLatin1String(kSearchName));
  search_->setPlaceholderText(QStringLiteral("search: text with \\r \\n \\e \\xNN, or hex 1b 5b"));
  auto* find = new QPushButton(QStringLiteral("&Find next"), this);
  find->setObjectName(QLatin1String(kFindName));
  bar->addWidget(pause_);
  bar->addWidget(wall_clock_);
  bar->addWidget(clear);
  bar->addWidget(save);
  bar->addSpacing(12);
  bar->addWidget(search_mode_);
  bar->addWidget(search_, 1);
  bar->addWidget(find);
  layout->addLayout(bar);
  view_ = new MonitorView(tap, this);
  layout->addWidget(view_, 1);
  note_ = new QLabel(this);
  note_->setObjectName(QLatin1String(kNoteName));
  counters_ = new QLabel(this);
  auto* foot = new QHBoxLayout;
  foot->addWidget(counters_, 1);
  foot->addWidget(note_);
  layout->addLayout(foot);
  resize(view_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 100, 420);

  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  connect(pause_, &QCheckBox::toggled, this, [this](bool on) { view_->SetPaused(on); });
  connect(wall_clock_, &QCheckBox::toggled, this, [this](bool on) { view_->SetWallClock(on); });
  // The tap is emptied first, because Reset takes its starting point from the tap's last record
  // number.
  connect(clear, &QPushButton::clicked, this, [this] {
    tap_.Clear();
    view_->Reset();
  });
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(find, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { FindNext(); });
}

// listening_ is set exactly while Listen(true) is in force, so the tap is told to stop once,
// either here or in hideEvent.
LineMonitorWindow::~LineMonitorWindow() {
  if (listening_) tap_.Listen(false);
}

void LineMonitorWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Coming back from minimised finds listening_ still set, and the rows and the origin are kept.
  if (!listening_) {
    listening_ = true;
    tap_.Listen(true);
    view_->SetOrigin(SteadyNowNs());
    view_->Reset();
  }
  timer_->start();
}

void LineMonitorWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (event->spontaneous()) return;  // minimised: keep listening
  timer_->stop();
  if (listening_) {
    listening_ = false;
    tap_.Listen(false);
  }
}

void LineMonitorWindow::Tick() {
  view_->Refresh();
  // The counters are said a few times a second: a label that changes costs
  // a layout and a repaint of its own.
  if (++ticks_ % kTicksPerNote != 0) return;
  counters_->setText(QStringLiteral("Received %1 bytes, sent %2 bytes since the connection%3")
                     .arg(tap_.received())
                     .arg(tap_.sent())
                     .arg(view_->paused() ? QStringLiteral(" (paused)") : QString()));
}

bool LineMonitorWindow::FindNext() {
  // ParseByteText turns the field into raw bytes; on bad input its error goes into the note and no
  // search runs.
  const ByteTextMode mode = search_mode_->currentIndex() == 1 ? ByteTextMode::kHex : ByteTextMode::kText;
  ByteTextResult bytes = ParseByteText(search_->text().toStdString(), mode);
  if (!bytes.ok) {
    note_->setText(QString::fromStdString("Search: " + bytes.error));
    return false;
  }
  // Compares the parsed bytes, not the typed text, so "ab" as text and 61 62 as hex continue the
  // same search. New bytes start from the top; repeated ones go on after the last match and wrap
  // round once.
  const bool again = bytes.bytes == last_search_;
  last_search_ = bytes.bytes;
  bool found = view_->FindNext(bytes.bytes, !again);
  if (!found && again) found = view_->FindNext(bytes.bytes, true);  // from the top again
  // Rows count from 0 inside and from 1 for the user.
  note_->setText(found ? QStringLiteral("Found in row %1").arg(view_->MatchRow() + 1) : QStringLiteral("Not found"));
  return found;
}

void LineMonitorWindow::Save() {
  QString path = save_path;
  if (path.isEmpty())
    path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Line Monitor"), QString(),
                                        QStringLiteral("Text files (*.txt);;All files (*)"));
  // The user cancelled the dialog; the note keeps its last message.
  if (path.isEmpty()) return;
  note_->setText(view_->SaveText(path) ? QStringLiteral("Saved to %1").arg(path)
                                       : QStringLiteral("Could not write %1").arg(path));
}
