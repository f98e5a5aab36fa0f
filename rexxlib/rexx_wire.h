// The request wire between a script and the program, as the library writes
// it: a code byte (the REXX_* request codes of core/commands.h, a header of
// constants only), then texts each ended by a zero byte; a reply is a text
// ended by a zero byte. The program's side reads the same format
// (script/rexx_requests.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/commands.h"

namespace rxtvx {

// Most names one list request carries: YMODEM and YMODEM-G, the others.
constexpr int kYmodemListLimit = 8;
constexpr int kListLimit = 100;
// Longest reply read for most requests.
constexpr int kReplyLimit = 255;
// Longest text a request carries. A longer argument, or one holding a zero
// byte, is never sent: the program would keep only part of it, and the rest
// would read as requests of their own. The function answers "0" instead.
constexpr size_t kTextLimit = 255;
inline bool FitsRequest(std::string_view text) {
  return text.size() <= kTextLimit && text.find('\0') == std::string_view::npos;
}

}  // namespace rxtvx
