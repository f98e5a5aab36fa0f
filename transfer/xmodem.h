// XMODEM with checksum, CRC-16 and 1K blocks: one file per transfer. The
// frame builder is shared with YMODEM.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/link.h"

// Control bytes on the wire.
constexpr uint8_t kSOH = 0x01;  // 128-byte block follows
constexpr uint8_t kSTX = 0x02;  // 1,024-byte block follows
constexpr uint8_t kEOT = 0x04;  // end of file
constexpr uint8_t kACK = 0x06;
constexpr uint8_t kBS = 0x08;   // follows CANs so a remote shell's line editor drops them
constexpr uint8_t kNAK = 0x15;
constexpr uint8_t kCAN = 0x18;
constexpr uint8_t kStartCrc = 'C';
constexpr uint8_t kStartG = 'G';

// The block check: CRC-16 or the one-byte arithmetic checksum.
enum class XmodemCheck : uint8_t { kCrc, kChecksum };

// Largest frame: header, number, complement, 1,024 data bytes, two CRC bytes.
constexpr int kMaxXmodemFrame = 1030;

// Abort sequences: six CAN and six BS, or three of each.
void SendLongAbort(SerialPort& port);
void SendShortAbort(SerialPort& port);

// Receivers commonly flush their input right after sending a start
// character; a short pause before the first frame keeps it from being
// flushed with it when the line answers faster than a modem would.
constexpr uint32_t kStartSettleMs = 50;

// Writes one frame (header, number, complement, data, check) into `frame`
// and returns its length: block size + 4 (checksum) or + 5 (CRC).
// `data` holds block_size bytes.
int BuildXmodemFrame(const uint8_t* data, uint8_t* frame, XmodemCheck check, int block_size, uint8_t block_number);

// A received frame as read after its header byte (SOH or STX): block
// number, its complement, block_size data bytes, then the check (two CRC-16
// bytes, high first, or the one-byte arithmetic sum).
struct XmodemBlock {
  uint8_t number;
  bool number_ok;  // the complement matches the number
  bool check_ok;   // the data agree with the check
  const uint8_t* data;
};
XmodemBlock DecodeXmodemBlock(const uint8_t* body, int block_size, bool crc);

// Receives one file into `path`. Block size 128 or 1,024. The caller has
// suspended the receive thread and set the line
// mode. Returns 1 when the file is complete, 0 otherwise.
TransferResult XmodemReceive(TransferLink& link, const std::string& path, int block_size, XmodemCheck check);

// Sends one file. The receiver's start character decides checksum or CRC
// whatever was asked for.
TransferResult XmodemSend(TransferLink& link, const std::string& path, int block_size, XmodemCheck check);

// Fills the engine columns of XmodemChecksum, XmodemCrc and Xmodem1K.
void RegisterXmodemEngines();
