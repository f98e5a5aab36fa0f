/*
 * Turns an engine's figures into statistics texts, dialog messages and log lines. A setter stores
 * its text in the shared stats first and then announces it; block-by-block figures pass through a
 * throttle that may hold the announcement back for a later update or Flush. Start must come before
 * the rate and elapsed-time calls, which measure from it. The log writer and recorder are
 * process-wide hooks behind one mutex.
 */
#include "transfer/progress.h"

#include <cstdio>
#include <mutex>

#include "core/messages.h"
#include "core/session_outputs.h"
#include "transfer/names.h"

namespace {
std::mutex hook_mutex;
TransferLogWriter log_writer;
TransferRecorder recorder;
}  // namespace

void SetTransferLogWriter(TransferLogWriter writer) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  log_writer = std::move(writer);
}

void TransferLogWrite(const std::string& line) {
  TransferLogWriter w;
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    // The writer is copied under the lock and called after it is released, so a slow writer holds
    // up no one else and may itself install another without deadlock.
    w = log_writer;
  }
  if (w) {
    w(line);
  } else {
    LogWrite(line);  // the session log, while it is open
  }
}

void TransferLogLine(const std::string& text) { TransferLogWrite(text + "\r\n"); }

std::string LogDate(int64_t seconds) { return AscDate(seconds); }

void SetTransferRecorder(TransferRecorder r) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  recorder = std::move(r);
}

void RecordTransfer(TransferDirection direction, int64_t cps) {
  TransferRecorder r;
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    r = recorder;
  }
  if (r) r(direction, cps);
}

namespace {
bool IsFrequent(StatField field) {
  return field == StatField::Bytes || field == StatField::TimeLeft || field == StatField::Cps;
}
}  // namespace

void TransferProgress::Show(StatField field, std::string_view text) {
  // The text must be stored before the announcement, because Announce takes the length it posts
  // from the stats.
  stats_.Set(field, text);
  if (IsFrequent(field)) {
    AnnounceFrequent(field);
  } else {
    Announce(field);
  }
}

void TransferProgress::AnnounceFrequent(StatField field) {
  FrequentPost& f = frequent_[static_cast<int>(field) - kFrequentFirst];
  uint64_t now = clock_.NowMs();
  // With a post at 1000 ms, an update at 1100 is marked pending and one at 1250 is posted. No
  // timer is involved, so the last pending figure waits for a Flush.
  if (f.posted && now - f.at_ms < kFramePostMs) {
    f.pending = true;
    return;
  }
  f.posted = true;
  f.pending = false;
  f.at_ms = now;
  Announce(field);
}

void TransferProgress::Flush() {
  for (int i = 0; i < 3; ++i) {
    FrequentPost& f = frequent_[i];
    if (!f.pending) continue;
    f.pending = false;
    f.at_ms = clock_.NowMs();
    // The slot number maps back to its field because Bytes, TimeLeft and Cps are consecutive,
    // which the class asserts.
    Announce(static_cast<StatField>(kFrequentFirst + i));
  }
}

void TransferProgress::Announce(StatField field) {
  Post(Target::TransferStatistics, StatMessage(field), static_cast<uintptr_t>(stats_.Get(field).size()), 0);
}

void TransferProgress::FileName(std::string_view path) { Show(StatField::FileName, DisplayName(path)); }

void TransferProgress::FileSize(int64_t size) { Show(StatField::FileSize, std::to_string(size)); }

void TransferProgress::Bytes(int64_t bytes) { Show(StatField::Bytes, std::to_string(bytes)); }

std::string TimeLeftAtRate(int64_t bytes, int64_t cps) {
  if (cps <= 0) return std::string();
  if (bytes < 0) bytes = 0;
  // Rounds up, so 1000 bytes at 300 a second give 4 seconds, "0:04", and an unfinished transfer
  // does not show zero. Minutes are not carried into hours: 3600 seconds read "60:00".
  int64_t seconds = (bytes + cps - 1) / cps;
  char buf[32];
  snprintf(buf, sizeof buf, "%lld:%02d", static_cast<long long>(seconds / 60), static_cast<int>(seconds % 60));
  return buf;
}

void TransferProgress::TimeLeft(int64_t blocks) {
  const int64_t cps = stats_.cps();
  // Early rates swing widely, and before Start there is no start time to measure from, so both
  // cases fall back to the line's speed.
  if (started_ && cps > 0 && clock_.NowMs() - start_ms_ >= kRateKnownMs) {
    Show(StatField::TimeLeft, TimeLeftAtRate(blocks * 128, cps));
  } else {
    Show(StatField::TimeLeft, TimeLeftText(blocks, baud_));
  }
}

void TransferProgress::Cps(int64_t cps) {
  // SetCps is used instead of Show because the number itself is read back later by TimeLeft,
  // LogComplete and Record.
  stats_.SetCps(cps);
  AnnounceFrequent(StatField::Cps);
}

void TransferProgress::CloseDialog(int command) {
  // Pending figures go out first, so the dialog gets the final values before the command that
  // closes it.
  Flush();
  Post(Target::TransferStatistics, WM_COMMAND, static_cast<uintptr_t>(command), 0);
}

void TransferProgress::Start() {
  // Two start times are kept: wall time for whole elapsed seconds, and the millisecond clock for
  // rates.
  start_wall_ = clock_.WallSeconds();
  start_ms_ = clock_.NowMs();
  started_ = true;
}

int64_t TransferProgress::ElapsedSeconds() const { return clock_.WallSeconds() - start_wall_; }

int64_t TransferProgress::ElapsedMs() const { return static_cast<int64_t>(clock_.NowMs() - start_ms_); }

int64_t TransferProgress::RateSince(int64_t bytes) const {
  if (bytes <= 0) return 0;
  int64_t ms = ElapsedMs();
  // Avoids dividing by zero when the clock has not moved: 50 bytes then count as 1 ms, or 50000 a
  // second.
  if (ms < 1) ms = 1;
  // bytes * 1000 stays far inside 64 bits for any file this side of 9 PB.
  int64_t rate = bytes * 1000 / ms;
  return rate < 1 ? 1 : rate;
}

void TransferProgress::MaybeCps(int64_t bytes) {
  // With no bytes the rate shown before is left in place.
  if (bytes > 0) Cps(RateSince(bytes));
}

void TransferProgress::LogBegin(TransferDirection direction, std::string_view name) {
  // A name from the far end must not put its control characters into the log.
  std::string shown = DisplayName(name);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  TransferLogWrite(TransferBeginLine(direction == Download, shown, Now()));
}

void TransferProgress::LogComplete() { TransferLogWrite(TransferCompleteLine(std::to_string(stats_.cps()), Now())); }

void TransferProgress::LogAborted(bool at) { TransferLogWrite(TransferAbortedLine(at, Now())); }

void TransferProgress::LogText(std::string_view prefix) { TransferLogLine(std::string(prefix) + Now()); }
