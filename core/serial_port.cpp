/*
 * Switches a line to 8-N-1 and back.
 */
#include "core/serial_port.h"

void SerialPort::SetBinaryMode(bool on) {
  // Off without a prior on changes nothing.
  if (on) {
    if (binary_) return;
    saved_line_ = GetLine();
    binary_ = true;
    SetLine(LineSettings{saved_line_.baud, 'N', 8, 1});
  } else if (binary_) {
    binary_ = false;
    SetLine(saved_line_);
  }
}
