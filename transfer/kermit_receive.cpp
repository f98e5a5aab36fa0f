#include "transfer/kermit_receive.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "transfer/kermit_attributes.h"
#include "transfer/names.h"

namespace kermit {

namespace {

// The shortened form of a name the file system refused: the first eight
// characters of the base name and the first four of the extension (its dot
// included).
std::string ShortName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name.substr(0, 8);
  return name.substr(0, std::min<size_t>(dot, 8)) + name.substr(dot, 4);
}

// A name without a lower-case letter comes from a system that has no case
// in names (or a sender that converts them, as C-Kermit and gkermit do by
// default): it is kept in lower case, as Kermits on case-sensitive systems
// do. A name with any lower-case letter stays as it came.
std::string LocalCase(std::string name) {
  for (char c : name)
    if (c >= 'a' && c <= 'z') return name;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

class Receiver {
 public:
  explicit Receiver(Session& s) : s_(s), link_(s.link()), prog_(s.link().progress) {}

  ReceiveOutcome Run() {
    int timeouts = 0;
    int idle = 0;  // packets that moved nothing forward
    while (state_ != State::kDone) {
      if (std::string why = s_.StopReason(); !why.empty()) return Fail(why);
      Packet p;
      const ReadResult r = s_.Receive(p);
      if (r == ReadResult::kGone) return Fail("Line lost", false);
      if (r == ReadResult::kNothing) {
        if (++timeouts > kMaxTries) return Fail("Timed out");
        // Before the Send-Init too: a sender that sent it while nobody was
        // receiving (gkermit repeats it only once) sends it again on a NAK.
        Nak(next_);
        continue;
      }
      timeouts = 0;
      if (r == ReadResult::kBad) {
        if (++idle > IdleLimit()) return Fail("Too many retries");
        Nak(next_);
        continue;
      }
      if (p.type == 'E') return Fail(s_.DecodeText(p.data), false);
      const int ahead = (p.seq - next_) & 63;
      if (ahead == 0) {
        if (!Handle(p)) return outcome_;
        // Packets that came ahead of this one follow it now.
        while (held_[next_]) {
          Packet q = std::move(*held_[next_]);
          held_[next_].reset();
          if (!Handle(q)) return outcome_;
        }
        idle = 0;
      } else if (p.type == 'D' && ahead < window_) {
        const int seq = p.seq;
        held_[seq] = std::move(p);
        Ack(seq, {});
        if (!held_[next_]) Nak(next_);
        if (++idle > IdleLimit()) return Fail("Too many retries");
      } else if (64 - ahead <= window_ && answers_[p.seq]) {
        // Our answer was lost: give it again.
        if (++idle > IdleLimit()) return Fail("Too many retries");
        s_.Send('Y', p.seq, answers_[p.seq]->data, answers_[p.seq]->check_type);
      } else {
        return Fail("Packet out of sequence");
      }
    }
    outcome_.ok = true;
    return outcome_;
  }

 private:
  enum class State : uint8_t { kInit, kFile, kData, kDone };
  struct Answer {
    std::vector<uint8_t> data;
    int check_type = 0;
  };

  int IdleLimit() const { return kMaxTries * window_; }

  ReceiveOutcome Fail(std::string reason, bool tell_remote = true) {
    outcome_.ok = false;
    outcome_.reason = std::move(reason);
    if (tell_remote) s_.Abandon(next_, outcome_.reason);
    if (file_) file_->Close();
    return outcome_;
  }
  bool Stop(std::string reason, bool tell_remote = true) {
    Fail(std::move(reason), tell_remote);
    return false;
  }

  void Nak(int seq) { s_.Send('N', seq, {}); }
  void Ack(int seq, std::vector<uint8_t> data, int check_type = 0) {
    s_.Send('Y', seq, data, check_type);
    answers_[seq] = Answer{std::move(data), check_type};
  }
  // Acknowledges the expected packet and moves on to the next.
  void Accept(std::vector<uint8_t> data = {}, int check_type = 0) {
    Ack(next_, std::move(data), check_type);
    next_ = (next_ + 1) & 63;
  }

  // One packet in sequence.
  bool Handle(const Packet& p) {
    switch (state_) {
      case State::kInit:
        if (p.type != 'S') return Stop("Expected Send-Init");
        // The answer carries our parameters under the one-character check;
        // the agreed ones apply from the next packet.
        Accept(s_.Answer(p.data.data(), p.data.size()), 1);
        window_ = s_.agreed().window;
        state_ = State::kFile;
        return true;
      case State::kFile:
        if (p.type == 'B') {
          Accept();
          state_ = State::kDone;
          return true;
        }
        if (p.type != 'F') return Stop("Expected a file header");
        if (!OpenFile(s_.DecodeText(p.data))) return false;
        Accept();
        state_ = State::kData;
        return true;
      case State::kData:
        if (p.type == 'D') return WriteData(p);
        if (p.type == 'Z') return EndFile(p);
        if (p.type == 'A') return TakeAttributes(p);
        return Stop("Unexpected packet");
      case State::kDone:
        return true;
    }
    return true;
  }

  bool OpenFile(const std::string& remote_name) {
    const std::string name = SafeRemoteName(LocalCase(remote_name));
    // Created new under a free name: an existing file, or a link planted
    // in the download directory, is never written through.
    file_ = CreateUnderFreeName(link_.files, link_.DownloadDirectory() + name, &path_);
    if (!file_) file_ = CreateUnderFreeName(link_.files, link_.DownloadDirectory() + ShortName(name), &path_);
    if (!file_) {
      prog_.Status("Could not create " + name + "\n");
      return Stop("Cannot create " + name);
    }
    prog_.FileName(path_);
    attributes_ = FileAttributes{};
    refused_ = false;
    pending_cr_ = false;
    bytes_ = 0;
    prog_.Bytes(0);
    prog_.Start();
    prog_.LogBegin(Download, path_);
    return true;
  }

  // The sender's attributes of the file: its length (the statistics show
  // percent and time left), its date (given to the file at its end), text
  // or binary. A file longer than the free space is refused.
  bool TakeAttributes(const Packet& p) {
    ReadAttributes(p.data.data(), p.data.size(), attributes_);
    if (attributes_.length >= 0) {
      prog_.FileSize(attributes_.length);
      prog_.TimeLeft(attributes_.length / 128);
      const int64_t free = link_.files.FreeSpace(link_.DownloadDirectory());
      if (free >= 0 && attributes_.length > free) {
        refused_ = true;
        prog_.Status("Not enough disk space for " + DisplayName(path_));
        Accept(RefuseAttributes("1"));
        return true;
      }
    }
    Accept(AcceptAttributes());
    return true;
  }

  bool Write(const uint8_t* p, size_t n) {
    return n == 0 || file_->Write(p, static_cast<int64_t>(n)) == static_cast<int64_t>(n);
  }

  // A text file comes with CR LF line ends; it is kept with line feeds. A
  // carriage return at the end of a packet waits for the next one.
  void ToLocalLines(std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    size_t out = 0;
    std::vector<uint8_t> head;
    if (pending_cr_ && bytes[0] != '\n') head.push_back('\r');
    pending_cr_ = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r') {
        if (i + 1 == bytes.size()) {
          pending_cr_ = true;
          continue;
        }
        if (bytes[i + 1] == '\n') continue;
      }
      bytes[out++] = bytes[i];
    }
    bytes.resize(out);
    if (!head.empty()) bytes.insert(bytes.begin(), head.begin(), head.end());
  }

  bool WriteData(const Packet& p) {
    decoded_.clear();
    DecodeData(s_.ReceiveQuoting(), p.data.data(), p.data.size(), decoded_);
    // The statistics count what came over the link.
    bytes_ += static_cast<int64_t>(decoded_.size());
    if (attributes_.text) ToLocalLines(decoded_);
    if (!Write(decoded_.data(), decoded_.size())) return Stop("Disk write failed");
    prog_.MaybeCps(bytes_);
    prog_.Bytes(bytes_);
    if (attributes_.length >= 0) prog_.TimeLeft(std::max<int64_t>(attributes_.length - bytes_, 0) / 128);
    Accept();
    return true;
  }

  bool EndFile(const Packet& p) {
    // "D" in a Z packet: the sender gave the file up.
    const bool discarded = s_.DecodeText(p.data) == "D";
    if (pending_cr_ && !Write(reinterpret_cast<const uint8_t*>("\r"), 1)) return Stop("Disk write failed");
    pending_cr_ = false;
    const bool kept = file_->Close();
    file_.reset();
    if (!kept) return Stop("Disk write failed");
    Accept();
    state_ = State::kFile;
    // A file we refused was never written: it goes again.
    if (refused_) {
      link_.files.Remove(path_);
      ++outcome_.refused;
      return true;
    }
    if (discarded) return true;
    if (attributes_.mtime >= 0) link_.files.SetModifiedTime(path_, attributes_.mtime);
    prog_.MaybeCps(bytes_);
    prog_.Record(Download);
    ++outcome_.files;
    prog_.LogComplete();
    return true;
  }

  Session& s_;
  TransferLink& link_;
  TransferProgress& prog_;
  State state_ = State::kInit;
  int next_ = 0;
  int window_ = 1;
  std::array<std::optional<Packet>, 64> held_;
  std::array<std::optional<Answer>, 64> answers_;
  std::unique_ptr<TransferFile> file_;
  std::string path_;
  int64_t bytes_ = 0;
  FileAttributes attributes_;
  bool refused_ = false;
  bool pending_cr_ = false;
  std::vector<uint8_t> decoded_;
  ReceiveOutcome outcome_;
};

}  // namespace

ReceiveOutcome RunReceiver(Session& session) { return Receiver(session).Run(); }

}  // namespace kermit
