// The guards a transfer runs under: the transfer line mode and the
// suspended receive thread, both undone on every way out.
#pragma once

#include <cstdint>

#include "core/serial_port.h"

class ReaderPause;

// The transfer line mode: 8-N-1 at the current rate while it lives, the kept
// settings written back when it ends. The handshake follows `flow`: by
// default RTS/CTS when the setup's flow_control has its hardware bit and
// never automatic XON/XOFF, which would swallow data bytes 0x11 and 0x13.
// Break conditions are ignored by the driver meanwhile (its fast receive
// path); the kept setting comes back too.
class TransferLineMode {
 public:
  explicit TransferLineMode(SerialPort& port, uint8_t flow_control = 0);
  TransferLineMode(SerialPort& port, const FlowControl& flow);
  ~TransferLineMode();
  TransferLineMode(const TransferLineMode&) = delete;
  TransferLineMode& operator=(const TransferLineMode&) = delete;

 private:
  SerialPort& port_;
  LineSettings kept_;
  FlowControl kept_flow_;
  bool kept_ignore_break_;
};

// The handshake of the XMODEM/YMODEM transfer line mode for a flow_control
// setting.
FlowControl TransferFlow(uint8_t flow_control);

// Suspends a reader for its lifetime (resumed on every way out).
class ReceivePauseGuard {
 public:
  explicit ReceivePauseGuard(ReaderPause& pause);
  ~ReceivePauseGuard();
  ReceivePauseGuard(const ReceivePauseGuard&) = delete;
  ReceivePauseGuard& operator=(const ReceivePauseGuard&) = delete;

 private:
  ReaderPause& pause_;
};
