// The Kermit receiver against a hostile sender. The first byte chooses the
// line (8-bit or 7-bit even parity), whether the classic exchange is
// forced, and whether the rest is taken as raw line bytes or as a list of
// packets (type, sequence, check type, length, data) sent with correct
// checks, so the fuzzer gets past the block check to the state machine,
// the decoding and the file names. Every file must land directly in the
// download directory.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_zmodem_port.h"
#include "transfer/kermit.h"
#include "transfer/kermit_packet.h"

namespace {

class SevenBitPort : public FuzzSerialPort {
 public:
  using FuzzSerialPort::FuzzSerialPort;
  LineSettings GetLine() override { return seven_ ? LineSettings{1200, 'E', 7, 1} : LineSettings{}; }
  void SetLine(const LineSettings&) override { seven_ = false; }
  bool seven_ = false;
};

std::vector<uint8_t> PacketsFrom(const uint8_t* data, size_t size) {
  std::vector<uint8_t> wire;
  size_t i = 0;
  while (i + 4 <= size) {
    const char type = static_cast<char>(data[i]);
    const int seq = data[i + 1] & 63;
    const int check = 1 + data[i + 2] % 3;
    size_t len = data[i + 3];
    i += 4;
    if (len > size - i) len = size - i;
    std::vector<uint8_t> field(data + i, data + i + len);
    i += len;
    // Packets carry printable data; keep it so, as a real sender would.
    for (uint8_t& c : field)
      if (c < 32 || c > 126) c = static_cast<uint8_t>(32 + c % 95);
    const std::vector<uint8_t> p = kermit::BuildPacket(type, seq, field.data(), field.size(), check, '\r');
    wire.insert(wire.end(), p.begin(), p.end());
  }
  return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> wire =
      (mode & 4) ? PacketsFrom(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
  SevenBitPort port(wire.data(), wire.size(), mode);
  port.seven_ = (mode & 1) != 0;
  FuzzClock clock;
  MemoryFileStore files;
  TransferStats stats;
  TransferProgress progress(stats, clock, 2400);
  TransferSettings settings;
  settings.download_directory = "/dl/";
  settings.kermit_classic = (mode & 2) != 0;
  std::atomic<uint16_t> cancel{0};
  TransferLink link{port, clock, files, progress, settings, &cancel};
  const TransferResult got = KermitReceive(link);
  if (got > files.Names().size()) abort();
  for (const auto& name : files.Names()) {
    if (name.rfind("/dl/", 0) != 0) abort();
    std::string rest = name.substr(4);
    if (rest.empty() || rest == "." || rest == ".." || rest.find('/') != std::string::npos) abort();
    for (char c : rest)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) abort();
  }
  return 0;
}
