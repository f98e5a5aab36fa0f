// What a modem's result line means to the dialer: a failed call, a
// connection, or nothing it knows; and the bit rate a connect line reports.
#pragma once

#include <cstdint>
#include <string_view>

enum class ModemResult { kNone, kFailure, kConnect };

// Searches the line, case-sensitively and anywhere in it, for "BUSY",
// "NO CARRIER", "NO DIALTONE", "VOICE" (failure), then "CONNECT", "CARRIER".
ModemResult ClassifyModemLine(std::string_view line);

// The first of the known rates found in a connect line ("12000" before
// "1200"); 300 when none is.
uint32_t ConnectBaud(std::string_view line);
