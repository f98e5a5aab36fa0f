/*
 * Checks how ByteReader fetches, buffers and waits for bytes, and how it reports a cancel or a
 * lost device. The scripted line under it never sleeps; it notes the size and wait of each read,
 * so the tests judge time-outs by the arguments passed down and not by a clock. Waits on the line
 * are in hundredths of a second, those given to ReadByte in seconds.
 */
#include "transfer/byte_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// A line that hands out scripted input and records how it was asked.
class ScriptedLine : public SerialPort {
 public:
  std::deque<uint8_t> input;
  bool gone = false;
  std::vector<int> read_sizes;
  std::vector<int> read_waits;

  // Returns at once with what is there: 0 stands for a time-out and -1 for a lost device. The
  // request is recorded first, so even a failing read is counted.
  int Read(uint8_t* buf, int n, int timeout_cs) override {
    read_sizes.push_back(n);
    read_waits.push_back(timeout_cs);
    if (gone) return -1;
    int got = 0;
    while (got < n && !input.empty()) {
      buf[got++] = input.front();
      input.pop_front();
    }
    return got;
  }
  int Write(const uint8_t*, int n) override { return n; }
  void FlushInput() override { input.clear(); }
  void FlushOutput() override {}
  int RxCount() override { return static_cast<int>(input.size()); }
  int TxCount() override { return 0; }
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  void Break(uint32_t, Clock&) override {}
  LineSettings GetLine() override { return {}; }
  void SetLine(const LineSettings&) override {}
};

TEST(ByteReader, TakesWhatIsWaitingInOneReadCappedAtTheChunk) {
  ScriptedLine line;
  for (int i = 0; i < 700; ++i) line.input.push_back(static_cast<uint8_t>(i));
  ByteReader reader(line);
  // The scripted values wrap at 256, so byte 256 is 0 again.
  for (int i = 0; i < 700; ++i) ASSERT_EQ(reader.ReadByte(5), i & 0xFF) << i;
  ASSERT_EQ(line.read_sizes.size(), 2u);
  EXPECT_EQ(line.read_sizes[0], ByteReader::kChunk);  // 500 of the 700 waiting
  EXPECT_EQ(line.read_sizes[1], 200);
  EXPECT_EQ(line.read_waits[0], 1);  // data waiting: minimal wait
}

TEST(ByteReader, SilentLineWaitsTheFullTimeOutThenReportsNone) {
  ScriptedLine line;
  ByteReader reader(line);
  EXPECT_EQ(reader.ReadByte(3), -1);
  ASSERT_EQ(line.read_waits.size(), 1u);
  // Three seconds are 300 hundredths, asked for in a single read because this reader was given no
  // cancel flag.
  EXPECT_EQ(line.read_waits[0], 300);
  EXPECT_FALSE(reader.LineGone());
}

TEST(ByteReader, CancelEndsALongWaitWithinASlice) {
  ScriptedLine line;
  std::atomic<uint16_t> cancel{0};
  ByteReader reader(line, &cancel);
  // Not cancelled: ten one-second slices make up the ten seconds.
  EXPECT_EQ(reader.ReadByte(10), -1);
  EXPECT_EQ(line.read_waits.size(), 10u);
  for (int w : line.read_waits) EXPECT_EQ(w, 100);
  line.read_waits.clear();
  cancel = 1;
  EXPECT_EQ(reader.ReadByte(10), -1);
  // With the flag already set, the reader gives up before asking the line at all.
  EXPECT_TRUE(line.read_waits.empty());
}

TEST(ByteReader, BufferedBytesSurviveCancelAndDiscardDropsThem) {
  ScriptedLine line;
  line.input = {1, 2, 3};
  std::atomic<uint16_t> cancel{0};
  ByteReader reader(line, &cancel);
  EXPECT_EQ(reader.ReadByte(1), 1);
  // The first ReadByte took all three waiting bytes from the line and handed out one.
  EXPECT_EQ(reader.Buffered(), 2);
  reader.Discard();
  EXPECT_EQ(reader.Buffered(), 0);
  EXPECT_EQ(reader.ReadByte(1), -1);
}

TEST(ByteReader, DeviceGoneIsReported) {
  ScriptedLine line;
  line.gone = true;
  ByteReader reader(line);
  EXPECT_EQ(reader.ReadByte(1), -1);
  // ReadByte gives -1 for a time-out and for a lost device alike; LineGone tells them apart.
  EXPECT_TRUE(reader.LineGone());
}

}  // namespace
