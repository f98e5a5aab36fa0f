#include "transfer/zmodem_receive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "transfer/crc.h"
#include "transfer/zmodem_headers.h"
#include "transfer/zmodem_subpackets.h"
#include "transfer/names.h"

int64_t FreeDiskSpace(TransferLink& link) { return link.files.FreeSpace(link.DownloadDirectory()); }

std::string ZmodemLocalName(std::string_view sent_name, bool has_fields) {
  std::string name(sent_name);
  if (!has_fields) {
    // A name alone may come from a sender that sends whole paths: keep the
    // path as one name rather than dropping its directories.
    for (char& c : name)
      if (c == '/') c = '_';
    if (!name.empty() && name.back() == '.') name.pop_back();
  }
  return SafeRemoteName(name);
}

// ---------------------------------------------------------------------------
// The receiver

namespace {

constexpr int64_t kUnknownLength = 2000000000;
constexpr size_t kWriteBehind = 32768;
// The sender's start-up bytes ("rz" CR, ZRQINIT) are dropped until the
// line has been quiet this long, polled at kStartUpPollMs, for at most
// kStartUpLimitMs; when what was dropped ends with a whole ZRQINIT, a
// quiet poll step is enough (the sender now waits for our answer).
constexpr uint64_t kStartUpQuietMs = 50;
constexpr uint64_t kStartUpSettledMs = 5;
constexpr uint64_t kStartUpLimitMs = 1000;
constexpr uint32_t kStartUpPollMs = 5;

enum class FileOutcome { Complete, Skipped, Failed };
// What a file already on disk under the offered name is to the offer.
enum class LocalPart { Resume, StartOver, Failed };
// WaitForOffer results beyond the frame types.
constexpr int kNothingOffered = -100;
constexpr int kSessionFailed = -101;

// The free space as the 32-bit count ZFREECNT asks for. 0xFFFFFFFF stands
// for "at least this much" and for "unknown": an answer of 0 reads as a
// full disk, and senders give up on it.
uint32_t FreeCount(int64_t free_bytes) {
  if (free_bytes < 0 || free_bytes > int64_t{0xFFFFFFFF}) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(free_bytes);
}

class Receiver {
 public:
  Receiver(TransferLink& link, ZmodemMemory& memory)
      : link_(link), progress_(link.progress), z_(link.port, link.clock, memory) {}

  TransferResult Run();

 private:
  // Lets the sender's start settle: drops what arrives until the line is
  // quiet (see kStartUpQuietMs).
  void DropStartUpBytes();
  bool Session();
  int WaitForOffer();
  FileOutcome ReceiveFile();
  LocalPart CheckLocalPart(const std::string& path, int64_t local_size, const std::string& sent_name);
  bool LocalCrc(const std::string& path, int64_t n, uint32_t& crc);
  // The NUL-ended name a repeated ZFILE carries in the subpacket just read.
  std::string OfferedName() const {
    const char* data = reinterpret_cast<const char*>(buf_.data());
    return std::string(data, strnlen(data, static_cast<size_t>(z_.rx_count)));
  }
  void ClosingExchange();
  int ClosingByte(int tenths);
  // Hands `before`, then what the read buffer still holds, back to the
  // line for its next reader.
  void ReturnUnread(const std::string& before);
  void SendReply();
  void SendHex(int type, uint32_t pos) { ZSendHexPosition(z_, type, pos); }
  void SendRpos() { SendHex(ZRPOS, pos_); }
  void SendAttention() { ZSendAttention(z_, attention_); }
  void ShowAndPause(const char* text, uint32_t ms) {
    progress_.Status(text);
    link_.clock.SleepMs(ms);
  }
  // Data go to the file in pieces of kWriteBehind, and whenever the
  // sender waits for us (ZCRCW, ZCRCE) so the file on disk is never far
  // behind what was acknowledged.
  bool Write(const uint8_t* data, size_t n);
  bool FlushWrites();
  bool CloseFile();
  void ShowProgress();

  TransferLink& link_;
  TransferProgress& progress_;
  ZLink z_;
  int reply_type_ = ZRINIT;
  int files_ = 0;
  bool no_answer_ = false;  // the first offer never came
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(ZMAX_SUBPACKET + 1);
  std::string attention_;
  uint8_t hdr_[ZMAX_HEADER_DATA] = {};

  // The file being received.
  std::unique_ptr<TransferFile> file_;
  std::vector<uint8_t> pending_;
  bool write_failed_ = false;
  int64_t length_ = 0;
  uint32_t start_ = 0;
  uint32_t pos_ = 0;
  uint8_t file_flags_[4] = {};  // conversion, management, transport, extended
};

void Receiver::SendReply() {
  if (reply_type_ == ZRINIT) {
    uint8_t h[4] = {0, 0, 0x01, 0};  // no buffer limit; F1: variable headers
    h[3] = link_.settings.zmodem_crc32 ? 0x2F : 0x07;
    if (z_.escape_all) h[3] |= 0x40;
    ZSendHexHeader(z_, 4, ZRINIT, h);
  } else {
    SendHex(reply_type_, 0);
    if (reply_type_ == ZSKIP) reply_type_ = ZRINIT;
  }
}

bool Receiver::FlushWrites() {
  if (!pending_.empty() && file_) {
    int64_t want = static_cast<int64_t>(pending_.size());
    if (file_->Write(pending_.data(), want) != want) write_failed_ = true;
  }
  pending_.clear();
  return !write_failed_;
}

bool Receiver::Write(const uint8_t* data, size_t n) {
  pending_.insert(pending_.end(), data, data + n);
  if (pending_.size() >= kWriteBehind) return FlushWrites();
  return !write_failed_;
}

bool Receiver::CloseFile() {
  if (!file_) return true;
  bool ok = FlushWrites();
  ok = file_->Close() && ok;
  file_.reset();
  return ok;
}

void Receiver::ShowProgress() {
  progress_.Bytes(pos_);
  progress_.Cps(progress_.RateSince(static_cast<int64_t>(pos_) - start_));
  int64_t blocks = (length_ - static_cast<int64_t>(pos_)) / 128;
  progress_.TimeLeft(blocks < 1 ? 1 : blocks);
}

TransferResult Receiver::Run() {
  progress_.Protocol("Zmodem");
  ZmodemSessionInit(z_, link_);
  ZmodemLineMode line(link_.port, ZmodemLineForm(link_.settings.flow_control));
  z_.read_timeout = 200;

  DropStartUpBytes();

  bool ok = Session();
  if (no_answer_) {
    z_.DiscardBuffer();
    ReportNoAnswer(link_, Download);
    progress_.CloseDialog(2);
    return 0;
  }
  if (ok) {
    // What arrived after the sender's last frame is the host's and stays
    // (ReturnUnread); only our unsent output goes.
    ReturnUnread({});
    link_.port.FlushOutput();
    progress_.CloseDialog(1);
  } else {
    CloseFile();
    // Cancel the sender, and again while it keeps sending.
    int round = 0;
    do {
      link_.port.FlushOutput();
      link_.port.FlushInput();
      ZCancel(z_);
      link_.clock.SleepMs(2000);
      uint8_t junk[1024];
      link_.port.Read(junk, sizeof junk, 10);
    } while (++round < 10 && link_.port.RxCount() > 0);
    progress_.CloseDialog(2);
  }
  return static_cast<TransferResult>(files_);
}

// Whether `tail` ends with a whole ZRQINIT hex header: ZDLE 'B' "00",
// twelve hex digits, CR, LF (or LF with the high bit), and maybe XON.
bool EndsWithRequestToReceive(const std::string& tail) {
  static_assert(ZDLE == 0x18 && ZRQINIT == 0);
  const size_t at = tail.rfind("\x18" "B00");
  if (at == std::string::npos) return false;
  size_t i = at + 4;
  for (int digits = 0; digits < 12; ++digits, ++i)
    if (i >= tail.size() || !std::isxdigit(static_cast<unsigned char>(tail[i]))) return false;
  if (i + 2 > tail.size() || tail[i] != '\r' || (tail[i + 1] != '\n' && tail[i + 1] != '\x8a')) return false;
  i += 2;
  return i == tail.size() || (i + 1 == tail.size() && tail[i] == '\x11');
}

void Receiver::DropStartUpBytes() {
  Clock& clock = link_.clock;
  const uint64_t start = clock.NowMs();
  uint64_t quiet_since = start;
  std::string tail;  // the last bytes dropped
  for (;;) {
    uint64_t now = clock.NowMs();
    if (now - start >= kStartUpLimitMs) break;
    if (link_.port.RxCount() > 0) {
      uint8_t junk[1024];
      const int n = link_.port.Read(junk, sizeof junk, 0);
      if (n < 0) break;
      tail.append(reinterpret_cast<const char*>(junk), static_cast<size_t>(n));
      if (tail.size() > 64) tail.erase(0, tail.size() - 64);
      quiet_since = clock.NowMs();
    } else if (now - quiet_since >= (EndsWithRequestToReceive(tail) ? kStartUpSettledMs : kStartUpQuietMs)) {
      break;
    }
    clock.SleepMs(kStartUpPollMs);
  }
  z_.DiscardBuffer();
}

bool Receiver::Session() {
  // The first offer: within the handshake limit of the first ZRINIT, until
  // the sender is heard (a sender that never answers, or garbage every few
  // seconds, must not hold the session).
  z_.deadline_ms = link_.clock.NowMs() + link_.settings.handshake_limit_ms;
  int r = WaitForOffer();
  bool heard = z_.deadline_ms == 0;
  z_.deadline_ms = 0;
  if (r == kNothingOffered && !heard && !z_.Cancelled()) {
    no_answer_ = true;
    return true;
  }
  if (r == ZCOMPL || r == kNothingOffered) return true;
  if (r != ZFILE) return false;
  for (;;) {
    FileOutcome outcome = ReceiveFile();
    if (outcome == FileOutcome::Complete) {
      progress_.Record(Download);
      ++files_;
      progress_.LogComplete();
    } else if (outcome == FileOutcome::Skipped) {
      progress_.LogText("Skipping file on ");
      progress_.Cps(0);
    } else {
      progress_.LogAborted(false);
      CloseFile();
      return false;
    }
    r = WaitForOffer();
    if (r == ZCOMPL) return true;
    if (r != ZFILE) {
      progress_.LogAborted(false);
      return false;
    }
  }
}

int Receiver::WaitForOffer() {
  int attempts = z_.memory.header_seen ? 15 : 5;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    SendReply();
    bool next_attempt = false;
    while (!next_attempt) {
      int h = ZReadHeader(z_, hdr_);
      if (h >= 0) z_.deadline_ms = 0;  // the sender is there
      switch (h) {
        case ZRQINIT:
          if (hdr_[0] & 0x80) z_.variable_headers = true;
          next_attempt = true;
          break;
        case ZSINIT: {
          z_.SetEscapeAll((hdr_[3] & 0x40) != 0);
          int r = ZReadData(z_, buf_.data(), 32);
          if (r == ZCRCW) {
            size_t n = static_cast<size_t>(z_.rx_count);
            attention_.assign(reinterpret_cast<const char*>(buf_.data()), strnlen(reinterpret_cast<const char*>(buf_.data()), n));
            SendHex(ZACK, 1);
          } else {
            SendHex(ZNAK, 0);
          }
          break;
        }
        case ZFREECNT:
          SendHex(ZACK, FreeCount(FreeDiskSpace(link_)));
          break;
        case ZCOMMAND: {
          int r = ZReadData(z_, buf_.data(), ZMAX_SUBPACKET);
          if (r != ZCRCW) {
            SendHex(ZNAK, 0);
            break;
          }
          // Commands from the remote are never carried out; report them
          // done so the sender goes on.
          ZPurgeInput(z_);
          for (int i = 0; i < 20; ++i) {
            SendHex(ZCOMPL, 0);
            if (i == 19) break;
            if (ZReadHeader(z_, hdr_) == ZFIN) break;
          }
          ClosingExchange();
          return ZCOMPL;
        }
        case ZCOMPL:
          break;
        case ZFIN:
          ClosingExchange();
          return ZCOMPL;
        case ZCAN:
          return kSessionFailed;
        case ZFILE: {
          file_flags_[0] = hdr_[3];
          file_flags_[1] = hdr_[2];
          file_flags_[2] = hdr_[1];
          file_flags_[3] = hdr_[0];
          if (hdr_[0] & 0x01) z_.variable_headers = true;
          reply_type_ = ZRINIT;
          int r = ZReadData(z_, buf_.data(), ZMAX_SUBPACKET);
          if (r == ZCRCW) return ZFILE;
          SendHex(ZNAK, 0);
          break;
        }
        case ZTIMEOUT:
          if (z_.Cancelled()) return kSessionFailed;
          next_attempt = true;
          break;
        default:
          next_attempt = true;
          break;
      }
    }
  }
  return kNothingOffered;
}

// A file of the offered name continues only when it is the start of the
// offered file: not longer than the offer, and the sender's CRC-32 of as
// many bytes (asked with ZCRC) equals ours. A sender that answers the
// question with something else gets the file received from the start; one
// that cancels or stays silent ends the file, and the local copy stays
// as it was.
LocalPart Receiver::CheckLocalPart(const std::string& path, int64_t local_size, const std::string& sent_name) {
  if (local_size > length_ || local_size > int64_t{0xFFFFFFFF}) return LocalPart::StartOver;
  uint32_t local_crc = 0;
  if (!LocalCrc(path, local_size, local_crc)) return LocalPart::StartOver;
  progress_.Status("Checking existing file");
  for (int attempt = 0; attempt < 3; ++attempt) {
    SendHex(ZCRC, static_cast<uint32_t>(local_size));
    int h = ZReadHeader(z_, hdr_);
    switch (h) {
      case ZCRC:
        return z_.rx_pos == local_crc ? LocalPart::Resume : LocalPart::StartOver;
      case ZCAN:
        progress_.Status("Zcan received");
        return LocalPart::Failed;
      case ZTIMEOUT:
      case ZCARRIER_LOST:
        if (z_.Cancelled() || h == ZCARRIER_LOST || attempt == 2) {
          progress_.Status("Timeout");
          return LocalPart::Failed;
        }
        break;
      case ZFILE: {
        // The offer again: the question was lost, or not understood.
        if (ZReadData(z_, buf_.data(), ZMAX_SUBPACKET) == ZCRCW && OfferedName() != sent_name) {
          progress_.Status("header error");
          return LocalPart::Failed;
        }
        break;
      }
      default:
        break;
    }
  }
  return LocalPart::StartOver;
}

// The CRC-32 of the first n bytes of a local file.
bool Receiver::LocalCrc(const std::string& path, int64_t n, uint32_t& crc) {
  auto file = link_.files.OpenRead(path);
  if (!file) return false;
  std::vector<uint8_t> chunk(65536);
  uint32_t reg = kCrc32Init;
  int64_t done = 0;
  while (done < n) {
    int64_t want = std::min<int64_t>(n - done, static_cast<int64_t>(chunk.size()));
    int64_t got = file->Read(chunk.data(), want);
    if (got <= 0) return false;
    reg = Crc32Update(chunk.data(), static_cast<size_t>(got), reg);
    done += got;
  }
  file->Close();
  crc = ~reg;
  return true;
}

FileOutcome Receiver::ReceiveFile() {
  // The file information: name, NUL, then "length mtime mode ...".
  size_t info_len = static_cast<size_t>(z_.rx_count);
  buf_[info_len < buf_.size() ? info_len : buf_.size() - 1] = 0;
  const char* info = reinterpret_cast<const char*>(buf_.data());
  size_t name_len = strnlen(info, info_len);
  std::string sent_name(info, name_len);
  std::string fields;
  if (name_len + 1 < info_len) fields.assign(info + name_len + 1, strnlen(info + name_len + 1, info_len - name_len - 1));
  length_ = kUnknownLength;
  if (!fields.empty()) {
    char* end = nullptr;
    long long v = strtoll(fields.c_str(), &end, 10);
    if (end != fields.c_str() && v >= 0) length_ = v;
  }

  std::string local_name = ZmodemLocalName(sent_name, !fields.empty());
  std::string path = link_.DownloadDirectory() + local_name;
  bool append = false;
  if (link_.settings.zmodem_recovery) {
    // Only a file of our own under this very name continues; anything
    // else there (a link, a directory) is left alone.
    int64_t local_size = link_.files.OwnFileSize(path);
    LocalPart part = local_size > 0 ? CheckLocalPart(path, local_size, sent_name)
                     : local_size == 0 ? LocalPart::Resume : LocalPart::StartOver;
    if (part == LocalPart::Failed) return FileOutcome::Failed;
    append = part == LocalPart::Resume;
  }
  write_failed_ = false;
  pending_.clear();
  if (append) {
    file_ = link_.files.OpenAppend(path);
  } else {
    // A file already there is kept: this one goes under a free name.
    std::string created;
    file_ = CreateUnderFreeName(link_.files, path, &created);
    if (file_) local_name = BaseName(created);
  }
  if (!file_) {
    ShowAndPause("File Open Error", 1000);
    ShowAndPause("Chk Download Path", 1000);
    reply_type_ = ZSKIP;
    return FileOutcome::Skipped;
  }
  int64_t existing = append ? file_->Size() : 0;
  if (existing < 0) existing = 0;
  start_ = static_cast<uint32_t>(existing);
  int64_t free_bytes = FreeDiskSpace(link_);
  if (free_bytes >= 0 && free_bytes < length_ - existing && existing < length_) ShowAndPause("Disk Space Error", 1000);

  int64_t blocks = (length_ - existing) / 128;
  progress_.TimeLeft(blocks < 1 ? 1 : blocks);
  progress_.FileName(local_name);
  progress_.FileSize(length_);
  progress_.Bytes(existing);
  progress_.LogBegin(Download, local_name);
  progress_.Start();

  // On a pty the far end's mode changes reach our side too: a sender that
  // turned XON/XOFF on before its offer would leave the driver inspecting
  // every byte of the data. The session's handshake goes back on first.
  FlowControl flow = ZmodemFlow(ZmodemLineForm(link_.settings.flow_control));
  if (!(link_.port.GetFlow() == flow)) link_.port.SetFlow(flow);

  int errors = 20;
  pos_ = start_;
  bool first_data = true;
  SendRpos();
  for (;;) {
    int h = ZReadHeader(z_, hdr_);
    switch (h) {
      case ZFILE: {
        // The sender did not hear our ZRPOS and offers again. An offer of
        // another file means it believes ours complete: going on would
        // append that file's data to ours.
        if (ZReadData(z_, buf_.data(), ZMAX_SUBPACKET) == ZCRCW && OfferedName() != sent_name) {
          progress_.Status("header error");
          return FileOutcome::Failed;
        }
        SendRpos();
        continue;
      }
      case ZSKIP:
        CloseFile();
        progress_.Status("Skipping file");
        return FileOutcome::Skipped;
      case ZNAK:
      case ZGARBAGE:
      case ZTIMEOUT:
        if (--errors < 0 || z_.Cancelled()) {
          progress_.Status("Timeout");
          return FileOutcome::Failed;
        }
        ZReadData(z_, buf_.data(), ZMAX_SUBPACKET);
        SendRpos();
        continue;
      case ZERROR:
        if (--errors < 0) {
          progress_.Status("Header garbage");
          return FileOutcome::Failed;
        }
        SendAttention();
        SendRpos();
        continue;
      case ZEOF:
        if (z_.rx_pos != pos_) continue;  // an old ZEOF: not ours
        if (!CloseFile()) {
          reply_type_ = ZFERR;
          progress_.Status("Close error");
          return FileOutcome::Failed;
        }
        progress_.Status("Normal EOF");
        return FileOutcome::Complete;
      case ZDATA:
        break;
      default:
        progress_.Status("header error");
        return FileOutcome::Failed;
    }

    // ZDATA
    if (z_.rx_pos != pos_) {
      if (--errors < 0) return FileOutcome::Failed;
      SendAttention();
      SendRpos();
      continue;
    }
    if (first_data) {
      first_data = false;
      progress_.Protocol(z_.rx_kind == ZCrc16 ? "Zmodem-16" : z_.rx_kind == ZCrc32 ? "Zmodem-32" : "Zmodem-RLE");
      progress_.Start();
    }
    bool read_header = false;
    while (!read_header) {
      int r = ZReadData(z_, buf_.data(), ZMAX_SUBPACKET);
      switch (r) {
        case ZCRCG:
        case ZCRCQ:
        case ZCRCW:
        case ZCRCE: {
          size_t n = static_cast<size_t>(z_.rx_count);
          if (!Write(buf_.data(), n) || ((r == ZCRCW || r == ZCRCE) && !FlushWrites())) {
            CloseFile();
            reply_type_ = ZFERR;
            progress_.Status("Disk Write error");
            return FileOutcome::Failed;
          }
          pos_ += static_cast<uint32_t>(n);
          errors = 20;
          ShowProgress();
          if (r == ZCRCQ) {
            SendHex(ZACK, pos_);
          } else if (r == ZCRCW) {
            SendHex(ZACK, pos_);
            uint8_t xon = XON;
            ZWriteRaw(z_, &xon, 1);
            read_header = true;
          } else if (r == ZCRCE) {
            read_header = true;
          }
          break;
        }
        case ZCAN:
          progress_.Status("Zcan received");
          return FileOutcome::Failed;
        case ZTIMEOUT:
        case ZCARRIER_LOST:
          if (--errors < 0 || z_.Cancelled() || r == ZCARRIER_LOST) {
            progress_.Status("Data timeout");
            return FileOutcome::Failed;
          }
          SendRpos();
          read_header = true;
          break;
        default:
          if (--errors < 0) {
            progress_.Status("Crc error");
            return FileOutcome::Failed;
          }
          SendAttention();
          SendRpos();
          read_header = true;
          break;
      }
    }
  }
}

// The sender's ZFIN (hex or binary frame, position 0): it asks again
// because it has not heard ours.
bool HoldsSenderZfin(const std::string& heard) {
  static_assert(ZDLE == 0x18 && ZFIN == 8);
  static const std::string kForms[] = {"\x18" "B08", std::string("\x18" "A\x08", 3), std::string("\x18" "C\x08", 3)};
  for (const std::string& form : kForms)
    if (heard.find(form) != std::string::npos) return true;
  return false;
}

void Receiver::ClosingExchange() {
  progress_.Status("ZFIN");
  // The sender answers our ZFIN with "OO" and goes; a sender that did not
  // hear us sends its ZFIN again. Anything else is what the host does
  // next (a new sz's "rz" CR and ZRQINIT, shell text), read because the
  // "OO" was lost or came after it: it goes back to the line for the
  // terminal. A quiet line means the sender has gone already.
  std::string others;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SendHex(ZFIN, 0);
    std::string heard;
    int c = ClosingByte(10);
    while (c >= 0 && c != 'O') {
      heard.push_back(static_cast<char>(c));
      c = ClosingByte(1);
    }
    if (c == 'O') {
      int second = ClosingByte(1);
      if (second == 'O') {
        if (!HoldsSenderZfin(heard)) others += heard;
        progress_.Status("ZFIN complete");
        break;
      }
      // One "O" and something else (or nothing): the host's own text, the
      // sender's answer having been lost. Both bytes are the host's.
      heard.push_back('O');
      if (second >= 0) z_.Unread();
    }
    if (!HoldsSenderZfin(heard)) {
      others += heard;
      break;
    }
  }
  ReturnUnread(others);
}

// The closing exchange reads the line a byte at a time once the buffer is
// empty: what the host sends after the sender's "OO" stays on the line for
// whoever reads it next, the receive thread or a REXX script that reads the
// device itself and never sees what is handed back to the port.
int Receiver::ClosingByte(int tenths) {
  if (z_.Buffered() > 0) return ZReadByte(z_, tenths);
  z_.Flush();
  int r = link_.port.Read(z_.rbuf_.data(), 1, tenths * 10);
  if (r == 1) {
    z_.rpos_ = 1;
    z_.rend_ = 1;
    return z_.rbuf_[0];
  }
  z_.DiscardBuffer();
  return r < 0 ? ZCARRIER_LOST : ZTIMEOUT;
}

void Receiver::ReturnUnread(const std::string& before) {
  // Oldest last: each push-back goes in front of the one before.
  if (z_.Buffered() > 0) link_.port.PushBack(z_.rbuf_.data() + z_.rpos_, static_cast<int>(z_.Buffered()));
  z_.DiscardBuffer();
  link_.port.PushBack(reinterpret_cast<const uint8_t*>(before.data()), static_cast<int>(before.size()));
}

}  // namespace

TransferResult ZmodemReceive(TransferLink& link, ZmodemMemory& memory) {
  Receiver receiver(link, memory);
  return receiver.Run();
}
