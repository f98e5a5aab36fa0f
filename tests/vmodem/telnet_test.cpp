#include <gtest/gtest.h>

#include <libtelnet.h>

#include <string>
#include <vector>

#include "dialing/vmodem/telnet_link.h"

namespace {

// Two codecs wired back to back, as the modem and a server would be.
struct Pair {
  explicit Pair(bool server_binary)
      : client([this](const uint8_t* d, size_t n) { wire_to_server.append(reinterpret_cast<const char*>(d), n); },
               [this](const uint8_t* d, size_t n) { client_got.append(reinterpret_cast<const char*>(d), n); }),
        server([this](const uint8_t* d, size_t n) { wire_to_client.append(reinterpret_cast<const char*>(d), n); },
               [this](const uint8_t* d, size_t n) { server_got.append(reinterpret_cast<const char*>(d), n); },
               server_binary) {}
  void Pump() {
    for (int i = 0; i < 10 && (!wire_to_server.empty() || !wire_to_client.empty()); ++i) {
      std::string a;
      a.swap(wire_to_server);
      server.Receive(reinterpret_cast<const uint8_t*>(a.data()), a.size());
      std::string b;
      b.swap(wire_to_client);
      client.Receive(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    }
  }
  std::string wire_to_server, wire_to_client, client_got, server_got;
  TelnetCodec client, server;
};

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + "\r\n\r\0\r\xff\xff";
}

TEST(TelnetCodecTest, BinaryBothWaysCarriesEveryByte) {
  Pair p(true);
  p.client.Negotiate();
  p.Pump();
  EXPECT_TRUE(p.client.binary_in());
  EXPECT_TRUE(p.client.binary_out());
  std::string data = AllBytes();
  p.client.Send(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  EXPECT_NE(p.wire_to_server.find("\xff\xff"), std::string::npos);  // IAC doubled
  p.server.Send(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  p.Pump();
  EXPECT_EQ(p.server_got, data);
  EXPECT_EQ(p.client_got, data);
}

TEST(TelnetCodecTest, RefusedBinaryFallsBackToNvtAndStaysTransparent) {
  Pair p(false);
  p.client.Negotiate();
  p.Pump();
  EXPECT_FALSE(p.client.binary_in());
  EXPECT_FALSE(p.client.binary_out());
  std::string data = AllBytes();
  p.client.Send(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  EXPECT_NE(p.wire_to_server.find(std::string("\r\0", 2)), std::string::npos);
  p.server.Send(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  p.Pump();
  EXPECT_EQ(p.server_got, data);
  EXPECT_EQ(p.client_got, data);
}

TEST(TelnetCodecTest, OtherOptionsAreRefused) {
  std::string wire, got;
  TelnetCodec c([&](const uint8_t* d, size_t n) { wire.append(reinterpret_cast<const char*>(d), n); },
                [&](const uint8_t* d, size_t n) { got.append(reinterpret_cast<const char*>(d), n); });
  const uint8_t will_echo[] = {TELNET_IAC, TELNET_WILL, TELNET_TELOPT_ECHO, TELNET_IAC, TELNET_DO,
                               TELNET_TELOPT_TTYPE, 'o', 'k'};
  c.Receive(will_echo, sizeof will_echo);
  EXPECT_EQ(wire, std::string("\xff\xfe\x01\xff\xfc\x18", 6));  // DONT ECHO, WONT TTYPE
  EXPECT_EQ(got, "ok");
}

// What a server sends, as it arrives: data around a refused option offer and
// a subnegotiation, with escaped IACs and (without BINARY) CR NUL pairs.
struct ServerStream {
  std::string wire;     // the bytes on the line after negotiation
  std::string payload;  // the data they carry
};

ServerStream MakeServerStream(bool binary) {
  Pair p(binary);
  p.client.Negotiate();
  p.Pump();
  ServerStream s;
  const std::string first = "one\xff\xff\r", second = std::string("\r\0two\xff", 6) + "\r\n", third = "\xff" "end\r";
  auto send = [&](const std::string& d) {
    p.server.Send(reinterpret_cast<const uint8_t*>(d.data()), d.size());
    s.payload += d;
  };
  send(first);
  p.wire_to_client += std::string("\xff\xfb\x01", 3);               // IAC WILL ECHO
  send(second);
  p.wire_to_client += std::string("\xff\xfa\x18\x01\xff\xf0", 6);   // IAC SB TTYPE SEND IAC SE
  send(third);
  s.wire = p.wire_to_client;
  return s;
}

// The receiver gets the same data and answers the same way wherever the
// reads split the stream: inside an IAC pair, between CR and NUL, inside a
// command or a subnegotiation, and one byte at a time.
TEST(TelnetCodecTest, ReadsSplitAnywhereDecodeTheSame) {
  for (bool binary : {true, false}) {
    ServerStream stream = MakeServerStream(binary);
    SCOPED_TRACE(binary ? "binary" : "NVT");
    auto decode = [&](const std::vector<size_t>& cuts) {
      Pair p(binary);
      p.client.Negotiate();
      p.Pump();
      p.wire_to_server.clear();
      size_t from = 0;
      for (size_t cut : cuts) {
        p.client.Receive(reinterpret_cast<const uint8_t*>(stream.wire.data() + from), cut - from);
        from = cut;
      }
      EXPECT_EQ(p.client_got, stream.payload);
      EXPECT_EQ(p.wire_to_server, std::string("\xff\xfe\x01", 3));  // DONT ECHO, once
      return !::testing::Test::HasFailure();
    };
    for (size_t cut = 0; cut <= stream.wire.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "split at " << cut);
      if (!decode({cut, stream.wire.size()})) return;
    }
    std::vector<size_t> every_byte;
    for (size_t i = 1; i <= stream.wire.size(); ++i) every_byte.push_back(i);
    decode(every_byte);
  }
}

// Bytes the far end sends without any agreement: commands inside a
// subnegotiation, a subnegotiation of an option never agreed to (COMPRESS2,
// which would make a decompressor eat the rest of the read), bare CRs.
// Wherever the reads split them, the data and the answers are the same.
TEST(TelnetCodecTest, MalformedStreamsDecodeTheSameWhereverSplit) {
  const std::string kCases[] = {
      // A bare CR at the end of a read, the next read beginning with 'f',
      // behind a COMPRESS2 subnegotiation broken off by IAC CR.
      std::string("\x0d\xff\x0d\xff\x7f\xff\xff\xff\xff\xff\xfa\x56\x0d\xff\x0d\x00\xff\x0d\xff\x0d\xff\x0d\xff"
                  "\x0d\x66\x0d\xff\x0d\xff\x0d\xff\x0d\x00\xff\x0d\xff\x0d\xff\x0d",
                  39),
      std::string("ab\xff\xfa\x56\xff\xf0" "cd\r\0e\r", 13),
      std::string("\xff\xfa\x18\x01\xff\xff\xff\xf1x\xff\xfb\x03y\r", 14),
  };
  for (const std::string& wire : kCases) {
    auto decode = [&](const std::vector<size_t>& cuts, std::string* answers) {
      std::string got;
      TelnetCodec c([&](const uint8_t* d, size_t n) { answers->append(reinterpret_cast<const char*>(d), n); },
                    [&](const uint8_t* d, size_t n) { got.append(reinterpret_cast<const char*>(d), n); }, false);
      size_t from = 0;
      for (size_t cut : cuts) {
        c.Receive(reinterpret_cast<const uint8_t*>(wire.data() + from), cut - from);
        from = cut;
      }
      return got;
    };
    std::string whole_answers;
    const std::string whole = decode({wire.size()}, &whole_answers);
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
      std::string answers;
      EXPECT_EQ(decode({cut, wire.size()}, &answers), whole) << "split at " << cut;
      EXPECT_EQ(answers, whole_answers) << "split at " << cut;
    }
  }
}

// A subnegotiation of an option that was never agreed changes nothing: the
// data after it is data.
TEST(TelnetCodecTest, SubnegotiationOfAnOptionNotAgreedIsIgnored) {
  std::string wire, got;
  TelnetCodec c([&](const uint8_t* d, size_t n) { wire.append(reinterpret_cast<const char*>(d), n); },
                [&](const uint8_t* d, size_t n) { got.append(reinterpret_cast<const char*>(d), n); }, false);
  const std::string in("one\xff\xfa\x56\xff\xf0two\r\n", 13);
  c.Receive(reinterpret_cast<const uint8_t*>(in.data()), in.size());
  EXPECT_EQ(got, "onetwo\r\n");
  EXPECT_EQ(wire, "");
}

// What goes on the line for a write: IAC doubled always, a carriage return
// as CR NUL only while BINARY is not in effect.
TEST(TelnetCodecTest, WritesEscapeIacAndCarriageReturnAsAgreed) {
  struct Case {
    bool binary;
    std::string data, wire;
  };
  const Case cases[] = {
      {true, "a\xff" "b\r\n\r", "a\xff\xff" "b\r\n\r"},
      {true, "\xff\xff\xff", "\xff\xff\xff\xff\xff\xff"},
      {false, "a\xff" "b\r\n\r", std::string("a\xff\xff" "b\r\0\n\r\0", 9)},
      {false, "plain", "plain"},
  };
  for (const Case& c : cases) {
    Pair p(c.binary);
    p.client.Negotiate();
    p.Pump();
    ASSERT_EQ(p.client.binary_out(), c.binary);
    p.wire_to_server.clear();
    p.client.Send(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size());
    EXPECT_EQ(p.wire_to_server, c.wire);
    p.Pump();
    EXPECT_EQ(p.server_got, c.data);
  }
}

TEST(TelnetTargetTest, Split) {
  struct Case {
    const char* target;
    bool ok;
    const char* host;
    const char* port;
  } cases[] = {{"bbs.example.org", true, "bbs.example.org", "23"}, {"127.0.0.1:2323", true, "127.0.0.1", "2323"},
               {"[::1]:99", true, "::1", "99"},                    {"[::1]", true, "::1", "23"},
               {"host:", false, "", ""},                            {"host:x1", false, "", ""},
               {"", false, "", ""}};
  for (const auto& c : cases) {
    std::string host, port;
    EXPECT_EQ(SplitTarget(c.target, &host, &port), c.ok) << c.target;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

}  // namespace
