// The request wire between a script and the program, as the library writes
// it: a code byte (the REXX_* request codes of core/commands.h, a header of
// constants only), then texts each ended by a zero byte; a reply is a text
// ended by a zero byte. The program's side reads the same format
// (script/rexx_requests.h).
#pragma once

#include "core/commands.h"

namespace rxtvx {

// Most names one list request carries: YMODEM and YMODEM-G, the others.
constexpr int kYmodemListLimit = 8;
constexpr int kListLimit = 100;
// Longest reply read for most requests.
constexpr int kReplyLimit = 255;

}  // namespace rxtvx
