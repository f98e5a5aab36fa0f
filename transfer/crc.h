// The block checks of the file-transfer protocols, each named by its usual
// catalogue name. Every function continues a running check: pass the
// previous result to add more bytes, so a block checked in pieces gives
// the same value as the block checked at once.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM: polynomial 0x1021, most significant bit first, register
// starts at 0, no final complement. XMODEM, YMODEM and ZMODEM send it high
// byte first; a block followed by its two check bytes leaves 0.
uint16_t Crc16XmodemUpdate(const uint8_t* buf, size_t len, uint16_t crc = 0);

// CRC-16/CCITT-FALSE: the same register and polynomial, started at 0xFFFF
// (as CompuServe B+ uses it).
constexpr uint16_t kCrc16CcittFalseInit = 0xFFFF;
inline uint16_t Crc16CcittFalseUpdate(const uint8_t* buf, size_t len, uint16_t crc = kCrc16CcittFalseInit) {
  return Crc16XmodemUpdate(buf, len, crc);
}

// CRC-16/KERMIT: polynomial 0x1021 reflected (0x8408), least significant
// bit first, register starts at 0, no final complement. Kermit's type-3
// block check sends it as three printable characters, bits 12-15, 6-11
// and 0-5.
uint16_t Crc16KermitUpdate(const uint8_t* buf, size_t len, uint16_t crc = 0);

// CRC-32 of IEEE 802.3, reflected. Start with 0xFFFFFFFF; send the
// complement, least significant byte first. A block followed by its four
// check bytes leaves the register at kCrc32Residue.
constexpr uint32_t kCrc32Init = 0xFFFFFFFFu;
uint32_t Crc32Update(const uint8_t* buf, size_t len, uint32_t crc);
constexpr uint32_t kCrc32Residue = 0xDEBB20E3;
