// ZMODEM headers: hex, binary (CRC-16), binary-32 and binary-32 with
// run-length encoding, of fixed or variable length; building, sending and
// the search for the next header in what the peer sends.
#pragma once

#include <cstdint>
#include <vector>

#include "transfer/zmodem_link.h"

// Puts a position into four header bytes, least significant first.
void ZStorePosition(uint8_t hdr[4], uint32_t pos);
uint32_t ZHeaderPosition(const uint8_t hdr[4]);

// Headers of `len` data bytes (4 for every frame we send). The hex kind
// checks with CRC-16; binary headers use z.send_crc.
void ZSendHexHeader(ZLink& z, int len, int type, const uint8_t* data);
void ZSendBinaryHeader(ZLink& z, int len, int type, const uint8_t* data);
// A four-byte header carrying a position (or count), hex or binary.
void ZSendHexPosition(ZLink& z, int type, uint32_t pos);
void ZSendBinaryPosition(ZLink& z, int type, uint32_t pos);

// Builds a header without writing it (the senders above and the tests use
// these).
std::vector<uint8_t> ZBuildHexHeader(ZLink& z, int len, int type, const uint8_t* data);
std::vector<uint8_t> ZBuildBinaryHeader(ZLink& z, int len, int type, const uint8_t* data);

// Finds and reads the next header into hdr (ZMAX_HEADER_DATA bytes).
// Returns its type, ZCAN, or a negative code.
int ZReadHeader(ZLink& z, uint8_t hdr[ZMAX_HEADER_DATA]);
