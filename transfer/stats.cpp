/*
 * Keeps the dialog's texts behind one mutex, so the transfer thread can write while the dialog
 * reads. Set and Get work on copies of the text under the lock, and a table indexed by field gives
 * each text's size limit and message. Nothing is posted from here; the writer does that after
 * storing. The time estimate is separate arithmetic and touches no shared state.
 */
#include "transfer/stats.h"

#include <cstdio>

#include "core/messages.h"

TransferStats transfer_stats;

namespace {
struct StatInfo {
  int capacity;
  uint32_t message;
};
// Any 64-bit value in decimal: up to 20 characters (19 digits and a sign,
// or 20 digits unsigned) and the NUL.
constexpr int kNumberCapacity = 21;
// Minutes as a 64-bit number, the colon, two digits of seconds, the NUL.
constexpr int kTimeLeftCapacity = kNumberCapacity + 3;
// Indexed by the StatField value, so the rows must stay in the enum's order.
constexpr StatInfo kStatInfo[7] = {
    {14, WM_XFER_PROTOCOL},
    {79, WM_XFER_FILENAME},
    {kNumberCapacity, WM_XFER_FILESIZE},
    {kNumberCapacity, WM_XFER_BYTES},
    {kTimeLeftCapacity, WM_XFER_TIMELEFT},
    {kNumberCapacity, WM_XFER_CPS},
    {40, WM_XFER_STATUS},
};
}  // namespace

int StatCapacity(StatField field) { return kStatInfo[static_cast<int>(field)].capacity; }
uint32_t StatMessage(StatField field) { return kStatInfo[static_cast<int>(field)].message; }

TransferStats::TransferStats() { ResetToTemplate(); }

void TransferStats::Set(StatField field, std::string_view text) {
  // One place is kept for the NUL: a Status text is cut to 39 characters.
  size_t cap = static_cast<size_t>(StatCapacity(field)) - 1;
  std::lock_guard<std::mutex> lock(mutex_);
  text_[static_cast<int>(field)] = std::string(text.substr(0, cap));
}

std::string TransferStats::Get(StatField field) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_[static_cast<int>(field)];
}

// The number and its text change under one lock, so they agree.
void TransferStats::SetCps(int64_t cps) {
  std::string text = std::to_string(cps);
  std::lock_guard<std::mutex> lock(mutex_);
  cps_ = cps;
  text_[static_cast<int>(StatField::Cps)] = std::move(text);
}

int64_t TransferStats::cps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cps_;
}

void TransferStats::ResetToTemplate() {
  std::lock_guard<std::mutex> lock(mutex_);
  cps_ = 0;
  for (auto& t : text_) t.clear();
  text_[static_cast<int>(StatField::Status)] = "Starting Transfer";
  text_[static_cast<int>(StatField::FileName)] = "Unknown";
  text_[static_cast<int>(StatField::FileSize)] = "Unknown";
  text_[static_cast<int>(StatField::Bytes)] = "None";
}

bool EstimateTimeLeft(int64_t blocks, uint32_t baud, int64_t* minutes, int* seconds) {
  // At 9600 baud the rate is 32 * 11 = 352; 1000 blocks give 2 minutes, and the remaining 296 give
  // 296 * 60 / 352 = 50 seconds.
  int64_t rate = static_cast<int64_t>(baud / 300) * 11;  // blocks a minute
  if (blocks < 0) blocks = 0;
  if (rate == 0) {
    *minutes = 0;
    *seconds = 0;
    return false;
  }
  *minutes = blocks / rate;
  *seconds = static_cast<int>((blocks % rate) * 60 / rate);
  return true;
}

std::string TimeLeftText(int64_t blocks, uint32_t baud) {
  int64_t m;
  int s;
  if (!EstimateTimeLeft(blocks, baud, &m, &s)) return std::string();
  char buf[32];
  snprintf(buf, sizeof buf, "%lld:%02d", static_cast<long long>(m), s);
  return buf;
}
