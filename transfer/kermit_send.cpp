#include "transfer/kermit_send.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "transfer/kermit_attributes.h"
#include "transfer/names.h"

namespace kermit {

namespace {

// Reads a file in large pieces and cuts it into encoded data fields.
class FieldSource {
 public:
  explicit FieldSource(std::unique_ptr<TransferFile> file) : file_(std::move(file)) {}
  // The next field of at most `capacity` characters; false at the end of the
  // file (or on a read error, see failed()).
  bool Next(const Quoting& q, size_t capacity, std::vector<uint8_t>& field) {
    field.clear();
    while (field.size() < capacity) {
      if (pos_ == buf_.size()) {
        buf_.resize(kPiece);
        const int64_t n = file_->Read(buf_.data(), kPiece);
        if (n < 0) failed_ = true;
        buf_.resize(n > 0 ? static_cast<size_t>(n) : 0);
        pos_ = 0;
        if (buf_.empty()) break;
      }
      const size_t took = EncodeData(q, buf_.data() + pos_, buf_.size() - pos_, field, capacity);
      pos_ += took;
      bytes_ += static_cast<int64_t>(took);
      if (took == 0) break;  // the next byte does not fit
    }
    return !field.empty();
  }
  int64_t bytes() const { return bytes_; }
  bool failed() const { return failed_; }
  void Close() { file_->Close(); }

 private:
  static constexpr size_t kPiece = 16384;
  std::unique_ptr<TransferFile> file_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  int64_t bytes_ = 0;
  bool failed_ = false;
};

enum class Step : uint8_t { kAcked, kFailed };

// How one file ended.
enum class FileEnd : uint8_t {
  kSent,
  kRefused,      // the receiver refused it: on with the next file
  kBatchRefused, // the receiver refused it and the rest of the batch
  kFailed,
};

constexpr size_t kFirstField = 250;
constexpr size_t kLeastField = 80;

class Sender {
 public:
  Sender(Session& s, const std::vector<std::string>& files)
      : s_(s), link_(s.link()), prog_(s.link().progress), files_(files), reason_(outcome_.reason) {}

  SendOutcome Run() {
    if (Exchange('S', s_.OurInit(), 1) != Step::kAcked) return outcome_;
    s_.Agree(ack_.data(), ack_.size());
    for (size_t i = 0; i < files_.size(); ++i) {
      const FileEnd end = SendFile(files_[i], i == 0);
      if (end == FileEnd::kFailed) return outcome_;
      if (end == FileEnd::kSent) {
        ++outcome_.sent;
        continue;
      }
      ++outcome_.refused;
      prog_.Status("Refused by the receiver: " + BaseName(files_[i]));
      prog_.LogText("Refused by the receiver on ");
      if (end == FileEnd::kBatchRefused) {
        outcome_.refused += static_cast<int>(files_.size() - i - 1);
        break;
      }
    }
    outcome_.ok = Exchange('B', {}) == Step::kAcked;
    return outcome_;
  }

 private:
  int Next(int seq) const { return (seq + 1) & 63; }

  bool Fail(std::string reason, bool tell_remote = true) {
    reason_ = std::move(reason);
    if (tell_remote) s_.Abandon(seq_, reason_);
    return false;
  }

  // Stop-and-wait: sends a packet until it is acknowledged (a Y for it, or
  // an N for the one after it), at most kMaxTries times.
  Step Exchange(char type, const std::vector<uint8_t>& data, int check_type = 0) {
    for (int tries = 0; tries < kMaxTries; ++tries) {
      if (std::string why = s_.StopReason(); !why.empty()) return Fail(why), Step::kFailed;
      s_.Send(type, seq_, data, check_type);
      Packet p;
      const ReadResult r = s_.Receive(p);
      if (r == ReadResult::kGone) return Fail("Line lost", false), Step::kFailed;
      if (r != ReadResult::kPacket) continue;
      if (p.type == 'E') return Fail(s_.DecodeText(p.data), false), Step::kFailed;
      if ((p.type == 'Y' && p.seq == seq_) || (p.type == 'N' && p.seq == Next(seq_))) {
        ack_ = p.type == 'Y' ? p.data : std::vector<uint8_t>{};
        seq_ = Next(seq_);
        return Step::kAcked;
      }
      if (p.type == 'Y' || p.type == 'N') continue;
      return Fail("Unexpected packet"), Step::kFailed;
    }
    return Fail("Too many retries"), Step::kFailed;
  }

  FileEnd SendFile(const std::string& path, bool first) {
    std::unique_ptr<TransferFile> file = link_.files.OpenRead(path);
    if (!file) return Fail("Cannot open " + BaseName(path)), FileEnd::kFailed;
    const int64_t size = file->Size();
    if (!first) prog_.Status("Next File");
    prog_.FileName(path);
    prog_.TimeLeft(size / 128);
    prog_.FileSize(size);
    prog_.Bytes(0);
    prog_.Start();
    prog_.LogBegin(Upload, path);
    FieldSource source(std::move(file));
    if (Exchange('F', s_.EncodeText(BaseName(path))) != Step::kAcked) return FileEnd::kFailed;
    const bool text = link_.settings.kermit_text;
    if (s_.agreed().attributes) {
      FileAttributes a;
      a.length = size;
      a.mtime = link_.files.ModifiedTime(path);
      a.text = text;
      // The field goes as it is: attributes are printable.
      if (Exchange('A', BuildAttributes(a)) != Step::kAcked) return FileEnd::kFailed;
      if (AttributesRefused(ack_)) return Discard(source, FileEnd::kRefused);
    }
    const FileEnd end = SendData(source, size, text);
    if (end == FileEnd::kFailed) return end;
    if (end != FileEnd::kSent) return Discard(source, end);
    source.Close();
    if (source.failed()) return Fail("File read error"), FileEnd::kFailed;
    return Exchange('Z', {}) == Step::kAcked ? FileEnd::kSent : FileEnd::kFailed;
  }

  // Ends a file the receiver refused: a Z with "D" (discard).
  FileEnd Discard(FieldSource& source, FileEnd why) {
    source.Close();
    return Exchange('Z', s_.EncodeText("D")) == Step::kAcked ? why : FileEnd::kFailed;
  }

  struct Slot {
    int seq;
    std::vector<uint8_t> data;
    bool acked = false;
  };

  // The data packets: up to the agreed window in flight, each acknowledged
  // by seq; an N asks for one again, a silence repeats the oldest. An X or
  // Z in an acknowledgement (the receiver refuses the file, or the batch)
  // stops the data; the packets in flight are still seen through, so the
  // file's end follows the last of them.
  FileEnd SendData(FieldSource& source, int64_t size, bool text) {
    const int window = s_.agreed().window;
    // Long packets start short and double with each clean acknowledgement;
    // a repeat halves them, so a noisy line settles on packets that get
    // through.
    const size_t capacity = s_.DataCapacity();
    size_t field = std::min(capacity, kFirstField);
    auto shrink = [&] { field = std::max(std::min(capacity, kLeastField), field / 2); };
    Quoting q = s_.SendQuoting();
    q.text = text;
    FileEnd interrupted = FileEnd::kSent;
    std::deque<Slot> flight;
    bool end = false;
    int tries = 0;  // repeats without progress
    int stale = 0;  // answers for packets no longer in flight
    while (true) {
      if (std::string why = s_.StopReason(); !why.empty()) return Fail(why), FileEnd::kFailed;
      while (!end && static_cast<int>(flight.size()) < window) {
        Slot slot{seq_, {}};
        if (!source.Next(q, field, slot.data)) {
          end = true;
          break;
        }
        s_.Send('D', seq_, slot.data);
        seq_ = Next(seq_);
        flight.push_back(std::move(slot));
      }
      if (flight.empty()) {
        if (interrupted != FileEnd::kSent) return interrupted;
        return source.failed() ? (Fail("File read error"), FileEnd::kFailed) : FileEnd::kSent;
      }

      Packet p;
      const ReadResult r = s_.Receive(p);
      if (r == ReadResult::kGone) return Fail("Line lost", false), FileEnd::kFailed;
      if (r == ReadResult::kPacket && p.type == 'E') return Fail(s_.DecodeText(p.data), false), FileEnd::kFailed;
      if (r == ReadResult::kPacket && p.type != 'Y' && p.type != 'N') return Fail("Unexpected packet"), FileEnd::kFailed;
      bool progress = false;
      if (r == ReadResult::kPacket && p.type == 'Y') {
        for (Slot& slot : flight)
          if (slot.seq == p.seq) slot.acked = true;
        if (!p.data.empty() && (p.data[0] == 'X' || p.data[0] == 'Z') && interrupted != FileEnd::kBatchRefused) {
          interrupted = p.data[0] == 'Z' ? FileEnd::kBatchRefused : FileEnd::kRefused;
          end = true;
        }
      } else if (r == ReadResult::kPacket && p.type == 'N' && p.seq == seq_) {
        // The receiver waits for the packet after the last one sent: it
        // has all of them.
        for (Slot& slot : flight) slot.acked = true;
      } else if (r == ReadResult::kPacket && p.type == 'N') {
        for (Slot& slot : flight)
          if (slot.seq == p.seq && !slot.acked) {
            if (++tries > kMaxTries) return Fail("Too many retries"), FileEnd::kFailed;
            s_.Send('D', slot.seq, slot.data);
            shrink();
          }
        continue;
      } else {
        // Nothing, or a damaged answer: repeat the oldest unacknowledged.
        if (++tries > kMaxTries) return Fail("Too many retries"), FileEnd::kFailed;
        for (Slot& slot : flight)
          if (!slot.acked) {
            s_.Send('D', slot.seq, slot.data);
            break;
          }
        shrink();
        continue;
      }
      while (!flight.empty() && flight.front().acked) {
        flight.pop_front();
        progress = true;
      }
      if (!progress && ++stale > kMaxTries * (window + 1)) return Fail("Too many retries"), FileEnd::kFailed;
      if (progress) {
        if (tries == 0) field = std::min(capacity, field * 2);
        tries = stale = 0;
        const int64_t bytes = source.bytes();
        prog_.Bytes(bytes);
        prog_.TimeLeft((size - bytes) / 128);
        prog_.MaybeCps(bytes);
      }
    }
  }

  Session& s_;
  TransferLink& link_;
  TransferProgress& prog_;
  const std::vector<std::string>& files_;
  SendOutcome outcome_;
  std::string& reason_;
  int seq_ = 0;
  std::vector<uint8_t> ack_;
};

}  // namespace

SendOutcome RunSender(Session& session, const std::vector<std::string>& files) {
  return Sender(session, files).Run();
}

}  // namespace kermit
