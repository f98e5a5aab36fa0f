// The XMODEM and YMODEM receivers fed a hostile sender's bytes in arbitrary
// read boundaries. Every file a YMODEM sender names must land directly in
// the download directory.
#include <cstdlib>
#include <cstring>

#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

namespace {

// Hands out the input once the receiver has spoken (its start-up purge
// finds a quiet line), in pieces of 1 to 64 bytes; then only time-outs.
class SenderPort : public BytePort {
 public:
  SenderPort(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Read(uint8_t* buf, int n, int) override {
    if (!spoken_ || pos_ >= size_ || n <= 0) return 0;
    piece_ = static_cast<uint8_t>(piece_ * 37 + 11);
    size_t take = 1 + piece_ % 64;
    if (take > static_cast<size_t>(n)) take = static_cast<size_t>(n);
    if (take > size_ - pos_) take = size_ - pos_;
    std::memcpy(buf, data_ + pos_, take);
    pos_ += take;
    return static_cast<int>(take);
  }
  int Write(const uint8_t*, int n) override {
    spoken_ = true;
    return n;
  }
  void FlushInput() override {}
  void FlushOutput() override {}
  int RxCount() override { return spoken_ ? static_cast<int>(size_ - pos_) : 0; }
  bool Carrier() override { return true; }
  LineSettings GetLine() override { return LineSettings{}; }
  void SetLine(const LineSettings&) override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint8_t piece_ = 1;
  bool spoken_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 4;
  SenderPort port(data + 1, size - 1);
  ManualClock clock;
  MemoryFileStore files;
  TransferStats stats;
  TransferProgress progress(stats, clock, 2400);
  TransferSettings settings;
  settings.download_directory = "/dl/";
  std::atomic<uint16_t> cancel{0};
  TransferLink link{port, clock, files, progress, settings, &cancel};
  switch (mode) {
    case 0: XmodemReceive(link, "/dl/x", 128, kXmodemChecksumMode); break;
    case 1: XmodemReceive(link, "/dl/x", 1024, kXmodemCrcMode); break;
    case 2: YmodemReceive(link, kYmodemBatchMode); break;
    default: YmodemReceive(link, kYmodemGMode); break;
  }
  for (const auto& name : files.Names()) {
    if (name.rfind("/dl/", 0) != 0) abort();
    std::string rest = name.substr(4);
    if (rest.empty() || rest == "." || rest == ".." || rest.find('/') != std::string::npos) abort();
    for (char c : rest)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) abort();
  }
  return 0;
}
