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
using TransferRecorder = std::function<void(TransferDirection direction, long cps)>;
void SetTransferRecorder(TransferRecorder recorder);
void RecordTransfer(TransferDirection direction, long cps);

// Each setter writes its text into the stats and posts the field's message
// to the statistics dialog.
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
  // Time Remaining for `blocks` 128-byte blocks at the link's rate.
  void TimeLeft(int64_t blocks);
  void Cps(int64_t cps);
  void Status(std::string_view text) { Show(StatField::Status, text); }
  void Show(StatField field, std::string_view text);
  // Closes the statistics dialog: 1 finished, 2 failed (WM_COMMAND).
  void CloseDialog(int command);

  // Rate bookkeeping: Start notes the start time; MaybeCps shows
  // bytes / whole seconds once at least one second has passed.
  void Start();
  void MaybeCps(int64_t bytes);
  int64_t ElapsedSeconds() const;
  long last_cps() const { return last_cps_; }

  // Session log lines with the current date.
  void LogBegin(TransferDirection direction, std::string_view name);
  void LogComplete();
  // "Transfer Aborted on " (at = false) or "Transfer Aborted at ".
  void LogAborted(bool at);
  void LogText(std::string_view prefix);  // prefix + date

  // Records the last rate for the dialing directory.
  void Record(TransferDirection direction) { RecordTransfer(direction, last_cps_); }

  TransferStats& stats() { return stats_; }
  uint32_t baud() const { return baud_; }

 private:
  std::string Now() const { return LogDate(clock_.WallSeconds()); }

  TransferStats& stats_;
  Clock& clock_;
  uint32_t baud_;
  int64_t start_wall_ = 0;
  long last_cps_ = 0;
};
