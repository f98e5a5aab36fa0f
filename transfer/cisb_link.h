// CompuServe B+ packet link: framing (DLE 'B' digit, quoted data, ETX,
// checksum or CRC-16), acknowledgements (DLE digit), send-ahead with
// retained copies, NAK / ENQ recovery and the Transport Parameters ('+')
// exchange. It does no I/O of its own: bytes come from and go to the
// operations its owner installs, so it runs over a tty, a pipe or a buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

struct CisbLinkOps {
  // Next received byte 0..255, or -1 when none came within `seconds`.
  std::function<int(int seconds)> read_byte;
  // Writes bytes to the line (a whole packet or acknowledgement at once).
  std::function<void(const uint8_t* bytes, int n)> write;
  // Counters: a resynchronisation started; a NAK sent.
  std::function<void()> send_error;
  std::function<void()> receive_error;
  // Polled after a read that came back empty: true ends the wait at once
  // (the user cancelled or the line is gone) instead of counting errors.
  std::function<bool()> give_up;
};

// Outcome of the last wait.
enum CisbStatus : int {
  kCisbNothing = 0,
  kCisbTimeout = 1,
  kCisbNoMemory = 2,
  kCisbPacket = 3,
  kCisbStrayEtx = 4,
  kCisbTooLong = 5,
  kCisbChecksumError = 6,
  kCisbCrcError = 7,
  kCisbSequenceError = 8,
  kCisbTooManyAhead = 10,
};

class CisbLink {
 public:
  static constexpr int kSlots = 5;
  static constexpr int kRetries = 10;
  static constexpr int kDefaultBlockSize = 1025;
  static constexpr int kByteTimeoutSeconds = 30;
  static constexpr int kParametersSize = 18;
  // What a B+ terminal answers to ENQ: DLE '+' '+', then DLE '0'.
  static constexpr uint8_t kEnquiryAnswer[5] = {0x10, '+', '+', 0x10, '0'};

  CisbLink() = default;
  explicit CisbLink(CisbLinkOps ops) : ops_(std::move(ops)) {}
  void SetOps(CisbLinkOps ops) { ops_ = std::move(ops); }

  // State for a new session; with `reallocate` the buffers are allocated
  // again at block_size (false when that failed: the link then has no
  // buffers and refuses every packet operation until a reset succeeds).
  bool Reset(bool reallocate);
  void ReleaseBuffers();
  // The B+ answer to the host's ENQ: reset, then DLE '+' '+' DLE '0'.
  void AnswerEnquiry();
  // DLE and the digit of the last accepted sequence.
  void Acknowledge();
  // Sends the first `length` bytes of send_buffer() as the next packet.
  bool SendPacket(int length);
  // Reads until an acknowledgement (true) or a packet / giving up (false;
  // status() kCisbPacket when a packet was accepted).
  bool Receive(bool enter_at_sequence, bool acknowledge, bool allow_resend);
  // True when the wait ended with a packet.
  bool WaitPacket(bool enter_at_sequence, bool acknowledge);
  // True once every sent packet is acknowledged.
  bool WaitAcks();
  // An 'F' packet: code character and text; not retained.
  void SendFailure(char code, std::string_view text);
  // The '+' exchange, the host's '+' packet being in the receive buffer.
  bool TransportParameters();

  uint8_t* send_buffer() { return send_buffer_.data(); }
  const uint8_t* received() const { return receive_buffer_.data(); }
  int received_length() const { return received_length_; }
  bool has_buffers() const { return has_buffers_; }
  int block_size() const { return block_size_; }
  // Sets the largest packet; the buffers grow first when smaller.
  bool SetBlockSize(int size);
  int window() const { return window_; }
  bool crc() const { return crc_; }
  bool quote_high() const { return quote_high_; }
  int download_resume() const { return download_resume_; }
  int status() const { return status_; }
  int outstanding() const { return outstanding_; }
  int last_seq() const { return last_seq_; }
  uint8_t quote_entry(int i) const { return quote_table_[i]; }
  void set_byte_timeout(int seconds) { byte_timeout_ = seconds; }

  // The B+ CRC step (CRC-16, polynomial 0x1021, MSB first).
  static uint16_t CrcStep(uint16_t check, uint8_t byte);
  // The B+ checksum step.
  static uint16_t ChecksumStep(uint16_t check, uint8_t byte);

 private:
  struct Slot {
    int seq = 0;
    std::vector<uint8_t> copy;
  };
  enum class State { kHunt, kAfterDle, kSequence, kData, kTrailer, kCrc1, kCrc2, kChecksum, kAccept, kNak, kAck, kResync, kResend };

  void StartCheck() { check_ = crc_ ? 0xFFFF : 0; }
  void AddCheck(uint8_t byte) { check_ = crc_ ? CrcStep(check_, byte) : ChecksumStep(check_, byte); }
  void PutQuoted(uint8_t byte);
  void WritePacket(int seq, const uint8_t* data, int n);
  void Flush();
  // -1 on time-out; sets timed_out_ so the wait can give up on a cancel.
  int Read();
  int ReadDequoted();
  bool Allocate();
  bool GivingUp() const { return ops_.give_up && ops_.give_up(); }

  CisbLinkOps ops_;
  std::vector<uint8_t> send_buffer_;
  std::vector<uint8_t> receive_buffer_;
  std::vector<uint8_t> out_;
  bool has_buffers_ = false;
  int received_length_ = 0;
  int window_ = 0;
  int block_size_ = 0;
  int quote_mode_ = 4;
  int status_ = kCisbNothing;
  Slot slots_[kSlots];
  int outstanding_ = 0;
  int oldest_ = 0;
  int last_seq_ = 0;
  uint16_t check_ = 0;
  bool unquoted_ = true;
  bool crc_ = false;
  bool quote_high_ = false;
  int received_since_send_ = 0;
  int resync_ack_ = -1;
  bool resync_ = false;
  uint8_t quote_table_[32] = {};
  int download_resume_ = 0;
  int byte_timeout_ = kByteTimeoutSeconds;
};
