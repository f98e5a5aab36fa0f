// The CRC-16 shared by the XMODEM, YMODEM and ZMODEM engines.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR),
// a byte at a time from a table. Pass the previous result to continue.
uint16_t Crc16Update(const uint8_t* buf, size_t len, uint16_t crc = 0);
