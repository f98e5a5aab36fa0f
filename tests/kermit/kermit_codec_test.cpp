// Kermit's pieces on their own: printable numbers and block checks, packets
// built and read back (classic and long), data-field quoting (repeat counts
// and the cautious control prefixing included), attribute packets and the
// Send-Init exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/serial_port.h"
#include "transfer/byte_reader.h"
#include "transfer/kermit_attributes.h"
#include "transfer/kermit_init.h"
#include "transfer/kermit_packet.h"
#include "transfer/kermit_quoting.h"

using namespace kermit;

namespace {

// The bytes go through iterators, not C strings, so embedded NULs and values above 127 survive in
// both directions; several cases below depend on that.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// A line that hands out a fixed byte string, then stays silent.
class StringPort : public SerialPort {
 public:
  explicit StringPort(std::string bytes) : bytes_(std::move(bytes)) {}
  // The time-out argument is ignored: once the string is used up the answer is 0 at once, so the
  // truncated and silent cases end without real waiting.
  int Read(uint8_t* buf, int n, int) override {
    int k = 0;
    while (k < n && pos_ < bytes_.size()) buf[k++] = static_cast<uint8_t>(bytes_[pos_++]);
    return k;
  }
  int Write(const uint8_t*, int n) override { return n; }
  void FlushInput() override {}
  void FlushOutput() override {}
  int RxCount() override { return static_cast<int>(bytes_.size() - pos_); }
  int TxCount() override { return 0; }
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  void Break(uint32_t, Clock&) override {}
  LineSettings GetLine() override { return {}; }
  void SetLine(const LineSettings&) override {}

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// The tests look at packet only after result has been asserted to be kPacket.
struct ReadBack {
  ReadResult result;
  Packet packet;
};
// Each call builds its own port and readers, so nothing carries over between cases. The defaults
// are the classic state before any agreement: a one-character check, long packets refused and all
// eight bits kept.
ReadBack ReadOne(const std::string& wire, int check_type = 1, int long_limit = 0, bool seven_bit = false) {
  StringPort port(wire);
  ByteReader bytes(port);
  PacketReader reader(bytes, seven_bit);
  reader.set_check_type(check_type);
  reader.set_long_limit(long_limit);
  ReadBack r;
  r.result = reader.Read(1, r.packet);
  return r;
}

TEST(KermitPacket, ClassicSendInitAcknowledgementIsByteExact) {
  // An empty Y packet with sequence 5: LEN '#' (3), SEQ '%', TYPE 'Y', and
  // the checksum of "#%Y" (35 + 37 + 89 = 161 -> (161 + 2) & 63 = 35, 'C').
  std::vector<uint8_t> p = BuildPacket('Y', 5, nullptr, 0, 1, '\r');
  EXPECT_EQ(Text(p), std::string("\x01#%YC\r"));
}

TEST(KermitPacket, EveryCheckTypeRoundTripsInBothForms) {
  // The packet layer does not interpret quoting, so the "#M#J" in here must come back as those
  // same four characters.
  const std::string data = "Hello#M#J" + std::string(3000, 'x');
  for (int check = 1; check <= 3; ++check) {
    // 89 data characters fill the short form exactly when the check has three: SEQ + TYPE + 89 + 3
    // = 94, the largest LEN. The full 3009 characters can only travel in the long form. Sequence
    // 63 is the last before the number wraps to 0.
    for (size_t n : {size_t{0}, size_t{40}, size_t{91 - 2}, data.size()}) {
      auto wire = BuildPacket('D', 63, reinterpret_cast<const uint8_t*>(data.data()), n, check, '\r');
      ReadBack r = ReadOne(Text(wire), check, kLongMaxLen);
      ASSERT_EQ(r.result, ReadResult::kPacket) << "check " << check << " n " << n;
      EXPECT_EQ(r.packet.type, 'D');
      EXPECT_EQ(r.packet.seq, 63);
      EXPECT_EQ(Text(r.packet.data), data.substr(0, n));
    }
  }
}

TEST(KermitPacket, Crc16KermitCheckCharacters) {
  // CRC-16/KERMIT of "123456789" is 0x2189: characters of 0x2, 0x06, 0x09.
  std::vector<uint8_t> out;
  const std::string s = "123456789";
  AppendCheck(out, reinterpret_cast<const uint8_t*>(s.data()), s.size(), 3);
  // The sixteen bits are cut 4 + 6 + 6, high part first: 0x2189 >> 12 is 2, (0x2189 >> 6) & 63 is
  // 6 and 0x2189 & 63 is 9. Adding 32 to each makes them printable.
  EXPECT_EQ(Text(out), std::string({char(32 + 0x2), char(32 + 0x06), char(32 + 0x09)}));
}

TEST(KermitPacket, DamagedOrImpossiblePacketsAreRefused) {
  const std::string good = Text(BuildPacket('D', 1, reinterpret_cast<const uint8_t*>("abc"), 3, 1, '\r'));
  std::string flipped = good;
  // Index 5 is the 'b', after mark, LEN, SEQ, TYPE and 'a'. The sum drops from 433 to 423, so the
  // check should now be 'I' while the packet still carries 'S'.
  flipped[5] = 'X';
  struct Case {
    const char* name;
    std::string wire;
    ReadResult want;
  } cases[] = {
      {"checksum", flipped, ReadResult::kBad},
      // LEN below 35 leaves no room for SEQ, TYPE and the check.
      {"len 34", std::string("\x01\x22!D") + "zzzz", ReadResult::kBad},
      {"len 33", std::string("\x01!!D") + "zzzz", ReadResult::kBad},
      // LEN 32 is the long form, refused until long packets are accepted.
      {"len 32 classic", std::string("\x01 !D") + "zzzzzz", ReadResult::kBad},
      {"len beyond 94", std::string("\x01\x7f!D") + std::string(200, 'a'), ReadResult::kBad},
      {"truncated", good.substr(0, 5), ReadResult::kNothing},
      {"silence", "", ReadResult::kNothing},
  };
  // Damage and silence are different results: a packet whose promised characters stop coming gives
  // kNothing, not kBad. The truncated one has LEN 6 but only three characters after it.
  for (const Case& c : cases) EXPECT_EQ(ReadOne(c.wire).result, c.want) << c.name;
}

TEST(KermitPacket, LongFormWithBadHeaderOrBeyondLimitIsRefused) {
  const std::string data(2000, 'q');
  // With a three-character check the extended length is 2003, far too much for the one-character
  // LEN, so BuildPacket has to pick the long form.
  std::string wire = Text(BuildPacket('D', 2, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 3, '\r'));
  EXPECT_EQ(ReadOne(wire, 3, 1000).result, ReadResult::kBad);  // longer than we take
  std::string bad_header = wire;
  // Index 6 comes after mark, LEN, SEQ, TYPE and the two extended-length characters. With one bit
  // changed, the header check no longer agrees with the header it guards.
  bad_header[6] ^= 1;  // HCHECK
  EXPECT_EQ(ReadOne(bad_header, 3, kLongMaxLen).result, ReadResult::kBad);
  EXPECT_EQ(ReadOne(wire, 3, kLongMaxLen).result, ReadResult::kPacket);
}

TEST(KermitPacket, MarkInsidePacketStartsItOver) {
  const std::string good = Text(BuildPacket('Y', 4, nullptr, 0, 1, '\r'));
  // '+' announces 11 characters, but only "!Dab" comes before the next mark. A reader that kept
  // counting would swallow the good packet as data and then run dry.
  ReadBack r = ReadOne("\x01+!D" + std::string("ab") + good);
  ASSERT_EQ(r.result, ReadResult::kPacket);
  EXPECT_EQ(r.packet.type, 'Y');
  EXPECT_EQ(r.packet.seq, 4);
}

TEST(KermitPacket, SevenBitModeStripsParity) {
  std::string wire = Text(BuildPacket('D', 7, reinterpret_cast<const uint8_t*>("AB"), 2, 1, '\r'));
  // Mark, LEN, check and terminator get the high bit too, so the packet is accepted only if the
  // bit is stripped before the mark is looked for and the checksum is worked out.
  for (char& c : wire) c = static_cast<char>(c | 0x80);  // mark parity
  ReadBack r = ReadOne(wire, 1, 0, true);
  ASSERT_EQ(r.result, ReadResult::kPacket);
  EXPECT_EQ(Text(r.packet.data), "AB");
}

TEST(KermitPacket, SendInitAlwaysCarriesTheOneCharacterCheck) {
  auto wire = BuildPacket('S', 0, reinterpret_cast<const uint8_t*>("~* @-#Y1"), 8, 1, '\r');
  // The reader is set to three-character checks, yet an S packet must still be read with one,
  // because it arrives before the two sides have agreed on anything else.
  EXPECT_EQ(ReadOne(Text(wire), 3).result, ReadResult::kPacket);
}

// ---------------------------------------------------------------------------

struct QuoteCase {
  const char* name;
  // Zero means no 8th-bit prefix is in use and bytes above 127 travel as they are.
  uint8_t qbin;
  std::string plain;
  std::string field;
};

TEST(KermitQuoting, EncodesAndDecodesBothWays) {
  const QuoteCase cases[] = {
      {"crlf", 0, "\r\n", "#M#J"},
      {"quote", 0, "#", "##"},
      {"amp 8-bit", 0, "&", "&"},
      {"del", 0, "\x7f", "#?"},
      {"high control", 0, "\x8d", "#\xcd"},
      {"high quote", 0, "\xa3", "#\xa3"},
      {"high plain", 0, "\xc1", "\xc1"},
      {"amp 7-bit", '&', "&", "#&"},
      {"high letter 7-bit", '&', "\xc1", "&A"},
      {"high cr 7-bit", '&', "\x8d", "&#M"},
      {"high del 7-bit", '&', "\xff", "&#?"},
      {"high amp 7-bit", '&', "\xa6", "&#&"},
  };
  for (const QuoteCase& c : cases) {
    // No repeat prefix is given here, so runs are not compressed. For 0x8D with '&' in use, the
    // prefix stands for the high bit, and the remaining 0x0D becomes '#' and 0x0D ^ 0x40 = 'M',
    // giving "&#M". Without '&' the high bit stays on the letter: '#' and 0xCD.
    Quoting q{'#', c.qbin};
    std::vector<uint8_t> field;
    auto plain = Bytes(c.plain);
    EXPECT_EQ(EncodeData(q, plain.data(), plain.size(), field, 100), plain.size()) << c.name;
    EXPECT_EQ(Text(field), c.field) << c.name;
    std::vector<uint8_t> back;
    auto f = Bytes(c.field);
    DecodeData(q, f.data(), f.size(), back);
    EXPECT_EQ(Text(back), c.plain) << c.name;
  }
}

TEST(KermitQuoting, EveryByteValueRoundTripsAndNoByteIsSplit) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (uint8_t qbin : {uint8_t{0}, uint8_t{'&'}}) {
    Quoting q{'#', qbin};
    auto plain = Bytes(all);
    std::vector<uint8_t> decoded;
    size_t pos = 0;
    while (pos < plain.size()) {
      std::vector<uint8_t> field;
      // The limit of 7 makes fields end at many different places. Each field is decoded on its
      // own, so a prefix parted from its character would lose that byte and fail the final
      // comparison.
      size_t took = EncodeData(q, plain.data() + pos, plain.size() - pos, field, 7);
      // Without progress the loop would never end, so this has to be a fatal check.
      ASSERT_GT(took, 0u);
      ASSERT_LE(field.size(), 7u);
      for (uint8_t c : field) {
        if (qbin) {
          EXPECT_LT(c, 0x80);
        }
        // Seen in its low seven bits, no character of a field may be a control or DEL; with '&' in
        // use the high bit must be clear as well.
        EXPECT_GE(c & 0x7F, 32);
        EXPECT_NE(c & 0x7F, 127);
      }
      DecodeData(q, field.data(), field.size(), decoded);
      pos += took;
    }
    EXPECT_EQ(Text(decoded), all);
  }
}

TEST(KermitQuoting, PrefixAtTheEndOfAFieldIsDropped) {
  std::vector<uint8_t> out;
  auto f = Bytes("ab#");
  // A prefix with nothing after it yields no byte, and the decoder must not look beyond the given
  // length for the missing one.
  DecodeData({'#', '&'}, f.data(), f.size(), out);
  EXPECT_EQ(Text(out), "ab");
  out.clear();
  f = Bytes("&");
  DecodeData({'#', '&'}, f.data(), f.size(), out);
  EXPECT_TRUE(out.empty());
}

TEST(KermitQuoting, RepeatCountsShrinkRunsAndDecodeBack) {
  struct Case {
    const char* name;
    uint8_t qbin;
    std::string plain, field;
  } cases[] = {
      {"run of letters", 0, "aaaaaaaaaa", "~*a"},
      {"three letters go plain", 0, "bbb", "bbb"},
      {"two quoted go plain", 0, std::string(2, '\0'), std::string("#@#@")},
      {"three quoted", 0, std::string(3, '\0'), "~##@"},
      {"tilde is quoted", 0, "~", "#~"},
      {"run of tildes", 0, "~~~~~~", "~&#~"},
      {"high run 7-bit", '&', "\xc1\xc1\xc1\xc1", "~$&A"},
      {"longest run", 0, std::string(100, 'z'), "~~z~&z"},
  };
  for (const Case& c : cases) {
    // A run is written as '~', the count plus 32, then the character in its usual quoted form: ten
    // letters give '*' (42). It is used only where it is shorter, so "bbb" stays plain because
    // "~#b" is no gain. The highest count is 94, so 100 z's split into 94 ('~') and 6 ('&').
    Quoting q{'#', c.qbin, '~'};
    std::vector<uint8_t> field;
    auto plain = Bytes(c.plain);
    EXPECT_EQ(EncodeData(q, plain.data(), plain.size(), field, 100), plain.size()) << c.name;
    EXPECT_EQ(Text(field), c.field) << c.name;
    std::vector<uint8_t> back;
    DecodeData(q, field.data(), field.size(), back);
    EXPECT_EQ(Text(back), c.plain) << c.name;
  }
}

TEST(KermitQuoting, RunsAndEveryByteRoundTripInSmallFields) {
  std::string data;
  // Every third value gets a run of 40 to 280, the others 1 to 7. Runs above 94 need more than one
  // count, for example 280 = 94 + 94 + 92.
  for (int i = 0; i < 256; ++i) data += std::string(static_cast<size_t>(1 + i % 7) * (i % 3 ? 1 : 40), static_cast<char>(i));
  for (uint8_t qbin : {uint8_t{0}, uint8_t{'&'}})
    for (bool cautious : {false, true}) {
      Quoting q{'#', qbin, '~', cautious};
      auto plain = Bytes(data);
      std::vector<uint8_t> decoded;
      size_t pos = 0;
      while (pos < plain.size()) {
        std::vector<uint8_t> field;
        // The longest single code is five characters: '~', count, '&', '#' and the character. A
        // limit of 6 therefore always leaves room for one, and took can never rightly be 0.
        const size_t took = EncodeData(q, plain.data() + pos, plain.size() - pos, field, 6);
        ASSERT_GT(took, 0u);
        ASSERT_LE(field.size(), 6u);
        DecodeData(q, field.data(), field.size(), decoded);
        pos += took;
      }
      EXPECT_TRUE(Text(decoded) == data) << int(qbin) << cautious;
    }
}

// On an 8-bit line only the characters a line, modem or terminal acts on
// are quoted (as C-Kermit does by default); the others go raw, and the
// packet mark never does.
TEST(KermitQuoting, CautiousPrefixingQuotesOnlyTheDangerousControls) {
  Quoting q{'#', 0, 0, true};
  for (int c = 0; c < 256; ++c) {
    const uint8_t b = static_cast<uint8_t>(c);
    std::vector<uint8_t> field;
    EncodeData(q, &b, 1, field, 10);
    const bool control = (c & 0x7F) < 32 || (c & 0x7F) == 127;
    const bool quoted = field.size() == 2 && field[0] == '#';
    // Printable bytes are left out because '#' itself also comes out as two characters starting
    // with '#', which would look like a quoted control.
    if (!control) continue;
    EXPECT_EQ(quoted, CautiousPrefixed(b)) << c;
    std::vector<uint8_t> back;
    DecodeData(q, field.data(), field.size(), back);
    EXPECT_EQ(back, std::vector<uint8_t>{b}) << c;
  }
  // The eighth bit matters in places: 0 and 255 are quoted, while 128 and 127 go raw.
  for (int c : {0, 1, 3, 10, 13, 17, 19, 129, 141, 145, 147, 255}) EXPECT_TRUE(CautiousPrefixed(uint8_t(c))) << c;
  for (int c : {2, 7, 8, 9, 27, 127, 128, 155}) EXPECT_FALSE(CautiousPrefixed(uint8_t(c))) << c;
  // With an 8th-bit prefix (a 7-bit line) every control is quoted.
  Quoting seven{'#', '&', 0, true};
  const uint8_t esc = 27;
  std::vector<uint8_t> field;
  EncodeData(seven, &esc, 1, field, 10);
  EXPECT_EQ(Text(field), "#[");
}

TEST(KermitQuoting, TextModeSendsCrLfForEachLineFeed) {
  Quoting q{'#', 0, '~'};
  q.text = true;
  auto plain = Bytes("a\n\n\nb");
  std::vector<uint8_t> field;
  // The result counts bytes taken from the input, not what they grow into: 5 bytes become 14
  // characters. The three line feeds are not folded into a repeat count, although '~' is on, since
  // each becomes a pair.
  EXPECT_EQ(EncodeData(q, plain.data(), plain.size(), field, 100), plain.size());
  EXPECT_EQ(Text(field), "a#M#J#M#J#M#Jb");
  // A line end is never split across fields.
  field.clear();
  // After 'a' three places are left and "#M#J" needs four, so only one byte is taken.
  EXPECT_EQ(EncodeData(q, plain.data(), plain.size(), field, 4), 1u);
}

// ---------------------------------------------------------------------------

TEST(KermitAttributes, OursAreReadBackAsSent) {
  FileAttributes a;
  a.length = 123456;
  a.mtime = ParseKermitDate("20200102 12:34:56");
  ASSERT_GE(a.mtime, 0);
  a.text = true;
  const std::vector<uint8_t> field = BuildAttributes(a);
  // Each attribute is a tag, a length plus 32 and the value. '!' holds the size in K rounded up
  // (123456 / 1024 = 120.6, so 121), '1' the exact size, and '@' with length 0 ends the list.
  EXPECT_EQ(Text(field), "\"#AMJ#1" + std::string("20200102 12:34:56") + "!#1211&123456@ ");
  FileAttributes back;
  ReadAttributes(field.data(), field.size(), back);
  EXPECT_EQ(back.length, 123456);
  EXPECT_EQ(back.mtime, a.mtime);
  EXPECT_TRUE(back.text);
}

TEST(KermitAttributes, CKermitsPacketIsUnderstood) {
  // As C-Kermit sends it for a 12-byte file of 2 January 2020.
  const std::string c_kermit = ".\"U1\"\"B8#120200102 00:00:00!!11\"12,#644-!3@ ";
  FileAttributes a;
  ReadAttributes(reinterpret_cast<const uint8_t*>(c_kermit.data()), c_kermit.size(), a);
  // The packet gives both 1 K and 12 bytes; the exact length wins over the rounded one.
  EXPECT_EQ(a.length, 12);
  EXPECT_FALSE(a.text);
  EXPECT_EQ(a.mtime, ParseKermitDate("20200102"));
  EXPECT_EQ(FormatKermitDate(a.mtime), "20200102 00:00:00");
  // Length in K only, text type, a date with minutes only.
  const std::string other = "!#100\"#AMJ#,200102 03:04";
  FileAttributes b;
  ReadAttributes(reinterpret_cast<const uint8_t*>(other.data()), other.size(), b);
  // With no exact length the K figure is multiplied out. The date in this packet has a two-digit
  // year, which must be read as 2020.
  EXPECT_EQ(b.length, 100 * 1024);
  EXPECT_TRUE(b.text);
  EXPECT_EQ(b.mtime, ParseKermitDate("20200102 03:04:00"));
}

TEST(KermitAttributes, BrokenFieldsAreIgnored) {
  const char* broken[] = {"1", "1~12", "#(2020x102", "1#-12", "#+20201302 00:00", "#12020010"};
  for (const char* f : broken) {
    FileAttributes a;
    ReadAttributes(reinterpret_cast<const uint8_t*>(f), std::strlen(f), a);
    // Both fields keep -1, the value for "not given", whether the length runs past the data
    // ("1~12"), a digit is wrong ("2020x102") or the number is negative ("-12").
    EXPECT_EQ(a.length, -1) << f;
    EXPECT_EQ(a.mtime, -1) << f;
  }
  EXPECT_EQ(ParseKermitDate("2020010"), -1);
  EXPECT_EQ(ParseKermitDate("20200102 1:00"), -1);
  EXPECT_TRUE(AttributesRefused(RefuseAttributes("1")));
  EXPECT_FALSE(AttributesRefused(AcceptAttributes()));
  // An empty answer counts as acceptance, so a peer that sends a bare acknowledgement still gets
  // the file.
  EXPECT_FALSE(AttributesRefused({}));
}

// ---------------------------------------------------------------------------

TEST(KermitInit, ClassicAnnouncementIsTheEightFields) {
  InitFields f;
  f.maxl = 94;
  f.time = 10;
  f.npad = 0;
  f.padc = 0;
  f.eol = 13;
  f.qctl = '#';
  f.qbin = 'Y';
  f.chkt = '1';
  // Numbers are sent plus 32: 94 is '~', 10 is '*', 0 is a space and 13 is '-'. The pad character
  // is XORed with 64 instead, so 0 becomes '@'.
  EXPECT_EQ(Text(BuildInit(f, true)), "~* @-#Y1");
}

TEST(KermitInit, FieldsAreTakenAsFarAsTheDataReaches) {
  auto d = Bytes("F/#");
  InitFields f = ParseInit(d.data(), d.size());
  // 'F' is 70 - 32 = 38, '/' is 15 and '#' is 3. The fields after the third keep their defaults.
  EXPECT_EQ(f.maxl, 38);
  EXPECT_EQ(f.time, 15);
  EXPECT_EQ(f.npad, 3);
  EXPECT_EQ(f.eol, 13);  // not given
  EXPECT_EQ(f.qctl, '#');
  EXPECT_EQ(f.chkt, '1');
  EXPECT_EQ(f.capas, 0);
}

TEST(KermitInit, RemoteEolZeroMeansLineFeed) {
  InitFields ours;
  auto d = Bytes("~* @ #Y1");  // EOL tochar(0)
  Agreement a = Negotiate(ours, ParseInit(d.data(), d.size()), true, false);
  EXPECT_EQ(a.eol, '\n');
}

TEST(KermitInit, ExtensionsOnlyWhenBothOfferThem) {
  InitFields ours;
  ours.chkt = '3';
  // After the repeat field come CAPAS, window and two length digits in base 95. In "&/ZZ", '&' is
  // 6 (long 2 + windows 4), '/' is a window of 15 and each 'Z' is 58, so the limit is 58 * 95 + 58
  // = 5568. An odd CAPAS such as '\'' (7) says another CAPAS character follows, which must be
  // skipped to find the window.
  ours.capas = kCapaLong | kCapaWindows;
  ours.window = 31;
  ours.maxlx = 9024;
  ours.qbin = 'Y';
  struct Case {
    const char* name;
    std::string theirs;
    int check, window, limit;
    bool long_packets;
    uint8_t qbin;
  } cases[] = {
      {"classic peer", "~* @-#Y1", 1, 1, 94, false, 0},
      {"long only", "~* @-#Y3 \"!_6", 3, 1, 63 * 95 + 22, true, 0},
      {"long and windows", "~* @-#&3 &/ZZ", 3, 15, 58 * 95 + 58, true, '&'},
      {"windows without long", "~* @-#N2 $4", 2, 20, 94, false, 0},
      {"more capas bytes", "~* @-#Y3 '\"/ZZ", 3, 15, 58 * 95 + 58, true, 0},
  };
  for (const Case& c : cases) {
    auto d = Bytes(c.theirs);
    Agreement a = Negotiate(ours, ParseInit(d.data(), d.size()), true, false);
    EXPECT_EQ(a.check_type, c.check) << c.name;
    EXPECT_EQ(a.window, c.window) << c.name;
    EXPECT_EQ(a.long_packets, c.long_packets) << c.name;
    EXPECT_EQ(a.send_limit, c.limit) << c.name;
    EXPECT_EQ(a.qbin, c.qbin) << c.name;
  }
}

TEST(KermitInit, TheReceiversAnswerNamesTheBlockCheck) {
  EXPECT_EQ(AnswerCheck('3', false), '3');
  EXPECT_EQ(AnswerCheck('2', false), '2');
  EXPECT_EQ(AnswerCheck('3', true), '1');  // classic forced
  EXPECT_EQ(AnswerCheck('B', false), '1');  // a type we do not know
  InitFields ours;
  ours.chkt = '1';
  auto d = Bytes("~* @-#Y3");
  // The third argument tells whether we are the sender. As sender we follow the check named in the
  // peer's answer (3); as receiver our own answer decides (1).
  EXPECT_EQ(Negotiate(ours, ParseInit(d.data(), d.size()), true, false).check_type, 3);
  EXPECT_EQ(Negotiate(ours, ParseInit(d.data(), d.size()), false, false).check_type, 1);
}

TEST(KermitInit, RepeatCountsAndAttributesWhenBothOfferThem) {
  InitFields ours;
  ours.rept = '~';
  ours.capas = kCapaLong | kCapaWindows | kCapaAttributes;
  struct Case {
    const char* name;
    std::string theirs;
    uint8_t rept;
    bool attributes;
  } cases[] = {
      {"classic peer", "~* @-#Y1", 0, false},
      {"C-Kermit", "~/ @-#Y3~^>J)0___B", '~', true},
      {"blank repeat field", "~* @-#Y3 ^>J)", 0, true},
      {"another repeat prefix", "~* @-#Y3*&>J)", 0, false},
  };
  for (const Case& c : cases) {
    auto d = Bytes(c.theirs);
    // The prefix is agreed only if the peer names the same one: '*' against our '~' means no
    // repeat counts. CAPAS '^' is 62, which contains the attributes bit 8, while '&' is 6 and does
    // not.
    Agreement a = Negotiate(ours, ParseInit(d.data(), d.size()), true, false);
    EXPECT_EQ(a.rept, c.rept) << c.name;
    EXPECT_EQ(a.attributes, c.attributes) << c.name;
  }
  // A receiver takes the sender's prefix unless it clashes with a quote.
  EXPECT_EQ(AnswerRepeat('~', '#', '#', false), '~');
  EXPECT_EQ(AnswerRepeat('*', '#', '#', false), '*');
  EXPECT_EQ(AnswerRepeat('#', '#', '#', false), ' ');
  // The clash here is with the 8th-bit prefix, the third argument, not with the control quote.
  EXPECT_EQ(AnswerRepeat('!', '#', '!', false), ' ');
  EXPECT_EQ(AnswerRepeat('~', '#', '#', true), ' ');
  // 'A' clashes with neither quote but is still turned down; a blank answer means no repeat
  // counts.
  EXPECT_EQ(AnswerRepeat('A', '#', '#', false), ' ');
}

TEST(KermitInit, SevenBitLinePrefixesWhateverTheRemoteSays) {
  InitFields ours;
  ours.qbin = '&';
  auto d = Bytes("~* @-#N1");
  EXPECT_EQ(Negotiate(ours, ParseInit(d.data(), d.size()), true, true).qbin, '&');
  // On an 8-bit line the remote's 'N' is respected and no prefix is used.
  EXPECT_EQ(Negotiate(ours, ParseInit(d.data(), d.size()), true, false).qbin, 0);
}

}  // namespace
