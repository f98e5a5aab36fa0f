// ByteReader: the byte-at-a-time reader of the packet protocols that take
// one character per call (Kermit, CompuServe B). It asks the line for
// everything already waiting (up to 500 bytes) with a minimal wait and only
// blocks with the caller's full time-out when nothing is there, so a byte
// costs a buffer step, not a system call.
//
// Bytes that arrived before the engine started (the text after an automatic
// start sequence) are pushed back onto the line by the receive thread
// (SerialPort::PushBack) and come out of the first reads here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "core/serial_port.h"

class ByteReader {
 public:
  static constexpr int kChunk = 500;

  // cancel (may be null) is polled between one-second waits, so a cancelled
  // transfer does not sit out a long time-out.
  explicit ByteReader(SerialPort& port, const std::atomic<uint16_t>* cancel = nullptr)
      : port_(port), cancel_(cancel) {}

  // The next received byte (0..255); -1 when none came within `seconds`,
  // on cancel, or when the line is gone (see LineGone()).
  int ReadByte(int seconds);
  // Same, with the wait in hundredths of a second.
  int ReadByteCs(int timeout_cs);

  // Bytes read from the line and not yet returned.
  int Buffered() const { return end_ - pos_; }
  // Drops what is buffered (a resynchronisation discards stale input).
  void Discard() { pos_ = end_ = 0; }
  // Gives what is buffered back to the line (SerialPort::PushBack): bytes
  // read past the engine's end belong to the next reader, the terminal.
  void HandBack() {
    if (end_ > pos_) port_.PushBack(buf_ + pos_, end_ - pos_);
    pos_ = end_ = 0;
  }
  // From now on the cancel flag is no longer heard and every read ends by
  // `deadline`: the parting exchange after a cancel reads on, but never for
  // longer than that, whatever the remote sends.
  void ReadOnUntil(std::chrono::steady_clock::time_point deadline) {
    cancel_ = nullptr;
    deadline_ = deadline;
  }

  // True once a read reported the device gone (hang-up, closed port).
  bool LineGone() const { return gone_; }

 private:
  bool Fill(int timeout_cs);
  // `timeout_cs` cut to the hundredths of a second left before the deadline
  // (which must be set).
  int WithinDeadline(int timeout_cs) const;

  SerialPort& port_;
  const std::atomic<uint16_t>* cancel_;
  uint8_t buf_[kChunk];
  int pos_ = 0;
  int end_ = 0;
  bool gone_ = false;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};
