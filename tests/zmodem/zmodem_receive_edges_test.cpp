// The receiver's start and end against a scripted line on a manual clock:
// how long it drops the sender's start-up bytes before its first ZRINIT,
// and what its closing exchange hands back to the line for the terminal or
// leaves on the device.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/push_back_port.h"
#include "transfer/file_store.h"
#include "transfer/progress.h"
#include "transfer/stats.h"
#include "transfer/zmodem_headers.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

namespace {

// Bytes that arrive at given times of a ManualClock; a read that waits
// moves the clock to the next arrival or by its whole time-out.
class ScriptedLine : public SerialPort {
 public:
  explicit ScriptedLine(ManualClock& clock) : clock_(clock) {}
  void Arrive(uint64_t at_ms, std::string bytes) { arrivals_.push_back({at_ms, std::move(bytes)}); }

  int Read(uint8_t* buf, int n, int timeout_cs) override {
    if (Due() == 0) {
      uint64_t limit = clock_.NowMs() + static_cast<uint64_t>(timeout_cs) * 10;
      if (next_ < arrivals_.size() && arrivals_[next_].first <= limit)
        clock_.Advance(arrivals_[next_].first - clock_.NowMs());
      else
        clock_.Advance(limit - clock_.NowMs());
    }
    Due();
    int got = 0;
    while (got < n && !ready_.empty()) {
      buf[got++] = static_cast<uint8_t>(ready_.front());
      ready_.erase(ready_.begin());
    }
    return got;
  }
  int Write(const uint8_t* buf, int n) override {
    if (first_write_ms_ < 0) first_write_ms_ = static_cast<int64_t>(clock_.NowMs());
    written_.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    return n;
  }
  void FlushInput() override { ready_.clear(); }
  void FlushOutput() override {}
  int RxCount() override { return static_cast<int>(Due()); }
  int TxCount() override { return 0; }
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  void Break(uint32_t, Clock&) override {}
  LineSettings GetLine() override { return {}; }
  void SetLine(const LineSettings&) override {}

  int64_t first_write_ms() const { return first_write_ms_; }
  const std::string& written() const { return written_; }

 private:
  // Moves what has arrived by now into ready_; returns its size.
  size_t Due() {
    while (next_ < arrivals_.size() && arrivals_[next_].first <= clock_.NowMs()) ready_ += arrivals_[next_++].second;
    return ready_.size();
  }

  ManualClock& clock_;
  std::vector<std::pair<uint64_t, std::string>> arrivals_;
  size_t next_ = 0;
  std::string ready_;
  std::string written_;
  int64_t first_write_ms_ = -1;
};

// A hex header as a sender puts it on the line.
std::string HexHeader(int type) {
  ManualClock clock;
  ScriptedLine line(clock);
  ZmodemMemory memory;
  ZLink z(line, clock, memory);
  ZSendHexPosition(z, type, 0);
  z.Flush();
  return line.written();
}

// Runs the receiver to its end over `line` (seen through a push-back port).
void Receive(ManualClock& clock, PushBackPort& port) {
  MemoryFileStore files;
  TransferStats stats;
  TransferProgress progress(stats, clock, 115200);
  TransferSettings settings;
  settings.download_directory = "/down/";
  std::atomic<uint16_t> cancel{0};
  TransferLink link{port, clock, files, progress, settings, &cancel};
  ZmodemMemory memory;
  ZmodemReceive(link, memory);
}

TEST(ZmodemReceiveStart, FirstAnswerComesOnceTheStartHasSettled) {
  const std::string start = std::string("rz\r") + HexHeader(ZRQINIT);
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, std::string>> arrivals;
    int64_t earliest_ms, latest_ms;
  };
  std::vector<std::pair<uint64_t, std::string>> chatter;
  for (uint64_t t = 0; t < 3000; t += 20) chatter.push_back({t, "x"});
  const Case cases[] = {
      {"silent line", {}, 50, 55},
      {"a whole ZRQINIT: answered at the next poll", {{0, start}}, 5, 10},
      {"a whole ZRQINIT, then another", {{0, start}, {3, start}}, 8, 15},
      {"start-up bytes cut inside the header until 30 ms", {{0, start.substr(0, 10)}, {30, start.substr(10)}}, 35, 40},
      {"the header's end held back until 30 ms", {{0, start.substr(0, start.size() - 2)}, {30, start.substr(start.size() - 2)}}, 35, 40},
      {"start-up bytes, then other text", {{0, start}, {3, "junk"}}, 55, 60},
      {"a line that never goes quiet", chatter, 950, 1000},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    ScriptedLine line(clock);
    for (const auto& [at, bytes] : c.arrivals) line.Arrive(at, bytes);
    PushBackPort port(line);
    Receive(clock, port);
    EXPECT_GE(line.first_write_ms(), c.earliest_ms) << c.name;
    EXPECT_LE(line.first_write_ms(), c.latest_ms) << c.name;
    EXPECT_EQ(line.written().rfind(HexHeader(ZRINIT).substr(0, 6), 0), 0u) << c.name << ": first answer is a ZRINIT";
  }
}

TEST(ZmodemReceiveEnd, WhatFollowsTheSessionReachesTheNextReader) {
  const std::string zfin = HexHeader(ZFIN);
  const std::string next_session = std::string("rz\r") + HexHeader(ZRQINIT);
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, std::string>> after_zfin;  // ms after the sender's ZFIN
    std::string handed_back;  // what the terminal reads next
    // What of it was never taken from the device (a REXX script reads the
    // device itself, without the port's held bytes).
    std::string left_on_line;
  };
  const Case cases[] = {
      {"answer, then the next sz", {{50, "OO"}, {60, next_session}}, next_session, next_session},
      {"answer and next sz in one read", {{50, "OO" + next_session}}, next_session, next_session},
      {"answer lost, next sz at once", {{50, next_session}}, next_session, ""},
      {"shell text after the answer", {{50, "OO$ "}}, "$ ", "$ "},
      {"sender asks again, then answers", {{50, zfin}, {200, "OO"}}, "", ""},
      {"sender gone", {}, "", ""},
      {"answer lost, host text begins with O", {{50, "OK-DONE\r\n"}}, "OK-DONE\r\n", "-DONE\r\n"},
      {"answer lost, an O inside the host's text", {{50, "DL-DONE\r\n"}}, "DL-DONE\r\n", "E\r\n"},
      {"answer lost, a lone O", {{50, "O"}}, "O", ""},
      {"answer, then host text beginning with O", {{50, "OO"}, {60, "OK"}}, "OK", "OK"},
      {"answer and host text beginning with O in one read", {{50, "OOOK"}}, "OK", "OK"},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    ScriptedLine line(clock);
    line.Arrive(200, zfin);
    for (const auto& [after, bytes] : c.after_zfin) line.Arrive(200 + after, bytes);
    PushBackPort port(line);
    Receive(clock, port);
    // What the next reader (the receive thread) gets: the held bytes, then
    // what is still on the device.
    auto drain = [](SerialPort& from) {
      std::string read;
      uint8_t buf[256];
      for (int n; (n = from.Read(buf, sizeof buf, 100)) > 0;) read.append(reinterpret_cast<char*>(buf), n);
      return read;
    };
    std::string left_on_line = drain(line);
    std::string held = drain(port);
    EXPECT_EQ(held + left_on_line, c.handed_back) << c.name;
    EXPECT_EQ(left_on_line, c.left_on_line) << c.name;
  }
}

// A peer that has left ZMODEM and sends a "C" every three seconds (rz
// after it gave up waiting) keeps every single read short of its time-out:
// the first exchange still ends within the minute, in either direction,
// with the reason shown.
TEST(ZmodemHandshake, EndsWithinAMinuteWhenThePeerOnlySendsC) {
  for (TransferDirection direction : {Upload, Download}) {
    SCOPED_TRACE(direction == Upload ? "upload" : "download");
    ManualClock clock;
    ScriptedLine line(clock);
    for (uint64_t t = 1000; t < 600000; t += 3000) line.Arrive(t, "C");
    PushBackPort port(line);
    MemoryFileStore files;
    files.Put("/up/a.bin", std::string(5000, 'a'));
    TransferStats stats;
    TransferProgress progress(stats, clock, 115200);
    TransferSettings settings;
    settings.download_directory = "/down/";
    std::atomic<uint16_t> cancel{0};
    TransferLink link{port, clock, files, progress, settings, &cancel};
    ZmodemMemory memory;
    TransferResult result =
        direction == Upload ? ZmodemSend(link, {"/up/a.bin"}, memory) : ZmodemReceive(link, memory);
    EXPECT_EQ(result, 0);
    // The minute, the two seconds the reason stays shown, and the reads'
    // rounding.
    EXPECT_LE(clock.NowMs(), kHandshakeLimitMs + kNoAnswerShownMs + 1000);
    EXPECT_GE(clock.NowMs(), kHandshakeLimitMs);
    EXPECT_EQ(stats.Get(StatField::Status), NoAnswerText(direction));
  }
}

}  // namespace
