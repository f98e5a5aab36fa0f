// The line monitor: every byte the program's port read and wrote, as hex
// and printable characters side by side, one group per read or write with
// its time, received and sent in their own colours, line events marked.
//
// The window listens to the port's LineTap while it is shown (the tap keeps
// the history; closing the window lets it go). The traffic is taken over at
// most 20 times a second, and only the rows in sight are drawn, so the
// monitor costs the line little whatever the rate.
#pragma once

#include <QAbstractScrollArea>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <string>

#include "core/line_tap.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The rows: a read or write of up to 16 bytes is one row, a longer one a row
// per 16 bytes; an event is one row.
class MonitorView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kBytesPerRow = 16;

  explicit MonitorView(LineTap& tap, QWidget* parent = nullptr);

  // Takes what the tap recorded since the last call (nothing while paused),
  // follows the traffic unless the user scrolled back, repaints on change.
  void Refresh();
  void SetPaused(bool paused);
  bool paused() const { return paused_; }
  // Times as wall-clock time (hh:mm:ss.mmm) or relative to `origin_ns`
  // (seconds.milliseconds since the monitor opened).
  void SetWallClock(bool wall);
  void SetOrigin(int64_t mono_ns) { origin_ns_ = mono_ns; }
  // Forgets the rows taken so far (the tap is cleared by the caller).
  void Reset();

  // Rows taken over, and the text of one (0 = the oldest held).
  int64_t RowCount() const;
  QString RowText(int64_t row) const;
  // The first row in sight and whether the view follows the traffic.
  int64_t TopRow() const;
  bool following() const { return follow_; }

  // Looks for `bytes` in the records after the last match (from the top
  // when `from_start`); shows and marks the row it starts in. False when
  // there is none further on.
  bool FindNext(const std::string& bytes, bool from_start);
  // The row of the last match, -1 when none.
  int64_t MatchRow() const;

  // Every held row as text, one line each, "\n" after each.
  bool SaveText(const QString& path) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // The absolute row numbers: rows_before_ counts rows dropped from the
  // front; row_end_[i] is the end (exclusive) of the rows of record
  // first_seq_ + i.
  int64_t RowsOf(const TapRecord& r) const;
  void UpdateRange();
  int VisibleRows() const;
  QString Format(const TapRecord& r, int64_t row_in_record) const;
  // The record holding absolute row `row`: its sequence number and the row
  // within it; false when the row is not held.
  bool Locate(int64_t row, uint64_t* seq, int64_t* row_in_record) const;
  int64_t FirstRowOf(uint64_t seq) const;

  LineTap& tap_;
  std::deque<int64_t> row_end_;
  uint64_t first_seq_ = 1;
  uint64_t taken_seq_ = 0;  // the last record taken over
  int64_t rows_before_ = 0;
  bool paused_ = false;
  bool wall_ = false;
  bool follow_ = true;
  bool adjusting_ = false;
  int64_t origin_ns_ = 0;
  int row_height_ = 1;
  int char_width_ = 1;
  // The last match: record, byte offset and length.
  uint64_t match_seq_ = 0;
  size_t match_offset_ = 0;
  size_t match_length_ = 0;
};

class LineMonitorWindow : public QWidget {
  Q_OBJECT
 public:
  // Object names of the controls (tests find them by these).
  static constexpr const char* kPauseName = "monitor_pause";
  static constexpr const char* kWallClockName = "monitor_wall_clock";
  static constexpr const char* kSearchName = "monitor_search";
  static constexpr const char* kSearchModeName = "monitor_search_mode";
  static constexpr const char* kFindName = "monitor_find";
  static constexpr const char* kSaveName = "monitor_save";
  static constexpr const char* kClearName = "monitor_clear";
  static constexpr const char* kNoteName = "monitor_note";

  explicit LineMonitorWindow(LineTap& tap, QWidget* parent = nullptr);
  ~LineMonitorWindow() override;

  MonitorView* view() const { return view_; }
  // Where "Save as text" writes; empty asks the user.
  QString save_path;
  // Searches for the search field's text (hex or text as chosen).
  bool FindNext();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Save();
  void Tick();

  LineTap& tap_;
  MonitorView* view_;
  QCheckBox* pause_;
  QCheckBox* wall_clock_;
  QComboBox* search_mode_;
  QLineEdit* search_;
  QLabel* note_;      // what the last search or save found
  QLabel* counters_;
  QTimer* timer_;
  bool listening_ = false;
  int ticks_ = 0;
  std::string last_search_;
};
