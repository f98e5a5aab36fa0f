// Link-layer round trips and wire details: CRCs, ZDLE escaping, run-length
// encoding, headers of every kind, and the reader's error paths.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "tests/zmodem/fault_pipe.h"
#include "transfer/crc.h"
#include "transfer/zmodem_escape.h"
#include "transfer/zmodem_headers.h"
#include "transfer/zmodem_session.h"
#include "transfer/zmodem_subpackets.h"

using zmtest::Pipe;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Random(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() % static_cast<unsigned>(alphabet));
  return v;
}

// Random data with long runs, the food of the run-length encoder.
std::vector<uint8_t> Runny(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  static const uint8_t kChoices[] = {' ', '~', 'a', 0, 0x18, 0xFF, '\r', '@'};
  std::vector<uint8_t> v;
  while (v.size() < n) {
    uint8_t b = kChoices[rng() % sizeof kChoices];
    size_t run = 1 + rng() % (rng() % 4 == 0 ? 200 : 4);
    for (size_t i = 0; i < run && v.size() < n; ++i) v.push_back(b);
  }
  return v;
}

// A reader fed with fixed bytes; time-outs are short.
struct Reader {
  Pipe pipe{100};
  ZmodemMemory memory;
  ZLink z{pipe.a, SystemClock(), memory};
  std::vector<std::string> statuses;
  Reader() {
    z.read_timeout = 5;
    z.status = [this](std::string_view s) { statuses.emplace_back(s); };
  }
  void Feed(const std::vector<uint8_t>& b) { pipe.ab_in.Push(b.data(), static_cast<int>(b.size())); }
  bool Saw(const std::string& s) const {
    for (auto& t : statuses)
      if (t == s) return true;
    return false;
  }
};

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ZmodemCodec, CrcCheckValues) {
  auto s = Bytes("123456789");
  EXPECT_EQ(~Crc32Update(s.data(), s.size(), 0xFFFFFFFFu), 0xCBF43926u);
  EXPECT_EQ(Crc16XmodemUpdate(s.data(), s.size(), 0), 0x31C3);
  // The block followed by its check bytes leaves the residues.
  for (uint32_t seed = 1; seed < 20; ++seed) {
    auto d = Random(1 + seed * 37, seed);
    uint32_t c = ~Crc32Update(d.data(), d.size(), 0xFFFFFFFFu);
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(c >> (8 * i)));
    EXPECT_EQ(Crc32Update(d.data(), d.size(), 0xFFFFFFFFu), kCrc32Residue);
  }
}

TEST(ZmodemCodec, EscapingRules) {
  Reader r;
  struct Case {
    std::string in;
    bool escape_all;
    std::string out;
  } cases[] = {
      {"@\r", false, "@\x18M"},
      {"A\r", false, "A\r"},
      {"\xC0\x8D", false, "\xC0\x18\xCD"},
      {"\x18\x10\x11\x13\x90\x91\x93", false, "\x18X\x18P\x18Q\x18S\x18\xD0\x18\xD1\x18\xD3"},
      {"\x01\x7F\xFF\x98", false, "\x01\x7F\xFF\x98"},
      {"\x01\r\x9F", true, "\x18\x41\x18M\x18\xDF"},
  };
  for (const auto& c : cases) {
    r.z.escape_all = c.escape_all;
    r.z.last_sent_ = 0;
    std::vector<uint8_t> out(2 * c.in.size());
    size_t n = ZEncodeBytes(r.z, reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out.data());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(n)), c.out) << c.in;
  }
}

TEST(ZmodemCodec, RunLengthEncoding) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string(40, ' '), std::string("~\x68 ")},
      {std::string(10, ' '), std::string("~\x27")},
      {"  ", "  "},
      {"~", "~\x40"},
      {"~~", "~\x42~"},
      {"abbccc", "abb~\x43" "c"},
      {std::string(130, 'x'), std::string("~\xBFx~\x43x")},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(2 * c.in.size() + 2);
    size_t n = ZRleEncode(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out.data());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(n)), c.out) << c.in.size();
  }
}

// Every check kind and escaping mode: what one link builds the other reads
// back unchanged, with the right end marker and count.
TEST(ZmodemCodec, SubpacketRoundTrips) {
  const uint8_t markers[] = {ZCRCE, ZCRCG, ZCRCQ, ZCRCW};
  int round = 0;
  for (int kind : {ZCrc16, ZCrc32, ZRle32}) {
    for (bool escape_all : {false, true}) {
      for (uint32_t seed = 1; seed <= 12; ++seed) {
        Reader r;
        ZmodemMemory wm;
        Pipe wp;
        ZLink w(wp.a, SystemClock(), wm);
        w.packet_crc = kind;
        w.escape_all = escape_all;
        r.z.rx_kind = kind;
        r.z.escape_all = escape_all;
        size_t len = seed == 1 ? 0 : seed == 2 ? 1 : seed == 3 ? ZMAX_SUBPACKET : (seed * 97) % ZMAX_SUBPACKET;
        auto data = seed % 2 ? Random(len, seed) : Runny(len, seed);
        uint8_t marker = markers[round++ % 4];
        std::vector<uint8_t> wire;
        ZBuildData(w, data.data(), data.size(), marker, wire);
        if (escape_all) {
          // Nothing on the wire is a control byte except the escapes.
          for (uint8_t b : wire) EXPECT_TRUE((b & 0x60) || b == ZDLE || b == XON) << int(b);
        }
        r.Feed(wire);
        std::vector<uint8_t> got(ZMAX_SUBPACKET);
        ASSERT_EQ(ZReadData(r.z, got.data(), ZMAX_SUBPACKET), marker) << kind << " " << seed;
        ASSERT_EQ(r.z.rx_count, static_cast<int>(len));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
      }
    }
  }
}

TEST(ZmodemCodec, DecodesRubouts) {
  Reader r;
  r.z.rx_kind = ZCrc16;
  uint8_t raw[3] = {0x7F, 0xFF, ZCRCE};
  uint16_t crc = Crc16XmodemUpdate(raw, 3, 0);
  std::vector<uint8_t> wire = {ZDLE, 'l', ZDLE, 'm', ZDLE, ZCRCE, static_cast<uint8_t>(crc >> 8),
                               static_cast<uint8_t>(crc)};
  r.Feed(wire);
  uint8_t got[8];
  ASSERT_EQ(ZReadData(r.z, got, 8), ZCRCE);
  ASSERT_EQ(r.z.rx_count, 2);
  EXPECT_EQ(got[0], 0x7F);
  EXPECT_EQ(got[1], 0xFF);
}

TEST(ZmodemCodec, SubpacketFailures) {
  std::vector<uint8_t> five_can = {'a', 'b', CAN, CAN, CAN, CAN, CAN};
  struct Case {
    const char* what;
    int kind;
    std::vector<uint8_t> wire;
    int max;
    int want;
    const char* status;
  } cases[] = {
      {"five CAN", ZCrc32, five_can, 64, ZCAN, "Sender Canceled"},
      {"bad escape", ZCrc16, {'a', ZDLE, 0x05, 'b'}, 64, ZERROR, "Bad escape"},
      {"too long 16", ZCrc16, Bytes("abcdef"), 4, ZERROR, "Garbled subpacket"},
      {"too long 32", ZCrc32, Bytes("abcdef"), 4, ZERROR, "Subpacket too long"},
      {"run past end", ZRle32, {'~', 0x50, 'x'}, 8, ZERROR, "Subpacket too long"},
      {"bad run byte", ZRle32, {'~', 0x10}, 8, ZERROR, "Subpacket too long"},
      {"silence", ZCrc32, Bytes("ab"), 8, ZTIMEOUT, "TIMEOUT"},
  };
  for (auto& c : cases) {
    Reader r;
    r.z.rx_kind = c.kind;
    r.Feed(c.wire);
    uint8_t buf[64];
    EXPECT_EQ(ZReadData(r.z, buf, c.max), c.want) << c.what;
    EXPECT_TRUE(r.Saw(c.status)) << c.what;
  }
  // One flipped bit anywhere in the data is caught by the check.
  for (int kind : {ZCrc16, ZCrc32, ZRle32}) {
    Reader w;
    w.z.packet_crc = kind;
    auto data = Random(300, 7, 50);
    std::vector<uint8_t> wire;
    ZBuildData(w.z, data.data(), data.size(), ZCRCG, wire);
    wire[100] ^= 0x01;
    Reader r;
    r.z.rx_kind = kind;
    r.Feed(wire);
    uint8_t buf[1024];
    EXPECT_EQ(ZReadData(r.z, buf, 1024), ZERROR) << kind;
  }
}

// Headers of each kind and length, read back with their type, position and
// check kind; a lower-case indicator turns variable headers on.
TEST(ZmodemCodec, HeaderRoundTrips) {
  for (int hex = 0; hex < 2; ++hex) {
    for (int kind : {ZCrc16, ZCrc32, ZRle32}) {
      if (hex && kind != ZCrc16) continue;
      for (bool variable : {false, true}) {
        for (uint32_t pos : {0u, 1u, 0x18181818u, 0xFFFFFFFFu, 123456789u}) {
          Reader w;
          w.z.send_crc = kind;
          w.z.variable_headers = variable;
          uint8_t h[4];
          ZStorePosition(h, pos);
          auto wire = hex ? ZBuildHexHeader(w.z, 4, ZRPOS, h) : ZBuildBinaryHeader(w.z, 4, ZDATA, h);
          Reader r;
          r.Feed(Cat(Bytes("garbage\r\n"), wire));
          uint8_t got[ZMAX_HEADER_DATA];
          ASSERT_EQ(ZReadHeader(r.z, got), hex ? ZRPOS : ZDATA);
          EXPECT_EQ(r.z.rx_pos, pos);
          EXPECT_EQ(r.z.rx_kind, kind);
          EXPECT_EQ(r.z.rx_kind, kind);
          EXPECT_EQ(r.z.variable_headers, variable);
          EXPECT_TRUE(r.memory.header_seen);
        }
      }
    }
  }
}

TEST(ZmodemCodec, HexHeaderWireForm) {
  Reader w;
  uint8_t h[4] = {0, 0, 0, 0};
  auto wire = ZBuildHexHeader(w.z, 4, ZRQINIT, h);
  EXPECT_EQ(std::string(wire.begin(), wire.end()), std::string("**\x18" "B00000000000000\r\x8a\x11"));
  auto fin = ZBuildHexHeader(w.z, 4, ZFIN, h);
  EXPECT_EQ(fin.back(), 0x8A);  // no XON after ZFIN
}

TEST(ZmodemCodec, HeaderRejections) {
  uint8_t h[4] = {1, 2, 3, 4};
  Reader w;
  auto good = ZBuildHexHeader(w.z, 4, ZRPOS, h);
  // The same header with its digits in upper case.
  auto upper = good;
  for (auto& b : upper)
    if (b >= 'a' && b <= 'f') b = static_cast<uint8_t>(b - 'a' + 'A');
  upper[3] = 'B';
  {
    Reader r;
    r.Feed(upper);
    uint8_t got[ZMAX_HEADER_DATA];
    EXPECT_EQ(ZReadHeader(r.z, got), ZERROR);
  }
  {
    // Variable headers on: a fixed "A" header counts as garbage, and the
    // variable header after it is read.
    Reader r;
    r.z.variable_headers = true;
    w.z.send_crc = ZCrc16;
    w.z.variable_headers = false;
    auto fixed = ZBuildBinaryHeader(w.z, 4, ZACK, h);
    w.z.variable_headers = true;
    auto var = ZBuildBinaryHeader(w.z, 4, ZRPOS, h);
    r.Feed(Cat(fixed, var));
    uint8_t got[ZMAX_HEADER_DATA];
    EXPECT_EQ(ZReadHeader(r.z, got), ZRPOS);
  }
  {
    // A corrupted binary-32 header.
    Reader r;
    w.z.send_crc = ZCrc32;
    w.z.variable_headers = false;
    auto bad = ZBuildBinaryHeader(w.z, 4, ZDATA, h);
    bad[5] ^= 0x04;
    r.Feed(bad);
    uint8_t got[ZMAX_HEADER_DATA];
    EXPECT_EQ(ZReadHeader(r.z, got), ZERROR);
    EXPECT_TRUE(r.Saw("Bad CRC"));
  }
  {
    // Five CANs between headers cancel; junk beyond the budget gives up.
    Reader r;
    r.Feed({CAN, CAN, CAN, CAN, CAN});
    uint8_t got[ZMAX_HEADER_DATA];
    EXPECT_EQ(ZReadHeader(r.z, got), ZCAN);
    Reader g;
    g.z.baud = 100;
    g.Feed(std::vector<uint8_t>(1600, 'x'));
    EXPECT_EQ(ZReadHeader(g.z, got), ZGARBAGE);
    EXPECT_TRUE(g.Saw("Retrying ZRPOS"));
    Reader t;
    EXPECT_EQ(ZReadHeader(t.z, got), ZTIMEOUT);
  }
}

// Random bytes never crash the readers and always end in a result.
TEST(ZmodemCodec, RandomInputEnds) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Reader r;
    r.z.rx_kind = static_cast<int>(seed % 3);
    r.z.escape_all = seed % 5 == 0;
    auto junk = Random(3000, seed, seed % 2 ? 256 : 40);
    r.Feed(junk);
    uint8_t hdr[ZMAX_HEADER_DATA];
    std::vector<uint8_t> buf(ZMAX_SUBPACKET);
    int h = ZReadHeader(r.z, hdr);
    EXPECT_GE(h, -4);
    int d = ZReadData(r.z, buf.data(), ZMAX_SUBPACKET);
    EXPECT_LE(r.z.rx_count, ZMAX_SUBPACKET);
    EXPECT_TRUE(d == ZERROR || d == ZTIMEOUT || d == ZCAN || (d >= ZCRCE && d <= ZCRCW));
  }
}

// The attention sequence of a ZSINIT: bytes go out as they are, 0xDE is a
// one-second pause. (0xDD, a break, is the port's to test.)
TEST(ZmodemCodec, AttentionSequenceWritesBytesAndPauses) {
  Pipe pipe{100};
  ManualClock clock;
  ZmodemMemory memory;
  ZLink z{pipe.a, clock, memory};
  const std::string attention = std::string("\x03") + '\xDE' + "ab" + '\xDE' + '\x18';
  ZSendAttention(z, attention);
  z.Flush();
  uint8_t got[16] = {};
  int n = pipe.ab_out.Pop(got, sizeof got, std::chrono::milliseconds(1000));
  EXPECT_EQ(std::vector<uint8_t>(got, got + n), (std::vector<uint8_t>{0x03, 'a', 'b', 0x18}));
  EXPECT_EQ(clock.NowMs(), 2000u);
}

}  // namespace

// A lost escape before an end marker joins two subpackets: the marker and
// the first check become data. A CRC-16 register is back at its start
// value after a subpacket and its check, so the joined pair carries a
// valid check of its own; it must not be taken as one subpacket.
TEST(ZmodemCodec, SubpacketsJoinedByALostEscapeAreRefused) {
  for (int kind : {ZCrc16, ZCrc32}) {
    for (uint8_t inner : {ZCRCG, ZCRCQ}) {
      Reader w;
      w.z.packet_crc = kind;
      auto first = Random(256, 21, 50);
      auto second = Random(256, 22, 50);
      std::vector<uint8_t> a, b;
      ZBuildData(w.z, first.data(), first.size(), inner, a);
      ZBuildData(w.z, second.data(), second.size(), ZCRCG, b);
      // Drop the escape in front of the first marker.
      auto at = std::find(a.begin() + static_cast<long>(first.size()), a.end(), inner);
      ASSERT_NE(at, a.end());
      ASSERT_EQ(*(at - 1), ZDLE);
      a.erase(at - 1);
      a.insert(a.end(), b.begin(), b.end());
      Reader r;
      r.z.rx_kind = kind;
      r.Feed(a);
      uint8_t buf[ZMAX_SUBPACKET];
      EXPECT_EQ(ZReadData(r.z, buf, ZMAX_SUBPACKET), ZERROR) << kind << " " << int(inner);
    }
  }
}

// Data that happens to hold that pattern is refused once and taken when
// the sender repeats the same subpacket, so it can never stall a session.
TEST(ZmodemCodec, DataLookingJoinedIsTakenWhenSentAgain) {
  Reader w;
  w.z.packet_crc = ZCrc16;
  auto head = Random(100, 23, 50);
  uint16_t crc = Crc16XmodemUpdate(head.data(), head.size(), 0);
  crc = Crc16XmodemUpdate(&ZCRCG, 1, crc);
  std::vector<uint8_t> data = head;
  data.push_back(ZCRCG);
  data.push_back(static_cast<uint8_t>(crc >> 8));
  data.push_back(static_cast<uint8_t>(crc));
  auto tail = Random(50, 24, 50);
  data.insert(data.end(), tail.begin(), tail.end());
  std::vector<uint8_t> wire;
  ZBuildData(w.z, data.data(), data.size(), ZCRCG, wire);
  Reader r;
  r.z.rx_kind = ZCrc16;
  r.Feed(wire);
  r.Feed(wire);
  uint8_t buf[ZMAX_SUBPACKET];
  EXPECT_EQ(ZReadData(r.z, buf, ZMAX_SUBPACKET), ZERROR);
  ASSERT_EQ(ZReadData(r.z, buf, ZMAX_SUBPACKET), ZCRCG);
  ASSERT_EQ(r.z.rx_count, static_cast<int>(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buf));
}
