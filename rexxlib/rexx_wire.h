// The request wire between a script and the program, as the library writes
// it: a code byte, then texts each ended by a zero byte; a reply is a text
// ended by a zero byte. The program's side reads the same format
// (script/rexx_requests.h).
#pragma once

#include <cstdint>

namespace rxtvx {

enum RequestCode : uint8_t {
  kXmodemSend = 1,
  kXmodemReceive = 2,
  kXmodem1kSend = 3,
  kXmodem1kReceive = 4,
  kYmodemSend = 5,
  kYmodemReceive = 6,
  kYmodemGSend = 7,
  kYmodemGReceive = 8,
  kZmodemSend = 9,
  kZmodemReceive = 10,
  kAsciiSend = 11,
  kAsciiReceive = 12,
  kSetDownloadPath = 13,
  kKermitSend = 16,
  kKermitReceive = 17,
  kGetCursorPosition = 18,
  kGetCharAt = 19,
  kXmodemChkSend = 22,
  kXmodemChkReceive = 23,
  kCaptureOn = 24,
  kCaptureOff = 25,
  kCisbSend = 26,
  kCisbReceive = 27,
  kDial = 28,
  kChangeOption = 29,
};

// Most names one list request carries: YMODEM and YMODEM-G, the others.
constexpr int kYmodemListLimit = 8;
constexpr int kListLimit = 100;
// Longest reply read for most requests.
constexpr int kReplyLimit = 255;

}  // namespace rxtvx
