/*
 * Checks that a line tap counts bytes at all times but keeps records only while someone listens,
 * that its history is bounded by size and loses the oldest records first, and that several threads
 * can record while another visits. The first three tests drive a LineTap of their own. The last
 * goes through the program-wide port and tap over a pseudo-terminal: a peer thread writes on the
 * master side, the test reads through the port, and the tap's records are then compared with what
 * was written and when.
 */
#include "core/line_tap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "core/port.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

namespace {

// Copies the records out through Visit, oldest first, so that a test can examine them after the
// tap has changed. The callback returns true to be given the next record.
std::vector<TapRecord> Held(const LineTap& tap) {
  std::vector<TapRecord> out;
  tap.Visit(tap.first_seq(), tap.last_seq(), [&](const TapRecord& r) {
    out.push_back(r);
    return true;
  });
  return out;
}

// Glues the data of one kind together, so the comparison holds however the bytes were split into
// records.
std::string Joined(const std::vector<TapRecord>& records, TapKind kind) {
  std::string s;
  for (const TapRecord& r : records)
    if (r.kind == kind) s += r.data;
  return s;
}

// Uses the steady clock because the result is compared with the mono_ns of records; a wall clock
// could be set between the two readings.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TEST(LineTap, CountsAlwaysAndKeepsRecordsOnlyWhileListened) {
  LineTap tap;
  // Received and Sent hand back the length they are given, so the result of a read or write can
  // pass straight through. Zero and -1 come back as well but add nothing: the counter stays at 3.
  EXPECT_EQ(tap.Received("abc", 3), 3);
  EXPECT_EQ(tap.Sent("xy", 2), 2);
  EXPECT_EQ(tap.Received("zz", 0), 0);
  EXPECT_EQ(tap.Received("zz", -1), -1);
  EXPECT_EQ(tap.received(), 3u);
  EXPECT_EQ(tap.sent(), 2u);
  EXPECT_TRUE(Held(tap).empty());

  tap.Listen(true);
  tap.Received("ab", 2);
  tap.Event("carrier up");
  tap.Sent("c", 1);
  std::vector<TapRecord> held = Held(tap);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].kind, TapKind::kReceived);
  EXPECT_EQ(held[0].data, "ab");
  EXPECT_EQ(held[1].kind, TapKind::kEvent);
  EXPECT_EQ(held[1].data, "carrier up");
  EXPECT_EQ(held[2].kind, TapKind::kSent);
  // The event between the two takes a sequence number of its own, hence 2 and not 1.
  EXPECT_EQ(held[2].seq, held[0].seq + 2);
  EXPECT_LE(held[0].mono_ns, held[2].mono_ns);
  // 3 + 2 bytes received and 2 + 1 sent; the text of the event counts for neither.
  EXPECT_EQ(tap.received(), 5u);
  EXPECT_EQ(tap.sent(), 3u);

  tap.ResetCounters();
  EXPECT_EQ(tap.received(), 0u);
  EXPECT_EQ(tap.sent(), 0u);
  EXPECT_EQ(Held(tap).size(), 3u);  // the history stays

  tap.Opened("/dev/ttyUSB0");
  EXPECT_EQ(Held(tap).back().data, "opened /dev/ttyUSB0");

  // The last listener gone: nothing kept, sequence numbers go on.
  const uint64_t last = tap.last_seq();
  tap.Listen(false);
  EXPECT_TRUE(Held(tap).empty());
  tap.Received("q", 1);
  EXPECT_TRUE(Held(tap).empty());
  tap.Listen(true);
  tap.Received("r", 1);
  ASSERT_EQ(Held(tap).size(), 1u);
  // Numbers are not used again after a pause in listening, so a reader that remembers the last one
  // it saw cannot take a new record for an old one.
  EXPECT_GT(Held(tap)[0].seq, last);
}

TEST(LineTap, HistoryIsBoundedOldestFirst) {
  LineTap tap;
  tap.Listen(true);
  tap.SetLimit(1);  // raised to the least bound, 64 KiB
  EXPECT_EQ(tap.limit(), size_t{64} << 10);
  const std::string block(1000, 'x');
  // 200 records of 1000 bytes are 200000 bytes against a bound of 65536, so most of them have to
  // go.
  for (int i = 0; i < 200; ++i) tap.Received(block.data(), static_cast<int>(block.size()));
  std::vector<TapRecord> held = Held(tap);
  size_t bytes = 0;
  // Each record is charged an overhead besides its data, as the bound covers both.
  for (const TapRecord& r : held) bytes += r.data.size() + LineTap::kRecordOverhead;
  EXPECT_LE(bytes, tap.limit());
  // The lower bound catches trimming that drops more than it needs to; two records of slack are
  // allowed.
  EXPECT_GT(bytes, tap.limit() - 2 * (block.size() + LineTap::kRecordOverhead));
  EXPECT_EQ(held.back().seq, tap.last_seq());
  EXPECT_EQ(held.front().seq, tap.first_seq());
  // Records leave only at the old end, so the ones kept have consecutive numbers.
  EXPECT_EQ(held.back().seq - held.front().seq + 1, held.size());
  EXPECT_EQ(tap.received(), 200000u);  // counters are not bounded
}

TEST(LineTap, ThreadsRecordWithoutLosingOrMixing) {
  LineTap tap;
  // No limit is set here: all 8000 small records have to fit the default bound for the count below
  // to hold.
  tap.Listen(true);
  std::atomic<bool> stop{false};
  // A reader (the UI) visits all the time.
  std::thread ui([&] {
    while (!stop) {
      tap.Visit(tap.first_seq(), tap.last_seq(), [](const TapRecord& r) { return !r.data.empty(); });
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      // Letter and length belong together: thread 2 writes "ccc". A record mixed from two threads
      // would break that pairing in the check below.
      const std::string piece(static_cast<size_t>(t + 1), static_cast<char>('a' + t));
      for (int i = 0; i < 2000; ++i) {
        if (t % 2) tap.Sent(piece.data(), static_cast<int>(piece.size()));
        else tap.Received(piece.data(), static_cast<int>(piece.size()));
      }
    });
  }
  for (std::thread& w : writers) w.join();
  // Stopped only after the writers are done, so that visits overlap with the whole of the
  // recording.
  stop = true;
  ui.join();
  std::vector<TapRecord> held = Held(tap);
  ASSERT_EQ(held.size(), 8000u);
  for (size_t i = 0; i < held.size(); ++i) {
    ASSERT_EQ(held[i].seq, held[0].seq + i);
    const char c = held[i].data[0];
    ASSERT_EQ(held[i].data, std::string(static_cast<size_t>(c - 'a' + 1), c));
  }
  // Threads 0 and 2 receive pieces of 1 and 3 bytes, 8000 in all; threads 1 and 3 send 2 and 4
  // bytes, 12000 in all.
  EXPECT_EQ(tap.received(), 2000u * (1 + 3));
  EXPECT_EQ(tap.sent(), 2000u * (2 + 4));
}

// The program's port on a pty: the far end writes known bytes with known
// gaps; the tap holds each read in order with a time close to the write.
class ProgramPortTap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    setup = SetupRecord{};
    const std::string& p = pty.slave_path();
    // The setup holds the device without its "/dev/": "/dev/pts/5" is stored as "pts/5". A path
    // elsewhere is stored whole.
    SetFieldText(setup.device, p.rfind("/dev/", 0) == 0 ? p.substr(5) : p);
    setup.baud = 9600;
    setup.data_bits = 8;
    setup.parity = 'N';
    setup.stop_bits = 1;
    InstallMessageSink(&sink);
    PortOpenError why;
    ASSERT_TRUE(ProgramPort().Open(&why)) << why.text;
    ProgramLineTap().Listen(true);
  }
  void TearDown() override {
    ProgramLineTap().Listen(false);
    ProgramPort().Close();
    // The sink is a member of the fixture and must not stay installed once that is destroyed.
    InstallMessageSink(nullptr);
  }
  testkit::PtyPair pty;
  RecordingSink sink;
};

TEST_F(ProgramPortTap, EveryByteInOrderWithTimesOfTheWrites) {
  LineTap& tap = ProgramLineTap();
  EXPECT_EQ(tap.received(), 0u);  // opening started the counters again
  const uint64_t start = tap.last_seq();
  // Control bytes, a NUL and 0xFF have to pass unchanged. The explicit length 4 keeps the third
  // chunk from ending at its NUL.
  const std::vector<std::string> chunks = {"AB", "\x1b[6n", std::string("\0\xff\r\n", 4), "tail"};
  std::vector<int64_t> written(chunks.size());
  std::atomic<size_t> read_so_far{0};
  // The far end: each chunk once everything before it was read, then a
  // known pause, so that every chunk is a read of its own.
  std::thread peer([&] {
    size_t before = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (read_so_far.load() < before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      std::this_thread::sleep_for(100ms);  // the gap under test, not a synchronisation
      // Taken before the write, so the time of the read can never be earlier.
      written[i] = NowNs();
      pty.WriteMaster(chunks[i]);
      before += chunks[i].size();
    }
  });
  std::string got;
  SerialPort& port = ProgramPort();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  size_t want = 0;
  for (const std::string& c : chunks) want += c.size();
  uint8_t buf[64];
  bool pushed_back = false;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    int n = port.Read(buf, sizeof buf, 20);
    if (n <= 0) continue;
    // The first read goes back once and is read again: seen only once.
    if (!pushed_back) {
      pushed_back = true;
      port.PushBack(buf, n);
      // The progress is not raised here, so the peer holds back its next chunk until these bytes
      // have been read again.
      continue;
    }
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    read_so_far = got.size();
  }
  // The join also makes the times in written ready to be read by this thread.
  peer.join();
  std::string all;
  for (const std::string& c : chunks) all += c;
  ASSERT_EQ(got, all);

  // The program writes: one record per write.
  ASSERT_EQ(port.Write(reinterpret_cast<const uint8_t*>("ATZ\r"), 4), 4);
  EXPECT_EQ(pty.ReadMaster(4, 2s), "ATZ\r");
  ProgramPort().Break(20, SystemClock());

  std::vector<TapRecord> held;
  tap.Visit(start + 1, tap.last_seq(), [&](const TapRecord& r) {
    held.push_back(r);
    return true;
  });
  EXPECT_EQ(Joined(held, TapKind::kReceived), all);
  EXPECT_EQ(Joined(held, TapKind::kSent), "ATZ\r");
  EXPECT_EQ(tap.received(), all.size());
  EXPECT_EQ(tap.sent(), 4u);
  // Each chunk is one read, stamped a little after its write.
  std::vector<TapRecord> reads;
  for (const TapRecord& r : held)
    if (r.kind == TapKind::kReceived) reads.push_back(r);
  ASSERT_EQ(reads.size(), chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reads[i].data, chunks[i]);
    EXPECT_GE(reads[i].mono_ns, written[i]);
    EXPECT_LT(reads[i].mono_ns - written[i], 80'000'000);  // generous: a loaded machine
  }
  // Wall-clock times follow the monotonic ones.
  const int64_t wall_span = reads.back().wall_ns - reads.front().wall_ns;
  const int64_t mono_span = reads.back().mono_ns - reads.front().mono_ns;
  EXPECT_LT(std::llabs(wall_span - mono_span), 50'000'000);
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(held.back().kind, TapKind::kEvent);
  EXPECT_EQ(held.back().data, "break 20 ms");
}
