// ZMODEM data subpackets: the data of a frame in pieces of up to
// ZMAX_SUBPACKET bytes, each closed by one of the four end markers (ZCRCE,
// ZCRCG, ZCRCQ, ZCRCW) and its check, CRC-16, CRC-32 or CRC-32 over
// run-length encoded data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transfer/zmodem_link.h"

// One data subpacket of the current kind, written with one port write.
void ZSendData(ZLink& z, const uint8_t* buf, size_t len, uint8_t marker);

// Builds a subpacket into `out` without writing it; returns its length.
size_t ZBuildData(ZLink& z, const uint8_t* buf, size_t len, uint8_t marker, std::vector<uint8_t>& out);

// Reads one subpacket of the current kind into buf (at most max bytes).
// Returns the end marker, ZCAN, ZTIMEOUT, ZCARRIER_LOST or ZERROR; sets
// z.rx_count.
int ZReadData(ZLink& z, uint8_t* buf, int max);

