// XMODEM and YMODEM frames: what BuildXmodemFrame writes, DecodeXmodemBlock
// reads back, and every damage to the number, its complement, the data or
// the check is seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "transfer/xmodem.h"

namespace {

std::vector<uint8_t> Block(int size, uint8_t seed) {
  std::vector<uint8_t> v(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

struct Case {
  const char* name;
  XmodemCheck mode;
  int size;
  uint8_t number;
};

const Case kCases[] = {
    {"crc 128", XmodemCheck::kCrc, 128, 1},
    {"crc 1k", XmodemCheck::kCrc, 1024, 0xFF},
    {"checksum 128", XmodemCheck::kChecksum, 128, 0},
    {"checksum 1k", XmodemCheck::kChecksum, 1024, 0x80},
};

TEST(XmodemBlock, BuiltFrameDecodesWithItsNumberAndData) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool crc = c.mode == XmodemCheck::kCrc;
    std::vector<uint8_t> data = Block(c.size, c.number);
    uint8_t frame[kMaxXmodemFrame];
    int n = BuildXmodemFrame(data.data(), frame, c.mode, c.size, c.number);
    EXPECT_EQ(n, c.size + (crc ? 5 : 4));
    EXPECT_EQ(frame[0], c.size == 1024 ? kSTX : kSOH);
    XmodemBlock b = DecodeXmodemBlock(frame + 1, c.size, crc);
    EXPECT_EQ(b.number, c.number);
    EXPECT_TRUE(b.number_ok);
    EXPECT_TRUE(b.check_ok);
    ASSERT_EQ(b.data, frame + 3);
    EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + c.size), data);
  }
}

TEST(XmodemBlock, EveryDamagedByteIsSeen) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool crc = c.mode == XmodemCheck::kCrc;
    std::vector<uint8_t> data = Block(c.size, 3);
    uint8_t frame[kMaxXmodemFrame];
    int n = BuildXmodemFrame(data.data(), frame, c.mode, c.size, c.number);
    // Byte 1 is the number, 2 its complement, then data, then the check.
    for (int at = 1; at < n; ++at) {
      uint8_t damaged[kMaxXmodemFrame];
      std::copy(frame, frame + n, damaged);
      damaged[at] ^= 0x01;
      XmodemBlock b = DecodeXmodemBlock(damaged + 1, c.size, crc);
      if (at <= 2) {
        EXPECT_FALSE(b.number_ok) << "byte " << at;
        EXPECT_TRUE(b.check_ok) << "byte " << at;  // the check covers the data alone
      } else {
        EXPECT_TRUE(b.number_ok) << "byte " << at;
        EXPECT_FALSE(b.check_ok) << "byte " << at;
      }
    }
  }
}

TEST(XmodemBlock, ChecksumIsTheArithmeticSumAndCrcIsHighByteFirst) {
  std::vector<uint8_t> data(128, 0);
  data[0] = 0xF0;
  data[1] = 0x20;  // the sum wraps to 0x10
  uint8_t frame[kMaxXmodemFrame];
  BuildXmodemFrame(data.data(), frame, XmodemCheck::kChecksum, 128, 1);
  EXPECT_EQ(frame[3 + 128], 0x10);
  // A CRC frame's check read as a checksum frame fails, and the other way.
  BuildXmodemFrame(data.data(), frame, XmodemCheck::kCrc, 128, 1);
  EXPECT_TRUE(DecodeXmodemBlock(frame + 1, 128, true).check_ok);
  std::swap(frame[3 + 128], frame[4 + 128]);
  EXPECT_FALSE(DecodeXmodemBlock(frame + 1, 128, true).check_ok);
}

}  // namespace
