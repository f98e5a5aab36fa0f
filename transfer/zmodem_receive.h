// ZMODEM receiver: downloads the files a remote sender offers into the
// download directory, with crash recovery (a file that exists already is
// continued from its length when zmodem_recovery is set). Also the session
// set-up shared with the sender.
#pragma once

#include <cstdint>

#include "transfer/line_mode.h"
#include "transfer/link.h"
#include "transfer/zmodem_frames.h"

// Session settings for a receive or send: time-outs, garbage window,
// variable headers off, check kinds back to CRC-16, status and cancel
// hooked to the transfer link.
void ZmodemSessionInit(ZLink& z, TransferLink& link);

// The line form by flow control: 3 hardware handshake, 2 XON/XOFF only,
// 1 none.
int ZmodemLineForm(uint8_t flow_control);

// The handshake of a line form: RTS/CTS for form 3, automatic XON/XOFF for
// form 2 (ZMODEM escapes those two bytes, so they never occur as data), none
// for form 1. (Form 1's output-only CTS handshake has no Linux equivalent:
// CRTSCTS works both ways and would stall a cable without CTS.)
FlowControl ZmodemFlow(int form);

// The transfer line mode of a ZMODEM session: 8-N-1 at the current rate and
// the form's handshake while it lives; the kept settings are written back
// when it ends.
class ZmodemLineMode {
 public:
  ZmodemLineMode(BytePort& port, int form) : mode_(port, ZmodemFlow(form)), form_(form) {}
  int form() const { return form_; }

 private:
  TransferLineMode mode_;
  int form_;
};

// Free bytes where downloads go, or -1 when unknown.
int64_t FreeDiskSpace(TransferLink& link);

// A break of 300 ms where the port can send one.
void ZSendBreak(ZLink& z);

// Receives files until the sender finishes. Returns the number of files
// received completely. The receive thread must already be suspended.
TransferResult ZmodemReceive(TransferLink& link, ZmodemMemory& memory = zmodem_memory);

// The local name for a sender's file name and the rest of its file
// information: the last path component kept whole and made safe (no
// directories, no "." or "..", no control characters).
std::string ZmodemLocalName(std::string_view sent_name, bool has_fields);
