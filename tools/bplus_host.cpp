/*
 * Plays the host side of a B Plus file transfer over a file descriptor, sending a file to the
 * terminal or taking one from it. Run goes through the ENQ handshake and the exchange of
 * parameters, which must come before file data because it settles check method, quoting, window
 * and block size. Outgoing packets pass through Send, which frames them and keeps their data in
 * unacked_ until acknowledged; incoming bytes pass from Get to Next, which turns them into events
 * for Drain or NextPacket. Both directions share the sequence number seq_. Options can make the
 * host fail, fall silent or split its first packet.
 */
#include "tools/bplus_host.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t ETX = 3, ENQ = 5, DLE = 0x10, NAK = 0x15;
constexpr int kXon = 0x11, kXoff = 0x13;

// CRC-16 with polynomial 0x1021, most significant bit first, bit by bit.
uint16_t CrcByte(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte) << 8;
  for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  return crc;
}

// The B checksum: doubled with end-around carry, then added with carry.
uint8_t SumByte(unsigned sum, uint8_t byte) {
  // Sum 0x90 with byte 0xF0: doubling gives 0x120, folded to 0x21; adding gives 0x111, folded to
  // 0x12.
  sum <<= 1;
  if (sum > 0xFF) sum = (sum & 0xFF) + 1;
  sum += byte;
  if (sum > 0xFF) sum = (sum & 0xFF) + 1;
  return static_cast<uint8_t>(sum);
}

// The sequence number counts for kAck and kPacket, the data only for kPacket; a kBad event may
// carry part of a broken packet. The default kind, kTimeout, lets callers of Drain see that no
// packet was stored.
struct Event {
  enum Kind { kTimeout, kAck, kPacket, kBad, kNak, kEnq, kGone } kind = kTimeout;
  int seq = 0;
  Bytes data;
};

class Host {
 public:
  Host(int fd, const BplusHostOptions& o) : fd_(fd), o_(o) {
    // The bytes quoted from the first packet on, before anything is negotiated. Negotiate only
    // adds to this set.
    for (uint8_t c : {ETX, ENQ, DLE, uint8_t{0x11}, uint8_t{0x13}, NAK}) quote_[c] = true;
  }
  BplusHostResult Run();

 private:
  int Get(int ms);
  void Put(const Bytes& bytes);
  void PutQuoted(Bytes& out, uint8_t b) const;
  Bytes Frame(int seq, const Bytes& data) const;
  Event Next(int ms);
  Event ReadPacket();
  int ReadData(bool* quoted);

  void Ack(int seq) { Put({DLE, static_cast<uint8_t>('0' + seq)}); }
  void Release(int seq);
  void Resend();
  bool Send(const Bytes& data);
  // Waits until at most `keep` packets are unacknowledged (true), or a
  // packet arrives (returned in `packet`) or the host gives up (false).
  bool Drain(Event* packet, size_t keep = 0);
  bool NextPacket(Event* packet);
  // Takes a packet that follows ours (or any failure packet) as the answer.
  bool TakeIfNext(Event& e, Event* packet);
  // The failure packet of the options, instead of the next data packet.
  void InjectFailure();
  bool Handshake();
  bool Negotiate();
  bool SendFile();
  bool TakeFile();
  void Linger();

  int fd_;
  BplusHostOptions o_;
  BplusHostResult r_;
  uint8_t buf_[4096];
  // The bytes of buf_ from pos_ up to end_ have been read but not yet used.
  int pos_ = 0, end_ = 0;
  bool gone_ = false;
  int seq_ = 0;  // last sequence sent or accepted (both directions share it)
  bool crc_ = false;
  // With 0, Send waits until everything before is acknowledged.
  int window_ = 0;
  // Largest packet data including its type byte: 4 units of 128 bytes plus 1.
  int block_ = 513;
  bool quote_[256] = {};
  bool must_be_quoted_[256] = {};  // what we told the terminal to quote
  bool strict_ = false;
  std::deque<std::pair<int, Bytes>> unacked_;
  int data_packets_ = 0;
  bool first_packet_ = true;
  bool nak_answered_ = false;
  bool enq_pending_ = false;
  // Limits the whole run, not one wait. The initializer reads o_, so o_ must stay declared before
  // it.
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(o_.max_seconds);
  bool Expired() const { return std::chrono::steady_clock::now() > deadline_; }
};

// Returns the next byte, or -1 for a time-out, an interrupted call or a closed line; only gone_
// tells the last one apart. Bytes already buffered are still handed out after the line has gone.
int Host::Get(int ms) {
  if (pos_ < end_) return buf_[pos_++];
  if (gone_) return -1;
  struct pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, ms);
  if (ready <= 0) return -1;
  ssize_t n = read(fd_, buf_, sizeof buf_);
  if (n <= 0) {
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return -1;
    gone_ = true;
    return -1;
  }
  pos_ = 0;
  end_ = static_cast<int>(n);
  return buf_[pos_++];
}

// A partial write continues where it stopped. A lasting error drops the rest and sets gone_, which
// the retry loops check.
void Host::Put(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        struct pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      gone_ = true;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// 0x11 goes out as DLE 0x51 and 0x91 as DLE 0x71, which ReadData turns back. Only bytes below 0x20
// and from 0x80 to 0x9F have a quoted form.
void Host::PutQuoted(Bytes& out, uint8_t b) const {
  if (quote_[b] && b < 0x20) {
    out.push_back(DLE);
    out.push_back(static_cast<uint8_t>(b + 0x40));
  } else if (quote_[b] && b >= 0x80 && b < 0xA0) {
    out.push_back(DLE);
    out.push_back(static_cast<uint8_t>(b - 0x20));
  } else {
    out.push_back(b);
  }
}

// The check runs over the sequence digit, the unquoted data and the ETX, so quoting does not
// change it. An ETX within the data is quoted, which leaves the bare one as the end mark.
Bytes Host::Frame(int seq, const Bytes& data) const {
  Bytes out{DLE, 'B', static_cast<uint8_t>('0' + seq)};
  uint16_t crc = 0xFFFF;
  unsigned sum = 0;
  auto check = [&](uint8_t b) {
    crc = CrcByte(crc, b);
    sum = SumByte(sum, b);
  };
  check(out[2]);
  for (uint8_t b : data) {
    PutQuoted(out, b);
    check(b);
  }
  out.push_back(ETX);
  check(ETX);
  // Check bytes may take any value, ETX and DLE included, so they are quoted like data.
  if (crc_) {
    PutQuoted(out, static_cast<uint8_t>(crc >> 8));
    PutQuoted(out, static_cast<uint8_t>(crc));
  } else {
    PutQuoted(out, static_cast<uint8_t>(sum));
  }
  return out;
}

// A data byte: -1 time-out, -2 an unquoted ETX (the end of the data).
int Host::ReadData(bool* quoted) {
  int b = Get(o_.timeout_ms);
  if (b < 0) return -1;
  *quoted = false;
  if (b == ETX) return -2;
  if (b != DLE) return b;
  b = Get(o_.timeout_ms);
  if (b < 0) return -1;
  *quoted = true;
  // DLE c stands for c - 0x40 below 0x60 and for c + 0x20 from 0x60 on.
  return b < 0x60 ? (b - 0x40) & 0xFF : (b + 0x20) & 0xFF;
}

Event Host::ReadPacket() {
  Event e;
  e.kind = Event::kBad;
  int s = Get(o_.timeout_ms);
  if (s < '0' || s > '9') return e;
  e.seq = s - '0';
  uint16_t crc = CrcByte(0xFFFF, static_cast<uint8_t>(s));
  unsigned sum = SumByte(0, static_cast<uint8_t>(s));
  bool unquoted_control = false;
  for (;;) {
    bool quoted;
    int b = ReadData(&quoted);
    if (b == -1) return e;
    if (b == -2) break;
    // Only noted here, so that the packet is read to its end and the next read does not start in
    // the middle of it.
    if (!quoted && must_be_quoted_[b]) unquoted_control = true;
    // Ends a packet whose ETX was lost, which would otherwise go on swallowing whatever follows.
    if (e.data.size() > 4096) return e;
    e.data.push_back(static_cast<uint8_t>(b));
    crc = CrcByte(crc, static_cast<uint8_t>(b));
    sum = SumByte(sum, static_cast<uint8_t>(b));
  }
  crc = CrcByte(crc, ETX);
  sum = SumByte(sum, ETX);
  bool quoted;
  int c1 = ReadData(&quoted);
  if (c1 < 0) return e;
  if (crc_) {
    int c2 = ReadData(&quoted);
    if (c2 < 0) return e;
    if (crc != ((c1 << 8) | c2)) return e;
  } else if (static_cast<int>(sum) != c1) {
    return e;
  }
  // The terminal was told which bytes to quote; one sent bare is a fault.
  if (strict_ && unquoted_control) return e;
  e.kind = Event::kPacket;
  return e;
}

// Skips bytes that start nothing known, such as noise between packets. The time limit given
// applies to each wait for a first byte; what follows a DLE gets the options' time-out.
Event Host::Next(int ms) {
  for (;;) {
    int b = Get(ms);
    if (b < 0) return Event{gone_ ? Event::kGone : Event::kTimeout, 0, {}};
    if (b == NAK) return Event{Event::kNak, 0, {}};
    if (b == ENQ) return Event{Event::kEnq, 0, {}};
    if (b != DLE) continue;
    b = Get(o_.timeout_ms);
    if (b >= '0' && b <= '9') return Event{Event::kAck, b - '0', {}};
    if (b == 'B') return ReadPacket();
  }
}

// An acknowledgement covers all earlier packets too: with 8, 9 and 0 outstanding, one for 9 leaves
// only 0. A number that is not outstanding, such as a repeated acknowledgement, changes nothing.
void Host::Release(int seq) {
  for (size_t i = 0; i < unacked_.size(); ++i) {
    if (unacked_[i].first != seq) continue;
    unacked_.erase(unacked_.begin(), unacked_.begin() + static_cast<long>(i) + 1);
    return;
  }
}

// Oldest first, with frames built anew from the stored data under the same sequence numbers.
void Host::Resend() {
  ++r_.resends;
  for (const auto& [seq, data] : unacked_) Put(Frame(seq, data));
}

// On false, packet keeps its kind unless a packet was taken, so callers pass a fresh Event and
// test for kPacket. The retry count covers the whole call and is not reset by an acknowledgement.
bool Host::Drain(Event* packet, size_t keep) {
  int retries = 0;
  while (unacked_.size() > keep) {
    if (retries > o_.max_retries || gone_) return false;
    if (Expired()) return false;
    Event e = Next(o_.timeout_ms);
    switch (e.kind) {
      case Event::kAck:
        Release(e.seq);
        nak_answered_ = false;
        // The answer to our ENQ says where the terminal is: what it has
        // not acknowledged goes again.
        if (std::exchange(enq_pending_, false) && !unacked_.empty()) Resend();
        break;
      case Event::kNak:
        // One resend answers a burst of NAKs (the terminal NAKs every
        // packet of the window that follows a bad one).
        ++retries;
        if (!std::exchange(nak_answered_, true)) Resend();
        break;
      case Event::kEnq: Ack(seq_); break;
      case Event::kTimeout:
        ++retries;
        // Silence ends a burst, so the next NAK is answered with a resend again.
        nak_answered_ = false;
        enq_pending_ = true;
        Put({ENQ});
        break;
      case Event::kBad: ++retries; ++r_.naks_sent; Put({NAK}); break;
      case Event::kGone: return false;
      case Event::kPacket:
        // A packet that follows ours answers it.
        if (TakeIfNext(e, packet)) return false;
        Ack(seq_);
        break;
    }
  }
  return true;
}

// After 9 the next number is 0. An 'F' packet is taken under any number. An answer shows that ours
// arrived, so nothing stays outstanding, and seq_ moves on to its number. On true, e has been
// moved from.
bool Host::TakeIfNext(Event& e, Event* packet) {
  if (e.seq != (seq_ + 1) % 10 && (e.data.empty() || e.data[0] != 'F')) return false;
  unacked_.clear();
  seq_ = e.seq;
  *packet = std::move(e);
  return true;
}

void Host::InjectFailure() {
  Bytes f{'F', static_cast<uint8_t>(o_.fail_code)};
  f.insert(f.end(), o_.fail_text.begin(), o_.fail_text.end());
  Send(f);
  // Waits until the failure packet is acknowledged or the retries run out; an answering packet is
  // dropped.
  Event ignored;
  Drain(&ignored);
}

// True means written, not acknowledged. The wait comes before the packet is added, so up to
// window_ + 1 packets can be outstanding. A failure packet arriving meanwhile ends the call, and
// its text after the 'F' is kept for the result.
bool Host::Send(const Bytes& data) {
  Event packet;
  if (!Drain(&packet, static_cast<size_t>(window_))) {
    if (packet.kind == Event::kPacket && !packet.data.empty() && packet.data[0] == 'F')
      r_.failure.assign(packet.data.begin() + 1, packet.data.end());
    return false;
  }
  seq_ = (seq_ + 1) % 10;
  unacked_.emplace_back(seq_, data);
  Bytes frame = Frame(seq_, data);
  // The lone DLE followed by a pause makes the terminal meet a packet start cut in two. Only the
  // first transmission is split; a resend goes out whole.
  if (std::exchange(first_packet_, false) && o_.split_first_packet_ms > 0) {
    Put({frame[0]});
    poll(nullptr, 0, o_.split_first_packet_ms);
    frame.erase(frame.begin());
  }
  Put(frame);
  return true;
}

// Unlike Drain, this waits for the terminal's data, so silence is answered with a NAK instead of
// an ENQ. Acknowledgements and repeats use up no retry; the overall deadline bounds them.
bool Host::NextPacket(Event* packet) {
  for (int retries = 0; retries <= o_.max_retries && !gone_ && !Expired();) {
    Event e = Next(o_.timeout_ms);
    switch (e.kind) {
      case Event::kAck: Release(e.seq); break;
      case Event::kNak: ++retries; Resend(); break;
      case Event::kEnq: Ack(seq_); break;
      case Event::kTimeout: ++retries; ++r_.naks_sent; Put({NAK}); break;
      case Event::kBad: ++retries; ++r_.naks_sent; Put({NAK}); break;
      case Event::kGone: return false;
      case Event::kPacket:
        if (TakeIfNext(e, packet)) return true;
        Ack(seq_);  // a repeat of what we have
        break;
    }
  }
  return false;
}

bool Host::Handshake() {
  if (!o_.start_with_enq) return true;
  // ENQ until the terminal answers DLE '+' '+' ... DLE '0'.
  for (int tries = 0; tries < 5; ++tries) {
    Put({ENQ});
    int state = 0;
    for (;;) {
      int b = Get(o_.timeout_ms);
      if (b < 0) break;
      static const uint8_t kAnswer[] = {DLE, '+', '+', DLE, '0'};
      // state counts the matched bytes of the answer. On a mismatch a DLE counts as a new start,
      // since the answer begins with one. Each try lasts until the line is quiet for one time-out.
      state = b == kAnswer[state] ? state + 1 : (b == DLE ? 1 : 0);
      if (state == 5) return true;
    }
  }
  return false;
}

bool Host::Negotiate() {
  if (o_.skip_params) return true;
  Bytes ours(18, 0);
  ours[0] = '+';
  ours[1] = static_cast<uint8_t>(o_.send_ahead);
  ours[2] = static_cast<uint8_t>(o_.send_ahead);
  ours[3] = static_cast<uint8_t>(o_.block_units);
  ours[4] = o_.crc ? 1 : 0;
  // Quote set we ask for: the usual controls and 0x91 / 0x93.
  for (int c : {int{ETX}, int{ENQ}, int{DLE}, kXon, kXoff, int{NAK}}) ours[7 + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  // Bytes 7 to 10 are a bit map for 0x00 to 0x1F and bytes 11 to 14 one for 0x80 to 0x9F, highest
  // bit first: 0x91 is bit 17, so mask 0x40 in byte 13.
  for (int c : {0x11, 0x13}) ours[11 + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  ours[15] = o_.resume ? 2 : 0;
  ours[17] = 1;
  // Cuts the packet before the CRC field, so the checksum stays in use and no quote sets are
  // exchanged.
  if (o_.short_params) ours.resize(4);
  if (!Send(ours)) return false;
  Event reply;
  // The terminal must answer with its own '+' packet; Drain returning true means a bare
  // acknowledgement, which does not do.
  if (Drain(&reply) || reply.kind != Event::kPacket || reply.data.empty() || reply.data[0] != '+') return false;
  Ack(seq_);
  Bytes t = reply.data;
  // Fields the terminal left out read as 0, which means no CRC and nothing more to quote.
  t.resize(18, 0);
  const bool full = ours.size() >= 18;
  // Changed only now, because both '+' packets are checked with the checksum. Each side's limit
  // holds: 8 units here and 4 there give a block_ of 513.
  crc_ = full ? (o_.crc && t[4] >= 1) : false;
  window_ = std::min<int>(o_.send_ahead, t[2]);
  block_ = std::min<int>(o_.block_units, t[3]) * 128 + 1;
  if (full) {
    for (int c : {0x11, 0x13}) quote_[0x80 + c] = true;
    for (int i = 0; i < 32; ++i) {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (i % 8));
      if (t[7 + i / 8] & bit) quote_[i] = true;
      if (t[11 + i / 8] & bit) quote_[0x80 + i] = true;
    }
    for (int c : {int{ETX}, int{ENQ}, int{DLE}, kXon, kXoff, int{NAK}, 0x80 + kXon, 0x80 + kXoff}) must_be_quoted_[c] = true;
    strict_ = true;
  }
  return true;
}

bool Host::SendFile() {
  std::ifstream in(o_.file, std::ios::binary);
  if (!in) return false;
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes request{'T', 'D', static_cast<uint8_t>(o_.transfer_type)};
  request.insert(request.end(), o_.remote_name.begin(), o_.remote_name.end());
  if (!Send(request)) return false;
  size_t offset = 0;
  Event answer;
  // A plain acknowledgement starts the file at 0. A packet instead is either a refusal ('F') or
  // "Tr" with the length and CRC, in decimal, of the part the terminal already has.
  if (!Drain(&answer)) {
    if (answer.kind != Event::kPacket) return false;
    const std::string text(answer.data.begin(), answer.data.end());
    if (text.rfind("F", 0) == 0) {
      r_.failure = text.substr(1);
      Ack(seq_);
      return false;
    }
    unsigned long long length = 0;
    unsigned crc = 0;
    if (sscanf(text.c_str(), "Tr%llu %u", &length, &crc) != 2) return false;
    Ack(seq_);
    uint16_t ours = 0xFFFF;
    for (size_t i = 0; i < length && i < file.size(); ++i) ours = CrcByte(ours, file[i]);
    // The part is continued only if our first length bytes have the same CRC. If it is already the
    // whole file, no data packet follows; otherwise 'Tf' is sent and offset stays 0.
    if (length <= file.size() && ours == crc) {
      offset = length;
      r_.resumed_at = static_cast<int64_t>(length);
    } else {
      r_.restarted = true;
      if (!Send({'T', 'f'})) return false;
    }
  }
  if (o_.send_file_info) {
    Bytes info{'T', 'I', 'B'};
    info.insert(info.end(), o_.remote_name.begin(), o_.remote_name.end());
    info.push_back(0);
    std::string size = std::to_string(file.size());
    info.insert(info.end(), size.begin(), size.end());
    if (!Send(info)) return false;
  }
  // block_ includes the type byte 'N', so a block_ of 1025 carries 1024 file bytes.
  const size_t piece = static_cast<size_t>(block_ - 1);
  while (offset < file.size()) {
    if (data_packets_ == o_.silent_after) return false;
    if (data_packets_ == o_.fail_after) {
      InjectFailure();
      return false;
    }
    size_t n = std::min(piece, file.size() - offset);
    Bytes data{'N'};
    data.insert(data.end(), file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + n));
    if (!Send(data)) return false;
    offset += n;
    ++data_packets_;
  }
  if (!Send({'T', 'C'})) return false;
  Event ignored;
  // The file counts as sent only once every packet, 'TC' included, is acknowledged.
  return Drain(&ignored);
}

bool Host::TakeFile() {
  Bytes request{'T', 'U', static_cast<uint8_t>(o_.transfer_type)};
  request.insert(request.end(), o_.remote_name.begin(), o_.remote_name.end());
  if (!Send(request)) return false;
  // Collected in memory and written only when 'TC' arrives, so an upload that breaks off leaves
  // the target file as it was.
  Bytes file;
  Event p;
  if (!Drain(&p) && p.kind == Event::kPacket) {
    // The first data packet came before the acknowledgement of ours.
  } else if (!NextPacket(&p)) {
    return false;
  }
  for (;;) {
    if (p.data.empty()) return false;
    if (p.data[0] == 'F') {
      r_.failure.assign(p.data.begin() + 1, p.data.end());
      Ack(seq_);
      return false;
    }
    // With silent_after 2, two data packets are acknowledged and the next packet gets no answer at
    // all.
    if (o_.silent_after >= 0 && data_packets_ == o_.silent_after) return false;
    if (p.data[0] == 'N') {
      ++data_packets_;
      // The count already includes this packet: with fail_after 2, the third data packet is
      // answered with the failure instead of an acknowledgement.
      if (data_packets_ - 1 == o_.fail_after) {
        InjectFailure();
        return false;
      }
      file.insert(file.end(), p.data.begin() + 1, p.data.end());
      Ack(seq_);
    } else if (p.data.size() >= 2 && p.data[0] == 'T' && p.data[1] == 'C') {
      Ack(seq_);
      std::ofstream out(o_.file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
      return static_cast<bool>(out);
    } else {
      return false;
    }
    if (!NextPacket(&p)) return false;
  }
}

void Host::Linger() {
  // Our last acknowledgement may have been lost: answer the terminal's
  // enquiries and repeats until it goes quiet.
  for (;;) {
    Event e = Next(o_.timeout_ms);
    if (e.kind == Event::kTimeout || e.kind == Event::kGone) return;
    if (e.kind == Event::kEnq || e.kind == Event::kPacket) Ack(seq_);
  }
}

BplusHostResult Host::Run() {
  if (Handshake() && Negotiate()) {
    r_.ok = o_.direction == 'U' ? TakeFile() : SendFile();
    // Only after an upload is the last word ours; a download ends with the terminal's
    // acknowledgement, which Drain has already seen.
    if (r_.ok && o_.direction == 'U') Linger();
  }
  return r_;
}

}  // namespace

// The time limit starts here, as the Host is built. The descriptor is still open afterwards, since
// Host does not close it.
BplusHostResult RunBplusHost(int fd, const BplusHostOptions& options) { return Host(fd, options).Run(); }
