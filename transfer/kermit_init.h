// The Send-Init exchange: the parameters each Kermit announces in its S
// packet (and in the acknowledgement of one), and what the two announcements
// together decide. A peer that offers no extension gets the classic
// exchange: 94-character packets, the one-character check, one packet in
// flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kermit {

// Capability bits of the CAPAS field.
constexpr uint8_t kCapaMore = 1;     // another CAPAS byte follows
constexpr uint8_t kCapaLong = 2;     // long packets
constexpr uint8_t kCapaWindows = 4;  // sliding windows
constexpr uint8_t kCapaAttributes = 8;  // attribute (A) packets

constexpr int kMaxWindow = 31;

// One side's announcement, field by field.
struct InitFields {
  int maxl = 80;        // longest classic packet this side receives
  int time = 10;        // seconds the other side should wait for it
  int npad = 0;         // padding this side wants before each packet
  uint8_t padc = 0;
  uint8_t eol = 13;     // end-of-line this side wants after each packet
  uint8_t qctl = '#';   // the control quote this side sends with
  uint8_t qbin = 'N';   // 8th-bit prefix: a character, "Y" (agree) or "N"
  uint8_t chkt = '1';   // block check type wanted
  uint8_t rept = ' ';   // repeat prefix (' ': none)
  uint8_t capas = 0;
  int window = 1;
  int maxlx = 0;        // longest long packet this side receives; 0: not given
};

// The data field of an S packet or of its acknowledgement. `classic`
// announcements stop after CHKT, as the oldest Kermits send them.
std::vector<uint8_t> BuildInit(const InitFields& f, bool classic);

// Takes a remote's announcement as far as its data reaches; missing or
// blank fields keep the protocol's defaults.
InitFields ParseInit(const uint8_t* data, size_t n);

// What both sides use once the exchange is done.
struct Agreement {
  int check_type = 1;
  bool long_packets = false;
  int window = 1;
  int send_limit = 80;     // the longest packet (LEN value or LENX value) we may send
  uint8_t qbin = 0;        // 8th-bit prefix in use; 0 none
  uint8_t rept = 0;        // repeat prefix in use; 0 none
  bool attributes = false; // A packets after each F packet
  uint8_t send_qctl = '#'; // the quote we encode with (ours)
  uint8_t recv_qctl = '#'; // the quote the remote encodes with (theirs)
  int timeout_s = 10;      // our wait for each of the remote's characters
  int npad = 0;            // padding we send
  uint8_t padc = 0;
  uint8_t eol = 13;        // end-of-line we send
};

// The block check is the receiver's choice: its answer names the type both
// use (the sender's, when it can do it). `seven_bit`: the line carries
// seven data bits, so 8th-bit prefixing is used whatever the remote
// answered.
Agreement Negotiate(const InitFields& ours, const InitFields& theirs, bool we_send, bool seven_bit);

// The block check a receiver answers a sender's request with.
uint8_t AnswerCheck(uint8_t requested, bool classic);

// The repeat prefix a receiver answers with: the sender's own when it can
// serve (a prefix character that no other prefix uses), else a blank.
uint8_t AnswerRepeat(uint8_t requested, uint8_t our_qctl, uint8_t their_qctl, bool classic);

// The repeat prefix we offer when sending.
constexpr uint8_t kRepeatPrefix = '~';

}  // namespace kermit
