// ZMODEM headers and data subpackets read from a hostile sender's bytes:
// the first two bytes choose the link state (check kind, escape-all,
// variable headers, subpacket limit), the rest is the line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_zmodem_port.h"
#include "transfer/zmodem_headers.h"
#include "transfer/zmodem_subpackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t mode = data[0];
  int max = 1 + (data[1] * 4 + (mode >> 4)) % ZMAX_SUBPACKET;
  FuzzSerialPort port(data + 2, size - 2, data[1]);
  FuzzClock clock;
  ZmodemMemory memory;
  ZLink z(port, clock, memory);
  z.rx_kind = mode % 3;
  z.escape_all = (mode & 0x04) != 0;
  z.variable_headers = (mode & 0x08) != 0;
  z.baud = 300;
  uint8_t hdr[ZMAX_HEADER_DATA];
  // Exactly `max` bytes on the heap: a write past them is caught.
  std::vector<uint8_t> buf(static_cast<size_t>(max));
  for (int round = 0; round < 10000; ++round) {
    int h = ZReadHeader(z, hdr);
    if (h == ZTIMEOUT || h == ZCARRIER_LOST) break;
    if (z.rx_header_len > ZMAX_HEADER_DATA) __builtin_trap();
    int r = ZReadData(z, buf.data(), max);
    if (z.rx_count < 0 || z.rx_count > max) __builtin_trap();
    if (r == ZTIMEOUT && port.RxCount() == 0) break;
  }
  return 0;
}
