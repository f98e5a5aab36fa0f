// How an engine reports: the statistics texts, the session-log lines and the
// dialing-directory rate of each transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "transfer/request.h"
#include "transfer/stats.h"

// Session log. Transfer engines write their lines through this hook. By
// default they go to the session log while it is open; a test (or another
// owner) may install a writer of its own instead.
using TransferLogWriter = std::function<void(const std::string& line)>;
void SetTransferLogWriter(TransferLogWriter writer);
// Writes one whole line, its "\r\n" included.
void TransferLogWrite(const std::string& line);
// Writes one line ("\r\n" is appended).
void TransferLogLine(const std::string& text);
// The C library's asctime text of local time `seconds`, without its newline.
std::string LogDate(int64_t seconds);

// Dialing-directory statistics of the connected entry: after a complete file
// an engine records its rate. A no-op until the phone table installs a
// recorder.
using TransferRecorder = std::function<void(TransferDirection direction, int64_t cps)>;
void SetTransferRecorder(TransferRecorder recorder);
void RecordTransfer(TransferDirection direction, int64_t cps);

// A figure kept in a 16-bit field of a stored record (a dialing-directory
// entry's rates): values above 65535 stay at 65535, negative ones at 0,
// rather than wrapping.
constexpr uint16_t SaturateU16(int64_t value) {
  return value < 0 ? uint16_t{0} : value > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(value);
}

// Each setter writes its text into the stats and posts the field's message
// to the statistics dialog. The figures that change with every block
// (Bytes, Time Remaining, Cps) are posted at most once per kFramePostMs of
// the clock, so the dialog cannot slow the data phase; their texts are
// always current, and Flush (done by CloseDialog and at the engine's end)
// posts whatever is still unannounced.
class TransferProgress {
 public:
  TransferProgress(TransferStats& stats, Clock& clock, uint32_t baud)
      : stats_(stats), clock_(clock), baud_(baud) {}

  void Protocol(std::string_view text) { Show(StatField::Protocol, text); }
  // Shows DisplayName(path).
  void FileName(std::string_view path);
  void FileSize(int64_t size);
  void FileSizeText(std::string_view text) { Show(StatField::FileSize, text); }
  void Bytes(int64_t bytes);
  // Time Remaining for `blocks` 128-byte blocks: at the transfer's own
  // rate (the Cps shown last) once it has run kRateKnownMs, before that at
  // the line's speed.
  void TimeLeft(int64_t blocks);
  void Cps(int64_t cps);
  void Status(std::string_view text) { Show(StatField::Status, text); }
  void Show(StatField field, std::string_view text);
  // Closes the statistics dialog: 1 finished, 2 failed (WM_COMMAND), after
  // a Flush.
  void CloseDialog(int command);
  // Posts the frequent figures changed since their last post.
  void Flush();

  static constexpr uint64_t kFramePostMs = 250;

  // Rate bookkeeping: Start notes the start time; RateSince is bytes per
  // second over the milliseconds since then (at least 1 for any bytes,
  // however short the transfer); MaybeCps shows it.
  void Start();
  void MaybeCps(int64_t bytes);
  int64_t RateSince(int64_t bytes) const;
  int64_t ElapsedSeconds() const;
  int64_t ElapsedMs() const;
  static constexpr uint64_t kRateKnownMs = 500;

  // Session log lines with the current date; the rate of "Transfer
  // Complete" is the one shown last.
  void LogBegin(TransferDirection direction, std::string_view name);
  void LogComplete();
  // "Transfer Aborted on " (at = false) or "Transfer Aborted at ".
  void LogAborted(bool at);
  void LogText(std::string_view prefix);  // prefix + date

  // Records the rate shown last for the dialing directory.
  void Record(TransferDirection direction) { RecordTransfer(direction, stats_.cps()); }

  TransferStats& stats() { return stats_; }
  uint32_t baud() const { return baud_; }

 private:
  std::string Now() const { return LogDate(clock_.WallSeconds()); }
  // Posts the field's message with its text's length.
  void Announce(StatField field);
  // Announces a frequent figure now, or leaves it pending until its next
  // frame or the Flush.
  void AnnounceFrequent(StatField field);

  // Per frequent figure (Bytes, TimeLeft, Cps): the time of its last post
  // and whether a newer text waits.
  struct FrequentPost {
    bool posted = false;
    bool pending = false;
    uint64_t at_ms = 0;
  };
  static constexpr int kFrequentFirst = static_cast<int>(StatField::Bytes);
  static_assert(static_cast<int>(StatField::TimeLeft) == kFrequentFirst + 1 &&
                static_cast<int>(StatField::Cps) == kFrequentFirst + 2);
  FrequentPost frequent_[3];

  TransferStats& stats_;
  Clock& clock_;
  uint32_t baud_;
  int64_t start_wall_ = 0;
  uint64_t start_ms_ = 0;
  bool started_ = false;
};

// Time Remaining for `bytes` at `cps` bytes a second, as "m:ss" (empty
// without a rate).
std::string TimeLeftAtRate(int64_t bytes, int64_t cps);
