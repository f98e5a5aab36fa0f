/*
 * Saves a port's line, flow and break settings on construction, applies the transfer's own, and
 * restores them on destruction; a second guard brackets a reader's suspension likewise.
 */
#include "transfer/line_mode.h"

#include "core/reader_pause.h"

// Only bit 1 counts: 3 turns the first flag on, 1 leaves both off.
FlowControl TransferFlow(uint8_t flow_control) { return {(flow_control & 2) != 0, false}; }

TransferLineMode::TransferLineMode(SerialPort& port, uint8_t flow_control)
    : TransferLineMode(port, TransferFlow(flow_control)) {}

TransferLineMode::TransferLineMode(SerialPort& port, const FlowControl& flow)
    : port_(port), kept_(port.GetLine()), kept_flow_(port.GetFlow()), kept_ignore_break_(port.GetIgnoreBreak()) {
  // Starting from the kept copy carries over the fields not overwritten below.
  LineSettings line = kept_;
  line.data_bits = 8;
  line.parity = 'N';
  line.stop_bits = 1;
  if (!(line == kept_)) port_.SetLine(line);
  if (!(flow == kept_flow_)) port_.SetFlow(flow);
  if (!kept_ignore_break_) port_.SetIgnoreBreak(true);
}

TransferLineMode::~TransferLineMode() {
  // Compares with the port's present state, so changes made during the transfer are undone too.
  if (!(port_.GetLine() == kept_)) port_.SetLine(kept_);
  if (!(port_.GetFlow() == kept_flow_)) port_.SetFlow(kept_flow_);
  if (port_.GetIgnoreBreak() != kept_ignore_break_) port_.SetIgnoreBreak(kept_ignore_break_);
}

ReceivePauseGuard::ReceivePauseGuard(ReaderPause& pause) : pause_(pause) { pause_.Suspend(); }
ReceivePauseGuard::~ReceivePauseGuard() { pause_.Resume(); }
