// The receive loop over a scripted line: each read returns the next piece
// the host "sent", so every way the automatic ZMODEM start can be split
// over reads is tried. The start's bytes never reach the view, what
// followed it goes back to the line for the download, and every other
// byte is shown once, in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/messages.h"
#include "core/push_back_port.h"
#include "core/reader_pause.h"
#include "core/receive_loop.h"
#include "core/script_wait.h"
#include "core/setup_record.h"

namespace {

// A line whose reads return the given pieces one by one; an empty piece is
// a read that times out (the host paused longer than the hold-back). After
// the last piece it ends the loop.
class ScriptedLine : public SerialPort {
 public:
  ScriptedLine(std::vector<std::string> pieces, ReaderPause& pause) : pieces_(std::move(pieces)), pause_(pause) {}
  int Read(uint8_t* buf, int n, int) override {
    if (index_ >= pieces_.size()) {
      pause_.RequestStop();
      return 0;
    }
    const std::string& piece = pieces_[index_];
    const int take = std::min(n, static_cast<int>(piece.size() - offset_));
    std::memcpy(buf, piece.data() + offset_, static_cast<size_t>(take));
    offset_ += static_cast<size_t>(take);
    if (offset_ == piece.size()) {
      ++index_;
      offset_ = 0;
    }
    return take;
  }
  // Only the current piece is waiting: the next one is a later read.
  int RxCount() override {
    return index_ < pieces_.size() ? static_cast<int>(pieces_[index_].size() - offset_) : 0;
  }
  int Write(const uint8_t*, int n) override { return n; }
  void FlushInput() override {}
  void FlushOutput() override {}
  int TxCount() override { return 0; }
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  void Break(uint32_t, Clock&) override {}
  LineSettings GetLine() override { return {}; }
  void SetLine(const LineSettings&) override {}

 private:
  std::vector<std::string> pieces_;
  size_t index_ = 0;
  size_t offset_ = 0;
  ReaderPause& pause_;
};

struct Outcome {
  std::string shown;
  int zmodem_posts = 0;
  // What the download reads from the line when it takes over: bytes the
  // loop read past the start and handed back, then the rest.
  std::string handed_back;
};

// Runs the loop over `pieces`; on the ZMODEM start the "download" takes
// the line (the loop ends there).
Outcome RunOver(const std::vector<std::string>& pieces, bool auto_zmodem = true) {
  setup = SetupRecord{};
  setup.auto_zmodem = auto_zmodem ? 1 : 0;
  wait_armed = 0;
  ClearRxWindow();
  ReaderPause pause;
  ScriptedLine line(pieces, pause);
  PushBackPort port(line);
  Outcome out;
  RecordingSink sink;
  sink.on_post = [&](const RecordingSink::Message& m) {
    if (m.msg == WM_RX_DATA) {
      out.shown.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
      receive_gate().Post();
    } else if (m.msg == WM_AUTO_ZMODEM) {
      ++out.zmodem_posts;
      pause.RequestStop();
    }
  };
  InstallMessageSink(&sink);
  ManualClock clock;
  ReceiveOptions options;
  options.pause = &pause;
  options.clock = &clock;
  options.port = &port;
  receive_gate().Post();  // the view exists
  RunReceiveLoop(options);
  InstallMessageSink(nullptr);
  if (out.zmodem_posts > 0) {
    uint8_t rest[256];
    for (int got; (got = port.Read(rest, sizeof rest, 0)) > 0;)
      out.handed_back.append(reinterpret_cast<const char*>(rest), static_cast<size_t>(got));
  }
  return out;
}

TEST(HoldBack, TheStartIsNeverShownHoweverItIsSplit) {
  // What lrzsz's sz sends on its own after a prompt: "rz" CR, then its
  // first frame.
  const std::string before = "$ sz notes.txt\r\n";
  const std::string start = "rz\r";
  const std::string frame = "**\x18" "B00000000000000\r\x8a\x11";
  const std::string stream = before + start + frame;
  // Every split of the stream into two reads, and into three around the
  // start's bytes.
  std::vector<std::vector<std::string>> splits;
  for (size_t i = 1; i < stream.size(); ++i) splits.push_back({stream.substr(0, i), stream.substr(i)});
  for (size_t i = before.size() - 1; i <= before.size() + start.size(); ++i)
    for (size_t j = i + 1; j <= before.size() + start.size() + 1; ++j)
      splits.push_back({stream.substr(0, i), stream.substr(i, j - i), stream.substr(j)});
  for (const auto& pieces : splits) {
    std::string name;
    for (const auto& p : pieces) name += testing::PrintToString(p) + " | ";
    SCOPED_TRACE(name);
    const Outcome out = RunOver(pieces);
    EXPECT_EQ(out.shown, before);
    EXPECT_EQ(out.zmodem_posts, 1);
    // Whether or not it shared a read with the start, the download gets
    // the whole frame, in order.
    EXPECT_EQ(out.handed_back, frame);
  }
}

TEST(HoldBack, HeldBytesAreShownWhenTheNextReadDecides) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool auto_zmodem;
    std::string shown;
    int zmodem_posts;
  };
  const Case cases[] = {
      {"r then other text", {"editor", "s\r\n"}, true, "editors\r\n", 0},
      {"rz then other text", {"a rz", "x"}, true, "a rzx", 0},
      {"r, r, then z CR", {"r", "r", "z\r"}, true, "r", 1},
      {"rz then z", {"rz", "z\r\n"}, true, "rzz\r\n", 0},
      // The host paused longer than the hold-back: the r is shown.
      {"r, a quiet read, then z CR", {"for", "", "z\r"}, true, "for", 1},
      {"r at the very end", {"paper"}, true, "paper", 0},
      {"rz at the very end", {"a rz"}, true, "a rz", 0},
      {"without auto_zmodem nothing is held", {"a r", "z\r!"}, false, "a rz\r!", 0},
      {"a whole read of text is one hand-off", {std::string(3000, 'x') + "r", "x"}, true,
       std::string(3000, 'x') + "rx", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = RunOver(c.pieces, c.auto_zmodem);
    EXPECT_EQ(out.shown, c.shown);
    EXPECT_EQ(out.zmodem_posts, c.zmodem_posts);
  }
}

}  // namespace
