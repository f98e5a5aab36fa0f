// The B+ packet link over a scripted in-memory line: quoting both ways,
// sequence rules, acknowledgements of retained packets, resynchronisation,
// error limits and the Transport Parameters exchange, as tables where the
// cases share a shape.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/testkit/pty_pair.h"
#include "transfer/cisb_link.h"
#include "transfer/crc.h"

namespace {

using Bytes = std::vector<uint8_t>;
// XON (0x11) and XOFF (0x13) are quoted as well, but appear below as plain numbers.
constexpr uint8_t DLE = 0x10, ETX = 0x03, ENQ = 0x05, NAK = 0x15;

// A host packet as the line carries it: the usual control characters
// quoted, a checksum or CRC.
Bytes HostPacket(int seq, const std::string& data, bool crc = false) {
  // The digit after DLE 'B' is the sequence number, so sequence 1 goes out as '1' (0x31).
  Bytes out{DLE, 'B', static_cast<uint8_t>('0' + seq)};
  // The CRC starts from 0xFFFF and the checksum from 0.
  uint16_t check = crc ? 0xFFFF : 0;
  auto add = [&](uint8_t b) { check = crc ? CisbLink::CrcStep(check, b) : CisbLink::ChecksumStep(check, b); };
  auto put = [&](uint8_t b) {
    // A quoted byte becomes DLE and the byte plus 0x40, so ETX 0x03 travels as 0x10 0x43. Without
    // this a data byte of 0x03 would end the packet early.
    if (b == ETX || b == ENQ || b == DLE || b == 0x11 || b == 0x13 || b == NAK) {
      out.push_back(DLE);
      out.push_back(static_cast<uint8_t>(b + 0x40));
    } else {
      out.push_back(b);
    }
  };
  // The check covers the sequence digit, the data and the closing ETX, but not the leading DLE
  // 'B'.
  add(out[2]);
  for (char c : data) {
    put(static_cast<uint8_t>(c));
    // The check takes the plain byte and not its quoted form, so quoting more or fewer characters
    // leaves the check unchanged.
    add(static_cast<uint8_t>(c));
  }
  // This ETX goes out unquoted, because it marks the end of the data.
  out.push_back(ETX);
  add(ETX);
  if (crc) {
    // The CRC goes high byte first. Check bytes are quoted like data, since they too can take the
    // value of a control character.
    put(static_cast<uint8_t>(check >> 8));
    put(static_cast<uint8_t>(check));
  } else {
    put(static_cast<uint8_t>(check));
  }
  return out;
}

Bytes Ack(int seq) { return {DLE, static_cast<uint8_t>('0' + seq)}; }

// Runs the link without threads or a real line. A test has to feed every host answer before the
// call that needs it, because reading from an empty queue counts as silence. The callbacks capture
// this, so a Line must stay where it was constructed.
struct Line {
  std::deque<uint8_t> in;
  Bytes out;
  int send_errors = 0, receive_errors = 0;
  CisbLink link;
  Line() {
    link.SetOps({.read_byte = [this](int) { return Next(); },
                 .write = [this](const uint8_t* b, int n) { out.insert(out.end(), b, b + n); },
                 .send_error = [this] { ++send_errors; },
                 .receive_error = [this] { ++receive_errors; },
                 .give_up = nullptr});
    link.Reset(true);
  }
  int Next() {
    // The link sees -1 as no byte arriving, so an exhausted script ends a wait at once and no time
    // passes.
    if (in.empty()) return -1;
    int b = in.front();
    in.pop_front();
    return b;
  }
  void Feed(const Bytes& b) { in.insert(in.end(), b.begin(), b.end()); }
  // Built from pointer and length, so NUL bytes in a packet are kept.
  std::string Received() const {
    return std::string(reinterpret_cast<const char*>(link.received()), static_cast<size_t>(link.received_length()));
  }
  // Searches the raw bytes sent, quoting included, and counts overlapping matches. Output shorter
  // than the needle gives 0.
  int Count(const Bytes& needle) const {
    int n = 0;
    for (size_t i = 0; i + needle.size() <= out.size(); ++i)
      if (std::equal(needle.begin(), needle.end(), out.begin() + static_cast<long>(i))) ++n;
    return n;
  }
  // Host '+' of `params`, our answer acknowledged: the exchange done.
  bool Negotiate(const std::string& params) {
    // The host's packet takes sequence 1 and our reply sequence 2, hence the acknowledgement of 2.
    // The next packet the link sends after this has sequence 3.
    Feed(HostPacket(1, params));
    if (!link.WaitPacket(false, false)) return false;
    Feed(Ack(2));
    return link.TransportParameters();
  }
  // Our '+' packet as sent (its data bytes, dequoted).
  Bytes OurParameters() const {
    Bytes data;
    size_t i = 0;
    while (i + 2 < out.size() && !(out[i] == DLE && out[i + 1] == 'B')) ++i;
    // Skips DLE, 'B' and the sequence digit, then reads up to the unquoted ETX. If no packet was
    // sent, the index is already past the end and the result is empty.
    for (i += 3; i < out.size() && out[i] != ETX; ++i) {
      uint8_t b = out[i];
      if (b == DLE) {
        b = out[++i];
        // Undoes both kinds of quoting. 0x43 masked with 0x9F gives 0x03, while 0x71 is first
        // raised to 0xF1 and then masked to 0x91.
        b = static_cast<uint8_t>((b >= 0x60 ? b + 0x80 : b) & 0x9F);
      }
      data.push_back(b);
    }
    return data;
  }
};

// Bytes that are not set stay 0, which leaves those options off. The block size byte counts units
// of 128, and the link adds one for the packet type: 8 gives 1025.
std::string FullParameters(bool crc, int window, int resume, bool quote_91) {
  std::string p(18, '\0');
  p[0] = '+';
  p[1] = p[2] = static_cast<char>(window);
  p[3] = 8;
  p[4] = crc ? 1 : 0;
  p[15] = static_cast<char>(resume);
  // The quote set has one bit per character, highest bit first, and the high control characters
  // start at byte 11. For 0x91 the offset is 0x11, so this sets bit 0x40 of byte 13.
  if (quote_91) p[11 + 0x11 / 8] = static_cast<char>(0x80 >> (0x11 % 8));
  return p;
}

TEST(CisbLinkChecks, CrcIsCcittFalseAndChecksumFoldsCarries) {
  const std::string data = testkit::RandomBytes(300, 4);
  uint16_t crc = 0xFFFF;
  for (char c : data) crc = CisbLink::CrcStep(crc, static_cast<uint8_t>(c));
  EXPECT_EQ(crc, Crc16CcittFalseUpdate(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  // Each step doubles the sum, folds the carry back in, adds the byte and folds again. From 0x31
  // with 0x03 that is 0x62 + 0x03 = 0x65. From 0x80 with 0 the doubling gives 0x100, which folds
  // to 0x01.
  const struct {
    uint16_t check;
    uint8_t byte;
    uint16_t expect;
  } sums[] = {{0, 0x31, 0x31}, {0x31, 0x03, 0x65}, {0x80, 0x00, 0x01}, {0xFF, 0xFF, 0xFF}, {0x7F, 0x02, 0x01}};
  for (const auto& s : sums)
    EXPECT_EQ(CisbLink::ChecksumStep(s.check, s.byte), s.expect) << s.check << "+" << int(s.byte);
}

TEST(CisbLinkReceive, QuotedBytesAndSequenceRules) {
  Line l;
  // DLE 0x71 is 0x91, DLE 0x43 is 0x03.
  Bytes p = {DLE, 'B', '1', 'N', DLE, 0x71, DLE, 0x43, ETX};
  uint16_t check = 0;
  // Computed by hand because HostPacket does not quote 0x91. The sum runs over the dequoted
  // values: 0x31, 0xB0, 0xF2, 0xE8 and finally 0xD4.
  for (uint8_t b : {uint8_t{'1'}, uint8_t{'N'}, uint8_t{0x91}, uint8_t{0x03}, ETX}) check = CisbLink::ChecksumStep(check, b);
  p.push_back(static_cast<uint8_t>(check));
  l.Feed(p);
  ASSERT_TRUE(l.link.WaitPacket(false, true));
  EXPECT_EQ(l.Received(), std::string("N\x91\x03"));
  // A repeat of the accepted packet is acknowledged again, not delivered.
  l.Feed(HostPacket(1, "Nsame"));
  l.Feed(HostPacket(2, "Nnext"));
  ASSERT_TRUE(l.link.WaitPacket(false, true));
  EXPECT_EQ(l.Received(), "Nnext");
  // One acknowledgement for the first delivery and one for the repeat. Without the second, a host
  // whose first acknowledgement was lost would keep sending.
  EXPECT_EQ(l.Count(Ack(1)), 2);
  // A failure packet is taken whatever its sequence, and sets the counter.
  l.Feed(HostPacket(7, "FXgone"));
  ASSERT_TRUE(l.link.WaitPacket(false, false));
  EXPECT_EQ(l.Received(), "FXgone");
  // The packet expected next was 3, yet the counter now follows the failure packet.
  EXPECT_EQ(l.link.last_seq(), 7);
}

// Each table entry is one kind of bad packet, fed as often as the link allows errors. The good
// packet queued behind them must not rescue the wait.
TEST(CisbLinkReceive, BadPacketsAreNakedUntilTheWaitGivesUp) {
  const struct {
    const char* name;
    Bytes packet;
    int status;
  } cases[] = {
      {"checksum", [] { Bytes b = HostPacket(1, "Nx"); b.back() ^= 1; return b; }(), kCisbChecksumError},
      {"sequence", HostPacket(5, "Nx"), kCisbSequenceError},
      {"stray ETX", Bytes{ETX}, kCisbStrayEtx},
  };
  for (const auto& c : cases) {
    // A new Line for each case, so the counts start from 0 and the expected sequence is 1 again.
    Line l;
    for (int i = 0; i < CisbLink::kRetries; ++i) l.Feed(c.packet);
    l.Feed(HostPacket(1, "Nlate"));
    EXPECT_FALSE(l.link.WaitPacket(false, true)) << c.name;
    EXPECT_EQ(l.link.status(), c.status) << c.name;
    EXPECT_EQ(l.Count({NAK}), CisbLink::kRetries) << c.name;
    EXPECT_EQ(l.receive_errors, CisbLink::kRetries) << c.name;
  }
}

TEST(CisbLinkReceive, EnteredAtTheSequenceDigit) {
  Line l;
  Bytes p = HostPacket(1, "+abc");
  l.Feed(Bytes(p.begin() + 2, p.end()));  // DLE 'B' already consumed
  // The first argument tells the link that the packet's opening is already read, so it starts with
  // the sequence digit.
  ASSERT_TRUE(l.link.WaitPacket(true, false));
  EXPECT_EQ(l.Received(), "+abc");
}

TEST(CisbLinkSend, WindowAndAcknowledgements) {
  Line l;
  ASSERT_TRUE(l.Negotiate(FullParameters(true, 2, 2, false)));
  EXPECT_EQ(l.link.window(), 2);
  EXPECT_TRUE(l.link.crc());
  // Drops our parameter packet from the record, so the counts below see only the data packets.
  l.out.clear();
  for (int i = 0; i < 3; ++i) {
    l.link.send_buffer()[0] = 'N';
    ASSERT_TRUE(l.link.SendPacket(1));
  }
  // Three out before any acknowledgement (sequences 3, 4, 5).
  EXPECT_EQ(l.Count({DLE, 'B'}), 3);
  EXPECT_EQ(l.link.outstanding(), 3);
  // The fourth waits: an acknowledgement of the newest releases all three.
  l.Feed(Ack(5));
  // The packet goes out with sequence 6 once 3, 4 and 5 are released, which is why exactly one
  // remains outstanding.
  ASSERT_TRUE(l.link.SendPacket(1));
  EXPECT_EQ(l.link.outstanding(), 1);
  // One for a packet no longer retained releases nothing but ends the wait.
  l.Feed(Ack(4));
  EXPECT_TRUE(l.link.Receive(false, true, true));
  EXPECT_EQ(l.link.outstanding(), 1);
  l.Feed(Ack(6));
  EXPECT_TRUE(l.link.WaitAcks());
  EXPECT_EQ(l.link.outstanding(), 0);
}

TEST(CisbLinkSend, NakStartsAResynchronisationAndTheRetainedPacketGoesAgain) {
  Line l;
  l.link.send_buffer()[0] = 'N';
  l.link.send_buffer()[1] = 'q';
  ASSERT_TRUE(l.link.SendPacket(2));  // sequence 1
  l.out.clear();
  // The whole dialogue is queued in advance. The NAK makes the link send ENQ twice, the host
  // answers twice that 0 was its last good packet, so packet 1 goes again, and Ack(1) then settles
  // it.
  l.Feed({NAK});
  l.Feed(Ack(0));
  l.Feed(Ack(0));  // the same answer twice ends the resynchronisation
  l.Feed(Ack(1));
  EXPECT_TRUE(l.link.WaitAcks());
  EXPECT_EQ(l.send_errors, 1);
  ASSERT_GE(l.out.size(), 3u);
  EXPECT_EQ(l.out[0], ENQ);
  EXPECT_EQ(l.out[1], ENQ);
  // The output was cleared after the first sending, so this one match is the retransmission, under
  // its old sequence number.
  EXPECT_EQ(l.Count({DLE, 'B', '1', 'N', 'q', ETX}), 1);
}

TEST(CisbLinkSend, ControlAndHighBytesAreQuotedOnceNegotiated) {
  Line l;
  ASSERT_TRUE(l.Negotiate(FullParameters(false, 0, 0, true)));
  EXPECT_TRUE(l.link.quote_high());
  l.out.clear();
  uint8_t* b = l.link.send_buffer();
  b[0] = 'N';
  b[1] = 0x91;
  b[2] = 0x03;
  b[3] = 0x92;  // not in the set: as it is
  ASSERT_TRUE(l.link.SendPacket(4));
  // 0x91 goes out as 0x71 and 0x03 as 0x43, each behind a DLE, while 0x92 passes unchanged
  // although it is the direct neighbour of a quoted character.
  EXPECT_EQ(l.Count({'N', DLE, 0x71, DLE, 0x43, 0x92, ETX}), 1);
}

TEST(CisbLinkParameters, WhatBothSidesTake) {
  // Shows what the link assumes when a host's packet ends early: no CRC, no resume, a window of 0
  // and blocks of 1025. A host window of 3 is cut to 2, and a block byte of 4 gives 4 * 128 + 1 =
  // 513. The strings pass their length because one contains a NUL.
  const struct {
    const char* name;
    std::string host;
    bool crc;
    int window, resume, block;
    uint8_t level_code;
  } cases[] = {
      {"full", FullParameters(true, 2, 2, false), true, 2, 2, 1025, 1},
      {"full with more quoting", FullParameters(true, 1, 1, true), true, 1, 1, 1025, 1},
      {"no CRC byte", std::string("+\x02\x02\x04", 4), false, 2, 0, 513, 1},
      {"no block size byte", std::string("+\x01", 2), false, 0, 0, 1025, 1},
      {"short with resume missing", std::string("+\x03\x03\x08\x01\x00", 6), true, 2, 0, 1025, 1},
  };
  for (const auto& c : cases) {
    Line l;
    ASSERT_TRUE(l.Negotiate(c.host)) << c.name;
    EXPECT_EQ(l.link.crc(), c.crc) << c.name;
    EXPECT_EQ(l.link.window(), c.window) << c.name;
    EXPECT_EQ(l.link.download_resume(), c.resume) << c.name;
    EXPECT_EQ(l.link.block_size(), c.block) << c.name;
    Bytes ours = l.OurParameters();
    // Our packet has its full length even when the host's was short.
    ASSERT_EQ(ours.size(), 18u) << c.name;
    EXPECT_EQ(ours[0], '+');
    EXPECT_EQ(ours[3], 8) << "block size 1025 offered";
    EXPECT_EQ(ours[4], 1) << "CRC asked for";
    EXPECT_EQ(ours[5], c.level_code) << c.name;
    // Bits count from the top of the byte: 0x10 is character 3 and 0x04 is character 5.
    EXPECT_EQ(ours[7], 0x14) << "ETX and ENQ quoted";
    // This byte covers 0x10 to 0x17, and 0x80, 0x40, 0x10 and 0x04 mark 0x10, 0x11, 0x13 and 0x15.
    EXPECT_EQ(ours[9], 0xD4) << "DLE, XON, XOFF and NAK quoted";
    EXPECT_EQ(ours[15], 2);
  }
}

TEST(CisbLinkParameters, AFullHostPacketAddsItsQuoteSetToOurs) {
  Line l;
  // The host asks for NUL (level 1) in a full packet: added to our set.
  std::string full = FullParameters(false, 0, 0, false);
  // The highest bit of byte 7 stands for character 0.
  full[7] = static_cast<char>(0x80);
  ASSERT_TRUE(l.Negotiate(full));
  EXPECT_EQ(l.link.quote_entry(0) & 1, 1);
  EXPECT_EQ(l.OurParameters()[5], 1);
}

TEST(CisbLinkState, WithoutBuffersEveryOperationIsRefused) {
  Line l;
  l.link.ReleaseBuffers();
  // This packet stays in the queue while the link refuses to work. The last WaitPacket receives
  // it, which shows that the refused calls read nothing.
  l.Feed(HostPacket(1, "Nx"));
  EXPECT_FALSE(l.link.WaitPacket(false, true));
  EXPECT_FALSE(l.link.SendPacket(1));
  EXPECT_FALSE(l.link.TransportParameters());
  EXPECT_TRUE(l.out.empty());
  // Resetting with true provides the buffers again, and the link works as before.
  EXPECT_TRUE(l.link.Reset(true));
  EXPECT_TRUE(l.link.WaitPacket(false, true));
}

}  // namespace
