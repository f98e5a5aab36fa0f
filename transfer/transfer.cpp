/*
 * Builds a 256-entry CRC-16 table at compile time and folds a buffer into a running CRC with one
 * lookup per byte, so data may be passed in pieces.
 */
#include "transfer/transfer.h"

namespace {
struct Crc16Table {
  uint16_t t[256];
  constexpr Crc16Table() : t() {
    for (int i = 0; i < 256; ++i) {
      uint16_t crc = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
      t[i] = crc;
    }
  }
};
constexpr Crc16Table kCrc16;
static_assert(kCrc16.t[1] == 0x1021);
}  // namespace

uint16_t Crc16Update(const uint8_t* buf, size_t len, uint16_t crc) {
  for (size_t i = 0; i < len; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16.t[((crc >> 8) ^ buf[i]) & 0xFF]);
  return crc;
}
