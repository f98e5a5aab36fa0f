// The virtual modem's far side: a TCP connection spoken as telnet, the
// option negotiation kept by libtelnet. It asks for BINARY both ways and
// SUPPRESS-GO-AHEAD, accepts them when offered and refuses every other
// option; IAC is escaped both ways, and while BINARY is not in effect a
// carriage return goes out as CR NUL and the NUL after a received CR is
// dropped (NVT rules). Received bytes are parsed here, one state carried
// from read to read, so a stream decodes the same however the reads split
// it; only the negotiation commands go on to libtelnet. No option in use has
// a subnegotiation, so every subnegotiation is skipped (libtelnet would start
// decompressing on an unasked-for COMPRESS2).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct telnet_t;

class TelnetCodec {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t n)>;
  // `to_network`: encoded bytes to send; `to_user`: decoded data. Without
  // `accept_binary` BINARY is refused both ways (NVT only). The sinks must
  // not call back into the codec.
  TelnetCodec(Sink to_network, Sink to_user, bool accept_binary = true);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Our requests for BINARY and SUPPRESS-GO-AHEAD.
  void Negotiate();
  // Bytes received from the network.
  void Receive(const uint8_t* data, size_t n);
  // User data to send.
  void Send(const uint8_t* data, size_t n);

  bool binary_out() const { return binary_out_; }
  bool binary_in() const { return binary_in_; }

 private:
  static void Event(telnet_t* telnet, union telnet_event_t* event, void* user);
  void Command(uint8_t byte);
  void Data(const uint8_t* data, size_t n);
  void User(const uint8_t* data, size_t n);
  void Encode(const uint8_t* data, size_t n);
  void Flush();

  Sink to_network_;
  Sink to_user_;
  telnet_t* telnet_ = nullptr;
  bool binary_out_ = false;  // we send binary (they said DO)
  bool binary_in_ = false;   // they send binary (they said WILL)
  bool last_was_cr_ = false;
  // Where the receive parser stands between bytes.
  enum class RxState { kData, kIac, kOption, kSubOption, kSubData, kSubIac };
  RxState rx_ = RxState::kData;
  uint8_t verb_ = 0;  // WILL, WONT, DO or DONT waiting for its option
  // While a read or write is being worked, its output is gathered here.
  bool gathering_ = false;
  std::string user_out_;
  std::string network_out_;
};

// Resolves "host:port" (port 23 when left out; "[v6]:port" for IPv6) and
// connects within timeout_ms (for all its addresses together). The
// descriptor, or -1 with *refused set when the far end refused the
// connection (as opposed to no answer). A readable `abort_fd` gives up at
// once (-1, not refused).
int ConnectTcp(const std::string& target, uint32_t timeout_ms, bool* refused, int abort_fd = -1);

// Splits "host:port" into its parts; false for a malformed target.
bool SplitTarget(const std::string& target, std::string* host, std::string* port);
