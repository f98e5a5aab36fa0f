/*
 * Runs one end of a link of numbered, acknowledged packets with a small send window. SendPacket
 * keeps a copy of each packet in a ring of slots, and WritePacket frames it into out_, which Flush
 * passes to ops_.write. Receive is the state machine behind every wait: it frees or resends slots
 * as acknowledgements come in and leaves an accepted packet in receive_buffer_. Both directions
 * count with the same last_seq_. Buffers must be allocated before packets can move, and
 * TransportParameters needs the host's parameter packet still in receive_buffer_.
 */
#include "transfer/cisb_link.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "transfer/crc.h"

namespace {

constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kNak = 0x15;

// Bit 0 of an entry: the control character is quoted; bit 4: the byte
// 0x80 + i is quoted (once quote_high is on).
constexpr uint8_t kQuoteControl = 0x01;
constexpr uint8_t kQuoteHigh = 0x10;

// How much quoting a character asks of the host, by the level it costs;
// HighLevel takes i for the byte 0x80 + i (0x91 and 0x93 cost less).
constexpr uint8_t kControlLevel[32] = {1, 3, 3, 0, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                       0, 0, 3, 0, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
int HighLevel(int i) { return (i == 0x11 || i == 0x13) ? 2 : 3; }
// The code byte 5 of our parameters carries for a level.
constexpr uint8_t kLevelCode[4] = {1, 0, 2, 3};

// Inside a packet Receive takes a bare ETX as the end of the data, a bare ENQ as an enquiry and
// DLE as the start of a quoted pair, so these must be quoted when they are data. No entry gets
// kQuoteHigh.
void DefaultQuoteSet(uint8_t* table) {
  memset(table, 0, 32);
  for (uint8_t c : {kEtx, kEnq, kDle, kXon, kXoff, kNak}) table[c] = kQuoteControl;
}

}  // namespace

uint16_t CisbLink::CrcStep(uint16_t check, uint8_t byte) { return Crc16CcittFalseUpdate(&byte, 1, check); }

// An 8-bit sum that is doubled before each byte, with every carry added back in. From 200 and byte
// 200: 400 folds to 145, then 345 folds to 90. The result stays within 0..255, so it fits one
// trailer byte.
uint16_t CisbLink::ChecksumStep(uint16_t check, uint8_t byte) {
  check = static_cast<uint16_t>(check * 2);
  if (check > 255) check = static_cast<uint16_t>((check & 0xFF) + 1);
  check = static_cast<uint16_t>(check + byte);
  if (check > 255) check = static_cast<uint16_t>((check & 0xFF) + 1);
  return check;
}

bool CisbLink::Allocate() {
  try {
    send_buffer_.assign(static_cast<size_t>(block_size_), 0);
    receive_buffer_.assign(static_cast<size_t>(block_size_), 0);
  } catch (const std::bad_alloc&) {
    ReleaseBuffers();
    status_ = kCisbNoMemory;
    return false;
  }
  has_buffers_ = true;
  return true;
}

// Returns the link to its state before any negotiation, but keeps a block size already set.
// Without reallocate the buffers stay as they are, and the result says whether there are any.
bool CisbLink::Reset(bool reallocate) {
  received_length_ = 0;
  window_ = 0;
  if (block_size_ == 0) block_size_ = kDefaultBlockSize;
  quote_mode_ = 4;
  outstanding_ = 0;
  oldest_ = 0;
  for (Slot& s : slots_) s.copy.clear();
  last_seq_ = 0;
  crc_ = false;
  received_since_send_ = 0;
  resync_ = false;
  resync_ack_ = 0;
  DefaultQuoteSet(quote_table_);
  if (!reallocate) return has_buffers_;
  ReleaseBuffers();
  status_ = kCisbNoMemory;
  if (!Allocate()) return false;
  status_ = kCisbNothing;
  return true;
}

void CisbLink::ReleaseBuffers() {
  for (Slot& s : slots_) std::vector<uint8_t>().swap(s.copy);
  std::vector<uint8_t>().swap(send_buffer_);
  std::vector<uint8_t>().swap(receive_buffer_);
  has_buffers_ = false;
}

// Both buffers are assigned the same size together, so checking send_buffer_ covers
// receive_buffer_ too. A smaller size keeps the larger buffers, while the length limits follow
// block_size_.
bool CisbLink::SetBlockSize(int size) {
  if (size <= 0) return false;
  block_size_ = size;
  if (has_buffers_ && static_cast<int>(send_buffer_.size()) >= size) return true;
  return Allocate();
}

void CisbLink::Flush() {
  if (out_.empty()) return;
  if (ops_.write) ops_.write(out_.data(), static_cast<int>(out_.size()));
  out_.clear();
}

void CisbLink::AnswerEnquiry() {
  Reset(false);
  out_.insert(out_.end(), std::begin(kEnquiryAnswer), std::end(kEnquiryAnswer));
  Flush();
}

void CisbLink::Acknowledge() {
  out_.push_back(kDle);
  out_.push_back(static_cast<uint8_t>('0' + last_seq_));
  Flush();
}

// A quoted byte becomes DLE and a printable character: 0x03 goes out as DLE 0x43, 0x91 as DLE
// 0x71. Mode 3 quotes both control ranges entirely; otherwise the table decides.
void CisbLink::PutQuoted(uint8_t byte) {
  if (byte < 0x20) {
    if (quote_mode_ == 3 || (quote_table_[byte] & kQuoteControl)) {
      out_.push_back(kDle);
      out_.push_back(static_cast<uint8_t>(byte + 0x40));
      return;
    }
  } else if (byte >= 0x80 && byte <= 0x9F) {
    if (quote_mode_ == 3 || ((quote_table_[byte - 0x80] & kQuoteHigh) && quote_high_)) {
      out_.push_back(kDle);
      out_.push_back(static_cast<uint8_t>(byte - 0x20));
      return;
    }
  }
  out_.push_back(byte);
}

// The check covers the sequence digit, the data before quoting and the ETX, but not the leading
// DLE B. Its own bytes are quoted too, since they can take any value.
void CisbLink::WritePacket(int seq, const uint8_t* data, int n) {
  StartCheck();
  const uint8_t digit = static_cast<uint8_t>('0' + seq);
  out_.push_back(kDle);
  out_.push_back('B');
  out_.push_back(digit);
  AddCheck(digit);
  for (int i = 0; i < n; ++i) {
    PutQuoted(data[i]);
    AddCheck(data[i]);
  }
  out_.push_back(kEtx);
  AddCheck(kEtx);
  if (crc_) {
    // High byte first: the receiver runs both bytes through the same CRC and expects zero, which
    // holds only in this order.
    PutQuoted(static_cast<uint8_t>(check_ >> 8));
    PutQuoted(static_cast<uint8_t>(check_ & 0xFF));
  } else {
    PutQuoted(static_cast<uint8_t>(check_ & 0xFF));
  }
  Flush();
}

// Sends the first length bytes of send_buffer_. When it returns false after waiting, status_ may
// be kCisbPacket: a host packet arrived instead of the acknowledgement, and this one was not sent.
bool CisbLink::SendPacket(int length) {
  if (!has_buffers_ || length < 0 || length > block_size_) return false;
  // One packet more than window_ may be unacknowledged: with window_ 0 the second packet waits for
  // the first, with 2 the fourth waits. kSlots must be at least window_ + 1.
  while (outstanding_ > window_)
    if (!Receive(false, true, true)) return false;
  const int slot = (oldest_ + outstanding_) % kSlots;
  try {
    // The copy comes before the counters change, so running out of memory leaves sequence and
    // window as they were.
    slots_[slot].copy.assign(send_buffer_.begin(), send_buffer_.begin() + length);
  } catch (const std::bad_alloc&) {
    status_ = kCisbNoMemory;
    return false;
  }
  ++outstanding_;
  last_seq_ = (last_seq_ + 1) % 10;
  slots_[slot].seq = last_seq_;
  received_since_send_ = 0;
  WritePacket(last_seq_, send_buffer_.data(), length);
  return true;
}

int CisbLink::Read() {
  int b = ops_.read_byte ? ops_.read_byte(byte_timeout_) : -1;
  if (b < 0) status_ = kCisbTimeout;
  return b;
}

// unquoted_ tells the caller whether an ETX or ENQ is framing or data, as both come back with the
// same value.
int CisbLink::ReadDequoted() {
  int b = Read();
  if (b < 0) return -1;
  unquoted_ = true;
  if (b != kDle) return b;
  b = Read();
  if (b < 0) return -1;
  unquoted_ = false;
  // Undoes PutQuoted: 0x71 becomes 0xF1 and the mask leaves 0x91; 0x43 is below 0x60 and the mask
  // leaves 0x03.
  if (b >= 0x60) b += 0x80;
  return b & 0x9F;
}

// True means an acknowledgement ended the wait. False means a packet when status_ is kCisbPacket,
// and otherwise that the wait was given up. With enter_at_sequence the caller has already consumed
// the DLE B.
bool CisbLink::Receive(bool enter_at_sequence, bool acknowledge, bool allow_resend) {
  status_ = kCisbNothing;
  received_length_ = 0;
  if (!has_buffers_) return false;
  int errors = 0;
  int seq = 0;
  int count = 0;
  int byte = 0;
  State state = enter_at_sequence ? State::kSequence : State::kHunt;
  // A read that came back empty while the owner gives up ends the wait.
  auto stop = [this](int b) { return b < 0 && GivingUp(); };
  for (;;) {
    if (errors >= kRetries) return false;
    switch (state) {
      case State::kHunt: {
        // The host keeps sending packets without acknowledging ours. Clearing the count stops the
        // next pass through this state from starting another resync at once.
        if (outstanding_ > 0 && received_since_send_ > window_ + 2) {
          status_ = kCisbTooManyAhead;
          received_since_send_ = 0;
          state = State::kResync;
          break;
        }
        int b = Read();
        if (stop(b)) return false;
        if (b < 0) state = State::kResync;
        else if (b == kDle) state = State::kAfterDle;
        else if (b == kNak) state = State::kResync;
        else if (b == kEnq) state = State::kAck;
        else if (b == kEtx) {
          status_ = kCisbStrayEtx;
          state = State::kNak;
        }
        break;
      }
      case State::kAfterDle: {
        int b = Read();
        if (stop(b)) return false;
        if (b < 0) {
          state = State::kResync;
        } else if (b >= '0' && b <= '9') {
          // After our ENQ pair the same digit must arrive twice in a row. The first one only frees
          // slots; the second confirms it, and whatever is still outstanding is resent.
          if (resync_ && b == resync_ack_) {
            resync_ = false;
            if (outstanding_ == 0) return true;
            state = State::kResend;
            break;
          }
          resync_ack_ = b;
          // An acknowledgement also covers the older packets: with 4, 5 and 6 outstanding, a 5
          // frees 4 and 5 and leaves 6. A digit that matches no slot frees nothing, so callers
          // loop on outstanding_.
          for (int k = outstanding_ - 1; k >= 0; --k) {
            const int index = (oldest_ + k) % kSlots;
            if (slots_[index].seq != b - '0') continue;
            for (int j = 0; j <= k; ++j) slots_[(oldest_ + j) % kSlots].copy.clear();
            oldest_ = (index + 1) % kSlots;
            outstanding_ -= k + 1;
            break;
          }
          if (resync_) state = State::kHunt;
          else return true;
        } else if (b == ';') {
          state = State::kHunt;
        } else if (b == 'B') {
          state = State::kSequence;
        } else if (b == kEnq) {
          state = State::kAck;
        } else {
          state = State::kHunt;
        }
        break;
      }
      case State::kSequence: {
        int b = Read();
        if (stop(b)) return false;
        if (b < 0) state = State::kNak;
        else if (b == kEnq) state = State::kAck;
        else {
          StartCheck();
          AddCheck(static_cast<uint8_t>(b));
          seq = b - '0';
          count = 0;
          state = State::kData;
        }
        break;
      }
      case State::kData: {
        int b = ReadDequoted();
        if (stop(b)) return false;
        if (b < 0) state = State::kNak;
        else if (unquoted_ && b == kEtx) state = State::kTrailer;
        else if (unquoted_ && b == kEnq) state = State::kAck;
        else if (count == block_size_) {
          status_ = kCisbTooLong;
          state = State::kNak;
        } else {
          receive_buffer_[static_cast<size_t>(count++)] = static_cast<uint8_t>(b);
          AddCheck(static_cast<uint8_t>(b));
        }
        break;
      }
      case State::kTrailer: {
        AddCheck(kEtx);
        byte = ReadDequoted();
        if (stop(byte)) return false;
        if (byte < 0) state = State::kNak;
        else if (unquoted_ && byte == kEnq) state = State::kAck;
        else state = crc_ ? State::kCrc1 : State::kChecksum;
        break;
      }
      case State::kCrc1: {
        AddCheck(static_cast<uint8_t>(byte));
        byte = ReadDequoted();
        if (stop(byte)) return false;
        if (byte < 0) state = State::kNak;
        else if (unquoted_ && byte == kEnq) state = State::kAck;
        else state = State::kCrc2;
        break;
      }
      case State::kCrc2:
        AddCheck(static_cast<uint8_t>(byte));
        if (check_ == 0) {
          state = State::kAccept;
        } else {
          status_ = kCisbCrcError;
          state = State::kNak;
        }
        break;
      case State::kChecksum:
        // Unlike the CRC bytes, the checksum byte is not added to the check but compared with it.
        if (byte == check_) {
          state = State::kAccept;
        } else {
          status_ = kCisbChecksumError;
          state = State::kNak;
        }
        break;
      case State::kAccept:
        // The expected sequence wraps from 9 to 0. A packet starting with F is taken whatever its
        // sequence, so a failure gets through even when the two sides have lost step.
        if (seq == (last_seq_ + 1) % 10 || (count > 0 && receive_buffer_[0] == 'F')) {
          ++received_since_send_;
          // A failure packet may carry any character as its sequence; the
          // shared counter stays a digit.
          last_seq_ = ((seq % 10) + 10) % 10;
          // Must follow the update of last_seq_, which is the digit sent. A failure packet with
          // sequence character '!' (33) gives -15, stored as 5, and is acknowledged as 5.
          if (acknowledge) Acknowledge();
          received_length_ = count;
          status_ = kCisbPacket;
          return false;
        }
        // A repeat of the last packet means the host missed our acknowledgement: it is
        // acknowledged again but not delivered twice.
        state = seq == last_seq_ ? State::kAck : State::kNak;
        if (seq != last_seq_) status_ = kCisbSequenceError;
        break;
      case State::kNak:
        if (ops_.receive_error) ops_.receive_error();
        ++errors;
        out_.push_back(kNak);
        Flush();
        state = State::kHunt;
        break;
      case State::kAck:
        Acknowledge();
        state = State::kHunt;
        break;
      case State::kResync:
        if (outstanding_ > 0) {
          if (ops_.send_error) ops_.send_error();
          ++errors;
          resync_ = true;
          out_.push_back(kEnq);
          out_.push_back(kEnq);
          Flush();
          // No character read equals -1, so the first digit after the ENQ pair can never pass for
          // the second.
          resync_ack_ = -1;
          state = State::kHunt;
        } else {
          state = State::kNak;
        }
        break;
      case State::kResend:
        if (!allow_resend) return false;
        // Oldest first, under the original sequence numbers, so the host can accept them in order.
        for (int k = 0; k < outstanding_; ++k) {
          const Slot& s = slots_[(oldest_ + k) % kSlots];
          WritePacket(s.seq, s.copy.data(), static_cast<int>(s.copy.size()));
        }
        state = State::kHunt;
        break;
    }
  }
}

// An acknowledgement ends the wait too, and then the result is false although nothing failed.
bool CisbLink::WaitPacket(bool enter_at_sequence, bool acknowledge) {
  Receive(enter_at_sequence, acknowledge, true);
  return status_ == kCisbPacket;
}

// False with status_ kCisbPacket means a host packet arrived, already acknowledged, while ours
// were still outstanding.
bool CisbLink::WaitAcks() {
  while (outstanding_ > 0)
    if (!Receive(false, true, true)) return false;
  return true;
}

void CisbLink::SendFailure(char code, std::string_view text) {
  if (!has_buffers_) return;
  std::vector<uint8_t> packet;
  packet.push_back('F');
  packet.push_back(static_cast<uint8_t>(code));
  packet.insert(packet.end(), text.begin(), text.end());
  // Collects acknowledgements with resending off, so the loop ends instead of repeating data the
  // failure makes pointless.
  while (outstanding_ > 0 && Receive(false, false, false)) {
  }
  // Written directly, without a slot or a step of last_seq_, so it is sent once only. The loop
  // after it drops host packets until an acknowledgement arrives or the wait is given up.
  WritePacket((last_seq_ + 1) % 10, packet.data(), static_cast<int>(packet.size()));
  while (!Receive(false, false, false) && status_ == kCisbPacket) {
  }
}

bool CisbLink::TransportParameters() {
  if (!has_buffers_) return false;
  uint8_t* ours = send_buffer_.data();
  memset(ours, 0, kParametersSize);
  ours[0] = '+';
  ours[1] = 2;  // packets we may send ahead
  ours[2] = 2;  // packets we accept ahead
  ours[3] = static_cast<uint8_t>(block_size_ / 128);
  ours[4] = 1;  // CRC requested
  // Bitmaps with the highest bit first: control character 0x11 is bit 0x40 of byte 9, and 0x91 is
  // the same bit of byte 13. They are filled before the host's wishes are merged, so they carry
  // only ours.
  for (int i = 0; i < 32; ++i) {
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (i % 8));
    if (quote_table_[i] & kQuoteControl) ours[7 + i / 8] |= bit;
    if (quote_table_[i] & kQuoteHigh) ours[11 + i / 8] |= bit;
  }
  ours[15] = 2;  // download resume
  ours[17] = 1;

  // A short host packet reads as zeros in its missing places.
  uint8_t host[kParametersSize] = {};
  // Copied now because the wait for the acknowledgement below may overwrite receive_buffer_.
  memcpy(host, receive_buffer_.data(), static_cast<size_t>(std::min(received_length_, kParametersSize)));
  // A host that names no block size leaves ours: a block of one byte
  // would carry no data at all.
  const int new_block = host[3] == 0 ? block_size_ : std::min<int>(host[3], ours[3]) * 128 + 1;
  const int new_window = std::min<int>(host[2], 2);
  const bool new_crc = host[4] >= 1;
  download_resume_ = std::min<int>(host[15], 2);

  int level = 0;
  // A full packet brings the host's bitmaps, and each side's wishes are added together. A shorter
  // one has none, so the level in byte 5 must express our set: the default set gives level 0, code
  // 1, and adding 0x91 gives level 2, code 2.
  if (received_length_ >= kParametersSize) {
    for (int i = 0; i < 32; ++i) {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (i % 8));
      if (host[7 + i / 8] & bit) quote_table_[i] |= kQuoteControl;
      if (host[11 + i / 8] & bit) quote_table_[i] |= kQuoteHigh;
    }
  } else {
    for (int i = 0; i < 32 && level < 3; ++i) {
      if (quote_table_[i] & kQuoteControl) level = std::max<int>(level, kControlLevel[i]);
      if (quote_table_[i] & kQuoteHigh) level = std::max(level, HighLevel(i));
    }
  }
  ours[5] = kLevelCode[level];

  // Our parameters go out with every control character quoted and under the old check, because the
  // host has not yet agreed to the new one. Only after the acknowledgement do the new check, block
  // size and window apply.
  quote_mode_ = 3;
  quote_high_ = true;
  bool ok = SendPacket(kParametersSize) && WaitAcks();
  if (ok) {
    crc_ = new_crc;
    block_size_ = new_block;
    window_ = new_window;
    ok = Allocate();
  }
  quote_mode_ = 4;
  return ok;
}
