#include "transfer/ascii.h"

#include <memory>

#include "transfer/protocols.h"

TransferResult AsciiReceive(TransferLink& link, const std::string& wanted_path) {
  TransferProgress& prog = link.progress;
  std::string path = wanted_path;
  std::unique_ptr<TransferFile> file = link.OpenLocalDownload(&path);
  if (!file) {
    ReportOpenFailure(link);
    prog.CloseDialog(1);
    return 0;
  }
  prog.Protocol("Ascii");
  link.port.WriteByte('\r');
  prog.FileName(path);
  prog.Status("Receiving File");
  prog.Start();
  prog.LogBegin(Download, path);

  TransferResult result = 1;
  int64_t bytes = 0;
  uint8_t buf[4];
  // Ten quiet seconds end the capture; they are counted a second at a time
  // so a cancel is seen at once.
  int quiet = 0;
  while (!link.Cancelled() && quiet < 10) {
    int n = link.port.Read(buf, sizeof buf, 100);
    if (n < 0) break;
    if (n == 0) {
      ++quiet;
      continue;
    }
    quiet = 0;
    if (file->Write(buf, n) != n) {
      // A full disk: the capture is incomplete and must say so.
      result = 0;
      break;
    }
    bytes += n;
    prog.Bytes(bytes);
  }
  if (!file->Close()) result = 0;
  if (result == 0) {
    prog.Status("Transfer Aborted");
    prog.LogAborted(false);
  } else {
    prog.MaybeCps(bytes);
    prog.Status("Transfer Complete");
    prog.LogComplete();
  }
  prog.CloseDialog(1);
  return result;
}

namespace {

// Reads pieces of at most 79 bytes that end at a line feed.
class LineReader {
 public:
  explicit LineReader(TransferFile& file) : file_(file) {}
  // The next piece; empty at the end of the file.
  std::string Next() {
    std::string line;
    while (line.size() < 79) {
      if (pos_ == len_) {
        int64_t r = file_.Read(buf_, sizeof buf_);
        if (r <= 0) break;
        pos_ = 0;
        len_ = r;
      }
      char c = static_cast<char>(buf_[pos_++]);
      line += c;
      if (c == '\n') break;
    }
    return line;
  }

 private:
  TransferFile& file_;
  uint8_t buf_[4096];
  int64_t pos_ = 0;
  int64_t len_ = 0;
};

}  // namespace

TransferResult AsciiSend(TransferLink& link, const std::string& path) {
  TransferProgress& prog = link.progress;
  std::unique_ptr<TransferFile> file = link.files.OpenRead(path);
  if (!file) {
    prog.CloseDialog(2);
    return 0;
  }
  int64_t left = file->Size();
  prog.FileName(path);
  prog.FileSize(left);
  prog.TimeLeft(left / 128);
  prog.Status("Sending File");
  prog.LogBegin(Upload, path);

  LineReader reader(*file);
  std::string line = reader.Next();
  while (!line.empty()) {
    link.port.Write(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()));
    left -= static_cast<int64_t>(line.size());
    prog.Bytes(left);
    prog.TimeLeft(left / 128);
    line = reader.Next();
    if (!line.empty() && link.settings.import_delay > 0) link.clock.SleepMs(link.settings.import_delay);
    if (link.Cancelled()) break;
  }
  file->Close();
  if (link.Cancelled()) {
    // The remote side holds part of the file: not a success.
    prog.Status("Transfer Aborted");
    prog.LogAborted(false);
    prog.CloseDialog(1);
    return 0;
  }
  prog.Status("Transfer Complete");
  prog.CloseDialog(1);
  return 1;
}

void RegisterAsciiEngines() {
  RegisterTransferEngine(
      Ascii, Download,
      [](TransferLink& link, const TransferRequest& request) {
        link.replace_existing = request.replace_existing;
        return AsciiReceive(link, link.LocalDownloadPath(request.file_name));
      },
      EngineFrame::kPaused);
  RegisterTransferEngine(
      Ascii, Upload, [](TransferLink& link, const TransferRequest& request) { return AsciiSend(link, request.file_name); },
      EngineFrame::kReaderRuns);
}
