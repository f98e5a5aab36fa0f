/*
 * Moves one file between the host and the local disk over a B+ packet link, the host choosing
 * direction and name. Run installs the line operations on the link, prepares its buffers and
 * enters FileLayer, which answers '+' packets until a 'T' request leads to Download or Upload.
 * Both of these use the link's own buffers for file data and report through Progress and the Show
 * methods. Each gives back an Outcome, and Run then detaches the link, which may outlive the
 * session.
 */
#include "transfer/cisb_session.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "transfer/byte_reader.h"
#include "transfer/crc.h"
#include "transfer/names.h"

namespace {

// The longest name taken from a transfer request.
constexpr int kMaxRequestName = 63;
// A failure text from the host is shown up to this many characters.
constexpr int kMaxFailureText = 78;
// Local paths longer than this are refused rather than cut.
constexpr size_t kMaxPath = PATH_MAX - 1;

// What show_mode shows in the Protocol field, by phase.
enum class Mode { kReceive, kSend, kResumed, kResumeCheck };
const char* ModeText(Mode mode) {
  switch (mode) {
    case Mode::kReceive: return "Receive CIS B";
    case Mode::kSend: return "Sending CIS B";
    case Mode::kResumed: return "Resume CIS B";
    case Mode::kResumeCheck: return "Resume";
  }
  return "";
}

class Session {
 public:
  Session(TransferLink& link, CisbLink& cisb, const CisbSessionOptions& options)
      : l_(link), cisb_(cisb), options_(options), reader_(link.port, link.cancel) {}

  TransferResult Run();

 private:
  enum class Outcome { kFailed, kDone };

  Outcome FileLayer();
  Outcome Download(const std::string& name);
  Outcome Upload(const std::string& name);

  // The host operations.
  bool Cancelled() const { return l_.Cancelled(); }
  void Progress(int64_t n);
  void ShowFileName(const std::string& name);
  void ShowFileSize(int64_t size);
  void ShowMode(Mode mode) {
    l_.progress.Status(cisb_.crc() ? "Check = CRC" : "Check = Checksum");
    l_.progress.Protocol(ModeText(mode));
  }
  // A file to write to: the existing one opened for resuming (resumed set)
  // or a new empty one, under a free name when `path` is taken (`*created`
  // is the path used); null when none can be had.
  std::unique_ptr<TransferFile> OpenReceive(const std::string& path, bool no_resume, bool* resumed,
                                            std::string* created);
  std::string ReceivePath(const std::string& name) const;
  std::string SendPath(const std::string& name) const;
  void CountError(int* counter, const char* format);

  // F: an unexpected packet; the user's cancel.
  void Unexpected() {
    l_.progress.Status("Unexpected packet type");
    cisb_.SendFailure('N', "Unexpected packet type");
  }
  void CancelFile(std::unique_ptr<TransferFile>& file) {
    l_.progress.Status("Transfer abort acknowledged");
    cisb_.SendFailure('A', "Transfer cancelled");
    Close(file);
  }
  // Accepts a null pointer and leaves it null, so failure paths need no check. It drops the result
  // of the close; where that result decides success, Download calls the file's own Close.
  static void Close(std::unique_ptr<TransferFile>& file) {
    if (file) file->Close();
    file.reset();
  }
  // The text after a failed SendPacket.
  void SendFailed();

  TransferLink& l_;
  CisbLink& cisb_;
  const CisbSessionOptions& options_;
  ByteReader reader_;
  // 0 until a valid request arrives, then 'D' or 'U'. ShowFileName reads it, so it is set before
  // Download or Upload is called.
  char direction_ = 0;
  int send_errors_ = 0;
  int receive_errors_ = 0;
  int64_t file_size_ = 0;
  // Includes the bytes read back by the resume check, so a resumed transfer counts on from the
  // length already on disk.
  int64_t count_ = 0;
  bool first_wait_ = true;
  // Until the host's first packet the session has the handshake's time: a
  // host that never starts, or sends only noise, ends the session.
  HandshakeLimit first_limit_{l_};
  bool awaiting_first_ = true;
  bool FirstPacketLate() const { return awaiting_first_ && first_limit_.Over(); }
};

// The first two errors are only counted; the third is shown as 1, the fourth as 2.
void Session::CountError(int* counter, const char* format) {
  ++*counter;
  if (*counter < 3) return;
  char text[40];
  snprintf(text, sizeof text, format, *counter - 2);
  l_.progress.Status(text);
}

// Time left is passed as a count of 128-byte blocks: with a size of 1000 and 360 bytes moved, 640
// / 128 gives 5. When the size is still 0 or already passed, 1 is given instead.
void Session::Progress(int64_t n) {
  count_ += n;
  l_.progress.Bytes(count_);
  if (count_ > 0) l_.progress.Cps(l_.progress.RateSince(count_));
  int64_t blocks = (file_size_ - count_) / 128;
  l_.progress.TimeLeft(blocks > 0 ? blocks : 1);
}

void Session::ShowFileName(const std::string& name) {
  l_.progress.FileName(name);
  l_.progress.LogBegin(direction_ == 'D' ? TransferDirection::Download : TransferDirection::Upload, name);
}

void Session::ShowFileSize(int64_t size) {
  l_.progress.FileSize(size);
  file_size_ = size;
  l_.progress.Start();
}

// A path that is too long comes back empty; OpenReceive turns that into a null file and Download
// answers with failure 'C'.
std::string Session::ReceivePath(const std::string& name) const {
  std::string path = l_.DownloadDirectory() + SafeRemoteName(name);
  return path.size() > kMaxPath ? std::string() : path;
}

std::string Session::SendPath(const std::string& name) const {
  // Only a file the user chose leaves: never one the host names itself.
  std::string chosen = options_.trusted_upload;
  if (chosen.empty() && options_.choose_upload) chosen = options_.choose_upload(name);
  return chosen.size() > kMaxPath ? std::string() : chosen;
}

std::unique_ptr<TransferFile> Session::OpenReceive(const std::string& path, bool no_resume, bool* resumed,
                                                  std::string* created) {
  *resumed = false;
  *created = path;
  if (path.empty()) return nullptr;
  // Only a file of our own under this very name continues (the host checks
  // it before anything is added); anything else there is kept.
  if (!no_resume && l_.settings.cisb_recovery && l_.files.OwnFileSize(path) >= 0) {
    // When the existing file cannot be opened, control falls through and the download starts as a
    // new file.
    if (auto file = l_.files.OpenRead(path)) {
      *resumed = true;
      return file;
    }
  }
  auto file = CreateUnderFreeName(l_.files, path, created);
  if (!file) {
    l_.progress.Status("File Open Error");
    TransferLogWrite("File Open Error");
  }
  return file;
}

// Explains a failed send from what the receive buffer holds: nothing, a failure packet from the
// host, or some other packet, which is answered with 'E'.
void Session::SendFailed() {
  if (cisb_.received_length() == 0) {
    l_.progress.Status("Remote is not responding");
    return;
  }
  const uint8_t* p = cisb_.received();
  const int n = cisb_.received_length();
  if (p[0] != 'F') {
    cisb_.SendFailure('E', "Unexpected packet type");
    l_.progress.Status("Unexpected packet type");
  } else if (n == 1) {
    l_.progress.Status("Empty error packet from remote");
  } else {
    int shown = n - 1 < kMaxFailureText ? n - 1 : kMaxFailureText;
    l_.progress.Status(std::string(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(shown)));
  }
}

Session::Outcome Session::FileLayer() {
  for (;;) {
    const bool at_sequence = first_wait_ && options_.enter_at_sequence;
    first_wait_ = false;
    // The wait is told not to acknowledge, because the reply depends on the request: an upload is
    // acknowledged below, while a download first needs an open file and may answer with a resume
    // request instead.
    if (!cisb_.WaitPacket(at_sequence, false)) {
      l_.progress.Status("Remote is not responding");
      if (FirstPacketLate()) l_.progress.LogText("Remote is not responding on ");
      return Outcome::kFailed;
    }
    awaiting_first_ = false;
    const uint8_t* p = cisb_.received();
    const int n = cisb_.received_length();
    if (p[0] == '+') {
      if (!cisb_.TransportParameters()) return Outcome::kFailed;
      continue;
    }
    if (p[0] != 'T') {
      Unexpected();
      return Outcome::kFailed;
    }
    const uint8_t dir = n > 1 ? p[1] : 0;
    const uint8_t type = n > 2 ? p[2] : 0;
    if (dir != 'D' && dir != 'U') {
      cisb_.SendFailure('N', "Not implemented");
      l_.progress.Status("Invalid transfer direction");
      return Outcome::kFailed;
    }
    if (type != 'A' && type != 'B') {
      cisb_.SendFailure('N', "Not implemented");
      l_.progress.Status("Invalid transfer type");
      return Outcome::kFailed;
    }
    // Type 'A' or 'B' implies that n is at least 3, so the length cannot be negative; a 5-byte
    // request gives a 2-character name.
    int name_length = n - 3 < kMaxRequestName ? n - 3 : kMaxRequestName;
    std::string name(reinterpret_cast<const char*>(p + 3), static_cast<size_t>(name_length));
    // A NUL ends a name as the host meant it.
    name.resize(strnlen(name.c_str(), name.size()));
    Outcome result;
    if (dir == 'U') {
      cisb_.Acknowledge();
      direction_ = 'U';
      result = Upload(name);
    } else {
      direction_ = 'D';
      result = Download(name);
    }
    cisb_.Reset(false);
    return result;
  }
}

// Opens the local file before the host gets any go-ahead, then acknowledges the request or asks to
// resume, and takes packets until 'TC', a failure or a cancel.
Session::Outcome Session::Download(const std::string& name) {
  const bool offered = cisb_.download_resume() == 2;
  const std::string path = ReceivePath(name);
  ShowFileName(name);
  bool resumed = false;
  std::string created;
  std::unique_ptr<TransferFile> file = OpenReceive(path, !offered, &resumed, &created);
  if (!file) {
    cisb_.SendFailure('C', "Cannot create file ");
    l_.progress.Status("Cannot create file " + name);
    return Outcome::kFailed;
  }
  ShowFileName(BaseName(created));
  if (resumed) {
    ShowMode(Mode::kResumeCheck);
    // The CRC covers the whole local file, so the host can compare it with the start of its own.
    // The send buffer serves as scratch space, since the request is built only after the loop.
    uint16_t crc = kCrc16CcittFalseInit;
    const int piece = cisb_.block_size() - 1;
    int64_t length = 0;
    for (;;) {
      int64_t got = file->Read(cisb_.send_buffer(), piece);
      if (got > 0) {
        crc = Crc16CcittFalseUpdate(cisb_.send_buffer(), static_cast<size_t>(got), crc);
        length += got;
      }
      if (Cancelled()) {
        CancelFile(file);
        return Outcome::kFailed;
      }
      if (got <= 0) break;
      Progress(got);
    }
    // Size is taken before Close empties the pointer. A read error also ends the loop, and shows
    // here as a length that differs from the file's size.
    const bool read_whole = length == file->Size();
    Close(file);
    if (!read_whole) {
      l_.progress.Status("Can not resume transfer");
      return Outcome::kFailed;
    }
    char request[48];
    // A 5000-byte file with CRC 0x1234 gives "Tr5000 4660", 11 bytes, sent without the terminating
    // NUL.
    int size = snprintf(request, sizeof request, "Tr%lld %u", static_cast<long long>(length), crc);
    memcpy(cisb_.send_buffer(), request, static_cast<size_t>(size));
    // Data after the resume goes at the end of what is there.
    file = l_.files.OpenAppend(path);
    // The append handle is tested first, so the host is not asked to resume when there is nowhere
    // to write.
    if (!file || !cisb_.SendPacket(size) || !cisb_.WaitAcks()) {
      Close(file);
      l_.progress.Status("Can not resume transfer");
      return Outcome::kFailed;
    }
    ShowMode(Mode::kResumed);
  } else {
    cisb_.Acknowledge();
    ShowMode(Mode::kReceive);
  }

  for (;;) {
    if (Cancelled()) {
      CancelFile(file);
      return Outcome::kFailed;
    }
    // Here the wait itself acknowledges, unlike in FileLayer. A cancel can end it through give_up,
    // so Cancelled is tested again to tell the host.
    if (!cisb_.WaitPacket(false, true)) {
      if (Cancelled()) {
        CancelFile(file);
      } else {
        Close(file);
      }
      return Outcome::kFailed;
    }
    const uint8_t* p = cisb_.received();
    const int n = cisb_.received_length();
    if (p[0] == 'N') {
      const int data = n - 1;
      if (data > 0 && file->Write(p + 1, data) == data) {
        Progress(data);
        continue;
      }
      l_.progress.Status("Disk write error");
      cisb_.SendFailure('I', "Disk write error");
      Close(file);
      return Outcome::kFailed;
    }
    if (p[0] == 'T' && n > 1 && p[1] == 'I') {
      // The size follows the first NUL after the fourth byte; without one
      // the packet carries no size.
      const char* text = reinterpret_cast<const char*>(p);
      // For 'T', 'I', two characters, NUL and "1234", n is 9: the NUL is at index 4, and 9 - 5
      // leaves four digits. The copied string gives strtoll a terminator that the packet may lack.
      const void* nul = n > 3 ? memchr(text + 3, 0, static_cast<size_t>(n - 3)) : nullptr;
      if (nul) {
        const char* digits = static_cast<const char*>(nul) + 1;
        std::string number(digits, static_cast<size_t>(text + n - digits));
        ShowFileSize(strtoll(number.c_str(), nullptr, 10));
      }
      continue;
    }
    if (p[0] == 'T' && n > 1 && p[1] == 'C') {
      // Buffered data can fail to reach the disk as late as this, so the transfer counts as done
      // only if the close succeeds.
      if (!file->Close()) {
        file.reset();
        l_.progress.Status("Disk write error");
        return Outcome::kFailed;
      }
      file.reset();
      return Outcome::kDone;
    }
    if (p[0] == 'T' && n > 1 && p[1] == 'f') {
      // Start over: a new empty file (overwriting an old one in place
      // would leave its tail when the new data are shorter). A file that
      // was there before the session is not the host's to replace: the
      // data go under a free name.
      Close(file);
      if (resumed) {
        file = CreateUnderFreeName(l_.files, path, &created);
        if (file) ShowFileName(BaseName(created));
      } else {
        file = created.empty() ? nullptr : l_.files.OpenWrite(created);
      }
      if (!file) {
        cisb_.SendFailure('C', "Cannot create file");
        l_.progress.Status("Cannot create file");
        return Outcome::kFailed;
      }
      // The file is now the session's own, so another 'f' reopens it under `created`, and a later
      // 'F' is no longer reported as a failed resume.
      resumed = false;
      count_ = 0;
      ShowMode(Mode::kReceive);
      continue;
    }
    if (p[0] == 'F') {
      Close(file);
      std::string text = resumed ? "Can not resume transfer: " : "B protocol Failure: ";
      if (n > 3) text.append(reinterpret_cast<const char*>(p + 3), static_cast<size_t>(n - 3));
      l_.progress.Status(text);
      return Outcome::kFailed;
    }
    Unexpected();
    Close(file);
    return Outcome::kFailed;
  }
}

Session::Outcome Session::Upload(const std::string& name) {
  ShowMode(Mode::kSend);
  ShowFileName(name);
  const std::string path = SendPath(name);
  std::unique_ptr<TransferFile> file = path.empty() ? nullptr : l_.files.OpenRead(path);
  if (!file) {
    cisb_.SendFailure('M', "Cannot access file ");
    l_.progress.Status("Cannot access file " + name);
    return Outcome::kFailed;
  }
  ShowFileName(name);
  ShowFileSize(file->Size());
  int64_t n;
  for (;;) {
    uint8_t* buffer = cisb_.send_buffer();
    buffer[0] = 'N';
    // The type byte takes the first place, so a block of 1025 carries 1024 data bytes, and a last
    // piece of 10 goes out as 11. An empty file sends no 'N' packet, only the closing 'TC'.
    n = file->Read(buffer + 1, cisb_.block_size() - 1);
    if (n <= 0) break;
    if (!cisb_.SendPacket(static_cast<int>(n) + 1)) {
      Close(file);
      SendFailed();
      return Outcome::kFailed;
    }
    if (Cancelled()) {
      CancelFile(file);
      return Outcome::kFailed;
    }
    Progress(n);
  }
  // n keeps the last read's result: 0 is the end of the file, below 0 an error. An error must not
  // reach the 'TC' below, which would tell the host that the file is complete.
  if (n < 0) {
    l_.progress.Status("Disk read error");
    cisb_.SendFailure('I', "Disk read error");
    Close(file);
    return Outcome::kFailed;
  }
  Close(file);
  uint8_t* buffer = cisb_.send_buffer();
  buffer[0] = 'T';
  buffer[1] = 'C';
  if (!cisb_.SendPacket(2)) {
    SendFailed();
    return Outcome::kFailed;
  }
  // SendPacket can return with packets still unacknowledged, so success waits for all of them. A
  // packet that came in place of an acknowledgement is explained by SendFailed.
  if (!cisb_.WaitAcks()) {
    if (cisb_.status() == kCisbPacket) SendFailed();
    else l_.progress.Status("Remote is not responding");
    return Outcome::kFailed;
  }
  return Outcome::kDone;
}

TransferResult Session::Run() {
  cisb_.set_byte_timeout(options_.byte_timeout_s);
  // The operations capture `this`, so they must be taken off the link again before the session
  // object ends.
  cisb_.SetOps({
      .read_byte =
          [this](int seconds) {
            if (FirstPacketLate()) return -1;
            // The limit works in hundredths of a second. Rounding up turns 250 into 3 seconds and
            // keeps a short remainder from becoming a zero wait.
            if (awaiting_first_) seconds = (first_limit_.Bound(seconds * 100) + 99) / 100;
            return reader_.ReadByte(seconds);
          },
      .write = [this](const uint8_t* bytes, int n) { l_.port.Write(bytes, n); },
      .send_error = [this] { CountError(&send_errors_, "Send Error %u"); },
      .receive_error = [this] { CountError(&receive_errors_, "Receive Error %u"); },
      .give_up = [this] { return Cancelled() || reader_.LineGone() || FirstPacketLate(); },
  });
  l_.port.SetBinaryMode(true);
  Outcome outcome = Outcome::kFailed;
  // Block size by line speed: what we offer in the Transport Parameters.
  const int block = l_.settings.baud == 300 ? 129 : l_.settings.baud == 1200 ? 513 : 1025;
  if (!cisb_.has_buffers() && !cisb_.Reset(true)) {
    l_.progress.Status("Not enough memory");
  } else if (!cisb_.SetBlockSize(block)) {
    l_.progress.Status("Not enough memory");
  } else {
    // AnswerEnquiry resets the link itself, so only the other start needs its own Reset.
    if (options_.answer_enquiry) {
      l_.clock.SleepMs(1000);
      cisb_.AnswerEnquiry();
    } else {
      cisb_.Reset(false);
    }
    outcome = FileLayer();
  }
  // Whatever the host sent after the session is the terminal's.
  reader_.HandBack();
  l_.port.SetBinaryMode(false);
  // Should this allocation fail, the link reports no buffers and the next Run tries again before
  // using it.
  cisb_.Reset(true);
  cisb_.SetOps({});
  if (outcome == Outcome::kFailed) {
    l_.progress.CloseDialog(2);
    return 0;
  }
  l_.progress.Record(direction_ == 'D' ? TransferDirection::Download : TransferDirection::Upload);
  l_.progress.LogComplete();
  l_.progress.CloseDialog(1);
  return 1;
}

}  // namespace

TransferResult CisbRunSession(TransferLink& link, CisbLink& cisb, const CisbSessionOptions& options) {
  return Session(link, cisb, options).Run();
}

// Built on the first call and shared by all callers. Run replaces the link's operations, so two
// sessions must not use it at the same time.
CisbLink& ProgramCisbLink() {
  static CisbLink link;
  return link;
}
