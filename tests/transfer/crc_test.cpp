// The protocols' block checks: catalogue check values, running updates over
// split buffers, and the residues a block followed by its check leaves.
#include "transfer/crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

const uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Bytes that exercise every table entry and the eight-byte steps of CRC-32
// with a tail.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x12345678;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

struct Check {
  const char* name;
  // Continues the register `crc` over buf.
  std::function<uint32_t(const uint8_t*, size_t, uint32_t)> update;
  uint32_t start;  // the register before the first byte
  uint32_t check_value;                     // of "123456789"
  std::function<uint32_t(uint32_t)> final;  // register -> transmitted value
};

std::vector<Check> Checks() {
  return {
      {"CRC-16/XMODEM",
       [](const uint8_t* b, size_t n, uint32_t c) { return Crc16XmodemUpdate(b, n, static_cast<uint16_t>(c)); }, 0,
       0x31C3, [](uint32_t r) { return r; }},
      {"CRC-16/CCITT-FALSE",
       [](const uint8_t* b, size_t n, uint32_t c) { return Crc16CcittFalseUpdate(b, n, static_cast<uint16_t>(c)); },
       kCrc16CcittFalseInit, 0x29B1, [](uint32_t r) { return r; }},
      {"CRC-16/KERMIT",
       [](const uint8_t* b, size_t n, uint32_t c) { return Crc16KermitUpdate(b, n, static_cast<uint16_t>(c)); }, 0,
       0x2189, [](uint32_t r) { return r; }},
      {"CRC-32", [](const uint8_t* b, size_t n, uint32_t c) { return Crc32Update(b, n, c); }, kCrc32Init,
       0xCBF43926u, [](uint32_t r) { return ~r; }},
  };
}

TEST(Crc, CatalogueCheckValues) {
  for (const Check& c : Checks()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.final(c.update(kCheckInput, sizeof kCheckInput, c.start)), c.check_value);
    // Nothing added leaves the register as it was.
    EXPECT_EQ(c.update(kCheckInput, 0, c.start), c.start);
  }
}

TEST(Crc, DefaultArgumentsStartWhereTheCatalogueStarts) {
  EXPECT_EQ(Crc16XmodemUpdate(kCheckInput, 9), 0x31C3);
  EXPECT_EQ(Crc16CcittFalseUpdate(kCheckInput, 9), 0x29B1);
  EXPECT_EQ(Crc16KermitUpdate(kCheckInput, 9), 0x2189);
}

TEST(Crc, SplitUpdatesEqualOneShot) {
  const std::vector<uint8_t> data = Pattern(1000);
  for (const Check& c : Checks()) {
    SCOPED_TRACE(c.name);
    const uint32_t whole = c.update(data.data(), data.size(), c.start);
    // Every split point of a short prefix, where the eight-byte steps of the
    // sliced CRC-32 meet the byte-at-a-time tail.
    for (size_t len : {size_t{9}, size_t{17}, size_t{64}}) {
      const uint32_t want = c.update(data.data(), len, c.start);
      for (size_t cut = 0; cut <= len; ++cut) {
        uint32_t r = c.update(data.data(), cut, c.start);
        r = c.update(data.data() + cut, len - cut, r);
        EXPECT_EQ(r, want) << "len " << len << " cut " << cut;
      }
    }
    // Byte by byte over the whole pattern.
    uint32_t r = c.start;
    for (uint8_t b : data) r = c.update(&b, 1, r);
    EXPECT_EQ(r, whole);
    // Pieces of uneven sizes.
    r = c.start;
    size_t at = 0;
    for (size_t piece = 1; at < data.size(); piece = piece * 3 % 97 + 1) {
      size_t n = std::min(piece, data.size() - at);
      r = c.update(data.data() + at, n, r);
      at += n;
    }
    EXPECT_EQ(r, whole);
  }
}

TEST(Crc, DifferentDataGiveDifferentChecks) {
  // One flipped bit anywhere changes every check.
  std::vector<uint8_t> data = Pattern(300);
  for (const Check& c : Checks()) {
    SCOPED_TRACE(c.name);
    const uint32_t good = c.update(data.data(), data.size(), c.start);
    for (size_t i : {size_t{0}, size_t{7}, size_t{8}, size_t{150}, size_t{299}}) {
      for (int bit = 0; bit < 8; ++bit) {
        data[i] ^= static_cast<uint8_t>(1 << bit);
        EXPECT_NE(c.update(data.data(), data.size(), c.start), good) << "byte " << i << " bit " << bit;
        data[i] ^= static_cast<uint8_t>(1 << bit);
      }
    }
  }
}

TEST(Crc, BlockFollowedByItsCheckLeavesTheResidue) {
  std::vector<uint8_t> block = Pattern(1024);
  // XMODEM: the CRC high byte first; the register comes back to zero.
  uint16_t x = Crc16XmodemUpdate(block.data(), block.size());
  const uint8_t xcheck[2] = {static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)};
  EXPECT_EQ(Crc16XmodemUpdate(xcheck, 2, x), 0);
  // CRC-32: the complement low byte first leaves the fixed residue.
  uint32_t c = Crc32Update(block.data(), block.size(), kCrc32Init);
  const uint32_t sent = ~c;
  const uint8_t check[4] = {static_cast<uint8_t>(sent), static_cast<uint8_t>(sent >> 8),
                            static_cast<uint8_t>(sent >> 16), static_cast<uint8_t>(sent >> 24)};
  EXPECT_EQ(Crc32Update(check, 4, c), kCrc32Residue);
}

// The test moved here with the CRC from the framework: the XMODEM value
// of "123456789", continued over a split buffer, and of nothing.
TEST(Crc16, MatchesTheXmodemCheckValueAndContinues) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16XmodemUpdate(check, 9), 0x31C3);
  // Continuing a CRC over a split buffer gives the same result.
  EXPECT_EQ(Crc16XmodemUpdate(check + 4, 5, Crc16XmodemUpdate(check, 4)), 0x31C3);
  EXPECT_EQ(Crc16XmodemUpdate(check, 0), 0);
}

}  // namespace
