#include "transfer/zmodem_send.h"

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "transfer/crc.h"
#include "transfer/names.h"
#include "transfer/zmodem_headers.h"
#include "transfer/zmodem_session.h"
#include "transfer/zmodem_subpackets.h"

namespace {

enum class FileOutcome { Complete, Skipped, Failed };

constexpr uint16_t kQuerySpacing = 65280;  // window count that asks for a ZACK
constexpr size_t kReadAhead = 65536;
// The handshake's headers and the time each may take.
constexpr int kHandshakeTries = 10;
constexpr uint64_t kHandshakeTryMs = 10000;

class Sender {
 public:
  Sender(TransferLink& link, ZmodemMemory& memory)
      : link_(link), progress_(link.progress), z_(link.port, link.clock, memory) {}

  TransferResult Run(const std::vector<std::string>& files);

 private:
  bool Handshake();
  FileOutcome Offer(const std::string& path);
  FileOutcome SendData();
  std::optional<FileOutcome> SendFrame();
  std::optional<FileOutcome> EndOfFile();
  std::optional<FileOutcome> GoOnOrEnd(FileOutcome outcome);
  uint32_t FileCrc(uint32_t pos);
  FileOutcome Answer(int outcome);
  int GetInSync(bool zack_allowed);
  bool SeekTo(uint32_t pos);
  int64_t ReadChunk(uint8_t* out, int64_t n);
  void SendHex(int type, uint32_t pos) { ZSendHexPosition(z_, type, pos); }
  void SendBinary(int type, uint32_t pos) { ZSendBinaryPosition(z_, type, pos); }
  void CloseFile() {
    if (file_) file_->Close();
    file_.reset();
  }
  void ClosingExchange();
  void ShowProgress();
  bool Cancelled() const { return z_.Cancelled(); }

  TransferLink& link_;
  TransferProgress& progress_;
  ZLink z_;
  uint8_t hdr_[ZMAX_HEADER_DATA] = {};
  int handshake_end_ = ZTIMEOUT;  // the handshake's last header or result

  // From the receiver's ZRINIT.
  uint8_t rx_flags_ = 0;
  uint32_t rx_buflen_ = 0;
  uint32_t window_ = 65280;
  int blklen_ = 1024;
  int max_blklen_ = 1024;

  // Session totals for the ZFILE information.
  int files_left_ = 0;
  int64_t bytes_left_ = 0;

  // The file being sent.
  std::unique_ptr<TransferFile> file_;
  std::vector<uint8_t> ahead_ = std::vector<uint8_t>(kReadAhead);
  size_t ahead_pos_ = 0;
  size_t ahead_end_ = 0;
  bool file_eof_ = false;
  int64_t length_ = 0;
  uint32_t txpos_ = 0;
  uint32_t ackpos_ = 0;
  uint32_t bytcnt_ = 0;
  uint32_t lastsync_ = 0;
  uint32_t cps_start_ = 0;
  int junk_ = 0;
  int good_ = 0;
  bool eof_sent_ = false;  // ZEOF went out for the current position
  bool have_file_crc_ = false;
  uint32_t file_crc_pos_ = 0;
  uint32_t file_crc_ = 0;
  std::vector<uint8_t> data_ = std::vector<uint8_t>(2048);
};

bool Sender::SeekTo(uint32_t pos) {
  ahead_pos_ = ahead_end_ = 0;
  file_eof_ = false;
  return file_ && file_->Seek(pos);
}

int64_t Sender::ReadChunk(uint8_t* out, int64_t n) {
  int64_t got = 0;
  while (got < n) {
    if (ahead_pos_ == ahead_end_) {
      if (file_eof_) break;
      int64_t r = file_->Read(ahead_.data(), static_cast<int64_t>(ahead_.size()));
      if (r < 0) return -1;
      if (r == 0) {
        file_eof_ = true;
        break;
      }
      ahead_pos_ = 0;
      ahead_end_ = static_cast<size_t>(r);
    }
    size_t take = ahead_end_ - ahead_pos_;
    if (static_cast<int64_t>(take) > n - got) take = static_cast<size_t>(n - got);
    std::memcpy(out + got, ahead_.data() + ahead_pos_, take);
    ahead_pos_ += take;
    got += static_cast<int64_t>(take);
  }
  return got;
}

void Sender::ShowProgress() {
  progress_.Bytes(txpos_);
  int64_t blocks = (length_ - static_cast<int64_t>(txpos_)) / 128;
  progress_.TimeLeft(blocks < 1 ? 1 : blocks);
  progress_.Cps(progress_.RateSince(static_cast<int64_t>(txpos_) - cps_start_));
}

TransferResult Sender::Run(const std::vector<std::string>& files) {
  z_.DiscardBuffer();
  ZmodemSessionInit(z_, link_);
  ZmodemLineMode line(link_.port, ZmodemLineForm(link_.settings.flow_control));

  progress_.Status("Parsing File List");
  int count = 0;
  int64_t total = 0;
  for (const std::string& path : files) {
    int64_t size = link_.files.FileSize(path);
    if (size < 0) continue;  // missing, or a directory
    ++count;
    total += size;
  }
  files_left_ = count;
  bytes_left_ = total;

  static const uint8_t kStart[3] = {'r', 'z', '\r'};
  ZWriteRaw(z_, kStart, 3);
  char text[48];
  snprintf(text, sizeof text, count == 1 ? "Sending %d file" : "Sending %d files", count);
  progress_.Status(text);
  SendHex(ZRQINIT, 0);

  if (!Handshake()) {
    // Nothing was sent. A receiver that never answered (or stopped
    // waiting) is reported; a cancel, the receiver's own or the user's,
    // ends quietly.
    bool no_answer = handshake_end_ != ZCAN && handshake_end_ != ZCARRIER_LOST && !Cancelled();
    if (no_answer) ReportNoAnswer(link_, Upload);
    progress_.CloseDialog(no_answer ? 2 : 1);
    return 0;
  }

  int opened = 0;
  int sent = 0;
  int refused = 0;
  bool failed = false;
  for (const std::string& path : files) {
    file_ = link_.files.OpenRead(path);
    if (!file_) continue;
    ++opened;
    FileOutcome outcome = Offer(path);
    if (outcome == FileOutcome::Failed) {
      progress_.LogAborted(false);
      failed = true;
      break;
    }
    if (outcome == FileOutcome::Skipped) {
      // The receiver refused the file (it keeps its own copy): not sent.
      ++refused;
      progress_.Status("Skipping file");
      progress_.LogText("Skipping file on ");
    } else {
      ++sent;
      progress_.Record(Upload);
      progress_.LogComplete();
    }
  }
  CloseFile();
  if (!failed && opened > 0) {
    ClosingExchange();
    // The count is of the files the receiver took; refused ones show last.
    if (refused > 0) progress_.Status(sent > 0 ? "Some files skipped" : "Skipping file");
    progress_.CloseDialog(1);
    link_.port.FlushOutput();
    // What the host sends after the receiver's last frame (its "Done.",
    // its prompt, the next command's start) stays on the line for the
    // terminal: nothing is purged here.
    return static_cast<TransferResult>(sent);
  }
  link_.port.FlushOutput();
  link_.port.FlushInput();
  ZCancel(z_);
  progress_.CloseDialog(2);
  return 0;
}

// Waits for the receiver's ZRINIT: at most kHandshakeTries headers, each
// read given kHandshakeTryMs, all of it within the handshake limit (a
// receiver that has gone over to another protocol and sends its "C" every
// few seconds never lets a single header read time out). A silent try asks
// again with ZRQINIT.
bool Sender::Handshake() {
  const uint64_t start = link_.clock.NowMs();
  const uint64_t limit = start + link_.settings.handshake_limit_ms;
  for (int i = 0; i < kHandshakeTries && !Cancelled(); ++i) {
    uint64_t now = link_.clock.NowMs();
    if (now >= limit) return false;
    z_.deadline_ms = std::min(limit, now + kHandshakeTryMs);
    int h = ZReadHeader(z_, hdr_);
    z_.deadline_ms = 0;
    handshake_end_ = h;
    switch (h) {
      case ZRINIT: {
        rx_flags_ = hdr_[3];
        z_.variable_headers = (hdr_[2] & 0x01) != 0;
        int kind = ZCrc16;
        if (link_.settings.zmodem_crc32) {
          if (rx_flags_ & 0x08) kind = ZRle32;
          else if (rx_flags_ & 0x20) kind = ZCrc32;
        }
        z_.send_crc = kind;
        bool asked_escape = (rx_flags_ & 0x40) != 0;
        if (asked_escape) z_.SetEscapeAll(true);
        rx_buflen_ = static_cast<uint32_t>(hdr_[0]) | static_cast<uint32_t>(hdr_[1]) << 8;
        window_ = (rx_flags_ & 0x01) ? 65280 : 64256;
        uint32_t baud = link_.settings.baud;
        blklen_ = 128;
        if (baud > 300) blklen_ = 256;
        if (baud > 1200) blklen_ = 512;
        if (baud > 2400) blklen_ = 1024;
        if (rx_buflen_ && static_cast<uint32_t>(blklen_) > rx_buflen_) blklen_ = static_cast<int>(rx_buflen_);
        progress_.Protocol(kind == ZCrc16 ? "Zmodem-16" : kind == ZCrc32 ? "Zmodem-32" : "Zmodem-RLE");
        if (z_.escape_all && !asked_escape) {
          // Tell the receiver that we escape every control byte.
          for (int tries = 0;; ++tries) {
            if (tries >= 20) return false;
            uint8_t h4[4] = {0, 0, 0, 0x40};
            ZSendHexHeader(z_, 4, ZSINIT, h4);
            uint8_t nul = 0;
            ZSendData(z_, &nul, 1, ZCRCW);
            int a = ZReadHeader(z_, hdr_);
            handshake_end_ = a;
            if (a == ZACK) break;
            if (a == ZCAN) return false;
          }
        }
        return true;
      }
      case ZCHALLENGE:
        SendHex(ZACK, z_.rx_pos);
        break;
      case ZCOMMAND:
        SendHex(ZRQINIT, 0);
        break;
      case ZRQINIT:
        if (hdr_[3] != ZCOMMAND) SendHex(ZNAK, 0);
        break;
      case ZTIMEOUT:
        if (Cancelled()) return false;
        SendHex(ZRQINIT, 0);
        break;
      case ZCAN:
      case ZCARRIER_LOST:
        return false;
      default:
        SendHex(ZNAK, 0);
        break;
    }
  }
  return false;
}

FileOutcome Sender::Offer(const std::string& path) {
  std::string name = BaseName(path);
  length_ = file_->Size();
  if (length_ < 0) length_ = 0;
  int64_t mtime = link_.files.ModifiedTime(path);
  if (mtime < 0) mtime = 0;
  unsigned mode = 0100644;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) mode = static_cast<unsigned>(st.st_mode);

  progress_.FileName(path);
  progress_.FileSize(length_);
  progress_.TimeLeft(length_ / 128);
  progress_.LogBegin(Upload, path);

  // The file information: name, NUL, "length mtime mode 0 files bytes", NUL.
  std::vector<uint8_t> area(ZMAX_SUBPACKET, 0);
  if (name.size() > 900) name.resize(900);
  std::memcpy(area.data(), name.data(), name.size());
  char fields[120];
  int flen = snprintf(fields, sizeof fields, "%lu %lo %o 0 %d %lld", static_cast<unsigned long>(length_),
                      static_cast<unsigned long>(mtime), mode, files_left_, static_cast<long long>(bytes_left_));
  std::memcpy(area.data() + name.size() + 1, fields, static_cast<size_t>(flen));
  size_t area_len = name.size() + 1 + static_cast<size_t>(flen) + 1;
  if (files_left_ > 0) --files_left_;
  bytes_left_ = files_left_ == 0 || bytes_left_ < length_ ? 0 : bytes_left_ - length_;

  have_file_crc_ = false;
  ahead_pos_ = ahead_end_ = 0;
  file_eof_ = false;
  for (;;) {
    // F0 binary, F1 append or replace, F2 run-length transport when agreed.
    uint8_t h[4] = {0, static_cast<uint8_t>(z_.send_crc == ZRle32 ? 3 : 0),
                    static_cast<uint8_t>(link_.settings.zmodem_recovery ? 3 : 4), 1};
    ZSendBinaryHeader(z_, 4, ZFILE, h);
    ZSendData(z_, area.data(), area_len, ZCRCW);
    // Answers to this offer; a ZCRC request and a ZRINIT followed by a
    // header are answered without offering again.
    bool offer_again = false;
    while (!offer_again) {
      int a = Cancelled() ? ZCAN : ZReadHeader(z_, hdr_);
      switch (a) {
        case ZRINIT: {
          // A ZRINIT still on its way: wait for the line to settle, unless a
          // header follows.
          offer_again = true;
          int c;
          while ((c = ZReadByte(z_, 50)) >= 0) {
            if (c == ZPAD) {
              z_.Unread();  // hand the ZPAD back to the header reader
              offer_again = false;
              break;
            }
          }
          break;
        }
        case ZSKIP:
          CloseFile();
          return FileOutcome::Skipped;
        case ZABORT:
        case ZFIN:
        case ZCAN:
        case ZTIMEOUT:
          return FileOutcome::Failed;
        case ZRPOS: {
          uint32_t pos = z_.rx_pos;
          if (!SeekTo(pos)) return FileOutcome::Failed;
          lastsync_ = pos - 1;
          txpos_ = ackpos_ = bytcnt_ = pos;
          cps_start_ = pos;
          progress_.Start();
          return SendData();
        }
        case ZCRC:
          SendBinary(ZCRC, FileCrc(z_.rx_pos));
          break;
        default:
          offer_again = true;
          break;
      }
    }
  }
}

// The CRC-32 of the file's first pos bytes (0 means all), as a receiver
// checking its partial copy computes it over the bytes it holds;
// remembered for a repeated request.
uint32_t Sender::FileCrc(uint32_t pos) {
  if (!have_file_crc_ || file_crc_pos_ != pos) {
    uint64_t want = pos == 0 ? UINT64_MAX : static_cast<uint64_t>(pos);
    uint32_t crc = kCrc32Init;
    SeekTo(0);
    uint64_t done = 0;
    while (done < want) {
      uint64_t piece = want - done < data_.size() ? want - done : data_.size();
      int64_t r = ReadChunk(data_.data(), static_cast<int64_t>(piece));
      if (r <= 0) break;
      crc = Crc32Update(data_.data(), static_cast<size_t>(r), crc);
      done += static_cast<uint64_t>(r);
    }
    file_crc_ = ~crc;
    file_crc_pos_ = pos;
    have_file_crc_ = true;
    SeekTo(0);
  }
  return file_crc_;
}

FileOutcome Sender::SendData() {
  max_blklen_ = link_.settings.baud < 1200 ? 256 : link_.settings.baud < 2400 ? 512 : 1024;
  // Batch about a twentieth of a second of line time, so fast lines get
  // large writes and slow ones still see the receiver's answers promptly.
  z_.batch_limit = std::min<size_t>(16384, link_.settings.baud / 10 / 20);
  if (blklen_ > max_blklen_) blklen_ = max_blklen_;
  good_ = 0;
  junk_ = 0;

  for (;;) {
    if (z_.InputWaiting()) {
      int c = ZReadByte(z_, 1);
      if (c == XOFF || c == (XOFF | 0x80)) {
        ZReadByte(z_, 100);
        continue;
      }
      if (c == CAN || c == ZPAD) {
        if (c == ZPAD) z_.Unread();
        FileOutcome o = Answer(GetInSync(true));
        if (o != FileOutcome::Complete || !file_) return o;
        continue;
      }
      continue;
    }

    std::optional<FileOutcome> done = SendFrame();
    if (done) return *done;
  }
}

// A frame: ZDATA at the send position, then subpackets until the end of
// the file or until the receiver interrupts. Nothing means: start a new
// frame at the (new) send position.
std::optional<FileOutcome> Sender::SendFrame() {
  eof_sent_ = false;
  int64_t rx_left = rx_buflen_;
  uint16_t window_count = 0;
  SendBinary(ZDATA, txpos_);
  uint8_t marker = ZCRCG;
  for (;;) {
    int64_t n = ReadChunk(data_.data(), blklen_);
    if (n < 0) {
      CloseFile();
      return FileOutcome::Failed;
    }
    bool eof = n < blklen_;
    if (eof) marker = ZCRCE;
    else if (junk_ > 3) marker = ZCRCW;
    else if (bytcnt_ == lastsync_) marker = ZCRCW;
    else if (rx_buflen_ && (rx_left -= n) <= 0) marker = ZCRCW;
    else if ((window_count = static_cast<uint16_t>(window_count + n)) >= kQuerySpacing) {
      marker = ZCRCQ;
      window_count = 0;
    } else {
      marker = ZCRCG;
    }
    if (Cancelled()) {
      CloseFile();
      return FileOutcome::Failed;
    }
    ZSendData(z_, data_.data(), static_cast<size_t>(n), marker);
    txpos_ += static_cast<uint32_t>(n);
    bytcnt_ += static_cast<uint32_t>(n);
    ShowProgress();
    if (marker == ZCRCW) {
      junk_ = 0;
      return GoOnOrEnd(Answer(GetInSync(false)));
    }
    while (z_.InputWaiting()) {
      int c = ZReadByte(z_, 1);
      if (c == XOFF || c == (XOFF | 0x80)) {
        ZReadByte(z_, 100);
        ++junk_;
      } else if (c == CAN || c == ZPAD) {
        if (c == ZPAD) z_.Unread();
        int r = GetInSync(true);
        if (r == ZACK) continue;
        ZSendData(z_, nullptr, 0, ZCRCE);
        return GoOnOrEnd(Answer(r));
      } else if (c >= 0) {
        ++junk_;
      }
    }
    if (blklen_ < max_blklen_ && ++good_ >= 6) {
      good_ = 0;
      blklen_ = blklen_ * 2 > max_blklen_ ? max_blklen_ : blklen_ * 2;
    }
    while (static_cast<uint16_t>(txpos_ - ackpos_) >= window_) {
      if (marker != ZCRCQ) {
        marker = ZCRCQ;
        ZSendData(z_, nullptr, 0, ZCRCQ);
      }
      int r = GetInSync(true);
      if (r == ZACK) continue;
      ZSendData(z_, nullptr, 0, ZCRCE);
      return GoOnOrEnd(Answer(r));
    }
    if (eof) return EndOfFile();
  }
}

// End of file: ZEOF until the receiver answers ZRINIT. Nothing means: the
// receiver wants data again from its position.
std::optional<FileOutcome> Sender::EndOfFile() {
  int retries = link_.settings.baud < 1200 ? 10 : 5;
  SendBinary(ZEOF, txpos_);
  eof_sent_ = true;
  for (;;) {
    int r = GetInSync(false);
    switch (r) {
      case ZACK:
        SendBinary(ZEOF, txpos_);
        continue;
      case ZRPOS:
        // The receiver wants data again: resend from its position.
        junk_ = 0;
        return std::nullopt;
      case ZRINIT:
        CloseFile();
        return FileOutcome::Complete;
      case ZSKIP:
        CloseFile();
        return FileOutcome::Skipped;
      case ZTIMEOUT:
        if (--retries == 0) {
          CloseFile();
          return FileOutcome::Failed;
        }
        continue;
      default:
        CloseFile();
        return FileOutcome::Failed;
    }
  }
}

// After getting in sync: nothing (go on sending) while the file is still
// open and complete, else the file's outcome.
std::optional<FileOutcome> Sender::GoOnOrEnd(FileOutcome outcome) {
  if (outcome == FileOutcome::Complete && file_) return std::nullopt;
  return outcome;
}

// What to do after getting in sync. Complete with the file still open
// means: go on sending.
FileOutcome Sender::Answer(int outcome) {
  if (Cancelled()) outcome = ZCAN;
  switch (outcome) {
    case ZACK:
    case ZRPOS:
    case ZTIMEOUT:
      good_ = 0;
      return FileOutcome::Complete;  // file_ stays open: the caller resumes
    case ZRINIT:
      CloseFile();
      return FileOutcome::Complete;
    case ZSKIP:
      CloseFile();
      return FileOutcome::Skipped;
    default:
      CloseFile();
      return FileOutcome::Failed;
  }
}

int Sender::GetInSync(bool zack_allowed) {
  for (int i = 0; i < 11; ++i) {
    if (z_.monitor_dcd && !z_.port.Carrier()) return ZERROR;
    int h = ZReadHeader(z_, hdr_);
    switch (h) {
      case ZCAN:
        return ZCAN;
      case ZABORT:
      case ZFIN:
      case ZTIMEOUT:
        return ZTIMEOUT;
      case ZRPOS: {
        uint32_t pos = z_.rx_pos;
        z_.DropOutput();
        link_.port.FlushOutput();
        ZPurgeInput(z_);
        ZSendBreak(z_);
        if (!SeekTo(pos)) return ZERROR;
        txpos_ = ackpos_ = bytcnt_ = pos;
        eof_sent_ = false;
        if (blklen_ > 32) blklen_ /= 2;
        lastsync_ = pos;
        return ZRPOS;
      }
      case ZACK:
        ackpos_ = z_.rx_pos;
        if (zack_allowed || z_.rx_pos == txpos_) return ZACK;
        break;
      case ZRINIT:
        // Before our ZEOF a ZRINIT cannot mean the file arrived: it is an
        // old one (the receiver repeats it while waiting for an offer).
        // Taking it would end the file early and start the next one at
        // this file's position.
        if (!eof_sent_) {
          if (zack_allowed) return ZACK;  // data may stream on
          break;
        }
        CloseFile();
        return h;
      case ZSKIP:
        CloseFile();
        return h;
      default:
        SendBinary(ZNAK, 0);
        break;
    }
  }
  return ZERROR;
}

void Sender::ClosingExchange() {
  for (;;) {
    SendHex(ZFIN, 0);
    int h = ZReadHeader(z_, hdr_);
    if (h == ZFIN) {
      static const uint8_t kOver[2] = {'O', 'O'};
      ZWriteRaw(z_, kOver, 2);
      // Bytes read past the receiver's ZFIN are the host's: they go back
      // to the line for its next reader.
      if (z_.Buffered() > 0) link_.port.PushBack(z_.rbuf_.data() + z_.rpos_, static_cast<int>(z_.Buffered()));
      z_.DiscardBuffer();
      progress_.Status("Transfer complete");
      link_.clock.SleepMs(2000);
      return;
    }
    if (h == ZCAN || h == ZTIMEOUT || h == ZCARRIER_LOST) return;
  }
}

}  // namespace

TransferResult ZmodemSend(TransferLink& link, const std::vector<std::string>& files, ZmodemMemory& memory) {
  Sender sender(link, memory);
  return sender.Run(files);
}
