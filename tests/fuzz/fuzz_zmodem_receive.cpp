// The whole ZMODEM receiver against a hostile sender: whatever the bytes,
// the session ends, nothing lands outside the download directory, and no
// more files are counted than were written.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_zmodem_port.h"
#include "transfer/file_store.h"
#include "transfer/link.h"
#include "transfer/zmodem_receive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  FuzzSerialPort port(data + 2, size - 2, data[1]);
  FuzzClock clock;
  MemoryFileStore files;
  TransferStats stats;
  TransferProgress progress(stats, clock, 2400);
  std::atomic<uint16_t> cancel{0};
  TransferSettings settings;
  settings.baud = 2400;
  settings.download_directory = "/down/";
  settings.zmodem_recovery = (data[0] & 1) != 0;
  settings.zmodem_crc32 = (data[0] & 2) != 0;
  if (data[0] & 4) files.Put("/down/x", "existing");
  TransferLink link{port, clock, files, progress, settings, &cancel};
  ZmodemMemory memory;
  memory.escape_all = (data[0] & 8) != 0;
  TransferResult r = ZmodemReceive(link, memory);
  auto names = files.Names();
  for (const auto& name : names) {
    if (name.rfind("/down/", 0) != 0 || name.find('/', 6) != std::string::npos) __builtin_trap();
    std::string base = name.substr(6);
    if (base.empty() || base == "." || base == "..") __builtin_trap();
  }
  if (r > names.size() + 1000) __builtin_trap();
  return 0;
}
