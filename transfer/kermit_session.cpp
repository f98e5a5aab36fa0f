#include "transfer/kermit_session.h"

#include <algorithm>
#include <bit>
#include <chrono>

#include "core/port.h"

namespace kermit {

namespace {
// The longest long packet we announce; some senders count a few characters
// more than the announcement, so what we accept reaches kLongMaxLen.
constexpr int kLongOffered = 9000;
constexpr int kLongLeast = 500;
// What a sender may have in flight (window times packet length) is kept to
// about this much line time, so a cancel or an error packet is read by the
// other side within seconds, not after a backlog of minutes.
constexpr int kFlightSeconds = 3;

// The long packet length and the window we announce at `baud`.
void FlightLimits(uint32_t baud, int& max_long, int& window) {
  const int budget = static_cast<int>(std::min<uint32_t>(baud, 10'000'000) / 10) * kFlightSeconds;
  max_long = std::clamp(budget, kLongLeast, kLongOffered);
  window = std::clamp(budget / max_long, 1, kMaxWindow);
}

}  // namespace

Session::Session(TransferLink& link)
    : link_(link),
      seven_bit_((link.port.GetLine().data_bits < 8 || link.settings.data_bits < 8) && !link.settings.kermit_8bit),
      parity_(!seven_bit_                           ? 0
              : link.port.GetLine().data_bits < 8 ? ParityCode(link.port.GetLine().parity)
                                                  : ParityCode(link.settings.parity)),
      classic_(link.settings.kermit_classic),
      bytes_(link.port, link.cancel),
      packets_(bytes_, seven_bit_) {
  const TransferSettings& s = link.settings;

  ours_.maxl = kClassicMaxLen;
  ours_.time = 10;
  ours_.npad = s.kermit_pad_count;
  ours_.padc = s.kermit_pad_char;
  ours_.eol = s.kermit_eol;
  ours_.qctl = s.kermit_quote > ' ' && s.kermit_quote < 127 ? s.kermit_quote : '#';
  ours_.qbin = seven_bit_ ? '&' : 'Y';
  if (classic_) {
    ours_.chkt = '1';
  } else {
    ours_.chkt = '3';
    ours_.capas = kCapaLong | kCapaWindows | kCapaAttributes;
    ours_.rept = kRepeatPrefix;
    FlightLimits(s.baud, ours_.maxlx, ours_.window);
    packets_.set_long_limit(kLongMaxLen);
  }
  // Until the exchange is done we send with our own settings.
  agreed_.send_qctl = agreed_.recv_qctl = ours_.qctl;
  agreed_.npad = ours_.npad;
  agreed_.padc = ours_.padc;
  agreed_.eol = ours_.eol;
  agreed_.qbin = seven_bit_ ? '&' : 0;
}

void Session::Agree(const uint8_t* data, size_t n) {
  agreed_ = Negotiate(ours_, ParseInit(data, n), true, seven_bit_);
  packets_.set_check_type(agreed_.check_type);
}

std::vector<uint8_t> Session::Answer(const uint8_t* data, size_t n) {
  const InitFields theirs = ParseInit(data, n);
  ours_.chkt = AnswerCheck(theirs.chkt, classic_);
  ours_.rept = AnswerRepeat(theirs.rept, ours_.qctl, theirs.qctl, classic_);
  std::vector<uint8_t> answer = BuildInit(ours_, classic_);
  agreed_ = Negotiate(ours_, theirs, false, seven_bit_);
  packets_.set_check_type(agreed_.check_type);
  return answer;
}

uint8_t Session::Parity(uint8_t c) const {
  if (!seven_bit_) return c;
  c &= 0x7F;
  const bool odd_ones = std::popcount(static_cast<unsigned>(c)) % 2 == 1;
  switch (parity_) {
    case 1: return odd_ones ? c : static_cast<uint8_t>(c | 0x80);
    case 2: return odd_ones ? static_cast<uint8_t>(c | 0x80) : c;
    case 3: return static_cast<uint8_t>(c | 0x80);
    default: return c;
  }
}

void Session::Send(char type, int seq, const std::vector<uint8_t>& data, int check_type) {
  const int check = check_type ? check_type : agreed_.check_type;
  for (int i = 0; i < agreed_.npad; ++i) {
    const uint8_t pad = Parity(agreed_.padc);
    link_.port.Write(&pad, 1);
  }
  wire_ = BuildPacket(type, seq, data.data(), data.size(), check, agreed_.eol);
  if (seven_bit_)
    for (uint8_t& c : wire_) c = Parity(c);
  link_.port.Write(wire_.data(), static_cast<int>(wire_.size()));
}

void Session::SendError(int seq, std::string_view reason) { Send('E', seq, EncodeText(reason)); }

void Session::Abandon(int seq, std::string_view reason) {
  SendError(seq, reason);
  // Whatever the remote has in flight arrives within its flight time.
  bytes_.ReadOnUntil(std::chrono::steady_clock::now() + std::chrono::seconds(kFlightSeconds + 1));
  for (;;) {
    Packet p;
    const ReadResult r = packets_.Read(1, p);
    if (r == ReadResult::kGone || r == ReadResult::kNothing) return;
    if (r != ReadResult::kPacket) continue;
    if (p.type == 'E') return;
    SendError(p.seq, reason);
  }
}

Quoting Session::SendQuoting() const {
  Quoting q{agreed_.send_qctl, agreed_.qbin, agreed_.rept};
  // Raw control characters only to a Kermit of our time (one that offers
  // long packets), on an 8-bit line, and never the ones framing a packet.
  auto framing_safe = [](uint8_t c) { return ((c & 0x7F) >= 32 && (c & 0x7F) != 127) || CautiousPrefixed(c); };
  q.cautious = !seven_bit_ && !classic_ && agreed_.long_packets && framing_safe(agreed_.eol) &&
               (agreed_.npad == 0 || framing_safe(agreed_.padc));
  return q;
}

size_t Session::DataCapacity() const {
  const int check = CheckLength(agreed_.check_type);
  // LEN counts SEQ, TYPE, the data and the check; the long form's LENX
  // counts the data and the check.
  // (The long form's own header takes a margin off the long limit.)
  const int limit = agreed_.long_packets ? agreed_.send_limit - check - 7 : agreed_.send_limit - 2 - check;
  return static_cast<size_t>(std::max(limit, 10));
}

std::string Session::DecodeText(const std::vector<uint8_t>& data) const {
  std::vector<uint8_t> out;
  DecodeData(ReceiveQuoting(), data.data(), data.size(), out);
  return std::string(out.begin(), out.end());
}

std::vector<uint8_t> Session::EncodeText(std::string_view text) const {
  std::vector<uint8_t> out;
  // Names and messages go without repeat counts or raw control
  // characters: every Kermit reads them so.
  const Quoting plain{agreed_.send_qctl, agreed_.qbin};
  EncodeData(plain, reinterpret_cast<const uint8_t*>(text.data()), text.size(), out,
             std::min(DataCapacity(), size_t{80}));
  return out;
}

}  // namespace kermit
