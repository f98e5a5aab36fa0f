// What the Kermit sender and receiver share for one transfer: the line
// (software parity on 7-bit lines, padding, the packet reader), the
// Send-Init exchange and its agreement, the error packet, and the texts a
// transfer ends with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/byte_reader.h"
#include "transfer/kermit_init.h"
#include "transfer/kermit_packet.h"
#include "transfer/kermit_quoting.h"
#include "transfer/link.h"

namespace kermit {

constexpr int kMaxTries = 6;  // attempts at one packet before giving up

class Session {
 public:
  // Reads the line's framing: 7-bit mode (software parity, 8th-bit
  // prefixing) when it has fewer than 8 data bits, or the setup asks for
  // fewer (a pty keeps 8 whatever it is told), and Force 8 bit is off.
  explicit Session(TransferLink& link);

  TransferLink& link() { return link_; }
  bool seven_bit() const { return seven_bit_; }

  // Our Send-Init announcement, sending.
  std::vector<uint8_t> OurInit() const { return BuildInit(ours_, classic_); }
  // Sending: takes the receiver's answer and switches to the agreed
  // parameters.
  void Agree(const uint8_t* data, size_t n);
  // Receiving: takes the sender's Send-Init and returns our answer; the
  // agreed parameters apply once it is sent.
  std::vector<uint8_t> Answer(const uint8_t* data, size_t n);
  const Agreement& agreed() const { return agreed_; }

  // Writes one packet: padding (one write per character), then the packet
  // in one write, every character through the parity function.
  // check_type 0: the agreed one.
  void Send(char type, int seq, const std::vector<uint8_t>& data = {}, int check_type = 0);
  // Ends our side of the transfer: the E packet, then, for a few seconds,
  // the same E again as the answer to each packet the remote still sends.
  // A Kermit flushes its input after each packet it reads, so an E that
  // arrived behind an acknowledgement or a data packet is lost with that
  // flush; the remote then sends its next packet and waits for the answer,
  // which this gives it. Ends early once the line is quiet for a second
  // or the remote sends its own E.
  void Abandon(int seq, std::string_view reason);

  ReadResult Receive(Packet& p) { return packets_.Read(agreed_.timeout_s, p); }

  // Encoding of our data and decoding of the remote's.
  Quoting SendQuoting() const;
  Quoting ReceiveQuoting() const { return {agreed_.recv_qctl, agreed_.qbin, agreed_.rept}; }
  // The most data characters one of our packets may carry.
  size_t DataCapacity() const;
  // Decodes an E packet's text (or any text field).
  std::string DecodeText(const std::vector<uint8_t>& data) const;
  std::vector<uint8_t> EncodeText(std::string_view text) const;

  // Why the transfer must stop now ("Cancelled", "Carrier lost"); empty
  // while it may go on.
  std::string StopReason() {
    if (link_.Cancelled()) return "Cancelled";
    if (link_.CarrierLost()) return "Carrier lost";
    return {};
  }

 private:
  uint8_t Parity(uint8_t c) const;
  // One E packet with `reason`.
  void SendError(int seq, std::string_view reason);

  TransferLink& link_;
  bool seven_bit_ = false;
  int parity_ = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space (7-bit mode only)
  bool classic_ = false;
  InitFields ours_;
  Agreement agreed_;
  ByteReader bytes_;
  PacketReader packets_;
  std::vector<uint8_t> wire_;
};

}  // namespace kermit
