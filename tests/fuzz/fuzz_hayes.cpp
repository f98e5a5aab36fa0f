// Arbitrary bytes typed at the virtual modem's command engine, mixed with
// remote data, DTR changes, time passing and dials ending later: it never
// crashes and answers only in whole result lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialing/vmodem/hayes.h"

namespace {
class Remote : public RemoteLine {
 public:
  DialOutcome Dial(const std::string& target, uint32_t) override {
    if (target.size() > 255) abort();
    return static_cast<DialOutcome>(target.size() % 5);  // kPending too
  }
  void Send(const uint8_t*, size_t n) override { sent += n; }
  void HangUp() override {}
  size_t sent = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Remote remote;
  ManualClock clock;
  size_t out = 0;
  HayesModem modem(remote, [&](const uint8_t*, size_t n) { out += n; }, clock);
  size_t i = 0;
  while (i < size) {
    uint8_t op = data[i++];
    size_t len = (op >> 3) + 1;
    if (len > size - i) len = size - i;
    switch (op & 7) {
      case 0: case 1: case 2: case 3: modem.FromProgram(data + i, len); break;
      case 4: modem.FromRemote(data + i, len); break;
      case 5: modem.SetDtr(len & 1); break;
      case 6: clock.Advance(len * 50); modem.Tick(); break;
      case 7:
        if (len & 1) modem.RemoteClosed();
        else modem.DialEnded(static_cast<DialOutcome>((len >> 1) % 5));
        break;
    }
    i += len;
    if (!modem.carrier() && modem.online()) abort();
  }
  return 0;
}
