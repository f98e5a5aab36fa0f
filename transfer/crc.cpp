#include "transfer/crc.h"

namespace {

// t[b]: the register after shifting byte b through a zero register, most
// significant bit first.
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

// The same for the reflected polynomial, least significant bit first.
struct Crc16ReflectedTable {
  uint16_t t[256];
  constexpr Crc16ReflectedTable() : t() {
    for (int i = 0; i < 256; ++i) {
      uint16_t crc = static_cast<uint16_t>(i);
      for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1);
      t[i] = crc;
    }
  }
};
constexpr Crc16ReflectedTable kCrc16Reflected;
static_assert(kCrc16Reflected.t[128] == 0x8408);

// The byte table t[0], and t[1..7] for eight bytes a step ("slicing by
// eight"): t[k][b] is the CRC of b followed by k zero bytes.
struct Crc32Table {
  uint32_t t[8][256];
  constexpr Crc32Table() : t() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};
constexpr Crc32Table kCrc32;

}  // namespace

uint16_t Crc16XmodemUpdate(const uint8_t* buf, size_t len, uint16_t crc) {
  for (size_t i = 0; i < len; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16.t[((crc >> 8) ^ buf[i]) & 0xFF]);
  return crc;
}

uint16_t Crc16KermitUpdate(const uint8_t* buf, size_t len, uint16_t crc) {
  for (size_t i = 0; i < len; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16Reflected.t[(crc ^ buf[i]) & 0xFF]);
  return crc;
}

uint32_t Crc32Update(const uint8_t* buf, size_t len, uint32_t crc) {
  const auto& t = kCrc32.t;
  while (len >= 8) {
    uint32_t lo = crc ^ (static_cast<uint32_t>(buf[0]) | static_cast<uint32_t>(buf[1]) << 8 |
                         static_cast<uint32_t>(buf[2]) << 16 | static_cast<uint32_t>(buf[3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][buf[4]] ^
          t[2][buf[5]] ^ t[1][buf[6]] ^ t[0][buf[7]];
    buf += 8;
    len -= 8;
  }
  for (size_t i = 0; i < len; ++i) crc = t[0][(crc ^ buf[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}
