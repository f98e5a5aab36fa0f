// IND$FILE fed a hostile converter's screens: the screen decoder on its own
// (any text, any shift) and the whole download in arbitrary read boundaries.
#include <string_view>

#include "tests/fuzz/fuzz_zmodem_port.h"
#include "transfer/indfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IndScreenDecoder decoder;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  IndDecoded d = decoder.Decode(text);
  // Each character gives at most one byte, each cursor move at most two.
  if (d.bytes.size() > 2 * text.size()) __builtin_trap();

  FuzzSerialPort port(data + 1, size - 1, data[0]);
  FuzzClock clock;
  MemoryFileStore files;
  TransferStats stats;
  TransferProgress progress(stats, clock, 2400);
  TransferSettings settings;
  settings.terminal = 161;
  std::atomic<uint16_t> cancel{0};
  TransferLink link{port, clock, files, progress, settings, &cancel};
  IndFileOptions options;
  options.silence_seconds = 1;
  IndFileDownload(link, decoder, "/dl/got", "DATA", options);
  return 0;
}
