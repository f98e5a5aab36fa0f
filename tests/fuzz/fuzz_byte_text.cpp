// Arbitrary text typed into the send-bytes line or the monitor's search, in
// both modes: parsing never reads outside the text, a refusal names a column
// inside it, and hex text of any bytes reads back as those bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/byte_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (ByteTextMode mode : {ByteTextMode::kHex, ByteTextMode::kText}) {
    ByteTextResult r = ParseByteText(text, mode);
    if (!r.ok && (r.column < 1 || r.column > size || r.error.empty())) std::abort();
    if (r.ok && mode == ByteTextMode::kText && r.bytes.size() > size) std::abort();
    if (r.ok && mode == ByteTextMode::kHex && r.bytes.size() * 2 > size) std::abort();
  }
  if (ParseHexBytes(HexText(text)).bytes != text) std::abort();
  return 0;
}
