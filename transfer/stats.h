// The seven statistics texts of the Transfer Statistics dialog and the time
// estimate shown in one of them. The transfer thread writes a text and
// posts its message to Target::TransferStatistics with the text length in
// mp1; the dialog reads the text when it handles the message.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

enum class StatField { Protocol, FileName, FileSize, Bytes, TimeLeft, Cps, Status };

// Capacity of each text including the terminating NUL; longer texts are cut.
// The numeric texts hold any 64-bit value.
int StatCapacity(StatField field);
// The message that announces a field (WM_XFER_PROTOCOL ... WM_XFER_STATUS).
uint32_t StatMessage(StatField field);

class TransferStats {
 public:
  TransferStats();
  // Stores text (cut to capacity - 1) without posting.
  void Set(StatField field, std::string_view text);
  std::string Get(StatField field) const;
  // Char/Second: shows `cps` and keeps the number, so what is logged and
  // recorded is the figure itself and not its text.
  void SetCps(int64_t cps);
  // The last rate shown (0 from the template on).
  int64_t cps() const;
  // The dialog template's texts: Msg "Starting Transfer", File Name and
  // File Size "Unknown", Bytes "None", the others empty.
  void ResetToTemplate();

 private:
  mutable std::mutex mutex_;
  std::string text_[7];
  int64_t cps_ = 0;
};

// The program's statistics texts, read by the Transfer Statistics dialog.
extern TransferStats transfer_stats;

// Time for `blocks` 128-byte blocks at `baud`: the rate is (baud / 300) * 11
// blocks a minute. False (and 0:00) below 300 bit/s, where there is no rate.
bool EstimateTimeLeft(int64_t blocks, uint32_t baud, int64_t* minutes, int* seconds);
// "%d:%02d" of the estimate, or "" when there is no rate.
std::string TimeLeftText(int64_t blocks, uint32_t baud);
