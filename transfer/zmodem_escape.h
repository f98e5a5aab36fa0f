// ZMODEM escaping: ZDLE encoding of what we send (plain, or every control
// byte in escape-all mode), decoding of what we read with its end markers
// and cancel detection, and the run-length encoding of ZRle32 subpackets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer/zmodem_link.h"

// How a received byte is taken outside an escape: 0 data, 1 ZDLE, 2 dropped
// (flow control always; every control byte in escape-all mode). The
// subpacket reader's fast path classifies bytes by it.
struct ZReceiveTables {
  uint8_t plain[256];
  uint8_t all[256];
  constexpr ZReceiveTables() : plain(), all() {
    for (int c = 0; c < 256; ++c) {
      if (c & 0x60) continue;
      all[c] = 2;
      if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80)) plain[c] = 2;
    }
    plain[ZDLE] = all[ZDLE] = 1;
  }
};
inline constexpr ZReceiveTables kZReceive;

// Run-length encoding of subpackets of kind ZRle32. Returns the encoded
// length; `out` needs room for 2 * n + 2 bytes.
size_t ZRleEncode(const uint8_t* in, size_t n, uint8_t* out);

// Decoded data byte (0..255), an end marker as kGotMarker | marker, kGotCan
// for five CANs, ZTIMEOUT, ZCARRIER_LOST or ZERROR (bad escape).
constexpr int kGotMarker = 0x100;
constexpr int kGotCan = 0x200;
int ZReadDataByte(ZLink& z);

// Encodes one byte into `out` with the link's escaping; returns the count.
size_t ZEncodeByte(ZLink& z, uint8_t c, uint8_t* out);
// Bulk ZDLE encoding; returns the count written to out (2 * n at most).
size_t ZEncodeBytes(ZLink& z, const uint8_t* in, size_t n, uint8_t* out);
// ZDLE-encodes and writes one byte.
void ZSendByte(ZLink& z, uint8_t c);
