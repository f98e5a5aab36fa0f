// Arbitrary bytes from the network into the telnet decoder, and arbitrary
// user data through an encoder and decoder pair: decoding never yields more
// than came in, the same bytes in two reads decode and answer as in one,
// and user data crosses unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dialing/vmodem/telnet_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool binary = data[0] & 1;
  std::string wire, decoded;
  TelnetCodec decoder([&](const uint8_t* d, size_t n) { wire.append(reinterpret_cast<const char*>(d), n); },
                      [&](const uint8_t* d, size_t n) { decoded.append(reinterpret_cast<const char*>(d), n); },
                      binary);
  decoder.Receive(data + 1, size - 1);
  if (decoded.size() > size - 1) abort();

  // The same bytes split into two reads at a point the input picks.
  std::string wire2, decoded2;
  TelnetCodec split([&](const uint8_t* d, size_t n) { wire2.append(reinterpret_cast<const char*>(d), n); },
                    [&](const uint8_t* d, size_t n) { decoded2.append(reinterpret_cast<const char*>(d), n); },
                    binary);
  size_t cut = (static_cast<size_t>(data[0]) * 7919u) % size;
  split.Receive(data + 1, cut);
  split.Receive(data + 1 + cut, size - 1 - cut);
  if (decoded2 != decoded || wire2 != wire) abort();

  // Round trip: two fresh codecs that agreed (or not) on BINARY.
  std::string to_b, to_a, got;
  TelnetCodec a([&](const uint8_t* d, size_t n) { to_b.append(reinterpret_cast<const char*>(d), n); },
                [](const uint8_t*, size_t) {});
  TelnetCodec b([&](const uint8_t* d, size_t n) { to_a.append(reinterpret_cast<const char*>(d), n); },
                [&](const uint8_t* d, size_t n) { got.append(reinterpret_cast<const char*>(d), n); }, binary);
  a.Negotiate();
  for (int round = 0; round < 4; ++round) {
    std::string x, y;
    x.swap(to_b);
    b.Receive(reinterpret_cast<const uint8_t*>(x.data()), x.size());
    y.swap(to_a);
    a.Receive(reinterpret_cast<const uint8_t*>(y.data()), y.size());
  }
  got.clear();
  a.Send(data + 1, size - 1);
  b.Receive(reinterpret_cast<const uint8_t*>(to_b.data()), to_b.size());
  if (got != std::string(reinterpret_cast<const char*>(data + 1), size - 1)) abort();
  return 0;
}
