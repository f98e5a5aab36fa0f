// What a modem's result line means to the dialer: a failed call, a
// connection, or nothing it knows; and the bit rate a connect line reports.
#pragma once

#include <cstdint>
#include <string_view>

enum class ModemResult { kNone, kFailure, kConnect };

// Searches the line, case-sensitively and anywhere in it, for "BUSY",
// "NO CARRIER", "NO DIALTONE", "NO ANSWER", "VOICE", "ERROR" (failure), then
// "CONNECT", "CARRIER".
ModemResult ClassifyModemLine(std::string_view line);

// The rate a connect line reports: the number after "CONNECT" (or
// "CARRIER"), whatever it is; else the first of the known rates found in
// the line ("12000" before "1200"); 300 when there is none. It is shown and
// recorded, never used to program the port: a modem keeps its speed towards
// the computer whatever the connection's rate.
uint32_t ConnectBaud(std::string_view line);
