// A SerialPort without data whose modem lines behave as a real adapter's
// (reporting) or a pty's (reporting nothing); DTR and RTS changes are
// written into a list of events.
#pragma once

#include <string>
#include <vector>

#include "core/modem_lines.h"
#include "core/serial_port.h"

namespace testkit {

class LinePort : public SerialPort {
 public:
  explicit LinePort(std::vector<std::string>& events) : events_(events) {}
  int Read(uint8_t*, int, int) override { return 0; }
  int Write(const uint8_t*, int n) override { return n; }
  void FlushInput() override {}
  void FlushOutput() override {}
  int RxCount() override { return 0; }
  int TxCount() override { return 0; }
  bool Carrier() override { return true; }
  void SetDtr(bool on) override {
    events_.push_back(on ? "dtr 1" : "dtr 0");
    Set(kLineDtr, on);
  }
  void SetRts(bool on) override {
    events_.push_back(on ? "rts 1" : "rts 0");
    Set(kLineRts, on);
  }
  void Break(uint32_t, Clock&) override {}
  ModemLines GetModemLines() override { return reports ? lines : ModemLines{}; }
  LineSettings GetLine() override { return {}; }
  void SetLine(const LineSettings&) override {}
  void Set(unsigned line, bool on) { lines.on = on ? (lines.on | line) : (lines.on & ~line); }

  bool reports = true;
  ModemLines lines{kAllModemLines, kLineDtr | kLineRts | kLineCts | kLineDsr};

 private:
  std::vector<std::string>& events_;
};

}  // namespace testkit
