// The XMODEM and YMODEM receivers fed a hostile sender's bytes in arbitrary
// read boundaries. Every file a YMODEM sender names must land directly in
// the download directory.
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_zmodem_port.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

namespace {

// The sender's bytes count as arrived once the receiver has spoken, so its
// start-up purge finds a quiet line.
class SenderPort : public FuzzSerialPort {
 public:
  SenderPort(const uint8_t* data, size_t size) : FuzzSerialPort(data, size, size > 0 ? data[0] : 1) {}
  int Read(uint8_t* buf, int n, int timeout_cs) override {
    return spoken_ ? FuzzSerialPort::Read(buf, n, timeout_cs) : 0;
  }
  int Write(const uint8_t* buf, int n) override {
    spoken_ = true;
    return FuzzSerialPort::Write(buf, n);
  }

 private:
  bool spoken_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 4;
  SenderPort port(data + 1, size - 1);
  FuzzClock clock;
  MemoryFileStore files;
  TransferStats stats;
  TransferProgress progress(stats, clock, 2400);
  TransferSettings settings;
  settings.download_directory = "/dl/";
  std::atomic<uint16_t> cancel{0};
  TransferLink link{port, clock, files, progress, settings, &cancel};
  switch (mode) {
    case 0: XmodemReceive(link, "/dl/x", 128, XmodemCheck::kChecksum); break;
    case 1: XmodemReceive(link, "/dl/x", 1024, XmodemCheck::kCrc); break;
    case 2: YmodemReceive(link, YmodemMode::kBatch); break;
    default: YmodemReceive(link, YmodemMode::kG); break;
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
