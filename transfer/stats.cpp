#include "transfer/stats.h"

#include <cstdio>

#include "core/messages.h"

TransferStats transfer_stats;

namespace {
struct StatInfo {
  int capacity;
  uint32_t message;
};
constexpr StatInfo kStatInfo[7] = {
    {14, WM_XFER_PROTOCOL}, {79, WM_XFER_FILENAME}, {10, WM_XFER_FILESIZE}, {9, WM_XFER_BYTES},
    {9, WM_XFER_TIMELEFT},  {6, WM_XFER_CPS},       {40, WM_XFER_STATUS},
};
}  // namespace

int StatCapacity(StatField field) { return kStatInfo[static_cast<int>(field)].capacity; }
uint32_t StatMessage(StatField field) { return kStatInfo[static_cast<int>(field)].message; }

TransferStats::TransferStats() { ResetToTemplate(); }

void TransferStats::Set(StatField field, std::string_view text) {
  size_t cap = static_cast<size_t>(StatCapacity(field)) - 1;
  std::lock_guard<std::mutex> lock(mutex_);
  text_[static_cast<int>(field)] = std::string(text.substr(0, cap));
}

std::string TransferStats::Get(StatField field) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_[static_cast<int>(field)];
}

void TransferStats::ResetToTemplate() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& t : text_) t.clear();
  text_[static_cast<int>(StatField::Status)] = "Starting Transfer";
  text_[static_cast<int>(StatField::FileName)] = "UnKnown";
  text_[static_cast<int>(StatField::FileSize)] = "UnKnown";
  text_[static_cast<int>(StatField::Bytes)] = "None";
}

bool EstimateTimeLeft(int64_t blocks, uint32_t baud, int* minutes, int* seconds) {
  int64_t rate = static_cast<int64_t>(baud / 300) * 11;  // blocks a minute
  if (blocks < 0) blocks = 0;
  if (rate == 0) {
    *minutes = 0;
    *seconds = 0;
    return false;
  }
  *minutes = static_cast<int>(blocks / rate);
  *seconds = static_cast<int>((blocks % rate) * 60 / rate);
  return true;
}

std::string TimeLeftText(int64_t blocks, uint32_t baud) {
  int m, s;
  if (!EstimateTimeLeft(blocks, baud, &m, &s)) return std::string();
  char buf[32];
  snprintf(buf, sizeof buf, "%d:%02d", m, s);
  return buf;
}
