/*
 * Sorts modem lines into failures and connections by substring search, and reads the rate from a
 * connect line. The tables are searched in order, so the order decides when a line matches several
 * texts.
 */
#include "dialing/modem_result.h"

namespace {
constexpr std::string_view kFailures[] = {"BUSY", "NO CARRIER", "NO DIALTONE", "NO ANSWER", "VOICE", "ERROR"};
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
  // Failures must be tried first, because "NO CARRIER" contains the connect word "CARRIER".
  for (auto text : kFailures)
    if (line.find(text) != std::string_view::npos) return ModemResult::kFailure;
  for (auto text : kConnects)
    if (line.find(text) != std::string_view::npos) return ModemResult::kConnect;
  return ModemResult::kNone;
}

namespace {
// The decimal number that follows `word` (after blanks), or 0.
uint32_t NumberAfter(std::string_view line, std::string_view word) {
  size_t at = line.find(word);
  if (at == std::string_view::npos) return 0;
  size_t i = at + word.size();
  while (i < line.size() && line[i] == ' ') ++i;
  uint64_t n = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    n = n * 10 + static_cast<uint64_t>(line[i] - '0');
    // Checked at each digit, so n cannot overflow; a number too large counts as none.
    if (n > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(n);
}
}  // namespace

uint32_t ConnectBaud(std::string_view line) {
  for (auto word : kConnects)
    if (uint32_t rate = NumberAfter(line, word)) return rate;
  // Reached when no number directly follows the word: "CONNECT FAST 9600" gives 0 above and 9600
  // here, while a bare "CONNECT" ends at 300.
  for (const auto& rate : kRates)
    if (line.find(rate.text) != std::string_view::npos) return rate.baud;
  return kConnectDefaultBaud;
}
