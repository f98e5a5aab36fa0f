#include "dialing/modem_result.h"

namespace {
constexpr std::string_view kFailures[] = {"BUSY", "NO CARRIER", "NO DIALTONE", "VOICE"};
constexpr std::string_view kConnects[] = {"CONNECT", "CARRIER"};

struct ConnectRate {
  std::string_view text;
  uint32_t baud;
};
// "12000" comes before "1200", which it contains.
constexpr ConnectRate kRates[] = {{"12000", 12000}, {"1200", 1200},   {"2400", 2400},   {"4800", 4800},
                                  {"7200", 7200},   {"9600", 9600},   {"14400", 14400}, {"19200", 19200},
                                  {"38400", 38400}, {"57600", 57600}};
constexpr uint32_t kConnectDefaultBaud = 300;
}  // namespace

ModemResult ClassifyModemLine(std::string_view line) {
  for (auto text : kFailures)
    if (line.find(text) != std::string_view::npos) return ModemResult::kFailure;
  for (auto text : kConnects)
    if (line.find(text) != std::string_view::npos) return ModemResult::kConnect;
  return ModemResult::kNone;
}

uint32_t ConnectBaud(std::string_view line) {
  for (const auto& rate : kRates)
    if (line.find(rate.text) != std::string_view::npos) return rate.baud;
  return kConnectDefaultBaud;
}
