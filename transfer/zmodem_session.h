// ZMODEM session pieces the receiver and the sender share: the session's
// settings on the link, the line mode by flow control, cancelling, purging
// the input, and the attention sequence with its break.
#pragma once

#include <cstdint>
#include <string_view>

#include "transfer/line_mode.h"
#include "transfer/link.h"
#include "transfer/zmodem_link.h"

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
  ZmodemLineMode(SerialPort& port, int form) : mode_(port, ZmodemFlow(form)), form_(form) {}
  int form() const { return form_; }

 private:
  TransferLineMode mode_;
  int form_;
};

// A break of 300 ms where the port can send one.
void ZSendBreak(ZLink& z);

// Sends the attention sequence a sender gave in its ZSINIT: bytes as they
// are, 0xDE a pause of one second, 0xDD a break.
void ZSendAttention(ZLink& z, std::string_view attention);

// Flushes the driver's input and the read buffer.
void ZPurgeInput(ZLink& z);
// Ten CAN then ten backspaces; empties the read buffer.
void ZCancel(ZLink& z);
