#include "transfer/ymodem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "transfer/names.h"
#include "transfer/protocols.h"
#include "transfer/crc.h"
#include "transfer/xmodem.h"

int BuildYmodemFrame(const uint8_t* data, uint8_t* frame, int block_size, uint8_t block_number) {
  return BuildXmodemFrame(data, frame, XmodemCheck::kCrc, block_size, block_number);
}

namespace {

constexpr int kHeaderFrame = 133;  // SOH, 0, 255, 128 data bytes, CRC

enum class HeaderWait { Got, Missing, Aborted };

// Waits for a block 0: sends the start character, reads one whole header
// block, up to 20 times. Between files the sender answers at once, so
// there three silent seconds end the wait: a sender that has finished
// (its closing empty header lost to a flush as it exits) is not waited for
// a minute and a half.
HeaderWait AwaitHeader(TransferLink& link, uint8_t start_char, bool first, uint8_t* frame) {
  SerialPort& port = link.port;
  int silent = 0;
  // The first header comes within the handshake's time or not at all.
  const HandshakeLimit limit(link);
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (link.Cancelled()) return HeaderWait::Aborted;
    if (first && limit.Over()) return HeaderWait::Missing;
    port.WriteByte(start_char);
    if (first) link.clock.SleepMs(20);
    std::memset(frame, 0, kHeaderFrame);
    int n = first ? ReadFullWithin(port, frame, kHeaderFrame, 500, limit) : ReadFull(port, frame, kHeaderFrame, 100);
    if (n < 0) return HeaderWait::Aborted;
    if (n == 0 && !first && ++silent >= 3) return HeaderWait::Missing;
    if (n >= 2 && frame[0] == kCAN && frame[1] == kCAN) return HeaderWait::Aborted;
    if (n < kHeaderFrame) continue;
    // A damaged header would name the wrong file: ask for it again.
    const XmodemBlock header = DecodeXmodemBlock(frame + 1, 128, true);
    if (frame[0] != kSOH || header.number != 0 || !header.number_ok || !header.check_ok) {
      port.WriteByte(kNAK);
      continue;
    }
    return HeaderWait::Got;
  }
  return HeaderWait::Missing;
}

}  // namespace

TransferResult YmodemReceive(TransferLink& link, YmodemMode mode) {
  SerialPort& port = link.port;
  TransferProgress& prog = link.progress;
  const bool g = mode == YmodemMode::kG;
  const uint8_t start_char = g ? kStartG : kStartCrc;
  prog.Protocol(g ? "Ymodem-G" : "Ymodem Bat");

  uint8_t header[kHeaderFrame];
  uint8_t buf[kMaxXmodemFrame];
  PurgeInput(port, 1028, 100);

  TransferResult files_ok = 0;
  HeaderWait hw = AwaitHeader(link, start_char, true, header);
  if (hw != HeaderWait::Got) {
    if (hw == HeaderWait::Missing) {
      ReportNoAnswer(link, Download);
    } else {
      prog.Status("Transfer Aborted");
    }
    static const uint8_t abort_seq[10] = {kCAN, kCAN, kCAN, kCAN, kCAN, kBS, kBS, kBS, kBS, kBS};
    port.Write(abort_seq, sizeof abort_seq);
    PurgeInput(port, 1028, 10);
    prog.CloseDialog(2);
    link.clock.SleepMs(10);
    return 0;
  }

  for (bool first = true;; first = false) {
    // Block 0: name, NUL, size in decimal (anything after a blank ignored).
    const char* data = reinterpret_cast<const char*>(header + 3);
    std::string sent_name(data, strnlen(data, 128));
    if (sent_name.empty()) {
      // The sender's empty header ends the batch.
      port.WriteByte(kACK);
      prog.CloseDialog(1);
      break;
    }
    if (!first) prog.Status("Next Transfer");
    prog.FileName(sent_name);
    prog.FileSizeText("");
    // A file already there is kept: this one goes under a free name.
    std::string local;
    std::unique_ptr<TransferFile> file =
        CreateUnderFreeName(link.files, link.DownloadDirectory() + SafeRemoteName(sent_name), &local);
    if (!file) {
      ReportOpenFailure(link);
      // The sender would otherwise repeat its header into the void.
      SendLongAbort(port);
      prog.LogAborted(false);
      prog.CloseDialog(2);
      break;
    }
    prog.FileName(local);
    size_t name_end = sent_name.size() + 1;
    std::string size_text;
    for (size_t i = name_end; i < 128 && data[i] != 0 && data[i] != ' '; ++i) size_text += data[i];
    // When the sender announced the size, the file is cut to it, so the
    // padding of the last block does not end up in the file.
    int64_t announced = -1;
    int64_t expected_size = 0;
    if (!size_text.empty()) {
      prog.FileSizeText(size_text);
      announced = std::strtoll(size_text.c_str(), nullptr, 10);
      if (announced < 0) announced = -1;
      expected_size = announced < 1 ? 1 : announced;
      prog.TimeLeft(expected_size / 128);
    }

    if (!g) {
      port.WriteByte(kACK);
      link.clock.SleepMs(10);
    }
    port.WriteByte(start_char);
    int errors = 0;
    int64_t bytes = 0;    // data bytes received
    int64_t stored = 0;   // bytes written to the file
    uint8_t expected = 1;
    prog.Start();
    prog.LogBegin(Download, local);

    bool failed = false;  // the batch ends without this file
    for (;;) {
      if (link.Cancelled() || errors >= 10) {
        prog.Status("Transfer Aborted");
        SendLongAbort(port);
        prog.LogAborted(false);
        PurgeInput(port, 1028, link.Cancelled() ? 10 : 1);
        failed = true;
        break;
      }
      int c = port.ReadByte(1000);
      if (c < 0) {
        if (c == -2 || link.CarrierLost()) {
          errors = 10;
        } else {
          port.WriteByte(kNAK);
          ++errors;
        }
        continue;
      }
      if (c == kEOT) break;
      if (c == kCAN) {
        if (port.ReadByte(1000) == kCAN) {
          prog.Status("Sender Canceled Transfer");
          prog.LogAborted(false);
          PurgeInput(port, 1, 1);
          failed = true;
          break;
        }
        prog.Status("Header Error");
        PurgeInput(port, 1028, 10);
        port.WriteByte(kNAK);
        ++errors;
        continue;
      }
      if (c != kSOH && c != kSTX) continue;

      const int size = c == kSTX ? 1024 : 128;
      const int frame_len = size + 4;
      int n = ReadFull(port, buf, frame_len, 100);
      const uint8_t* block = buf + 2;
      const bool short_block = n < frame_len;
      if (short_block || !DecodeXmodemBlock(buf, size, true).check_ok) {
        if (short_block) {
          char msg[40];
          snprintf(msg, sizeof msg, "Short Block %d %d", n > 0 ? buf[0] : 0, n < 0 ? 0 : n);
          prog.Status(msg);
        } else {
          prog.Status("Crc Error");
        }
        if (g) {
          // A streaming sender cannot repeat a block: the batch is over.
          SendLongAbort(port);
          prog.LogAborted(false);
          PurgeInput(port, 1028, 10);
          failed = true;
          break;
        }
        PurgeInput(port, 1028, 10);
        port.WriteByte(kNAK);
        ++errors;
        continue;
      }
      if (buf[0] == expected) {
        if (!g) port.WriteByte(kACK);
        bytes += size;
        int64_t keep = size;
        if (announced >= 0) keep = std::max<int64_t>(0, std::min<int64_t>(size, announced - stored));
        if (keep > 0 && file->Write(block, keep) != keep) {
          SendShortAbort(port);
          prog.Status("Transfer Aborted");
          prog.LogAborted(false);
          failed = true;
          break;
        }
        stored += keep;
        prog.Bytes(stored);
        ++expected;
        prog.MaybeCps(bytes);
        prog.TimeLeft((expected_size - bytes) / 128);
        errors = 0;
      } else if (buf[0] == static_cast<uint8_t>(expected - 1)) {
        if (!g) port.WriteByte(kACK);
        errors = 0;
      } else {
        prog.Status("Block Number Error");
        SendShortAbort(port);
        prog.LogAborted(false);
        PurgeInput(port, 1028, 10);
        failed = true;
        break;
      }
    }

    bool closed = file->Close();
    if (failed) {
      prog.CloseDialog(2);
      break;
    }
    if (!closed || (announced >= 0 && stored < announced)) {
      // The sender ended the file early or the disk lost it: acknowledged,
      // but not counted as received.
      prog.Status("Transfer Aborted");
      prog.LogAborted(false);
      port.WriteByte(kACK);
    } else {
      prog.Status("Transfer Complete");
      prog.Record(Download);
      prog.LogComplete();
      port.WriteByte(kACK);
      ++files_ok;
    }

    hw = AwaitHeader(link, start_char, false, header);
    if (hw != HeaderWait::Got) {
      port.WriteByte(kACK);
      prog.CloseDialog(1);
      break;
    }
  }
  return files_ok;
}

// ---------------------------------------------------------------------------

namespace {

// Waits for the receiver's C or G: at most `tries` reads of `timeout_cs`.
int AwaitStart(TransferLink& link, int tries, int timeout_cs) {
  const HandshakeLimit limit(link);
  for (int i = 0; i < tries && !link.Cancelled() && !limit.Over(); ++i) {
    int c = link.port.ReadByte(limit.Bound(timeout_cs));
    if (c == kStartCrc || c == kStartG) return c;
    if (c == -2) break;
  }
  return -1;
}

}  // namespace

TransferResult YmodemSend(TransferLink& link, const std::vector<std::string>& files) {
  SerialPort& port = link.port;
  TransferProgress& prog = link.progress;
  prog.Protocol("Ymodem");
  {
    char msg[40];
    const int count = static_cast<int>(files.size());
    snprintf(msg, sizeof msg, count == 1 ? "Sending %d file" : "Sending %d files", count);
    prog.Status(msg);
  }

  uint8_t data[1024];
  uint8_t frames[2][kMaxXmodemFrame];
  bool g = false;
  TransferResult sent_files = 0;

  for (size_t fi = 0; fi < files.size(); ++fi) {
    const std::string& path = files[fi];
    prog.FileName(path);
    std::unique_ptr<TransferFile> file = link.files.OpenRead(path);
    if (!file) {
      prog.CloseDialog(2);
      return 0;
    }
    const int64_t size = file->Size();
    prog.FileSize(size);
    if (fi > 0) prog.TimeLeft(size / 128);

    int start = AwaitStart(link, 100, 100);
    if (start < 0) {
      file->Close();
      if (!link.Cancelled()) ReportNoAnswer(link, Upload);
      prog.CloseDialog(2);
      return 0;
    }
    if (start == kStartG && !g) {
      g = true;
      prog.Protocol("Ymodem-G");
    }

    // Block 0: the base name (its case kept: file names are case-sensitive
    // here) and the size.
    std::memset(data, 0, sizeof data);
    std::string size_text = std::to_string(size);
    std::string name = BaseName(path);
    size_t room = 128 - size_text.size() - 2;
    if (name.size() > room) name.resize(room);
    std::memcpy(data, name.data(), name.size());
    std::memcpy(data + name.size() + 1, size_text.data(), size_text.size());
    BuildYmodemFrame(data, frames[0], 128, 0);
    link.clock.SleepMs(kStartSettleMs);
    port.Write(frames[0], kHeaderFrame);

    for (int i = 0; i < 10; ++i) {
      int c = port.ReadByte(1000);
      if (link.Cancelled() || link.CarrierLost() || c == -2) c = kCAN;
      if (c == kACK) break;
      if (c == kCAN) {
        file->Close();
        prog.Status("Aborted");
        prog.LogAborted(true);
        prog.CloseDialog(2);
        return 0;
      }
      if (g) {
        if (c == kStartG) break;
        continue;
      }
      // No answer, a NAK, or the receiver asking again with C: it did not
      // get the header. Answering a C at once would lose the header to the
      // flush that follows it, as the first one was.
      if (c == kStartCrc) link.clock.SleepMs(kStartSettleMs);
      port.Write(frames[0], kHeaderFrame);
    }

    if (!g) {
      AwaitStart(link, 10, 1000);
      port.ReadByte(100);  // a second C some receivers send
    }

    std::memset(data, 0, sizeof data);
    int64_t got = file->Read(data, 1024);
    uint8_t block_number = 1;
    int cur = 0;
    if (got > 0) BuildYmodemFrame(data, frames[cur], 1024, block_number);
    int errors = 0;
    int total_errors = 0;
    int64_t blocks = 0;
    prog.Start();
    prog.LogBegin(Upload, path);

    auto show = [&] {
      prog.Bytes(blocks * 1024);
      if (blocks > 0) prog.TimeLeft((size / 1024 - blocks + 2) * 8);
      if (blocks > 0) prog.Cps(prog.RateSince(blocks * 1024));
    };
    auto next_block = [&] {
      cur = 1 - cur;
      std::memset(data, 0, sizeof data);
      got = file->Read(data, 1024);
      ++block_number;
      if (got > 0) BuildYmodemFrame(data, frames[cur], 1024, block_number);
      ++blocks;
    };
    auto cancel = [&] {
      file->Close();
      SendLongAbort(port);
      prog.Status("Aborted");
      prog.LogAborted(true);
      prog.CloseDialog(2);
    };
    auto remote_cancel = [&] {
      prog.Status("Remote Can");
      file->Close();
      prog.LogAborted(true);
      prog.CloseDialog(2);
    };

    if (g) {
      while (got > 0) {
        show();
        port.Write(frames[cur], 1029);
        // The receiver says nothing unless it gives up.
        if (port.RxCount() > 0) {
          for (int c; (c = port.ReadByte(1)) >= 0;) {
            if (c == kCAN || c == kNAK) {
              remote_cancel();
              return 0;
            }
          }
        }
        next_block();
        if (link.Cancelled()) {
          cancel();
          return 0;
        }
      }
    } else {
      while (got > 0) {
        if (link.Cancelled()) {
          cancel();
          return 0;
        }
        // Drop what the receiver sent since (a stray C, noise), without
        // waiting on a quiet line before every block.
        for (int i = 0; i < 10 && port.RxCount() > 0 && port.ReadByte(1) >= 0; ++i) {
        }
        port.Write(frames[cur], 1029);
        show();
        int answer = -1;  // -1: refused
        int stray = 0;
        int silent = 0;
        for (;;) {
          int c = port.ReadByte(100);
          if (c == kACK || c == kNAK || c == kCAN) {
            answer = c == kNAK ? -1 : c;
            break;
          }
          if (link.Cancelled()) {
            answer = -2;
            break;
          }
          if (c < 0) {
            // A silent line: ten seconds without an answer refuse the block.
            if (c == -2 || link.CarrierLost()) {
              errors = 9;
              break;
            }
            if (++silent >= 10) break;
            continue;
          }
          link.clock.SleepMs(1000);
          if (link.Cancelled()) {
            answer = -2;
            break;
          }
          PurgeInput(port, 1, 1);
          if (++stray >= 50) break;
        }
        if (answer == -2) {
          cancel();
          return 0;
        }
        if (answer == kCAN) {
          remote_cancel();
          return 0;
        }
        if (answer == kACK) {
          next_block();
          errors = 0;
          continue;
        }
        prog.Status("Transmit Error");
        if (++errors >= 10) {
          file->Close();
          prog.Status("Aborted");
          prog.LogAborted(true);
          prog.CloseDialog(2);
          return 0;
        }
        ++total_errors;
        char msg[40];
        snprintf(msg, sizeof msg, "%d total errors", total_errors);
        prog.Status(msg);
      }
    }

    file->Close();
    show();
    prog.Status("Sending EOT");
    prog.Record(Upload);
    prog.LogComplete();
    for (int i = 0; i < 10; ++i) {
      port.WriteByte(kEOT);
      if (port.ReadByte(1000) == kACK) break;
    }
    prog.Status("Next File");
    ++sent_files;
  }

  // The closing empty header ends the batch.
  AwaitStart(link, 10, 100);
  std::memset(data, 0, sizeof data);
  BuildYmodemFrame(data, frames[0], 128, 0);
  for (int i = 0; i < 3; ++i) {
    port.Write(frames[0], kHeaderFrame);
    if (port.ReadByte(1) == kACK) break;
  }
  prog.Status("Transfer Complete");
  prog.CloseDialog(1);
  return sent_files;
}

namespace {
template <YmodemMode kMode>
TransferResult ReceiveFiles(TransferLink& link, const TransferRequest&) {
  return YmodemReceive(link, kMode);
}
// The receiver's start character chooses batch or G.
TransferResult SendFiles(TransferLink& link, const TransferRequest& request) {
  return YmodemSend(link, request.ListedFiles());
}
}  // namespace

void RegisterYmodemEngines() {
  RegisterTransferEngine(YmodemBatch, Download, ReceiveFiles<YmodemMode::kBatch>, EngineFrame::kPausedLineMode);
  RegisterTransferEngine(YmodemG, Download, ReceiveFiles<YmodemMode::kG>, EngineFrame::kPausedLineMode);
  RegisterTransferEngine(YmodemBatch, Upload, SendFiles, EngineFrame::kPausedLineMode);
  RegisterTransferEngine(YmodemG, Upload, SendFiles, EngineFrame::kPausedLineMode);
}
