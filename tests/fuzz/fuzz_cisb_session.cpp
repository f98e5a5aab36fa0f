// A whole CompuServe B+ session fed a hostile host's bytes in arbitrary read
// boundaries: the packet reader, the Transport Parameters, the file layer.
// Every file the host names must land directly in the download directory
// under a name that is not hidden, and only a file the user chose (here, the
// answer when asked) may be sent.
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_zmodem_port.h"
#include "transfer/cisb_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  FuzzSerialPort port(data + 1, size - 1, mode);
  FuzzClock clock;
  MemoryFileStore files;
  files.Put("/dl/up.bin", std::string(3000, 'u'));
  files.Put("/secret", "do not send");
  TransferStats stats;
  TransferProgress progress(stats, clock, 115200);
  TransferSettings settings;
  settings.baud = 115200;
  settings.download_directory = "/dl/";
  settings.cisb_recovery = (mode & 2) != 0;
  std::atomic<uint16_t> cancel{0};
  TransferLink link{port, clock, files, progress, settings, &cancel};
  CisbLink cisb;
  CisbSessionOptions options;
  options.enter_at_sequence = (mode & 1) != 0;
  options.answer_enquiry = (mode & 4) != 0;
  options.byte_timeout_s = 1;
  if (mode & 8) options.choose_upload = [](const std::string&) { return std::string("/dl/up.bin"); };
  CisbRunSession(link, cisb, options);
  for (const auto& name : files.Names()) {
    if (name == "/secret") continue;
    if (name.rfind("/dl/", 0) != 0) abort();
    std::string rest = name.substr(4);
    if (rest.empty() || rest[0] == '.' || rest.find('/') != std::string::npos) abort();
  }
  return 0;
}
