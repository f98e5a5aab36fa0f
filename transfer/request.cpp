/*
 * Keeps the one cancel flag that callers share, and clears a request's file list or returns it,
 * bounded by the smaller of count and size.
 */
#include "transfer/request.h"

#include <algorithm>

std::atomic<uint16_t>& transfer_cancel() {
  static std::atomic<uint16_t> flag{0};
  return flag;
}

void TransferRequest::ClearFileList() {
  file_list.clear();
  file_count = 0;
}

std::vector<std::string> TransferRequest::ListedFiles() const {
  size_t n = std::min<size_t>(file_count, file_list.size());
  return std::vector<std::string>(file_list.begin(), file_list.begin() + static_cast<long>(n));
}
