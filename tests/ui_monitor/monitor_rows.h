// What a line monitor view shows, read back from its rows.
#pragma once

#include <cstdint>
#include <string>

#include "core/byte_text.h"
#include "ui/line_monitor.h"

// The bytes of the rows of one direction ("RX" or "TX"), from their hex
// columns, in row order.
inline std::string BytesShown(const MonitorView& view, const char* who) {
  std::string bytes;
  for (int64_t row = 0; row < view.RowCount(); ++row) {
    const std::string text = view.RowText(row).toStdString();
    if (text.size() < 17 || text.compare(13, 2, who) != 0) continue;
    bytes += ParseHexBytes(text.substr(17, MonitorView::kBytesPerRow * 3)).bytes;
  }
  return bytes;
}
