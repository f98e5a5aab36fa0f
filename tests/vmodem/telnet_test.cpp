#include <gtest/gtest.h>

#include <libtelnet.h>

#include <string>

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
